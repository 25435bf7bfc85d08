// The visual scale of a look: the gaps, corners, text sizes and colours an
// app really uses, measured per code place while the index is built, and the
// places and values that depart from them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "components/index.h"

namespace tandrel::components {

struct ScaleMeasure {
  std::string_view Name;
  std::string_view Unit;  // "pt" or "colour"
};

inline constexpr std::array<ScaleMeasure, 5> ScaleMeasures = {{
    {"gap", "pt"}, {"corner", "pt"}, {"text", "pt"}, {"fill", "colour"}, {"ink", "colour"}}};

// The unit of a measure; empty for a name outside ScaleMeasures.
std::string_view UnitOf(std::string_view measure);

struct Value {
  std::string Measure;
  std::string Value;
  bool operator==(const components::Value&) const = default;
};

// One measured value of a document's element.
struct ValueAt {
  size_t Element = 0;
  std::string Measure;
  std::string Value;
  bool operator==(const ValueAt&) const = default;
};

// The values of a document; kindOf gives each element's kind (empty without a component).
std::vector<ValueAt> ValuesOf(const Seen& doc, const std::function<Kind(size_t)>& kindOf);
// The values of one look; none for an absent look, an empty kind or a picture.
std::vector<Value> LookValues(std::string_view kind, const std::optional<Look>& look);
// "pill", or the corner radius in points.
std::string CornerOf(const Look& look);
// "#" and six lower-case hex digits.
std::string ColourText(Rgba c);
// A colour text ("#" optional) to an opaque colour.
base::Result<Rgba> Colour(std::string_view text);
// Two colour texts are one shade; texts that are no colours only when equal.
bool Shades(std::string_view a, std::string_view b);
// Numeric order for two whole numbers, else byte order: -1, 0 or 1.
int ByValue(std::string_view a, std::string_view b);
// Each value to the value it folds to.
std::map<std::string, std::string> Leaders(const std::map<std::string, int64_t>& places, std::string_view unit);

// The values measured while building, by measure, place and value.
struct ValueKey {
  std::string measure;
  std::string file;
  int64_t line = 0;
  std::string value;
  auto operator<=>(const ValueKey&) const = default;
};
struct ValueAcc {
  std::set<int64_t> screens;  // by their number within one build
  std::string frame;
  model::Rect bounds;
};
using KeptMap = std::map<std::string, std::map<std::string, bool>>;

// The measures with their kept values and odd places, and per measure which
// measured values fold to a kept one.
std::pair<std::vector<Measure>, KeptMap> ScaleOf(const std::map<ValueKey, ValueAcc>& values);

}  // namespace tandrel::components
