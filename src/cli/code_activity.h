// The hot and dark commands: the code run on the largest share of captured
// steps, and the tracked source files no captured step ran.
#pragma once

#include <string>
#include <vector>

namespace tandrel::cli {

// The arguments after the command word; the exit status.
int runHot(const std::vector<std::string>& args);
int runDark(const std::vector<std::string>& args);

}  // namespace tandrel::cli
