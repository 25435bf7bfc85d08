// tandrel-capture: the capture isolation service. Without arguments it runs as
// the service (started by the service manager); install, stop and uninstall
// manage its own service entry.
#include <cstdio>
#include <string>
#include <vector>

#include "capturesvc/command.h"
#include "capturesvc/service.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto r = args.empty() ? tandrel::capturesvc::Serve() : tandrel::capturesvc::Command(args);
  if (!r) {
    std::fprintf(stderr, "%s\n", r.error().Message().c_str());
    return 1;
  }
  return 0;
}
