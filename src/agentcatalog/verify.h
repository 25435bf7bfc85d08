// The check before every start of a downloaded agent: its program is still a
// regular file inside its folder, reached without leaving it, with the hash
// taken at install. The installer uses the same two steps.
#pragma once

#include <string>
#include <string_view>

#include "agentcatalog/catalog.h"
#include "base/result.h"

namespace tandrel::agentcatalog {

// The program's real path inside the folder.
base::Result<std::string> resolveInside(std::string_view folder, std::string_view path);
// The file's SHA-256 in 64 lower-case hex digits, streamed.
base::Result<std::string> hashFile(std::string_view path);

}  // namespace tandrel::agentcatalog
