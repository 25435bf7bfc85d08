// Device presets: the built-in screens a capture can run on, and the device a
// run's recorded size and fold texts stand for when no preset matches.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tandrel::devices {

// "phone", "tablet", "desktop" or "foldable".
using Class = std::string;

struct Device {
  std::string ID;
  std::string Name;
  devices::Class Class;
  int64_t Width = 0;   // logical, in density-independent pixels
  int64_t Height = 0;
  double Scale = 0;    // device pixels per logical pixel; 0 for a made-up device
  std::string Fold;    // "closed", "open" or empty
  bool Touch = false;

  // Android resource qualifiers: "w393dp-h852dp-xxhdpi".
  std::string Qualifiers() const;

  bool operator==(const Device&) const = default;
};

// The eight presets in table order, the order Match searches.
std::span<const Device> Presets();

// The logical size a device text encodes ("viewport-393x852@3",
// "…-w393dp-h852dp-…"); ok only when both numbers are above 0.
std::tuple<int64_t, int64_t, bool> Size(std::string_view text);

// The first preset of that size and exactly that fold state.
std::pair<Device, bool> Match(std::string_view size_text, std::string_view fold);

// A matching preset, else a device made up from the size; false only when the
// text holds no size.
std::pair<Device, bool> Of(std::string_view size_text, std::string_view fold);

// The preset with that id (the first in table order).
std::pair<Device, bool> ByID(std::string_view id);

// By width, then height, then id in byte order: -1, 0 or +1.
int Compare(const Device& a, const Device& b);

// The presets the ids name, each once, unknown ids skipped, sorted by Compare.
std::vector<Device> Sorted(std::span<const std::string> ids);

}  // namespace tandrel::devices
