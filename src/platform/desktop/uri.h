// Paths written the way file URIs write them: as a trash info file does.
#pragma once

#include <string>
#include <string_view>

#include "platform/trash/trash.h"

namespace tandrel::platform::desktop {

using trash::PercentEncodedPath;
// The file:// URI of an absolute path.
inline std::string FileURI(std::string_view absolute_path) { return "file://" + PercentEncodedPath(absolute_path); }

}  // namespace tandrel::platform::desktop
