/*
 * Makes a lease namespace as root, has a forked child give up root and join it, and checks the ids
 * and the group count the child sends back over a pipe. It skips without root or when the
 * namespace cannot be made.
 */
#include "platform/userns/userns.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tandrel::platform::userns {
namespace {

TEST(UserNs, AJoinedChildRunsAsTheLeaseUidWithNoGroups) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a lease namespace needs root";
  const uid_t lease = 0x70000011;
  auto ns = MakeLeaseNamespace(59001, lease);
  if (!ns) GTEST_SKIP() << "user namespaces are not available here: " << ns.error().Message();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    // The worker's side: the client's uid joins and becomes the lease.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(59001, 59001, 59001) != 0 ||
        ::setresuid(59001, 59001, 59001) != 0 || !JoinLeaseNamespace(ns->Get(), lease)) {
      ::_exit(2);
    }
    // getgroups with a size of 0 returns how many groups there are, so the third value is a count.
    uid_t ids[3] = {::getuid(), ::getgid(), static_cast<uid_t>(::getgroups(0, nullptr))};
    (void)!::write(fds[1], ids, sizeof ids);
    ::_exit(0);
  }
  ::close(fds[1]);
  uid_t ids[3] = {};
  // A child that fails to join exits with 2 before writing; this read then gets 0 bytes instead of
  // waiting.
  EXPECT_EQ(::read(fds[0], ids, sizeof ids), static_cast<ssize_t>(sizeof ids));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ids[0], lease);
  EXPECT_EQ(ids[1], lease);
  EXPECT_EQ(ids[2], 0u);
}

}  // namespace
}  // namespace tandrel::platform::userns
