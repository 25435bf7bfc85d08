/*
 * Counts the statuses of map pins and turns the counts into rings. Pins go first into a tally per
 * frame, and a tally alone, with the theme's tones, decides a ring's parts and tip. That is why
 * frames with equal tallies can share one ring. ringOf does this for a single list of pins, while
 * ringTable does it for a whole map and then answers by frame id. marksSeen yields a number that
 * moves when the set of asking ids changes.
 */
#include "ui/shell/rings.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include "base/format.h"
#include "ui/shell/scene_marks.h"
#include "ui/shell/workspace.h"

namespace tandrel::ui::shell {

namespace {

struct ringGroup {
  std::array<std::string_view, 2> statuses;
  int tone;
  std::string_view words;  // empty: the need-you words
};

// In drawing order: red, amber, blue, grey.
constexpr std::array<ringGroup, 4> kGroups = {{
    {{"blocked", "failed"}, 5, ""},
    {{"needs_review", ""}, 2, "completed"},
    {{"sent", "working"}, 1, "with agent"},
    {{"open", ""}, 0, "open"},
}};

}  // namespace

// A count of zero adds no part, so two zeros give an empty string; 1 and 2 give "1 asks you, 2
// stopped".
std::string needYouWords(int asks, int stopped) {
  std::vector<std::string> parts;
  if (asks == 1) parts.push_back("1 asks you");
  else if (asks > 1) parts.push_back(base::Sprintf("%d ask you", asks));
  if (stopped > 0) parts.push_back(base::Sprintf("%d stopped", stopped));
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

namespace {

// How many of a frame's pins fall in each ring group, and how many ask you
// or stopped: all a ring is made of.
struct tally {
  std::array<int, kGroups.size()> counts{};
  int asks = 0, stopped = 0;
  bool operator==(const tally&) const = default;
};

// An id in asking overrides the pin's own status and counts as blocked. Otherwise an open pin
// whose task is done counts as needs_review. A status that no group lists leaves the tally as it
// was.
void count(tally& t, const app::MapPin& p, const taskLookup& tasks, const std::set<std::string>& asking) {
  std::string_view status = p.Status;
  if (!asking.empty() && asking.contains(p.ID)) status = "blocked";
  else if (status == "open" && tasks)
    if (auto task = tasks(p.ID); task && task->Status == "done") status = "needs_review";
  for (size_t g = 0; g < kGroups.size(); ++g) {
    const auto& st = kGroups[g].statuses;
    // The empty second status is filler, so it is skipped or a pin with an empty status would
    // match it.
    if (status == st[0] || (!st[1].empty() && status == st[1])) {
      ++t.counts[g];
      break;
    }
  }
  if (status == "failed") ++t.stopped;
  if (status == "blocked") ++t.asks;
}

// One blocked, one failed and three working pins give parts of 2 and 3 and the tip "1 asks you, 1
// stopped, 3 with agent".
canvas::Ring ringOfTally(const theme::Tokens& tk, const tally& t) {
  canvas::Ring ring;
  for (size_t g = 0; g < kGroups.size(); ++g) {
    if (t.counts[g] == 0) continue;
    ring.Parts.push_back({tk.Tone(kGroups[g].tone).Mark, double(t.counts[g])});
    if (!ring.Tip.empty()) ring.Tip += ", ";
    if (kGroups[g].words.empty()) {
      ring.Tip += needYouWords(t.asks, t.stopped);
    } else {
      ring.Tip += std::to_string(t.counts[g]);
      ring.Tip += ' ';
      ring.Tip += kGroups[g].words;
    }
  }
  return ring;
}

}  // namespace

canvas::Ring ringOf(const theme::Tokens& tk, const std::vector<const app::MapPin*>& pins,
                    const taskLookup& tasks, const std::set<std::string>& asking) {
  tally t;
  for (const app::MapPin* p : pins) count(t, *p, tasks, asking);
  return ringOfTally(tk, t);
}

ringTable::ringTable(const theme::Tokens& tk, const taskLookup& tasks, const std::set<std::string>& asking,
                     const app::Map& m) {
  // Each frame's pins counted in map order; frames with the same counts
  // share one ring, so its words are made once.
  std::vector<tally> tallies;
  std::unordered_map<std::string_view, uint32_t> at;
  at.reserve(m.Pins.size());
  for (const auto& p : m.Pins) {
    // The number is read before the tally is appended, so a new frame gets the index its tally
    // takes on the next line.
    auto [it, fresh] = at.try_emplace(p.Frame, uint32_t(tallies.size()));
    if (fresh) tallies.emplace_back();
    count(tallies[it->second], p, tasks, asking);
  }
  std::vector<std::pair<tally, uint32_t>> made;
  std::vector<uint32_t> ringAt(tallies.size());
  for (size_t i = 0; i < tallies.size(); ++i) {
    auto same = std::find_if(made.begin(), made.end(), [&](const auto& e) { return e.first == tallies[i]; });
    if (same == made.end()) {
      made.emplace_back(tallies[i], uint32_t(rings_.size()));
      rings_.push_back(ringOfTally(tk, tallies[i]));
      ringAt[i] = made.back().second;
    } else {
      ringAt[i] = same->second;
    }
  }
  byFrame_ = std::move(at);
  // The map held tally numbers until here and now gets ring numbers. For tallies A, B, A ringAt is
  // 0, 1, 0, so the first and third frames share ring 0.
  for (auto& [frame, i] : byFrame_) i = ringAt[i];
}

// The pointer leads into rings_ and is good only while the table lives. A frame whose pins match
// no group still has an entry, with an empty ring.
const canvas::Ring* ringTable::find(std::string_view frame) const {
  auto it = byFrame_.find(frame);
  return it == byFrame_.end() ? nullptr : &rings_[it->second];
}

std::map<std::string, canvas::Ring> cardRings(const theme::Tokens& tk, const taskLookup& tasks,
                                              const std::set<std::string>& asking, const app::Map& m) {
  return ringTable(tk, tasks, asking, m).all();
}

std::map<std::string, canvas::Ring> ringTable::all() const {
  // Put in id order, each next to the last.
  std::vector<std::pair<std::string_view, uint32_t>> sorted(byFrame_.begin(), byFrame_.end());
  std::sort(sorted.begin(), sorted.end());
  std::map<std::string, canvas::Ring> out;
  for (const auto& [frame, i] : sorted) out.emplace_hint(out.end(), std::string(frame), rings_[i]);
  return out;
}

// The ids are sorted so that a mere change of order in askingNow's answer doesn't count as a move.
int64_t workspace::marksSeen(app::Project&) {
  std::vector<std::string> ids;
  if (askingNow)
    for (const auto& id : askingNow()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  std::string text;
  for (const auto& id : ids) text += id + '\n';
  if (text != asking) {
    asking = std::move(text);
    ++askingMoves;
  }
  return (tasksSeen ? tasksSeen() : 0) + askingMoves;
}

}  // namespace tandrel::ui::shell
