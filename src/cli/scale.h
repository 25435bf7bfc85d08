// The scale command: the visual scale a look's captured screens keep and
// the code places that depart from it.
#pragma once

#include <string>
#include <vector>

namespace tandrel::cli {

// The arguments after the command word; the exit status.
int runScale(const std::vector<std::string>& args);

}  // namespace tandrel::cli
