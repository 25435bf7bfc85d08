#include "cli/components_view.h"

#include <algorithm>

#include "components/kinds.h"

namespace tandrel::cli {

bool checkLookAndKind(std::string_view command, std::string_view platform, std::string_view device,
                      std::string_view kind, stickyWriter& err) {
  if (!device.empty() && platform.empty()) {
    err.Printf("tandrel %s: --device requires --platform\n", command);
    return false;
  }
  if (kind.empty()) return true;
  if (std::find(components::KindOrder.begin(), components::KindOrder.end(), kind) !=
      components::KindOrder.end()) {
    return true;
  }
  err.Printf(
      "tandrel %s: kind must be one of button, row, field, checkbox, tab, chip, text, picture, card, bar "
      "or sheet\n",
      command);
  return false;
}

std::string formatLook(const components::kept::Look& look) {
  if (!look.Device.empty()) return look.Platform + " " + look.Device;
  if (!look.Platform.empty()) return look.Platform;
  return "(any)";
}

}  // namespace tandrel::cli
