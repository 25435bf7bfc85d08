// Finding the command-line helper program the application starts: as the
// outline server of comment anchoring and as the MCP server agents are told
// to start.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::app {

// The helper's file name on this platform.
inline constexpr std::string_view kHelperName = "tandrel";

// TANDREL_HELPER when set (failing when it is not an executable file, and
// then looking nowhere else), else the first helper beside the executable
// (its bin folder, ../Resources/bin, its folder), else the resolver's answer
// for "tandrel". The error lists the candidates beside the executable.
base::Result<std::string> findHelper(std::string_view exe,
                                     const std::function<std::optional<std::string>(std::string_view)>& getenv,
                                     const std::function<std::string(std::string_view)>& resolve);

// Whether path names an executable regular file, links followed.
bool helperCounts(const std::string& path);

}  // namespace tandrel::app
