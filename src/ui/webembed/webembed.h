// Where the embedded web runtime's files lie and whether they are all there.
// Only the check: no web view is made here.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::ui::webembed {

struct Runtime {
  std::string Host;    // the host program
  std::string Bundle;  // the host bundle holding it
};

// The runtime folder: $TANDREL_WEBEMBED_DIR when set and not empty, else
// folder/webembed.
std::string Folder(std::string_view folder);

// In the runtime folder (Folder), the host program, the native library and the framework
// are looked up in that order; the first missing or unreadable one gives
// "direct web rendering needs the bundled CEF runtime: <its look-up error>".
base::Result<Runtime> Paths(std::string_view folder);

}  // namespace tandrel::ui::webembed
