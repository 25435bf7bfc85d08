/*
 * Checks the lock functions against real lock files, with a fresh temporary folder for each test
 * or table case that needs one. Contention comes from two sides: a second File on the same path
 * inside this process, and Python child processes that take a classic record lock on byte 0. The
 * children report progress through a pipe or their exit code, so a test knows the lock is held
 * before it goes on. Sleeping threads release locks or cancel contexts while Lock or Wait is
 * blocked.
 */
#include "filelock/filelock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/testing/temp_dir.h"

extern char** environ;

namespace tandrel::filelock {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using base::testing::TempDir;

// Holds a classic record lock on byte 0 (as fcntl.lockf takes it), says so, and sleeps.
constexpr const char* kHoldScript =
    "import fcntl, sys, time\n"
    "f = open(sys.argv[1], 'r+')\n"
    "fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)\n"
    "print('locked', flush=True)\n"
    "time.sleep(600)\n";
// Exits 0 when byte 0 can be locked, 3 when another holder has it.
constexpr const char* kProbeScript =
    "import fcntl, sys\n"
    "f = open(sys.argv[1], 'r+')\n"
    "try:\n"
    "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)\n"
    "except OSError:\n"
    "    sys.exit(3)\n";
constexpr const char* kSleepScript = "import time\nprint('up', flush=True)\ntime.sleep(600)\n";

// A Python process started by the test; killed and reaped when dropped.
class Peer {
 public:
  // Gives the child the pipe's write end as standard output. If the pipe cannot be made, pid_ and
  // out_ stay -1: ReadLine then returns "" and Exit returns -1, so the test fails on its own
  // checks.
  Peer(const char* script, const std::string& path) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy on descriptor 1 does not inherit close-on-exec, so it survives the exec while both
    // original pipe ends close in the child. The parent closes its write end after the spawn;
    // otherwise ReadLine would not see end of file when the peer dies.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> args = {"python3", "-c", script, path};
    std::vector<char*> argv;
    // These pointers refer into args, so args must not change or go away before the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() {
    Kill();
    if (out_ >= 0) ::close(out_);
  }

  // The first line the peer prints ("" when it ended without one).
  std::string ReadLine() {
    // Read byte by byte, so nothing after the newline is taken from the pipe. The call blocks
    // until a newline or the end of the output.
    std::string line;
    char ch;
    while (::read(out_, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
    return line;
  }
  // Waits for the peer to end; its exit code, or -1.
  int Exit() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    // The process is reaped and its id may be reused, so the destructor's Kill must find nothing
    // to signal.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    // The check matters beyond tidiness: kill with pid -1 signals every process the user may
    // signal. The waitpid that follows the kill returns once the peer is gone, so its lock is gone
    // when Kill returns.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

File open(const std::string& path) {
  auto f = OpenLockFile(path);
  EXPECT_TRUE(f.has_value()) << f.error().Message();
  return f ? std::move(*f) : File();
}

TEST(TryLock, AnotherHandleInThisProcessIsBusy) {
  TempDir tmp;
  const std::string path = tmp / "lease";
  // A fixed umask makes the mode check below independent of the caller's: 0600 passes through 022
  // unchanged, while a file created with 0666 would show 0644.
  const mode_t old_mask = ::umask(022);
  File a = open(path);
  File b = open(path);
  ::umask(old_mask);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(TryLock(a).has_value()) << "an empty file can be locked";
  auto busy = TryLock(b);
  ASSERT_FALSE(busy.has_value());
  EXPECT_TRUE(Busy(busy.error()));
  EXPECT_TRUE(Busy(base::Errorf("lease %s: %w", path, busy.error())));
  EXPECT_FALSE(Busy(base::Error(busy.error().Message()))) << "matched by identity, not text";
  EXPECT_FALSE(Busy(base::ErrnoError(EAGAIN)));

  ASSERT_TRUE(a.Close().has_value());
  EXPECT_TRUE(TryLock(b).has_value()) << "closing the holder frees the lock";
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(TryLock, ClosedHandleIsAnErrorThatWaitDoesNotRetry) {
  File closed;
  auto got = TryLock(closed);
  ASSERT_FALSE(got.has_value());
  EXPECT_FALSE(Busy(got.error()));
  // As gives null when no Errno is in the chain, so this assertion guards the dereference below.
  ASSERT_NE(base::As<base::Errno>(got.error()), nullptr);
  EXPECT_EQ(base::As<base::Errno>(got.error())->code, EBADF);

  // Background never ends, so returning at all shows the error was not retried.
  auto waited = Wait(base::Background(), closed, 10ms);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(base::As<base::Errno>(waited.error())->code, EBADF);
}

TEST(Lock, WaitsUntilTheHolderCloses) {
  TempDir tmp;
  File holder = open(tmp / "lock");
  File waiter = open(tmp / "lock");
  ASSERT_TRUE(Lock(holder).has_value());

  std::atomic<bool> released = false;
  bool released_first = false;
  base::Status got;
  std::jthread t([&] {
    got = Lock(waiter);
    released_first = released;
  });
  // Gives the thread time to reach Lock. A Lock that returned without waiting would read released
  // as false here and fail the last check. The plain variables got and released_first are read
  // after join, which orders the accesses.
  std::this_thread::sleep_for(50ms);
  released = true;
  ASSERT_TRUE(holder.Close().has_value());
  t.join();
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(released_first) << "Lock returned while the holder still held the lock";
}

TEST(Lock, OtherProcessesConflictAndDeathFreesTheLock) {
  TempDir tmp;
  const std::string path = tmp / "lease";
  File ours = open(path);

  Peer holder(kHoldScript, path);
  ASSERT_EQ(holder.ReadLine(), "locked");
  auto busy = TryLock(ours);
  ASSERT_FALSE(busy.has_value());
  EXPECT_TRUE(Busy(busy.error()));
  holder.Kill();
  ASSERT_TRUE(TryLock(ours).has_value()) << "a killed holder's lock ends with it";

  // The probe opens the file outside its try block, so a failed open ends Python with code 1 and
  // cannot pass for the 3 that means locked.
  Peer blocked(kProbeScript, path);
  EXPECT_EQ(blocked.Exit(), 3) << "our lock excludes other processes";
  ASSERT_TRUE(ours.Close().has_value());
  Peer free_now(kProbeScript, path);
  EXPECT_EQ(free_now.Exit(), 0);
}

TEST(Lock, StartedProgramsDoNotKeepItAlive) {
  TempDir tmp;
  File holder = open(tmp / "lock");
  File other = open(tmp / "lock");
  ASSERT_TRUE(TryLock(holder).has_value());
  Peer child(kSleepScript, "");
  // The line proves the exec has happened, and with it the closing of close-on-exec descriptors.
  // The child is still asleep when the holder closes, so an inherited copy would keep the lock and
  // make the last TryLock fail.
  ASSERT_EQ(child.ReadLine(), "up");
  ASSERT_TRUE(holder.Close().has_value());
  EXPECT_TRUE(TryLock(other).has_value());
}

TEST(Wait, EndsWithTheContext) {
  enum class End { kExpired, kTimeout, kCancel };
  struct Case {
    std::string_view name;
    bool held;
    End end;
    std::optional<base::Error> want;  // nullopt: the lock is taken
  };
  const Case cases[] = {
      {"expired context still tries once", false, End::kExpired, std::nullopt},
      {"expired context and a held lock", true, End::kExpired, base::ErrDeadlineExceeded},
      {"deadline passes while the lock is held", true, End::kTimeout, base::ErrDeadlineExceeded},
      {"cancelled while the lock is held", true, End::kCancel, base::ErrCanceled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    File holder = open(tmp / "lock");
    File waiter = open(tmp / "lock");
    if (c.held) {
      ASSERT_TRUE(TryLock(holder).has_value());
    }
    auto [ctx, cancel] = c.end == End::kExpired
                             ? base::WithDeadline(base::Background(), base::Clock::now() - 1s)
                         : c.end == End::kTimeout ? base::WithTimeout(base::Background(), 100ms)
                                                  : base::WithCancel(base::Background());
    std::jthread canceller;
    if (c.end == End::kCancel) {
      canceller = std::jthread([cancel = cancel] {
        std::this_thread::sleep_for(50ms);
        cancel();
      });
    }

    auto got = Wait(ctx, waiter, 10ms);
    cancel();
    if (!c.want) {
      EXPECT_TRUE(got.has_value()) << got.error().Message();
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().SameAs(*c.want)) << got.error().Message();
    // With the holder closed, the still open waiter is the one handle left that could make the
    // third one busy.
    ASSERT_TRUE(holder.Close().has_value());
    File third = open(tmp / "lock");
    EXPECT_TRUE(TryLock(third).has_value()) << "a Wait that gave up holds nothing";
  }
}

TEST(Wait, TakesTheLockOnceTheHolderGoes) {
  struct Case {
    std::string_view name;
    bool other_process;
  };
  const Case cases[] = {{"another handle is closed", false},
                        {"the holding process is killed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    File holder = open(tmp / "lock");
    File waiter = open(tmp / "lock");
    std::optional<Peer> peer;
    if (c.other_process) {
      peer.emplace(kHoldScript, tmp / "lock");
      ASSERT_EQ(peer->ReadLine(), "locked");
    } else {
      ASSERT_TRUE(TryLock(holder).has_value());
    }
    // The 30 s limit just stops a broken Wait from hanging; the release comes after 100 ms.
    auto [ctx, cancel] = base::WithTimeout(base::Background(), 30s);
    // Declared after holder and peer, so even when an assertion returns early this thread is
    // joined before the objects it refers to are destroyed.
    std::jthread release([&] {
      std::this_thread::sleep_for(100ms);
      if (peer) {
        peer->Kill();
      } else {
        (void)holder.Close();
      }
    });

    auto got = Wait(ctx, waiter, 10ms);
    cancel();
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    release.join();
    File third = open(tmp / "lock");
    auto after = TryLock(third);
    ASSERT_FALSE(after.has_value()) << "Wait's handle holds the lock";
    EXPECT_TRUE(Busy(after.error()));
  }
}

}  // namespace
}  // namespace tandrel::filelock
