// The doctor command: the tools Tandrel runs checked for a scope of work and
// an optional project, printed for a person or as JSON, with a status that
// says whether anything blocks.
#pragma once

#include <string>
#include <vector>

namespace tandrel::cli {

// The arguments after the command word; the exit status.
int runDoctor(const std::vector<std::string>& args);

}  // namespace tandrel::cli
