// A tool environment built from a given process environment and home folder,
// for the tests of resolution and of the environment itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "toolenv/toolenv.h"

namespace tandrel::toolenv::testing {

inline Toolenv EnvOf(std::vector<std::string> process, std::string home = "/tmp") {
  Options o;
  o.Process = std::move(process);
  o.Home = std::move(home);
  o.User = "tester";
  return Toolenv::New(o);
}

}  // namespace tandrel::toolenv::testing
