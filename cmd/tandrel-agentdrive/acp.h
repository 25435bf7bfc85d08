// The acp subcommand of tandrel-agentdrive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::acp::agentdrive {

inline constexpr std::string_view kACPUsage =
    "  acp [--grace stdin=D,term=D,cancel=D] SCRIPT.json -- AGENT ARGS...\n"
    "      runs the script's steps against the agent, one JSON line per event\n";

// args starts after the subcommand's own name, with --grace or the script; the result is the
// process's exit status.
int RunACP(const std::vector<std::string>& args);

}  // namespace tandrel::acp::agentdrive
