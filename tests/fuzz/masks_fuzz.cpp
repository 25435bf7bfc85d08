// Arbitrary bytes as a step's masks document ("tandrel.masks/1"), as ingest
// reads it from a run folder: every mask it keeps has an area. The same
// bytes as a UI scene checked against a step's scene tiles.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ingest/artifacts.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto masks = ingest::readMasks(in);
  if (masks) {
    for (const model::Mask& m : *masks) {
      if (!(m.Rect.W > 0 && m.Rect.H > 0)) __builtin_trap();
    }
  }
  const std::unordered_map<std::string, std::pair<double, double>> tiles = {
      {std::string(64, 'a'), {390, 844}}};
  (void)ingest::sceneFault(std::string(in), tiles);
  return 0;
}
