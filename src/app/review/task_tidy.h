// Clearing what interrupted writes and history moves left in the tasks folder:
// staged temporary files go, and a done task set aside during a history move
// is finished into the history file it was meant to become.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/confined/root.h"

namespace tandrel::app {

struct leftOver {
  std::string from;    // the name it was made from
  std::string ending;  // ".tmp" or ".old"
  int number = 0;      // the history number carried, 0 for none
  bool is = false;
};
// ".NAME.0a1b2c3d4e5f.tmp", ".NAME.0a1b2c3d4e5f.old" or ".NAME.0a1b2c3d4e5f.3.old".
leftOver leftover(std::string_view name);
// The name a hidden random name (without its ending) was made from, and whether it has that form.
std::pair<std::string, bool> besideRandom(std::string_view name);
// Finishes a done task set aside by an interrupted history move into its
// history file, or removes it when that history file already says the same.
base::Status keepAside(const platform::Root& root, std::string_view aside, std::string_view name, int number);
// Once per watch, under the writing lock; failures are logged.
void tidyTasks(const platform::Root& root);

}  // namespace tandrel::app
