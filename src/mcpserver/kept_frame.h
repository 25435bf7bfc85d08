// What the component tools derive from one read frame of a kept look: the
// component of each element, its departures from the look's scale and the
// operations each element triggers. The server keeps it with the look while
// the store's data version holds, so a warm get_screen_components only lists.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "behavior/bindings.h"
#include "components/index.h"

namespace tandrel::mcpserver {

// One element as a reply lists it, less what the call's own checks record.
struct KeptElement {
  int64_t Of = -1;  // Of of the index, -1 for none
  std::vector<components::Departure> Departs;  // in Departures order
  std::string Fill, Ink;  // the colour texts a row shows, empty for none
  bool SafeName = false, SafeFile = false;  // fromApp keeps them as they stand
};

struct KeptFrame {
  std::vector<KeptElement> Elements;  // in the document's order
  int64_t Departing = 0;  // elements with at least one departure
  // Per element position; none when the behaviour index could not be had.
  std::optional<std::map<int64_t, std::vector<behavior::ElementOp>>> Triggers;
};

}  // namespace tandrel::mcpserver
