// The entry of the command-line tool: one fixed table of 25 commands looked
// up by their first one or two words, help requests, command groups, usage
// mistakes, and the exit statuses every command keeps.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/sticky_writer.h"

namespace tandrel::cli {

// Exit statuses.
inline constexpr int kExitOK = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoParser = 3;       // index: the parsing library did not load
inline constexpr int kExitWorkerCPU = 4;      // an index parse worker out of CPU time
inline constexpr int kExitSecondInterrupt = 130;

// A command's run takes the arguments after its name and returns the exit status.
using RunFunc = std::function<int(const std::vector<std::string>& args)>;

struct command {
  std::string summary;
  RunFunc run;
};

// The table, filled once at first use and never changed: every name and its
// run function (commands.cpp).
const std::map<std::string, command>& commands();

// Looks the command up and runs it; everything it prints goes to errout.
int dispatch(const std::vector<std::string>& args, Stream& errout);

// The general usage (group empty) or a group's.
void usage(stickyWriter& w, std::string_view group);

// Exactly "-h" or "--help".
bool helpFlag(std::string_view word);
// The word when some name starts with it and one space, else "".
std::string commandGroup(std::string_view word);

}  // namespace tandrel::cli
