/*
 * Turns the comment pins of a map into coloured rings with tip words. Pins are first counted into
 * a tally for their frame, and a tally is then made into a ring. ringTable does this for a whole
 * map in two phases: count fills tallies, make replaces them with shared rings, and lookups such
 * as find, all and listed work after make. TaskMarks supplies the task states and asked-about
 * comments that decide a pin's group, and folds their changes into one key that callers compare to
 * see whether marks must be put again.
 */
#include "ui/shell/map/rings.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/map/map.h"
#include "app/review/task_ops.h"
#include "app/review/task_read.h"
#include "app/root/project.h"
#include "base/format.h"
#include "ui/shell/map/scene_marks.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

namespace {

struct ringGroup {
  int tone;
  std::string_view words;  // empty: the need-you words
};

// In drawing order: red, amber, blue, grey; groupOf gives each its statuses.
constexpr std::array<ringGroup, 4> kGroups = {{
    {5, ""},
    {2, "completed"},
    {1, "with agent"},
    {0, "open"},
}};

}  // namespace

// A count of zero adds no part, so the separator appears just between two real parts. The verb
// follows the number: 1 gives "1 asks you", 3 gives "3 ask you".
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

using tally = ringTally;
// A tally's counts and kGroups share one index, so a group added to one must be added to the other
// at the same place.
static_assert(std::tuple_size_v<decltype(tally::counts)> == kGroups.size());

// The place in kGroups of a status's group, or -1: blocked and failed are
// red, needs_review amber, sent and working blue, open grey.
int groupOf(std::string_view status) {
  if (isWord(status, "blocked") || isWord(status, "failed")) return 0;
  if (isWord(status, "needs_review")) return 1;
  if (isWord(status, "sent") || isWord(status, "working")) return 2;
  if (isWord(status, "open")) return 3;
  return -1;
}

}  // namespace

// Adds one pin to its frame's tally. The pin's stored status can be overridden first, and the
// order matters: being asked about beats a finished task, so an open comment with a done task
// counts as red while its agent asks, and as amber once it does not.
void countPin(tally& t, const app::MapPin& p, const std::optional<taskState>& task,
              const std::set<std::string>& asking) {
  std::string_view status = p.Status;
  if (!asking.empty() && asking.contains(p.ID)) status = "blocked";
  else if (isWord(status, "open") && task && isWord(task->Status, "done")) status = "needs_review";
  const int g = groupOf(status);
  // A status outside the four groups adds nothing, so a frame can own a tally that stays all zero.
  if (g < 0) return;
  ++t.counts[g];
  // Red is split further for its words: failed pins count as stopped and blocked ones as asks. An
  // asked-about failed pin was turned to blocked above, so it counts as an ask.
  if (isWord(status, "failed")) ++t.stopped;
  if (isWord(status, "blocked")) ++t.asks;
}

// Groups without pins give neither a part nor words. With counts {3, 0, 2, 0}, 2 asks and 1
// stopped, the ring has two parts, sized 3 and 2, and the tip "2 ask you, 1 stopped, 2 with
// agent".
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

canvas::Ring ringOf(const theme::Tokens& tk, const std::vector<const app::MapPin*>& pins,
                    const taskLookup& tasks, const std::set<std::string>& asking) {
  tally t;
  for (const app::MapPin* p : pins) {
    // Only an open comment's task moves its group.
    std::optional<taskState> task = tasks && isWord(p->Status, "open") ? tasks(p->ID) : std::nullopt;
    countPin(t, *p, task, asking);
  }
  return ringOfTally(tk, t);
}

// Runs both phases at once. The slots view the pins' frame ids instead of copying them, so the map
// must outlive the table.
ringTable::ringTable(const theme::Tokens& tk, const taskLookup& tasks, const std::set<std::string>& asking,
                     const app::Map& m)
    : ringTable(m.Pins.size()) {
  for (const auto& p : m.Pins) {
    std::optional<taskState> task = tasks && isWord(p.Status, "open") ? tasks(p.ID) : std::nullopt;
    count(p, task, asking);
  }
  make(tk);
}

ringTable::ringTable(size_t pins) {
  // The size must be a power of two, because place wraps with a bit mask, and at least twice the
  // pins, so a free slot is there to end a search. 8 pins give 16 slots, 9 give 32.
  size_t n = 16;
  while (n < 2 * pins) n *= 2;
  slots_.resize(n);
  tallies_.reserve(pins);
}

// Linear probing from the hash: returns the slot holding the frame, or the free slot where it
// would go. The loop has no other end, so the table must not fill up.
size_t ringTable::place(std::string_view frame) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = std::hash<std::string_view>{}(frame) & mask;; i = (i + 1) & mask)
    if (slots_[i].at == kFree || slots_[i].frame == frame) return i;
}

// Returns the index of the frame's tally, numbered in the order frames are first met. Must not be
// called after make, when the slots hold ring indexes instead.
uint32_t ringTable::count(const app::MapPin& p, const std::optional<taskState>& task,
                          const std::set<std::string>& asking) {
  // At most one frame per pin, so the table never fills past half.
  slot& s = slots_[place(p.Frame)];
  if (s.at == kFree) {
    s = {p.Frame, uint32_t(tallies_.size())};
    tallies_.emplace_back();
  }
  countPin(tallies_[s.at], p, task, asking);
  return s.at;
}

// Ends the counting phase, and is to run once: it rewrites each used slot from a tally index to a
// ring index. Tallies A, B, A give two rings and the indexes 0, 1, 0.
void ringTable::make(const theme::Tokens& tk) {
  // Frames with the same counts share one ring, so its words are made once.
  std::vector<std::pair<tally, uint32_t>> made;
  std::vector<uint32_t> ringAt(tallies_.size());
  for (size_t i = 0; i < tallies_.size(); ++i) {
    auto same = std::find_if(made.begin(), made.end(), [&](const auto& e) { return e.first == tallies_[i]; });
    if (same == made.end()) {
      made.emplace_back(tallies_[i], uint32_t(rings_.size()));
      rings_.push_back(ringOfTally(tk, tallies_[i]));
      ringAt[i] = made.back().second;
    } else {
      ringAt[i] = same->second;
    }
  }
  for (auto& s : slots_)
    if (s.at != kFree) s.at = ringAt[s.at];
}

// Null means no pin was counted on the frame. A frame whose pins all fell outside the groups still
// gets a ring, one without parts.
const canvas::Ring* ringTable::find(std::string_view frame) const {
  const slot& s = slots_[place(frame)];
  return s.at == kFree ? nullptr : &rings_[s.at];
}

std::map<std::string, canvas::Ring> cardRings(const theme::Tokens& tk, const taskLookup& tasks,
                                              const std::set<std::string>& asking, const app::Map& m) {
  return ringTable(tk, tasks, asking, m).all();
}

// Copies ids and rings, so the result may outlive the table and the pins. Rings without parts are
// included, unlike in listed.
std::map<std::string, canvas::Ring> ringTable::all() const {
  // Put in id order, each next to the last.
  std::vector<std::pair<std::string_view, uint32_t>> sorted;
  for (const auto& s : slots_)
    if (s.at != kFree) sorted.emplace_back(s.frame, s.at);
  std::sort(sorted.begin(), sorted.end());
  std::map<std::string, canvas::Ring> out;
  for (const auto& [frame, i] : sorted) out.emplace_hint(out.end(), std::string(frame), rings_[i]);
  return out;
}

// The ids and ring pointers belong to the pins and to this table, so the list must be used while
// both live. The order is that of the slots, not of the ids.
std::vector<std::pair<std::string_view, const canvas::Ring*>> ringTable::listed() const {
  std::vector<std::pair<std::string_view, const canvas::Ring*>> out;
  out.reserve(tallies_.size());
  // An empty ring is no ring: it is left out, as frames without pins are.
  for (const auto& s : slots_)
    if (s.at != kFree && !rings_[s.at].Parts.empty()) out.emplace_back(s.frame, &rings_[s.at]);
  return out;
}

void TaskMarks::taskSeams() {
  // The project is looked up at each call, so the seam follows a change of project, and no open
  // project reads as no task. The closures hold this object's address, so it must outlive them and
  // not move.
  taskFor = [this](const std::string& comment) -> std::optional<taskState> {
    auto p = ws.project();
    if (!p) return std::nullopt;
    auto t = p->tasks().TaskFor(comment);
    if (!t) return std::nullopt;
    return taskState{t->Status};
  };
  tasksSeen = [this]() -> int64_t {
    auto p = ws.project();
    return p ? p->tasks().TasksSeen() : 0;
  };
  // The comments a queued or running agent works on while its question
  // waits for the person.
  askingNow = [this] {
    std::set<std::string> ids;
    auto p = ws.project();
    if (!p) return ids;
    for (const auto& run : p->agents().Runs())
      if (run && app::Alive(run->RunView.State) && run->RunView.Question)
        ids.insert(run->RunView.Now.begin(), run->RunView.Now.end());
    return ids;
  };
}

// Not a plain read: it stores the asked-about ids and counts a move when they differ from the last
// call. A question that appears or ends thus shifts the key even if the task counter stands still.
int64_t TaskMarks::marksSeen(app::Project&) {
  std::vector<std::string> ids;
  if (askingNow)
    for (const auto& id : askingNow()) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  std::string text;
  // The line break after an id keeps different sets apart: "a", "bc" and "ab", "c" would otherwise
  // give the same text.
  for (const auto& id : ids) text += id + '\n';
  if (text != asking) {
    asking = std::move(text);
    ++askingMoves;
  }
  return (tasksSeen ? tasksSeen() : 0) + askingMoves;
}

}  // namespace tandrel::ui::shell
