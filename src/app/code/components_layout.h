// The components page's layout: one titled section per component kind, one
// row per component with captured states, one card per state (eight a row
// at most), the sections stacked in at most three columns. A pure function
// of the component index, run on the page build's worker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/index.h"
#include "components/scale.h"
#include "model/geometry.h"

namespace tandrel::app {

// One picture of a card or of a finding's shot; empty until it is cut.
struct Picture {
  std::string Key;   // the screenshot's blob id and the cut's box in pixels
  std::string Path;  // the PNG of the cut; empty when none is on disk
  double W = 0, H = 0;  // points
  bool operator==(const Picture&) const = default;
};

struct PageSection {
  std::string Kind;
  std::string Title;
  model::Rect Rect;
  double Room = 0;  // the widest section's width in the same column
  bool operator==(const PageSection&) const = default;
};

struct PageRow {
  std::string ID;
  std::string Title;
  std::string Detail;
  int64_t Component = 0;
  std::vector<std::string> Cards;
  bool operator==(const PageRow&) const = default;
};

struct PageCard {
  std::string ID;
  int64_t Component = 0;
  int64_t State = 0;
  model::Rect Rect;
  std::string Title;
  app::Picture Picture;
  std::vector<components::Value> Off;
  bool operator==(const PageCard&) const = default;
};

struct ComponentsPage {
  std::vector<PageSection> Sections;
  std::vector<PageRow> Rows;
  std::vector<PageCard> Cards;
  model::Rect Bounds;
  bool operator==(const ComponentsPage&) const = default;
};

// The section title of a kind ("Buttons"), or the kind itself.
std::string_view componentKindPlurals(std::string_view kind);
// The card of a look of w x h points: (w + 8) x (h + 8) at 90/131, rounded.
std::pair<int64_t, int64_t> cardSize(int64_t w, int64_t h);

ComponentsPage layoutComponents(const components::Index& index);

}  // namespace tandrel::app
