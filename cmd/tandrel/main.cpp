// The command-line tool: the command named by the first words runs with the
// rest, and its status is the process's exit status.
#include <signal.h>

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/sticky_writer.h"

int main(int argc, char** argv) {
  // A reader that goes away makes writes fail, which the commands report
  // through their exit status, instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  tandrel::cli::FdStream errout(2);
  return tandrel::cli::dispatch(args, errout);
}
