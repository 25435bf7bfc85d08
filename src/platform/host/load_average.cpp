// Reads the load average from the kernel's own file.
#include "platform/host/load_average.h"

#include <fstream>

namespace tandrel::platform {

std::string LoadAverage(const std::string& path) {
  std::ifstream in(path);
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "";
  return one + " " + five + " " + fifteen;
}

}  // namespace tandrel::platform
