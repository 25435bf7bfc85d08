// The ops and op commands: the canonical operations of a captured project,
// and one operation's outcomes, triggers, code by tier and server effects.
#pragma once

#include <string>
#include <vector>

namespace tandrel::cli {

// The arguments after the command word; the exit status.
int runOps(const std::vector<std::string>& args);
int runOp(const std::vector<std::string>& args);

}  // namespace tandrel::cli
