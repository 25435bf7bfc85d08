// The mcp command as a coding agent starts it: argument mistakes, and one
// session on the built program's standard input and output, with lines over
// the 4 MiB limit refused and the session going on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "base/format.h"
#include "base/testing/child.h"
#include "base/testing/temp_dir.h"
#include "cli/testing/program.h"
#include "gitx/testing/test_repo.h"
#include "nlohmann/json.hpp"

namespace tandrel::cli {
namespace {

using Json = nlohmann::json;

// Gives each test a fresh temporary folder with a Git repository in repo() and a data folder path
// in data(). The data folder itself is not created here, which lets a test check what the program
// made.
class MCPCommandTest : public ::testing::Test {
 protected:
  // The repository folder must exist before InitRepo runs in it, and the variable must be set
  // before a test starts the program, so that the data lands under the temporary folder.
  void SetUp() override {
    gitx::testing::IsolateGit();
    std::filesystem::create_directories(repo());
    gitx::testing::InitRepo(repo());
    ::setenv("TANDREL_DATA_DIR", data().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TANDREL_DATA_DIR"); }
  std::string repo() const { return tmp_ / "repo"; }
  std::string data() const { return tmp_ / "data"; }

  base::testing::TempDir tmp_;
};

TEST_F(MCPCommandTest, RefusesArgumentMistakesBeforeServing) {
  gitx::testing::WriteFile(tmp_ / "file", "x");
  // Exactly 64 characters, the longest name allowed. The case below adds one more to make 65,
  // which must be refused.
  const std::string longest = "a" + std::string(63, 'b');
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string err;  // the start of standard error
  };
  // Status 2 marks a mistake in the arguments and status 1 a project that could not be resolved.
  // The file case passes every argument check and fails afterwards, when the path turns out not to
  // be a folder.
  const Case cases[] = {
      {{"mcp"}, {}, 2, "tandrel mcp: --project <repo> is required\n"},
      {{"mcp", "--project", ".", "extra"}, {}, 2, "tandrel mcp: unexpected argument \"extra\"\n"},
      {{"mcp", "--project", "."}, {"TANDREL_AGENT=two words"}, 2,
       "tandrel mcp: agent name \"two words\" must be letters, digits, '.', '_' or '-', up to 64 "
       "characters\n"},
      {{"mcp", "--project", ".", "--agent", longest + "c"}, {}, 2, "tandrel mcp: agent name"},
      {{"mcp", "--project", ".", "--agent", "-x"}, {}, 2, "tandrel mcp: agent name"},
      {{"mcp", "--allow-host", "https://example.com", "--project", "."}, {}, 2,
       "invalid value \"https://example.com\" for flag -allow-host: host \"https://example.com\" "
       "must be a bare DNS name without scheme, port or wildcard\n"},
      {{"mcp", "--project", tmp_ / "file"}, {}, 1,
       base::Sprintf("tandrel mcp: repository %s is not a folder\n", tmp_ / "file")},
      {{"help", "mcp"}, {}, 0,
       "usage: tandrel mcp --project <repo> [--agent name] [--record] [--allow-host host]... "
       "[--browser path] [--cef-host path]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testing::Ran ran = testing::Run(TANDREL_PROGRAM, c.args, c.env);
    EXPECT_EQ(ran.status, c.status);
    // Compares the beginning alone, since the usage text or flag defaults may follow the message.
    EXPECT_TRUE(ran.err.starts_with(c.err)) << ran.err;
    // Holds for help as well: even the usage text must stay off standard output.
    EXPECT_EQ(ran.out, "");
  }
}

// The program serving one session, its input and output held by the test.
class Session {
 public:
  // Asks for pipes on the child, so the test plays the client: send writes one line and next reads
  // one reply line.
  explicit Session(const std::string& repo, std::vector<std::string> extra = {})
      : child_(args(repo, std::move(extra)), base::testing::ChildPipes{true, true}) {}
  static std::vector<std::string> args(const std::string& repo, std::vector<std::string> extra) {
    std::vector<std::string> a = {TANDREL_PROGRAM, "mcp", "--project", repo, "--agent", "acc-1"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  void send(std::string_view line) { child_.Write(std::string(line) + "\n"); }
  // Parses without exceptions, so a broken reply is reported with its first 200 characters and not
  // as a thrown error. Replies come back in the order they were written, which lets a later id
  // prove that nothing was sent in between.
  Json next() {
    std::string line = child_.ReadLine();
    Json j = Json::parse(line, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << line.substr(0, 200);
    return j;
  }
  base::testing::Child& child() { return child_; }

 private:
  base::testing::Child child_;
};

// Must match the server's message word for word, including the byte count of the refused line.
std::string tooLarge(int64_t bytes) {
  return base::Sprintf(
      "request too large: %d bytes, over the Tandrel helper's limit of 4194304 bytes for one "
      "request. Nothing was done; send less, such as a shorter reply or fewer evidence lines.",
      bytes);
}

// A ping whose padding makes the line, its line feed included, `bytes` long.
std::string paddedPing(std::string_view id_member, int64_t bytes, bool id_last = false) {
  // With id_last the id follows the padding, so the server has to find it at the far end of a line
  // it refuses to process.
  std::string head = id_last ? R"({"jsonrpc":"2.0","method":"ping","params":{"pad":")"
                             : base::Sprintf(R"({"jsonrpc":"2.0",%s,"method":"ping","params":{"pad":")", id_member);
  std::string tail = id_last ? base::Sprintf(R"("},%s})", id_member) : R"("}})";
  // The 1 taken off is the line feed that send adds. For 4194304 bytes and "id":10 the head is 58
  // characters and the tail 3, which leaves 4194242 for padding. The size asked for must exceed
  // head and tail together, as the subtraction is unsigned.
  return head + std::string(static_cast<size_t>(bytes) - 1 - head.size() - tail.size(), 'a') + tail;
}

TEST_F(MCPCommandTest, RefusesLinesOverTheLimitAndGoesOn) {
  Session s(repo());
  s.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
  EXPECT_EQ(s.next()["result"]["protocolVersion"], "2025-06-18");
  const int64_t five_mib = 5 * 1024 * 1024;

  // This line is 5242880 bytes long, over the limit, yet the refusal must still carry the
  // request's own id so that the client can match it.
  s.send(paddedPing(R"("id":7)", five_mib));
  Json refused = s.next();
  EXPECT_EQ(refused["id"], 7);
  EXPECT_EQ(refused["error"]["code"], -32600);
  EXPECT_EQ(refused["error"]["message"], tooLarge(five_mib));
  // A small ping straight after the refusal shows that the rest of the long line was consumed and
  // not read as a new request.
  s.send(R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
  EXPECT_EQ(s.next()["id"], 8);

  // Covers a string id and then a number, both placed after 5 MiB of padding.
  s.send(paddedPing(R"("id":"tail-1")", five_mib, true));
  EXPECT_EQ(s.next()["id"], "tail-1");
  s.send(paddedPing(R"("id":17)", five_mib, true));
  EXPECT_EQ(s.next()["id"], 17);

  // No id to answer: the refusal is only logged, and the next request is served.
  s.send(paddedPing(R"("id":null)", five_mib));
  s.send(paddedPing(R"("x":1)", five_mib));
  s.send(R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
  // Reading 9 as the very next reply proves that neither of the two lines above was answered.
  EXPECT_EQ(s.next()["id"], 9);

  // The limit is inclusive and counts the line feed: 4194304 bytes are served, and one byte more
  // is refused.
  s.send(paddedPing(R"("id":10)", 4194304));
  Json exact = s.next();
  EXPECT_EQ(exact["id"], 10);
  EXPECT_TRUE(exact.contains("result")) << exact.dump().substr(0, 200);
  s.send(paddedPing(R"("id":11)", 4194305));
  EXPECT_EQ(s.next()["error"]["message"], tooLarge(4194305));

  // A last line without a line feed is still served.
  s.child().Write(R"({"jsonrpc":"2.0","id":12,"method":"ping"})");
  // Closing the input ends the unfinished line, and the session must answer it before it exits
  // with 0.
  s.child().CloseInput();
  EXPECT_EQ(s.next()["id"], 12);
  EXPECT_EQ(s.child().ReadRest(), "");
  int ws = s.child().Wait();
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
}

TEST_F(MCPCommandTest, EndsWithZeroOnEndOfInputAndOnInterrupt) {
  {
    Session s(repo());
    // Closes the input before any request, so a client that leaves without initialising still
    // counts as a normal end.
    s.child().CloseInput();
    EXPECT_EQ(s.child().ReadRest(), "");
    int ws = s.child().Wait();
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
  }
  {
    Session s(repo());
    s.send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
    // Waiting for the reply matters: runMCP sets up its interrupt watching before it serves, so an
    // answer shows that the signal will be caught and will not simply kill the process.
    EXPECT_EQ(s.next()["id"], 1);
    s.child().Send(SIGINT);
    EXPECT_EQ(s.child().ReadRest(), "");
    int ws = s.child().Wait();
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
  }
  // Neither session changed anything, so no projects folder may have appeared in the data folder.
  EXPECT_FALSE(std::filesystem::exists(data() + "/projects"));
}

}  // namespace
}  // namespace tandrel::cli
