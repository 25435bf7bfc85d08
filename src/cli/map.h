// The map command: a captured project's totals, platforms, freshness, domain
// areas and unreached routes.
#pragma once

#include <string>
#include <vector>

namespace tandrel::cli {

// The arguments after the command word; the exit status.
int runMap(const std::vector<std::string>& args);

}  // namespace tandrel::cli
