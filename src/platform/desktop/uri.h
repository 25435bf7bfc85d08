// Paths written the way file URIs and trash info files write them.
#pragma once

#include <string>
#include <string_view>

namespace tandrel::platform::desktop {

// The path's bytes with all but letters, digits, "/", "-", "_", "." and "~"
// percent-encoded.
std::string PercentEncodedPath(std::string_view path);
// The file:// URI of an absolute path.
inline std::string FileURI(std::string_view absolute_path) { return "file://" + PercentEncodedPath(absolute_path); }

}  // namespace tandrel::platform::desktop
