// The affected command: which captured journeys and screens a git change
// touches, and which changed source files no capture ever ran.
#pragma once

#include <string>
#include <vector>

namespace tandrel::cli {

// The arguments after the command word; the exit status.
int runAffected(const std::vector<std::string>& args);

}  // namespace tandrel::cli
