/*
 * Turns comments and their code links into the short texts the panel shows, and decides the order
 * and the count of links that need a look. The functions keep no state between calls and leave
 * drawing to the caller. For links, rowOrder feeds sortedLinks, whose count goes on to
 * linksHeading, while anchorAt gives wasWords the present place to compare with the original one.
 * An empty result generally means there is nothing to show, while unknown roles and statuses come
 * back as they are.
 */
#include "ui/comments/words.h"

#include <algorithm>

#include "base/join.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::comments {

namespace {

bool isHex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

struct place {
  std::string path;
  int64_t line = 0;
};

// The link's present place, or its original one when it was never checked, is orphaned or has no
// current path.
place anchorAt(const model::Anchor& a) {
  if (a.Current && a.Current->State != model::kAnchorOrphaned && !a.Current->Path.empty())
    return {a.Current->Path, a.Current->Range.Start};
  return {a.Origin.Path, a.Origin.Range.Start};
}

}  // namespace

bool CanWriteTask(std::string_view status) { return status == model::kCommentOpen; }
bool Closed(std::string_view status) {
  return status == model::kCommentDismissed || status == model::kCommentResolved;
}

// Smaller comes first, so links that need a look lead: orphaned, then stale or never checked, then
// a state not known here, then changed, then those in place.
int rowOrder(const model::Anchor& a) {
  if (!a.Current) return 1;
  const std::string& s = a.Current->State;
  if (s == model::kAnchorOrphaned) return 0;
  if (s == model::kAnchorStale) return 1;
  if (s == model::kAnchorChanged) return 3;
  if (s == model::kAnchorMoved || s == model::kAnchorAnchored) return 4;
  return 2;
}

// Works on a copy. The sort is stable, so links of equal rank keep their given order. `needsLook`
// may be null; it counts links without a check or with an unknown state too. Anchored, stale and
// unchecked come out as stale, unchecked, anchored, with a count of 2.
std::vector<model::Anchor> sortedLinks(const std::vector<model::Anchor>& anchors, int* needsLook) {
  std::vector<model::Anchor> out = anchors;
  std::stable_sort(out.begin(), out.end(),
                   [](const model::Anchor& a, const model::Anchor& b) { return rowOrder(a) < rowOrder(b); });
  int n = 0;
  for (const model::Anchor& a : out) {
    const bool fine = a.Current && (a.Current->State == model::kAnchorMoved ||
                                    a.Current->State == model::kAnchorChanged ||
                                    a.Current->State == model::kAnchorAnchored);
    if (!fine) ++n;
  }
  if (needsLook) *needsLook = n;
  return out;
}

// Narrower than the count in sortedLinks: a link that was never checked is not stale. The item's
// own flag is enough even when its anchors are empty.
bool HasStaleAnchors(const Item& it) {
  if (it.StaleAnchors) return true;
  return std::any_of(it.Anchors.begin(), it.Anchors.end(), [](const model::Anchor& a) {
    return a.Current && (a.Current->State == model::kAnchorStale || a.Current->State == model::kAnchorOrphaned);
  });
}

std::string linksHeading(int count, int needsLook, bool flagOnly) {
  if (flagOnly) return "Linked code · Links need checking";
  // LinksWords takes the number in place, not the number to check: 3 links with 1 to check pass 3
  // and 2.
  return "Linked code · " + theme::LinksWords(count, count - needsLook);
}

// Cuts only hex longer than seven digits, so a name such as "release-branch" stays whole.
std::string Short(std::string_view commit) {
  if (commit.size() > 7 && isHex(commit)) return std::string(commit.substr(0, 7));
  return std::string(commit);
}

std::string checkedWords(const std::vector<model::Anchor>& anchors) {
  const model::AnchorCurrent* best = nullptr;
  for (const model::Anchor& a : anchors) {
    if (!a.Current || a.Current->Commit.empty()) continue;
    // On equal times the earlier link in the list wins. `best` points into `anchors` and is used
    // only within this call.
    if (!best || a.Current->CheckedAt > best->CheckedAt) best = &*a.Current;
  }
  if (!best) return "";
  return "checked at " + Short(best->Commit);
}

// Removes the indent shared by all lines that have words; a tab counts as one character, like a
// space. Indents of 4 and 6 become 0 and 2.
void dedent(std::vector<std::string>& lines) {
  auto indent = [](const std::string& l) {
    size_t i = 0;
    while (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
    return i;
  };
  size_t least = std::string::npos;
  for (const std::string& l : lines)
    if (indent(l) < l.size()) least = std::min(least, indent(l));
  if (least == std::string::npos || least == 0) return;
  for (std::string& l : lines) {
    // Only a blank line can be shorter than the shared indent; it loses all it has.
    if (l.size() >= least)
      l.erase(0, least);
    else
      l.erase(0, indent(l));
  }
}

// Up to three lines of the quote, then "…" if there were more. Line breaks at the end are dropped
// first, so they don't count as further lines. An empty quote gives one empty line.
std::vector<std::string> quoteLines(std::string_view quote) {
  std::string text(quote);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::vector<std::string> lines;
  size_t at = 0;
  // Only the first four lines matter: three kept and one that says more follow.
  while (lines.size() < 4) {
    const size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  const bool more = lines.size() > 3;
  if (more) lines.resize(3);
  // Runs before "…" is added: that line has no indent and would bring the shared one down to 0.
  dedent(lines);
  if (more) lines.push_back("…");
  return lines;
}

std::string placeLabel(std::string_view path, int64_t line) {
  if (line <= 0) return std::string(path);
  return std::string(path) + ":" + std::to_string(line);
}

std::string wasWords(const model::Anchor& a) {
  if (!a.Current) return "";
  const std::string& s = a.Current->State;
  std::string prefix;
  if (s == model::kAnchorMoved)
    prefix = "moved from ";
  else if (s == model::kAnchorStale)
    prefix = "was ";
  else
    return "";
  const place now = anchorAt(a);
  const std::string from = a.Origin.Path;
  const int64_t line = a.Origin.Range.Start;
  if (from == now.path) {
    if (line == now.line) return "";
    return prefix + ":" + std::to_string(line);
  }
  std::string out = prefix + theme::CompactPathLabels({from, now.path}).front();
  if (line > 0) out += ":" + std::to_string(line);
  return out;
}

std::string roleWords(std::string_view role, bool hasAreas) {
  if (role == "renders") return hasAreas ? "Draws an element in the marked areas" : "Draws the pinned element";
  if (role == "mentions") return "Named in the comment";
  if (role == "handles-action") return "Ran in the step that opened this screen";
  return std::string(role);
}

std::string StatusLabel(std::string_view status) {
  static const std::pair<std::string_view, std::string_view> words[] = {
      {"open", "Open"},         {"sent", "Queued"},       {"failed", "Stopped"},
      {"blocked", "Needs Input"}, {"working", "With Agent"}, {"resolved", "Resolved"},
      {"dismissed", "Dismissed"}, {"needs_review", "Completed"},
  };
  for (const auto& [k, v] : words)
    if (k == status) return std::string(v);
  return std::string(status);
}

std::string_view TypeLabel(std::string_view type) {
  if (type == model::kCommentBug) return "Bug";
  if (type == model::kCommentTask) return "Task";
  if (type == model::kCommentFeature) return "Feature";
  return "";
}

// Who closed the comment and when, with either part left out if missing: "Resolved by Ana" without
// a time. With neither there are no words at all, not a bare status.
std::string closedWords(const Item& it, Time now) {
  std::string tail;
  if (!it.LastMove.By.empty()) tail += " by " + theme::Clipped(it.LastMove.By, 40);
  const std::string ago = theme::AgoStamp(now, it.LastMove.At);
  if (!ago.empty()) tail += " · " + ago;
  if (tail.empty()) return "";
  return StatusLabel(it.Comment.Status) + tail;
}

namespace {

std::string elementWords(const model::CommentElement& e) {
  const std::string label = theme::Quoted(e.Label, 80);
  const std::string role = e.Role;
  if (!role.empty()) return "the “" + label + "” " + role;
  return "“" + label + "”";
}

}  // namespace

// Joins what was marked with where it was. One area on a button labelled Save, on a screen Home,
// gives "1 area on the “Save” button · Home". With several areas the element is not named.
std::string caption(const Item& it) {
  std::vector<std::string> parts;
  const model::Comment& c = it.Comment;
  const bool labelled = c.Element && !c.Element->Label.empty();
  if (c.Areas.size() > 1)
    parts.push_back(std::to_string(c.Areas.size()) + " areas");
  else if (c.Areas.size() == 1)
    parts.push_back(labelled ? "1 area on " + elementWords(*c.Element) : "1 area");
  else if (labelled)
    parts.push_back("On " + elementWords(*c.Element));
  // Screen and journey names come from captures.
  const std::string screen = it.Screen, journey = it.Journey;
  if (!screen.empty() && !journey.empty())
    parts.push_back(screen + " · " + journey);
  else if (!screen.empty())
    parts.push_back(screen);
  else if (!journey.empty())
    parts.push_back(journey);
  return base::Join(parts, " · ");
}

std::string replyCount(int n) {
  if (n == 1) return "1 reply";
  return wording::Number(n) + " replies";
}

std::string unlinkedWords(int n) { return "+" + wording::Number(n) + " more unlinked"; }

}  // namespace tandrel::ui::comments
