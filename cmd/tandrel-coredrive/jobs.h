// tandrel-coredrive's job, group, copy-lease, move and prune commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandrel::corejob::coredrive {

inline constexpr std::string_view kJobsUsage =
    "  follow OUTDIR [--stream FILE] [--slow MS] [--ready FILE] --finish STATUS --when FILE\n"
    "                                        a job on the folder until FILE appears (its first\n"
    "                                        line: the run folder the core reports); --slow:\n"
    "                                        the subscriber holds its first event until the\n"
    "                                        stream is read, and MS more; --ready: made once\n"
    "                                        the job follows, so traces written after it are new\n"
    "  group [--after MS] -- PROGRAM ARGS... the program in a core process group\n"
    "  lease --root DIR --core ID [--hold MS] PROJECT [COMMIT]\n"
    "  move RUN_DIR OUT_DIR\n"
    "  prune --root DIR --core ID --keep COMMIT\n";

// The command's exit code, or -1 when args name none of these commands (or misuse one).
int runJobs(const std::vector<std::string>& args);

}  // namespace tandrel::corejob::coredrive
