// tandrel-agentdrive: drives the coding-agent libraries from the command line
// for end-to-end tests and developers, one subcommand per library; built with
// the tests, never installed, never called by tandrel.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "acp.h"
#include "brief.h"
#include "catalog.h"

namespace {

struct Command {
  std::string_view name;
  std::string_view usage;
  int (*run)(const std::vector<std::string>& args);
  bool whole = false;  // run gets the subcommand's own name first
};

// One row per subcommand.
constexpr Command kCommands[] = {
    {"acp", tandrel::acp::agentdrive::kACPUsage, tandrel::acp::agentdrive::RunACP},
    {"catalog", tandrel::agentcatalog::agentdrive::kCatalogUsage, tandrel::agentcatalog::agentdrive::RunCatalog, true},
    {"fetch", "", tandrel::agentcatalog::agentdrive::RunCatalog, true},
    {"offers", "", tandrel::agentcatalog::agentdrive::RunCatalog, true},
    {"plan", "", tandrel::agentcatalog::agentdrive::RunCatalog, true},
    {"install", "", tandrel::agentcatalog::agentdrive::RunCatalog, true},
    {"verify", "", tandrel::agentcatalog::agentdrive::RunCatalog, true},
    {"remove", "", tandrel::agentcatalog::agentdrive::RunCatalog, true},
    {"brief", tandrel::blueprint::agentdrive::kBriefUsage, tandrel::blueprint::agentdrive::RunBrief},
};

int usage() {
  std::cerr << "usage: tandrel-agentdrive COMMAND ...\n";
  for (const Command& c : kCommands) std::cerr << c.usage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  for (const Command& c : kCommands) {
    if (args[0] == c.name) return c.run(std::vector<std::string>(args.begin() + (c.whole ? 0 : 1), args.end()));
  }
  return usage();
}
