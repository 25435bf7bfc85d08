// The task marks of a scene made fast: one ring per frame id found by a hash
// lookup, and the pins and rings a re-mark hands to a canvas.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/shell/scene.h"

namespace tandrel::ui::shell {

// The rings of a map's frames, by frame id; the table views the map's pin
// frame ids, so it lives no longer than the map.
class ringTable {
 public:
  ringTable(const theme::Tokens& tk, const taskLookup& tasks, const std::set<std::string>& asking,
            const app::Map& m);
  // The ring of a frame id, or null when no pin is on it.
  const canvas::Ring* find(std::string_view frame) const;
  std::map<std::string, canvas::Ring> all() const;

 private:
  std::vector<canvas::Ring> rings_;  // one per different set of counts
  std::unordered_map<std::string_view, uint32_t> byFrame_;
};

// Puts on a canvas the pins and rings a scene of the map drawn with show
// would carry (played cards included), without a new scene.
void markTasks(canvas::Canvas& cv, const theme::Tokens& tk, const taskLookup& tasks, const cardShow& show,
               const app::Map& m);

}  // namespace tandrel::ui::shell
