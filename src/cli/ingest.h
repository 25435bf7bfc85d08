// The ingest command: finished trace run folders into a repository's
// project store, in one go, without the desktop application.
#pragma once

#include <string>
#include <vector>

namespace tandrel::cli {

// The arguments after the command word; the exit status.
int runIngest(const std::vector<std::string>& args);

}  // namespace tandrel::cli
