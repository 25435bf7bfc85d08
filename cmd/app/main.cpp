// tandrel-app: the desktop application.
#include <string>
#include <vector>

#include "cmd/app/app.h"

int main(int argc, char** argv) {
  // argv[0] is dropped: runApp receives only what follows the program name.
  std::vector<std::string> args(argv + 1, argv + argc);
  return tandrel::cmd_app::runApp(args);
}
