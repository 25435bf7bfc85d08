// The component command: one UI component as the captured screens show it.
#pragma once

#include <string>
#include <vector>

namespace tandrel::cli {

// The arguments after the command word; the exit status.
int runComponent(const std::vector<std::string>& args);

}  // namespace tandrel::cli
