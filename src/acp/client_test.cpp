// The client against the scripted agent: the handshake and its refusals, the
// requests it does not serve, and every way the agent can fail, each ending
// in one readable error and an empty process group.
#include "acp/client.h"

#include <gtest/gtest.h>

#include "acp/testing/scripted_agent.h"
#include "base/format.h"

namespace tandrel::acp {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedAgent;

// Durations of a few hundred milliseconds keep the tests in which the agent stays on after its
// input ends from running for long.
const Grace kShort{300ms, 300ms, 200ms};

// Null means that Start failed. The expectation below has then already recorded the error text, so
// each caller asserts on the pointer before using it.
std::unique_ptr<Client> startAgent(const ScriptedAgent& agent,
                                   const base::Context& ctx = base::Background()) {
  auto c = Client::Start(ctx, agent.argv(), {}, agent.folder(), kShort);
  EXPECT_TRUE(c) << c.error().Message();
  return c ? std::move(*c) : nullptr;
}

Implementation tandrelInfo() { return {"tandrel", "Tandrel", "0.1.0"}; }

// Waits for the connection to fail and returns its error's text.
std::string failure(Client& c) {
  // If the connection does not fail within ten seconds, Err is still ok and the empty string
  // returned here makes the caller's comparison fail as well.
  EXPECT_TRUE(c.Done().WaitFor(10s));
  base::Status st = c.Err();
  return st ? "" : st.error().Message();
}

TEST(Client, HandshakeAndSessionCarryTheRecordsAsWritten) {
  std::string auth;
  // Gives m0 to m299, with a comma before every entry but the first. The list read back is
  // expected to hold kMaxListed of them.
  for (int i = 0; i < 300; ++i) auth += base::Sprintf("%s{\"id\":\"m%d\",\"name\":\"M\"}", i ? "," : "", i);
  ScriptedAgent agent(R"({"on":{
    "initialize":[{"reply":{"protocolVersion":1,"agentCapabilities":{"promptCapabilities":{"image":true}},
      "agentInfo":{"name":"scripted","version":"1.0"},"authMethods":[)" + auth + R"(]}}],
    "session/new":[{"reply":{"sessionId":"s1","modes":{"currentModeId":"ask","availableModes":[{"id":"ask","name":"Ask"}]},
      "configOptions":[{"id":"fast","name":"Fast","type":"boolean","currentValue":false}]}},
      {"update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"right after"}}}]}})");
  auto c = startAgent(agent);
  ASSERT_TRUE(c);
  auto info = c->Initialize(base::Background(), tandrelInfo());
  ASSERT_TRUE(info) << info.error().Message();
  EXPECT_EQ(info->agentInfo.name, "scripted");
  EXPECT_EQ(info->authMethods.size(), kMaxListed);
  ASSERT_TRUE(c->Authenticate(base::Background(), "m1"));

  // Neither this call nor the next one, with a relative server command, may reach the agent. The
  // log checks at the end prove it: the accepted session/new carries id 3, right after
  // authenticate with id 2, so the refused calls used up no id.
  auto relative = c->NewSession(base::Background(), "repo", {});
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().Message(), "new session: the folder \"repo\" is not absolute");
  auto bad_server = c->NewSession(base::Background(), "/repo", {{"tandrel", "tandrel", {}, {}}});
  ASSERT_FALSE(bad_server);
  EXPECT_EQ(bad_server.error().Message(),
            "new session: the command of MCP server \"tandrel\" is not an absolute path");

  auto s = c->NewSession(base::Background(), "/repo",
                         {{"tandrel", "/usr/bin/tandrel", {"mcp"}, {}}});
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ((*s)->ID, "s1");
  EXPECT_EQ((*s)->Modes.currentModeId, "ask");
  ASSERT_EQ((*s)->ConfigOptions.size(), 1u);
  // The value is kept as its JSON text, so the boolean false is compared with the string "false".
  EXPECT_EQ((*s)->ConfigOptions[0].currentValue.text, "false");
  // The update on the line right after the answer reaches the new session.
  auto u = (*s)->Updates().Recv();
  ASSERT_TRUE(u);
  EXPECT_EQ(std::get<AgentMessage>(*u).content.text, "right after");

  // Closing from our side is also recorded as the connection's error, which is why failure returns
  // here instead of timing out.
  c->Close();
  EXPECT_EQ(failure(*c), "the agent connection is closed");
  // Ids count from 1 in the order of the calls. The comparison is on the text of the line, so the
  // order of the members matters too.
  EXPECT_TRUE(agent.Logged(
      R"(recv {"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1,)"
      R"("clientCapabilities":{"fs":{"readTextFile":false,"writeTextFile":false},"terminal":false},)"
      R"("clientInfo":{"name":"tandrel","title":"Tandrel","version":"0.1.0"}}})"));
  EXPECT_TRUE(agent.Logged(R"(recv {"jsonrpc":"2.0","id":2,"method":"authenticate","params":{"methodId":"m1"}})"));
  EXPECT_TRUE(agent.Logged(
      R"(recv {"jsonrpc":"2.0","id":3,"method":"session/new","params":{"cwd":"/repo","mcpServers":)"
      R"([{"name":"tandrel","command":"/usr/bin/tandrel","args":["mcp"],"env":[]}]}})"));
}

TEST(Client, AnotherProtocolVersionStopsTheAgent) {
  // The agent is told to stay after its input ends, so closing its input is not enough to stop it.
  ScriptedAgent agent(R"({"after_eof":"stay","on":{"initialize":[{"reply":{"protocolVersion":2}}]}})");
  auto c = startAgent(agent);
  ASSERT_TRUE(c);
  // Taken while the agent is still running, because the group is searched with it only after the
  // agent should be gone.
  const std::string token = testing::RunTokenOf(static_cast<pid_t>(c->Pgid()));
  auto info = c->Initialize(base::Background(), tandrelInfo());
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().Message(), "the agent speaks ACP version 2 and this app speaks 1");
  const VersionError* v = base::As<VersionError>(info.error());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Got, 2);
  // Close is not called in this test: the refused handshake alone must have ended the process, so
  // its exit status is known as soon as Initialize returns.
  EXPECT_NE(c->ExitStatus(), "");
  EXPECT_TRUE(testing::Survivors(static_cast<pid_t>(c->Pgid()), token).empty());
}

TEST(Client, RequestsItDoesNotServeAreRefused) {
  const std::string long_method(150, 'm');
  // The first request is sent as raw text to keep the spelling 1.50 of its id. The second has a
  // method name of 150 characters, and the third names a session that was never opened.
  ScriptedAgent agent(R"({"start":[
    {"raw":"{\"jsonrpc\":\"2.0\",\"id\":1.50,\"method\":\"fs/read_text_file\",\"params\":{}}"},
    {"send":{"jsonrpc":"2.0","id":8,"method":")" + long_method + R"("}},
    {"send":{"jsonrpc":"2.0","id":9,"method":"session/request_permission","params":{"sessionId":"nope"}}}]})");
  auto c = startAgent(agent);
  ASSERT_TRUE(c);
  // The answer to the last request is awaited. The checks after it do not wait, so they rely on
  // the answers going out in the order of the requests.
  ASSERT_TRUE(agent.AwaitLog(R"(recv {"jsonrpc":"2.0","id":9,)"));
  // The id comes back as 1.50 and not 1.5, because ids are carried as JSON text and never turned
  // into numbers.
  EXPECT_TRUE(agent.Logged(
      R"(recv {"jsonrpc":"2.0","id":1.50,"error":{"code":-32601,"message":"method not found: fs/read_text_file"}})"));
  // Of the 150 characters of the method name, the first 100 are repeated in the message.
  EXPECT_TRUE(agent.Logged(R"(recv {"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"method not found: )" +
                           std::string(100, 'm') + "\"}}"));
  EXPECT_TRUE(agent.Logged(
      R"(recv {"jsonrpc":"2.0","id":9,"error":{"code":-32602,"message":"unknown session"}})"));
  // A refused request is still a proper protocol message, so it must not be counted as noise.
  EXPECT_EQ(c->Noise(), 0u);
}

TEST(Client, EveryFailureBecomesOneSentence) {
  struct Case {
    std::string_view name;
    std::string script;
    std::string want;  // the connection's error; a prefix when it ends in "*"
  };
  // Lines from standard error follow the exit status, joined by " | "; an agent that is still
  // running has no status to show. The 3000 numbered requests call for far more answers than the
  // 256 lines of the outgoing queue. In the last case the noise on standard output is quoted
  // instead, while the unfinished {"method":"x"} line is read as a notification and so does not
  // appear.
  for (const Case& c : std::vector<Case>{
           {"exits 3 after four stderr lines",
            R"({"start":[{"stderr":"one\ntwo\nthree\nfour\n"},{"exit":3}]})",
            "the agent closed its output (exit status 3): one | two | three | four"},
           {"closes its output but keeps running", R"({"start":[{"close_stdout":true}]})",
            "the agent closed its output"},
           {"stops reading its input",
            R"({"start":[{"stop_reading":true},{"send":{"jsonrpc":"2.0","method":"fs/read_text_file"},"numbered":true,"repeat":3000}]})",
            "the agent does not read what we send it"},
           {"writes noise and a last line without a newline",
            R"({"start":[{"raw":"hello there"},{"raw":"[1]"},{"raw":"{\"method\":\"x\"}","newline":false},
                {"exit":0}]})",
            "the agent closed its output (exit status 0): stdout: hello there | stdout: [1]"},
       }) {
    SCOPED_TRACE(c.name);
    ScriptedAgent agent(c.script);
    auto client = startAgent(agent);
    ASSERT_TRUE(client);
    const std::string token = testing::RunTokenOf(static_cast<pid_t>(client->Pgid()));
    EXPECT_EQ(failure(*client), c.want);
    // Besides its text, the error must carry a ConnError that callers can get at.
    const ConnError* ce = base::As<ConnError>(client->Err().error());
    ASSERT_NE(ce, nullptr);
    // Calls after the failure fail at once with it.
    auto info = client->Initialize(base::Background(), tandrelInfo());
    ASSERT_FALSE(info);
    // The text is the same, with no method name in front, because conn::start returns the recorded
    // error before it wraps anything.
    EXPECT_EQ(info.error().Message(), c.want);
    client->Close();
    EXPECT_TRUE(testing::Survivors(static_cast<pid_t>(client->Pgid()), token).empty());
  }
}

TEST(Client, AFloodOnStandardErrorNeverBlocksTheAgent) {
  // 104857600 bytes are 100 MB, far more than a pipe holds. If standard error were not read all
  // the time, the agent would hang in its write and never reach its exit.
  ScriptedAgent agent(R"({"start":[{"stderr_flood":104857600},{"stderr":"last words"},{"exit":0}]})");
  auto c = startAgent(agent);
  ASSERT_TRUE(c);
  // The 41 characters end just before the status number; what follows the status depends on the
  // flood's own text.
  EXPECT_EQ(failure(*c).substr(0, 41), "the agent closed its output (exit status ");
  EXPECT_EQ(c->ExitStatus(), "exit status 0");
  const std::string tail = c->StderrTail();
  // The local string does not get in the way of tail::kSize, since name lookup before :: ignores
  // variables.
  EXPECT_EQ(tail.size(), tail::kSize);
  EXPECT_TRUE(tail.ends_with("last words"));
}

TEST(Client, ACancelledStartContextClosesTheClient) {
  ScriptedAgent agent(R"({"after_eof":"stay"})");
  auto [ctx, cancel] = base::WithCancel(base::Background());
  auto c = startAgent(agent, ctx);
  ASSERT_TRUE(c);
  // The handshake runs on a context of its own, so the cancel below acts only through the context
  // given to Start, which therefore governs the client after starting too.
  ASSERT_TRUE(c->Initialize(base::Background(), tandrelInfo()));
  cancel();
  EXPECT_EQ(failure(*c), "the agent connection is closed");
  // The signal is awaited because the agent stays after its input ends. The end of input comes
  // before it, so the next check needs no wait.
  ASSERT_TRUE(agent.AwaitLog("signal TERM"));
  EXPECT_TRUE(agent.Logged("eof"));
}

TEST(Client, LastLinesKeepTheEndOfTheText) {
  struct Case {
    std::string_view name;
    std::string text, want;
  };
  std::string many;
  for (int i = 1; i <= 10; ++i) many += base::Sprintf("line %d\n", i);
  // Ten lines lose the first two. In the last case the text has 2004 bytes, and its last 1024 are
  // 1020 x, the newline and "end".
  for (const Case& c : std::vector<Case>{
           {"empty", "  \n ", ""},
           {"trimmed", "\n a\nb \n", "a | b"},
           {"last eight", many, "line 3 | line 4 | line 5 | line 6 | line 7 | line 8 | line 9 | line 10"},
           {"last 1024 bytes", std::string(2000, 'x') + "\nend", std::string(1020, 'x') + " | end"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lastLines(c.text), c.want);
  }
}

}  // namespace
}  // namespace tandrel::acp
