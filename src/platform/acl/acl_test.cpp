/*
 * Runs the access-list calls against real temporary folders, so the file system holding them must
 * support POSIX access lists. One test adds a search entry and takes it away, comparing the mode
 * before and after; the other makes a folder private and checks who gets in and what a new
 * subfolder inherits.
 */
#include "platform/acl/acl.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/testing/temp_dir.h"
#include "platform/process/unique_fd.h"

namespace tandrel::platform::acl {
namespace {

// Must be neither the owner nor the group of the temporary folders, or CanSearch would answer from
// those entries instead.
constexpr uid_t kLease = 0x70000001;

mode_t modeOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(Acl, ASearchEntryIsAddedAndTakenBackToTheModeAlone) {
  base::testing::TempDir dir;
  struct Case {
    std::string_view name;
    // Only the last digit matters to this uid at first: 0711 lets others search, while the group's
    // r-x in 0750 does not reach it.
    mode_t mode;
    bool searchable;
  } cases[] = {{"0700", 0700, false}, {"0711", 0711, true}, {"0750", 0750, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string d = dir.Mkdir(std::string(c.name));
    ASSERT_EQ(::chmod(d.c_str(), c.mode), 0);
    auto before = CanSearch(d, kLease);
    ASSERT_TRUE(before) << before.error().Message();
    EXPECT_EQ(*before, c.searchable);
    ASSERT_TRUE(AddSearch(d, kLease));
    EXPECT_TRUE(*CanSearch(d, kLease));
    EXPECT_EQ(*NamedUsers(d), std::vector<uid_t>{kLease});
    EXPECT_TRUE(*HasExtended(d));
    ASSERT_TRUE(RemoveUser(d, kLease));
    EXPECT_FALSE(*HasExtended(d));
    EXPECT_EQ(modeOf(d), c.mode);
  }
}

TEST(Acl, APrivateFolderAdmitsItsOwnerAndTheNamedUsersAlone) {
  base::testing::TempDir dir;
  std::string d = dir.Mkdir("w");
  UniqueFd fd(::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  auto set = SetPrivate(fd.Get(), {1000, kLease});
  ASSERT_TRUE(set) << set.error().Message();
  EXPECT_EQ(*NamedUsers(d), (std::vector<uid_t>{1000, kLease}));
  EXPECT_TRUE(*CanSearch(d, kLease));
  // The neighbouring uid matches no named entry and falls through to the others entry, which
  // grants nothing.
  EXPECT_FALSE(*CanSearch(d, kLease + 1));
  EXPECT_EQ(modeOf(d), 0770u);  // the group bits show the mask
  // What is made inside inherits the default list.
  std::string inner = dir.Mkdir("w/inner");
  EXPECT_EQ(*NamedUsers(inner), (std::vector<uid_t>{1000, kLease}));
}

}  // namespace
}  // namespace tandrel::platform::acl
