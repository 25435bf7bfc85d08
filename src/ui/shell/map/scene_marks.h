// The task marks of a scene made fast: one ring per frame id found by a hash
// lookup, and the pins and rings a re-mark hands to a canvas.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ui/shell/map/scene.h"

namespace tandrel::ui::shell {

// Whether text is the word; compared in place, so a status test per pin
// costs no library call.
template <size_t N>
inline bool isWord(std::string_view text, const char (&word)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

// How many of a frame's pins fall in each ring group, and how many ask you
// or stopped: all a ring is made of.
struct ringTally {
  std::array<int, 4> counts{};
  int asks = 0, stopped = 0;
  bool operator==(const ringTally&) const = default;
};

// Counts one pin into its frame's tally; task is the comment's task when the
// pin is open (it moves only an open comment's group).
void countPin(ringTally& t, const app::MapPin& p, const std::optional<taskState>& task,
              const std::set<std::string>& asking);
// The ring drawn for a tally: its parts in group order and their words.
canvas::Ring ringOfTally(const theme::Tokens& tk, const ringTally& t);

// The rings of a map's frames, by frame id; the table views the pins' frame
// ids, so it lives no longer than the pins.
class ringTable {
 public:
  ringTable(const theme::Tokens& tk, const taskLookup& tasks, const std::set<std::string>& asking,
            const app::Map& m);
  // A table counted by its caller: each pin with its task, then made.
  explicit ringTable(size_t pins);
  // Which tally the pin went to: tallies are numbered in the order their
  // frames are first met.
  uint32_t count(const app::MapPin& p, const std::optional<taskState>& task, const std::set<std::string>& asking);
  void make(const theme::Tokens& tk);
  const std::vector<ringTally>& tallies() const { return tallies_; }

  // The ring of a frame id, or null when no pin is on it.
  const canvas::Ring* find(std::string_view frame) const;
  std::map<std::string, canvas::Ring> all() const;
  // Every frame id with its ring, in no order, for Canvas::MarkRings.
  std::vector<std::pair<std::string_view, const canvas::Ring*>> listed() const;

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  struct slot {
    std::string_view frame;
    uint32_t at = kFree;  // the frame's tally, once made its ring
  };
  // Where the frame's slot is, or the free one it would take.
  size_t place(std::string_view frame) const;

  std::vector<slot> slots_;  // open addressing, a power of two long
  std::vector<ringTally> tallies_;
  std::vector<canvas::Ring> rings_;  // one per different set of counts
};

// What of a pin's task its colour, tip and ring show, as a small number:
// for an open comment none, not done or done; nothing (-1) for any other,
// whose marks the task does not move.
inline int8_t doneCode(const app::MapPin& p, const std::optional<taskState>& task) {
  if (!isWord(p.Status, "open")) return -1;
  return task ? int8_t(isWord(task->Status, "done") ? 2 : 1) : int8_t(0);
}

// What the pins and rings handed to a canvas were made from, kept on the
// canvas (Canvas::MarksHanded): the map they were for and, per map pin, what
// its colour and tip were made from, and per frame with pins, the counts its
// ring was made from. A re-mark of the same map compares the new task
// states and counts with these, not the canvas's strings. Made only when no
// card is played (the pins are then the map's, in its order); map is null
// otherwise.
struct handedMarks {
  const theme::Tokens* tk = nullptr;
  const app::Map* map = nullptr;
  const app::MapPin* pins = nullptr;
  size_t pinCount = 0;
  bool shared = false;
  std::vector<int8_t> done;        // per pin: doneCode of its task
  std::vector<uint32_t> tallyOf;   // per pin: its frame's tally
  std::vector<ringTally> tallies;  // per frame with pins, as handed
  std::vector<int> frameAt;        // per tally: the canvas frame it rings, or -1
};

// The whole scene, and in marks what its pins and rings were made from.
canvas::CanvasScene sceneOf(const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show,
                            const app::Map& m, handedMarks& marks);
// Puts a scene made by sceneOf on a canvas, with what its marks were made
// from, so the first re-mark after it already sends only what moved.
void handScene(canvas::Canvas& cv, const canvas::CanvasScene& s, handedMarks marks);

// Puts on a canvas the pins and rings a scene of the map drawn with show
// would carry (played cards included), without a new scene. What it hands
// over is kept on the canvas (Canvas::MarksHanded), so the next re-mark of
// the same map sends only the pins whose task moved and the rings whose
// counts did. The map must not change in place between re-marks of one
// canvas; a changed map comes with a new scene.
void markTasks(canvas::Canvas& cv, const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show,
               const app::Map& m);

}  // namespace tandrel::ui::shell
