// The current user through getpwuid_r, which is safe beside other threads.
#include "platform/user/user.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tandrel::platform {
namespace {

// Calls f with the passwd entry of the effective user, when there is one.
template <class F>
auto withEntry(F f) -> std::optional<decltype(f(std::declval<const passwd&>()))> {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 4096);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    int rc = ::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return std::nullopt;
    return f(entry);
  }
}

}  // namespace

std::optional<User> CurrentUser() {
  return withEntry([](const passwd& e) {
    User u;
    u.Login = e.pw_name ? e.pw_name : "";
    std::string gecos = e.pw_gecos ? e.pw_gecos : "";
    u.FullName = gecos.substr(0, gecos.find(','));
    return u;
  });
}

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  return withEntry([](const passwd& e) { return std::string(e.pw_dir ? e.pw_dir : ""); })
      .value_or("");
}

}  // namespace tandrel::platform
