// The lsp command as an editor starts it: the built program on pipes.
#include "cli/lsp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "cli/testing/program.h"

namespace tandrel::cli {
namespace {

// The length counts the bytes of the body alone, not the header: "{}" becomes "Content-Length:
// 2\r\n\r\n{}".
std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// `tandrel lsp` with its input and output on pipes and its errors in a file.
class Editor {
 public:
  explicit Editor(std::vector<std::string> args, std::vector<std::string> env = {}) {
    int in[2], out[2];
    // With O_CLOEXEC the child keeps only the copies made by dup2 below, which don't inherit the
    // flag. If it also held in[1], closing in_ here would never give it an end of input.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const std::string err = tmp_ / "err";
    // A file, unlike a pipe, can't fill up and block the child while nobody reads it.
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The program's own name goes first as argv[0], then the command, then the arguments under
    // test.
    args.insert(args.begin(), {TANDREL_PROGRAM, "lsp"});
    std::vector<std::string> envv = testing::withEnv(env);
    std::vector<char*> argv = testing::cStrings(args), envp = testing::cStrings(envv);
    testing::spawnAttr sa;
    EXPECT_EQ(posix_spawn(&pid_, TANDREL_PROGRAM, &fa, &sa.attr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // Only the parent's own ends are kept. Were out[1] still open here, out_ would never reach its
    // end after the child exits, and Out would sit through the full 10 s.
    in_ = in[1];
    out_ = out[0];
  }
  ~Editor() {
    // A test that already called Wait left pid_ at -1, so no signal is sent; kill with -1 would
    // address every process it may signal. Otherwise the child is killed and reaped, even after a
    // failed assertion.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (in_ >= 0) ::close(in_);
    ::close(out_);
  }

  void Send(std::string_view bytes) {
    // The whole text must go out in one write, which holds for the short messages used here.
    // ASSERT_EQ returns from Send alone, so the calling test carries on after a failure.
    ASSERT_EQ(::write(in_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseInput() {
    ::close(in_);
    // Keeps the destructor from closing the number a second time, when it might belong to another
    // file.
    in_ = -1;
  }
  // What the server wrote until `want` appears in it, at most 10 s.
  std::string ReadUntil(std::string_view want) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // got_ keeps everything read since the start, so text that came with an earlier call is found
    // at once without reading.
    while (got_.find(want) == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      // The short wait of 100 ms lets the loop check its deadline even when the server is silent.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      // End of output stops the search early. The text is returned whether or not it holds `want`,
      // so callers have to check.
      if (n <= 0) break;
      got_.append(buf, static_cast<size_t>(n));
    }
    return got_;
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  // The exit status; -1 for a signal.
  int Wait() {
    int ws = 0;
    ::waitpid(pid_, &ws, 0);
    // Marks the child as reaped, since its number may be reused from now on.
    pid_ = -1;
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }
  // Complete only once Wait has returned; before that the child may still be writing.
  std::string Err() { return testing::readAll(tmp_ / "err"); }
  // The marker isn't expected in any output, so this reads to the end. Call it after Wait, when
  // the child's write end is closed; with a running server it would take 10 s.
  std::string Out() { return ReadUntil("\x01never"); }

 private:
  base::testing::TempDir tmp_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string got_;
};

const std::string kInit =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":"file:///","capabilities":{}}})";
const std::string kInitialized = R"({"jsonrpc":"2.0","method":"initialized","params":{}})";
// VerboseLogsInformation recognises the answer to this request by its id, 2.
const std::string kShutdown = R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})";
const std::string kExit = R"({"jsonrpc":"2.0","method":"exit"})";

TEST(LSPCommand, ServesWithAnyStdioSetting) {
  // --stdio=false is among the cases: it parses, and the server still answers on the pipes.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"--stdio"}, {"--stdio=false"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Editor e(args);
    e.Send(frame(kInit));
    std::string got = e.ReadUntil(R"("serverInfo":{"name":"tandrel","version":"0.1.0"}})");
    EXPECT_NE(got.find(R"("serverInfo":{"name":"tandrel","version":"0.1.0"}})"), std::string::npos)
        << got;
    // Nothing, such as a log line, may come before the first header on standard output.
    EXPECT_TRUE(got.starts_with("Content-Length: ")) << got;
    // Both messages travel in one write, so the server has to separate them by their lengths.
    e.Send(frame(kShutdown) + frame(kExit));
    EXPECT_EQ(e.Wait(), 0);
    EXPECT_EQ(e.Err(), "");
  }
}

TEST(LSPCommand, VerboseLogsInformation) {
  // "/" is no git repository: an information record, shown only with -v.
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose);
    Editor e(verbose ? std::vector<std::string>{"-v"} : std::vector<std::string>{});
    e.Send(frame(kInit) + frame(kInitialized) + frame(kShutdown));
    // Exit is sent only after the shutdown request has been answered.
    e.ReadUntil(R"("id":2)");
    e.Send(frame(kExit));
    EXPECT_EQ(e.Wait(), 0);
    const std::string err = e.Err();
    if (verbose) {
      // Without -v the logger's threshold is kWarn, so this INFO record must be absent and the
      // file empty.
      EXPECT_NE(err.find(" level=INFO msg=\"no Tandrel project\" folder=/ err="), std::string::npos)
          << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(LSPCommand, EndsAndItsStatus) {
  {
    Editor e({"extra"});
    EXPECT_EQ(e.Wait(), 2);
    EXPECT_EQ(e.Err(), "tandrel lsp: unexpected argument \"extra\"\n");
    EXPECT_EQ(e.Out(), "");
  }
  {
    Editor e({"-h"});
    EXPECT_EQ(e.Wait(), 0);
    EXPECT_TRUE(e.Err().starts_with("usage: tandrel lsp [--stdio] [-v]\n")) << e.Err();
    // This text comes from the printed flag defaults, so it shows that the usage function went on
    // past its first line.
    EXPECT_NE(e.Err().find("(default true)"), std::string::npos) << e.Err();
  }
  {
    Editor e({"--bogus"});
    EXPECT_EQ(e.Wait(), 2);
  }
  {
    Editor e({});
    // A length that isn't a number makes Run fail while ctx is still live, hence status 1 and a
    // message.
    e.Send("Content-Length: many\r\n\r\n");
    EXPECT_EQ(e.Wait(), 1);
    EXPECT_EQ(e.Err(), "tandrel lsp: read a header: Content-Length \"many\" isn't a length\n");
  }
  {
    Editor e({});
    e.Send(frame(kInit));
    e.ReadUntil("serverInfo");
    // End of input without shutdown or exit counts as a normal end.
    e.CloseInput();
    EXPECT_EQ(e.Wait(), 0);
  }
  {
    Editor e({});
    e.Send(frame(kInit));
    // The answer proves that the signal handlers are in place, as they are installed before the
    // server is created. An earlier SIGINT could take the default action, and Wait would return
    // -1.
    e.ReadUntil("serverInfo");
    e.Signal(SIGINT);
    EXPECT_EQ(e.Wait(), 0);
    EXPECT_EQ(e.Err(), "");
  }
}

TEST(OpenURL, RunsTheDesktopHandler) {
  base::testing::TempDir bin;
  const std::string log = bin / "args";
  bin.Write("xdg-open",
            "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> " + log +
                "\ncase \"$1\" in *fail*) echo 'no handler for tandrel'; exit 4;; esac\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const char* old = ::getenv("PATH");
  // Copied, because the setenv that follows may invalidate the pointer from getenv.
  const std::string saved = old ? old : "";
  ::setenv("PATH", (bin.Path() + ":" + saved).c_str(), 1);

  EXPECT_TRUE(openURL("tandrel://frame/a b?project=p&x=$(id)"));
  auto failed = openURL("tandrel://fail");
  ::setenv("PATH", saved.c_str(), 1);
  // PATH is already restored at this point, so returning early here can't leave the changed value
  // to later tests.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "open tandrel://fail: exit status 4: no handler for tandrel\n");
  // One argument each, never through a shell.
  EXPECT_EQ(testing::readAll(log), "1:tandrel://frame/a b?project=p&x=$(id)\n1:tandrel://fail\n");
}

}  // namespace
}  // namespace tandrel::cli
