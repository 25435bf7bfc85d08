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

#include "ui/shell/scene.h"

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

// Puts on a canvas the pins and rings a scene of the map drawn with show
// would carry (played cards included), without a new scene. What it hands
// over is kept on the canvas (Canvas::MarksHanded), so the next re-mark of
// the same map sends only the pins whose task moved and the rings whose
// counts did. The map must not change in place between re-marks of one
// canvas; a changed map comes with a new scene.
void markTasks(canvas::Canvas& cv, const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show,
               const app::Map& m);

}  // namespace tandrel::ui::shell
