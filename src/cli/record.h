// The record commands: record serve starts the recording daemon for a
// repository's project and waits until interrupted.
#pragma once

#include <string>
#include <vector>

namespace tandrel::cli {

// The arguments after the two command words; the exit status.
int runRecordServe(const std::vector<std::string>& args);

}  // namespace tandrel::cli
