// The machine's load average, as reports carry it. Linux keeps it in
// /proc/loadavg, where other systems answer sysctl's vm.loadavg.
#pragma once

#include <string>

namespace tandrel::platform {

// The first three numbers of `path` (/proc/loadavg's format: "0.52 0.58 0.59
// 1/234 5678"), one space apart: "0.52 0.58 0.59"; "" when it cannot be read.
std::string LoadAverage(const std::string& path = "/proc/loadavg");

}  // namespace tandrel::platform
