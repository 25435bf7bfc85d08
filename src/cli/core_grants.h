// The grants and revoke commands: the person's grants in the data folder's
// trust folder listed as text or JSON, and one key's grants withdrawn.
#pragma once

#include <string>
#include <vector>

namespace tandrel::cli {

// The arguments after the command word; the exit status.
int runCoreGrants(const std::vector<std::string>& args);
int runCoreRevoke(const std::vector<std::string>& args);

}  // namespace tandrel::cli
