// Prints the tool doctor's report for a scope (default: all) and an optional
// project root as indented JSON, as the command-line tool's doctor command does.
#include <cstdio>
#include <string>

#include "base/json.h"
#include "toolenv/toolenv.h"

int main(int argc, char** argv) {
  const std::string scope = argc > 1 ? argv[1] : "";
  const std::string root = argc > 2 ? argv[2] : "";
  const auto report = tandrel::toolenv::Doctor(scope, root);
  auto json = tandrel::base::ToJsonIndent(report, "", "  ");
  if (!json) {
    std::fprintf(stderr, "doctor report: %s\n", json.error().Message().c_str());
    return 1;
  }
  std::printf("%s\n", json->c_str());
  return report.OK ? 0 : 2;
}
