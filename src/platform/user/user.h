// The operating system's current user, as the desktop model names the person
// and shortens paths under the home folder.
#pragma once

#include <optional>
#include <string>

namespace tandrel::platform {

struct User {
  std::string Login;     // the account name
  std::string FullName;  // the GECOS field before its first comma; may be empty
};

// The account of the effective user id; none when it cannot be read.
std::optional<User> CurrentUser();

// $HOME when set and not empty, else the account's home folder; empty when
// neither is known.
std::string HomeDir();

}  // namespace tandrel::platform
