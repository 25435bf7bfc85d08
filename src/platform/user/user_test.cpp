/*
 * Compares the current-user lookups with what getpwuid reports for the effective uid, so the
 * expected names come from the machine's own account database.
 */
#include "platform/user/user.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tandrel::platform {
namespace {

TEST(CurrentUser, NamesTheEffectiveAccount) {
  auto user = CurrentUser();
  ASSERT_TRUE(user.has_value());
  const passwd* e = ::getpwuid(::geteuid());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(user->Login, e->pw_name);
  std::string gecos = e->pw_gecos ? e->pw_gecos : "";
  EXPECT_EQ(user->FullName, gecos.substr(0, gecos.find(',')));
  EXPECT_EQ(user->FullName.find(','), std::string::npos);
}

TEST(HomeDir, PrefersHomeThenTheAccount) {
  const char* saved = std::getenv("HOME");
  // Copied because the setenv calls below may invalidate the pointer getenv returned. If HOME was
  // unset to begin with, the unsetenv near the end already restores that.
  std::string keep = saved ? saved : "";
  ::setenv("HOME", "/somewhere/else", 1);
  EXPECT_EQ(HomeDir(), "/somewhere/else");
  ::setenv("HOME", "", 1);
  EXPECT_EQ(HomeDir(), ::getpwuid(::geteuid())->pw_dir);
  ::unsetenv("HOME");
  EXPECT_EQ(HomeDir(), ::getpwuid(::geteuid())->pw_dir);
  if (saved) ::setenv("HOME", keep.c_str(), 1);
}

}  // namespace
}  // namespace tandrel::platform
