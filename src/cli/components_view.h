// What the component, components and scale commands share: the check of
// their look and kind flags and the words for a look.
#pragma once

#include <string>
#include <string_view>

#include "cli/sticky_writer.h"
#include "components/kept/kept.h"

namespace tandrel::cli {

// False, with its message on err, for a device without a platform or a kind
// that is none of the built-in kinds (exactly).
bool checkLookAndKind(std::string_view command, std::string_view platform, std::string_view device,
                      std::string_view kind, stickyWriter& err);

// "platform device", the platform alone, or "(any)"; not yet display-safe.
std::string formatLook(const components::kept::Look& look);

}  // namespace tandrel::cli
