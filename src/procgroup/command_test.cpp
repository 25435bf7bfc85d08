// Commands run singly: exit reports, streams, output caps, contexts and the
// bound on output that grandchildren keep open.
#include "procgroup/command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "base/testing/alive.h"

namespace tandrel::procgroup {
namespace {

using namespace std::chrono_literals;

// Each row runs a real shell and pins three views of one ending: the error text, Exit() and
// ExitCodeOf. A death by signal has no exit code, so the SIGSEGV row expects code -1 with the
// signal set, while "exit 3" gives code 3 and signal 0.
TEST(Cmd, ReportsHowTheChildEnded) {
  struct Case {
    std::string_view name;
    std::string script;
    std::string error;  // empty: success
    int code;
    int signal;
  };
  const Case cases[] = {
      {"success", "exit 0", "", 0, 0},
      {"exit code", "exit 3", "exit status 3", 3, 0},
      {"crash", "kill -SEGV $$", "signal: segmentation fault", -1, SIGSEGV},
      {"killed, with no group involved", "kill -KILL $$", "signal: killed", -1, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cmd cmd("/bin/sh", {"-c", c.script});
    auto s = cmd.Run();
    // Exit() must be filled in after a failed Run too, since the lines below read it for every
    // row.
    ASSERT_TRUE(cmd.Exit().has_value());
    EXPECT_EQ(cmd.Exit()->code, c.code);
    EXPECT_EQ(cmd.Exit()->signal, c.signal);
    if (c.error.empty()) {
      EXPECT_TRUE(s.has_value());
      continue;
    }
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().Message(), c.error);
    EXPECT_EQ(ExitCodeOf(s.error()), c.code);
  }
}

TEST(Cmd, StreamsInAndOut) {
  // 3 << 20 is 3145728 bytes. With this much, cat blocks on a full output pipe while its input is
  // still being written, so Run has to feed and drain at the same time or both sides wait for
  // ever. The last row leaves all of it unread, and that must not turn the child's exit 0 into an
  // error.
  const std::string big(3 << 20, 'x');  // more than any pipe holds
  struct Case {
    std::string_view name;
    std::string script;
    std::string input;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"stdin to stdout", "cat", "hello\n", "hello\n", ""},
      {"stderr apart", "echo out; echo err >&2", "", "out\n", "err\n"},
      {"more than a pipe holds, both ways", "cat; cat >&2 </dev/null", big, big, ""},
      {"child ignores its input", "echo done", big, "done\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cmd cmd("sh", {"-c", c.script});
    // The bare name "sh" is looked up on this PATH, not on the test program's own.
    cmd.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    cmd.stdin_from = Input::Bytes(c.input);
    cmd.stdout_to = Output::Capture();
    cmd.stderr_to = Output::Capture();
    auto s = cmd.Run();
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    // Sizes are compared first and the contents through a plain bool, so a mismatch does not print
    // megabytes of text.
    EXPECT_EQ(cmd.Stdout().size(), c.out.size());
    EXPECT_TRUE(cmd.Stdout() == c.out);
    EXPECT_EQ(cmd.Stderr(), c.err);
  }
}

TEST(Cmd, CaptureKeepsItsLimitAndSwallowsTheRest) {
  // 16 << 20 is 16777216 and head writes 20971520, so the last 4194304 bytes have to be read and
  // dropped. If reading stopped at the limit with the pipe still open, head would block and the
  // echo after it would never run.
  constexpr int64_t kLimit = 16 << 20;
  int fulls = 0;
  Cmd cmd("/bin/sh", {"-c", "head -c 20971520 /dev/zero; echo finished >&2"});
  // The callback runs on the copying thread and fulls is a plain int, so it is read only once Run
  // has returned.
  cmd.stdout_to = Output::Capture(kLimit, [&] { ++fulls; });
  cmd.stderr_to = Output::Capture();
  auto s = cmd.Run();
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_EQ(static_cast<int64_t>(cmd.Stdout().size()), kLimit);
  EXPECT_TRUE(cmd.StdoutFull());
  EXPECT_EQ(fulls, 1);
  EXPECT_EQ(cmd.Stderr(), "finished\n");  // the child was never failed
}

TEST(Cmd, ProgramLookup) {
  struct Case {
    std::string_view name;
    std::string program;
    std::optional<std::vector<std::string>> env;
    std::string error;
  };
  const Case cases[] = {
      {"bare name on the given PATH", "true", std::vector<std::string>{"PATH=/nowhere:/bin"}, ""},
      {"relative PATH entries are skipped", "true", std::vector<std::string>{"PATH=.:bin"},
       "exec: \"true\": executable file not found in $PATH"},
      {"missing", "tandrel-no-such-tool", std::nullopt,
       "exec: \"tandrel-no-such-tool\": executable file not found in $PATH"},
      {"missing path", "/nonexistent/tool", std::nullopt,
       "fork/exec /nonexistent/tool: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cmd cmd(c.program, {});
    // An unset env makes the lookup use this program's PATH. The path containing a slash skips the
    // lookup and fails at exec, hence its different message.
    cmd.env = c.env;
    auto s = cmd.Run();
    if (c.error.empty()) {
      EXPECT_TRUE(s.has_value()) << s.error().Message();
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().Message(), c.error);
      // Every one of them is a program that is not there.
      EXPECT_TRUE(base::Is(s.error(), ErrNotFound));
    }
  }
  // A folder that is not there is not a missing program.
  Cmd cmd("/bin/true", {});
  // A missing folder and a missing program both give ENOENT, so the error number alone cannot tell
  // them apart; ErrNotFound must match only the program.
  cmd.dir = "/nonexistent/folder";
  auto s = cmd.Run();
  ASSERT_FALSE(s.has_value());
  EXPECT_FALSE(base::Is(s.error(), ErrNotFound)) << s.error().Message();
}

TEST(Cmd, ContextEndKillsTheChild) {
  struct Case {
    std::string_view name;
    bool deadline;  // else cancelled by hand
  };
  for (const Case c : {Case{"deadline", true}, Case{"cancel", false}}) {
    SCOPED_TRACE(c.name);
    auto [ctx, cancel] =
        c.deadline ? base::WithTimeout(base::Background(), 200ms) : base::WithCancel(base::Background());
    Cmd cmd("/bin/sleep", {"30"});
    cmd.ctx = ctx;
    ASSERT_TRUE(cmd.Start().has_value());
    // Cancelling has to follow Start, which refuses a context that has already ended.
    if (!c.deadline) cancel();
    auto s = cmd.Wait();
    ASSERT_FALSE(s.has_value());
    // The exit report comes first, as the child did die of the kill.
    EXPECT_EQ(s.error().Message(), "signal: killed");
    EXPECT_FALSE(base::testing::IsAlive(cmd.Pid()));
  }
}

TEST(Cmd, StartRefusesAnEndedContext) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  Cmd cmd("/bin/true", {});
  cmd.ctx = ctx;
  auto s = cmd.Start();
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(base::Is(s.error(), base::ErrCanceled));
}

// The shell exits at once with 0, but the background sleep inherits its stdout and keeps the pipe
// open. Without wait_delay, Wait would go on reading for the full 30 seconds.
TEST(Cmd, WaitDelayBoundsOutputHeldByAGrandchild) {
  Cmd cmd("/bin/sh", {"-c", "sleep 30 & echo $!"});
  cmd.stdout_to = Output::Capture();
  cmd.wait_delay = 200ms;
  auto s = cmd.Run();
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(base::Is(s.error(), ErrWaitDelay));
  // Output copied before the delay ran out is kept, so the pid the shell echoed can still be read
  // here.
  const pid_t grandchild = std::stoi(cmd.Stdout());
  EXPECT_TRUE(base::testing::IsAlive(grandchild));  // a single command does not end its children
  ::kill(grandchild, SIGKILL);
}

TEST(Cmd, PipesBelongToTheCaller) {
  Cmd cmd("/bin/cat", {});
  cmd.stdin_from = Input::Pipe();
  cmd.stdout_to = Output::Pipe();
  ASSERT_TRUE(cmd.Start().has_value());
  UniqueFd in = cmd.StdinPipe();
  UniqueFd out = cmd.StdoutPipe();
  ASSERT_TRUE(WriteAll(in.Get(), "abc").has_value());
  // Closing the writing end is what lets cat see the end of its input and exit. Were it left open,
  // the read loop below would never get its 0.
  in.Reset();
  char buf[16];
  std::string got;
  ssize_t n;
  while ((n = ::read(out.Get(), buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, "abc");
  EXPECT_TRUE(cmd.Wait().has_value());
}

TEST(Cmd, WritingToAChildThatHasGoneIsAnError) {
  Cmd cmd("/bin/true", {});
  cmd.stdin_from = Input::Pipe();
  ASSERT_TRUE(cmd.Start().has_value());
  UniqueFd in = cmd.StdinPipe();
  // Waiting first makes sure the reading end is gone. An earlier write could fit in the pipe's
  // buffer and succeed.
  ASSERT_TRUE(cmd.Wait().has_value());
  auto s = WriteAll(in.Get(), "data");  // SIGPIPE would end this test program
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "write: Broken pipe");
}

}  // namespace
}  // namespace tandrel::procgroup
