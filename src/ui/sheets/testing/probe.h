// What the sheets' tests read back from a built tree.
#pragma once

#include <string>
#include <string_view>

#include "ui/fw/testing/harness.h"

namespace tandrel::ui::sheets::testing {

// The text of the first child of the element keyed key (a pill's label);
// "" when there is no such element or it has no children.
std::string PillText(fw::testing::Harness& h, std::string_view key);

}  // namespace tandrel::ui::sheets::testing
