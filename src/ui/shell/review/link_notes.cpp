/*
 * Turns the record of a link check into the note shown for it. linkNote picks one of several
 * outcomes and builds its sentence from linkScope, commitWords and movedWords. Nothing is kept
 * between calls, so the same check gives the same note.
 */
#include "ui/shell/review/link_notes.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/join.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {
namespace {

// The anchor states in the order the note names them, with the badge words.
constexpr std::pair<std::string_view, std::string_view> kStateWords[] = {
    {"anchored", "in place"}, {"moved", "moved"}, {"changed", "changed"}, {"stale", "best guess"},
    {"orphaned", "gone"}};

// Cuts a commit to 7 characters only if it is longer and all hex digits, so a full hash shrinks
// while "HEAD" stays whole. The length test also matters because resize would pad a shorter string
// with null characters.
std::string commitWords(const app::LinkCheck& c) {
  std::string commit = c.Commit;
  bool hex = std::all_of(commit.begin(), commit.end(), [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
  });
  if (commit.size() > 7 && hex) commit.resize(7);
  // A branch name is the repository's words.
  return (c.Why == "map" ? "at the map's " : "at ") + commit;
}

}  // namespace

std::string linkScope(int64_t links, int64_t comments) {
  return wording::Count(links, "link") + " in " + wording::Count(comments, "comment");
}

std::string movedWords(const std::map<std::string, int64_t>& perState) {
  std::vector<std::string> parts;
  for (auto [state, word] : kStateWords)
    if (auto it = perState.find(std::string(state)); it != perState.end() && it->second > 0)
      parts.push_back(base::Sprintf("%d %s", it->second, word));
  // States without a badge word follow under their own names, so none is lost: 2 stale and 1
  // zapped give "2 best guess, 1 zapped".
  for (const auto& [state, n] : perState) {  // the map is in sorted order
    bool known = std::any_of(std::begin(kStateWords), std::end(kStateWords),
                             [&](const auto& s) { return s.first == state; });
    if (!known) parts.push_back(base::Sprintf("%d %s", n, state));
  }
  if (parts.empty()) return "no changes";
  return base::Join(parts, ", ");
}

// The order of the tests decides: a running check hides an earlier error, and an error hides any
// result. A check with no commit or no readable end time gives an empty note.
comments::LinkNote linkNote(const app::LinkCheck& c) {
  comments::LinkNote n;
  auto scope = [&] { return linkScope(c.Links, static_cast<int64_t>(c.Comments.size())); };
  if (c.Running) {
    n.Running = true;
    n.Comments = c.Comments;
    n.Text = "Checking " + scope() + " " + commitWords(c) + "…";
    return n;
  }
  if (!c.Err.empty()) {
    n.Err = "Couldn't check links: " + c.Err;
    return n;
  }
  auto ended = theme::ParseTime(c.Ended);
  if (c.Commit.empty() || !ended) return n;
  n.Ended = *ended;
  n.Comments = c.Comments;
  if (c.Links == 0) {
    n.Text = "No open comments have code links to check.";
    return n;
  }
  // Updated pairs each anchor with its state; the note keeps the anchors, and the sentence needs
  // only the count per state.
  std::map<std::string, int64_t> perState;
  for (const auto& [anchor, state] : c.Updated) {
    n.Updated[anchor] = true;
    ++perState[state];
  }
  n.Text = "Checked " + scope() + " " + commitWords(c) + ": " + movedWords(perState);
  if (c.Failed == 1) n.Text += "; 1 couldn't be checked";
  else if (c.Failed > 1) n.Text += base::Sprintf("; %d couldn't be checked", c.Failed);
  n.Text += ".";
  return n;
}

}  // namespace tandrel::ui::shell
