// The brief subcommand of tandrel-agentdrive: the apply brief of a
// repository's attached blueprint, as an agent run would be given it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::blueprint::agentdrive {

inline constexpr std::string_view kBriefUsage =
    "  brief [--project REPO]: the apply brief of the repository's attached blueprint, from its\n"
    "      verified folder, with its stacks and modules\n";

int RunBrief(const std::vector<std::string>& args);

}  // namespace tandrel::blueprint::agentdrive
