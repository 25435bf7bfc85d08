// tandrel-coredrive's session command: a supervisor, one session, actions in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::corehost::coredrive {

inline constexpr std::string_view kSessionUsage =
    "  session --core DIR [--origin bundled|installed] --project ROOT [--workdir DIR]\n"
    "          [--secret NAME=VALUE]... [--init-timeout D] [--backoff D] [--cancel-wait D]\n"
    "          [--shutdown-wait D] -- ACTION [-- ACTION]...\n"
    "                                        ACTION: grant VERB | caps | info | call VERB JSON |\n"
    "                                        job VERB JSON [--cancel-after MS] | status |\n"
    "                                        sleep MS | shutdown; one JSON line each\n";

// The command's exit code, or -1 when args do not name it.
int runSession(const std::vector<std::string>& args);

}  // namespace tandrel::corehost::coredrive
