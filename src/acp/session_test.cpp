// Sessions: updates decoded by kind, the bounded queue and its delivery in the
// agent's order, permission requests and their answers, prompt turns with
// their refusals and cancelling, and the settings' wire form.
#include "acp/session.h"

#include <gtest/gtest.h>

#include "acp/client.h"
#include "acp/testing/scripted_agent.h"

namespace tandrel::acp {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedAgent;

// The last value is the grace for a cancelled turn, which appears as "200ms" in the error that
// ACancelNeverAnsweredFailsAfterItsGrace expects.
const Grace kQuickGrace{300ms, 300ms, 200ms};

// A started, initialized client with its one session "s1".
struct Opened {
  // Declared before the session so that it is destroyed after it; a session uses its client
  // through a plain pointer.
  std::unique_ptr<Client> client;
  std::shared_ptr<Session> session;
};
// On failure the session stays null, which is why the tests assert it before use. The two calls
// made here use up the first request ids, so the first request a test sends itself has id 3.
Opened open(const ScriptedAgent& agent) {
  Opened o;
  auto c = Client::Start(base::Background(), agent.argv(), {}, agent.folder(), kQuickGrace);
  EXPECT_TRUE(c) << c.error().Message();
  // EXPECT_TRUE records the failure but does not stop, so without this return the next line would
  // take a client that is not there.
  if (!c) return o;
  o.client = std::move(*c);
  auto info = o.client->Initialize(base::Background(), {"tandrel", "Tandrel", "0.1.0"});
  EXPECT_TRUE(info) << info.error().Message();
  auto s = o.client->NewSession(base::Background(), "/repo", {});
  EXPECT_TRUE(s) << s.error().Message();
  if (s) o.session = *s;
  return o;
}

TEST(Session, UpdatesDecodeByKind) {
  struct Case {
    std::string_view name;
    std::string json;
    std::string kind;
    bool unknown;
  };
  // The last three rows are the ways to become Unknown: a kind without a record, no kind at all,
  // and a known kind whose body does not decode. The last keeps the kind "tool_call" although it
  // holds no ToolCall.
  for (const Case& c : std::vector<Case>{
           {"message", R"({"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"hi"}})",
            "agent_message_chunk", false},
           {"thought", R"({"sessionUpdate":"agent_thought_chunk","content":{"type":"text"}})",
            "agent_thought_chunk", false},
           {"user", R"({"sessionUpdate":"user_message_chunk","content":{"type":"text"}})",
            "user_message_chunk", false},
           {"tool call", R"({"sessionUpdate":"tool_call","toolCallId":"t1","locations":[{"path":"/a","line":3}],"rawInput":{"q":1.50}})",
            "tool_call", false},
           {"tool call update", R"({"sessionUpdate":"tool_call_update","toolCallId":"t1","status":"completed"})",
            "tool_call_update", false},
           {"plan", R"({"sessionUpdate":"plan","entries":[{"content":"a","priority":"high","status":"pending"}]})",
            "plan", false},
           {"usage", R"({"sessionUpdate":"usage_update","used":10,"size":100,"cost":{"amount":0.5,"currency":"USD"}})",
            "usage_update", false},
           {"mode", R"({"sessionUpdate":"current_mode_update","currentModeId":"code"})", "current_mode_update", false},
           {"info", R"({"sessionUpdate":"session_info_update","title":"T","updatedAt":"2026-01-01T00:00:00Z"})",
            "session_info_update", false},
           {"options", R"({"sessionUpdate":"config_option_update","configOptions":[{"id":"x","name":"X","type":"boolean","currentValue":true}]})",
            "config_option_update", false},
           {"another kind", R"({"sessionUpdate":"available_commands_update","x":1})", "available_commands_update", true},
           {"no kind", R"({"content":1})", "", true},
           {"locations not a list", R"({"sessionUpdate":"tool_call","toolCallId":"t","locations":{}})", "tool_call", true},
       }) {
    SCOPED_TRACE(c.name);
    Update u = decodeUpdate(c.json);
    EXPECT_EQ(SessionUpdate(u), c.kind);
    EXPECT_EQ(std::holds_alternative<Unknown>(u), c.unknown);
    if (c.unknown) {
      // The raw text must match byte for byte, so a consumer can still read an update this client
      // could not decode.
      EXPECT_EQ(std::get<Unknown>(u).Raw, c.json);
    }
  }
  Update call = decodeUpdate(R"({"sessionUpdate":"tool_call","toolCallId":"t1","rawInput":{"q":1.50}})");
  // The trailing zero shows that rawInput keeps the agent's text; a number parsed and written
  // again could come back as 1.5.
  EXPECT_EQ(std::get<ToolCall>(call).rawInput.text, R"({"q":1.50})");
}

TEST(Session, TheQueueDropsTheNewestBeyondItsBounds) {
  updateQueue q;
  // Each entry counts as one byte, so 4,096 of them stay far below the byte bound and only the
  // item bound is tested. The index stored as Kind lets the loop below check the order.
  for (size_t i = 0; i < updateQueue::kMaxItems; ++i) ASSERT_TRUE(q.push(Unknown{std::to_string(i), ""}, 1));
  EXPECT_FALSE(q.push(Unknown{"over", ""}, 1));
  EXPECT_EQ(q.droppedCount(), 1u);
  for (size_t i = 0; i < updateQueue::kMaxItems; ++i) {
    auto u = q.pop();
    ASSERT_TRUE(u);
    ASSERT_EQ(std::get<Unknown>(*u).Kind, std::to_string(i));
  }

  constexpr size_t MiB = 1024 * 1024;
  updateQueue bytes;
  // The queue trusts the size it is given, so no large text is needed. 30 + 3 MiB passes the bound
  // and is refused without changing the total, so 30 + 2 MiB then fits exactly.
  ASSERT_TRUE(bytes.push(Unknown{}, 30 * MiB));
  EXPECT_FALSE(bytes.push(Unknown{}, 3 * MiB));
  EXPECT_TRUE(bytes.push(Unknown{}, 2 * MiB));
  EXPECT_EQ(bytes.droppedCount(), 1u);
  bytes.close();
  EXPECT_TRUE(bytes.pop());
  EXPECT_TRUE(bytes.pop());
  // Closed and drained, the third pop returns nothing; on an open queue it would wait forever.
  EXPECT_FALSE(bytes.pop());

  // Discarded: the waiting ones, the one in hand and every later push are dropped.
  updateQueue ended;
  ASSERT_TRUE(ended.push(Unknown{}, 1));
  ASSERT_TRUE(ended.push(Unknown{}, 1));
  ended.discard(1);
  EXPECT_FALSE(ended.push(Unknown{}, 1));
  EXPECT_FALSE(ended.pop());
  // Two waiting, one in hand and one refused push make 4.
  EXPECT_EQ(ended.droppedCount(), 4u);
}

TEST(Session, AStalledConsumerLosesOnlyTheNewestUpdates) {
  // The script sends 5,000 numbered messages, then one update for a session that was never opened,
  // then the answer. Nobody receives until the turn is over, so the queue has to overflow.
  ScriptedAgent agent(R"({"on":{"session/prompt":[
    {"update":{"sessionUpdate":"agent_message_chunk"},"numbered":true,"repeat":5000},
    {"update":{"sessionUpdate":"plan","entries":[]},"session":"never-opened"},
    {"reply":{"stopReason":"end_turn"}}]}})");
  Opened o = open(agent);
  ASSERT_TRUE(o.session);
  auto stop = o.session->Prompt(base::Background(), {Text("go")});
  ASSERT_TRUE(stop) << stop.error().Message();
  EXPECT_EQ(*stop, "end_turn");
  const uint64_t dropped = o.session->Dropped();
  // The delivery thread can hold one update it has popped but not handed over, so up to 4,097 may
  // be kept and at least 903 are dropped.
  EXPECT_GE(dropped, 5000u - updateQueue::kMaxItems - 1);
  // What the queue kept before the answer is what a consumer waits for; another session's update is not.
  EXPECT_EQ(o.session->KeptAtAnswer() + dropped, 5000u);
  std::vector<int> got;
  // The agent has sent everything by now, so the dropped count is final. Stopping at the total of
  // 5,000 avoids a Recv that would wait for an update that never comes.
  while (got.size() + dropped < 5000) {
    auto u = o.session->Updates().Recv();
    ASSERT_TRUE(u);
    got.push_back(std::stoi(std::get<AgentMessage>(*u).content.text));
  }
  // An unbroken run from 0 shows that the missing updates are the last ones sent and that delivery
  // kept the order.
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<int>(i));
  EXPECT_EQ(o.client->Noise(), 0u);
  // After Close, delivery ends without a consumer and the stream is closed.
  o.client->Close();
  EXPECT_FALSE(o.session->Updates().Recv());
}

// Nobody takes the updates while the turns run: the answer of each still
// knows how many were sent before it, from the session's start.
TEST(Session, TheAnswerCountsTheUpdatesSentBeforeIt) {
  // Each inner list is the script of one turn: three updates in the first, one in the second.
  ScriptedAgent agent(R"({"on":{"session/prompt":[
    [{"update":{"sessionUpdate":"agent_message_chunk"},"numbered":true,"repeat":3},{"reply":{"stopReason":"end_turn"}}],
    [{"update":{"sessionUpdate":"agent_message_chunk"},"numbered":true,"repeat":1},{"reply":{"stopReason":"end_turn"}}]]}})");
  Opened o = open(agent);
  ASSERT_TRUE(o.session);
  EXPECT_EQ(o.session->KeptAtAnswer(), 0u);
  ASSERT_TRUE(o.session->Prompt(base::Background(), {Text("one")}));
  EXPECT_EQ(o.session->KeptAtAnswer(), 3u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(o.session->Updates().Recv());
  ASSERT_TRUE(o.session->Prompt(base::Background(), {Text("two")}));
  // The count runs on across turns: 3 from the first and 1 from the second, no matter how many the
  // consumer has taken.
  EXPECT_EQ(o.session->KeptAtAnswer(), 4u);
  ASSERT_TRUE(o.session->Updates().Recv());
}

TEST(Session, UpdatesStillQueuedAtCloseCountAsDropped) {
  ScriptedAgent agent(R"({"on":{"session/prompt":[
    {"update":{"sessionUpdate":"agent_message_chunk"},"numbered":true,"repeat":5000},
    {"reply":{"stopReason":"end_turn"}}]}})");
  Opened o = open(agent);
  ASSERT_TRUE(o.session);
  auto stop = o.session->Prompt(base::Background(), {Text("go")});
  ASSERT_TRUE(stop) << stop.error().Message();
  uint64_t got = 0;
  // Taking 100 makes room in the queue, but the agent has finished sending, so nothing refills it
  // and thousands still wait at Close.
  for (; got < 100; ++got) ASSERT_TRUE(o.session->Updates().Recv());
  o.client->Close();
  // Whatever delivery still hands over before it sees the close is shown;
  // the rest is counted, so every one of the 5,000 is one or the other.
  while (o.session->Updates().Recv()) ++got;
  EXPECT_EQ(got + o.session->Dropped(), 5000u);
  // With no consumer during the turn, the full queue refuses 904 at most. A larger count shows
  // that Close added the updates still waiting.
  EXPECT_GT(o.session->Dropped(), 5000u - updateQueue::kMaxItems);
}

TEST(Session, PermissionRequestsAreAnsweredOnce) {
  // 300 options, of which the first 256 are kept.
  std::string options = R"({"optionId":"allow","name":"Allow","kind":"allow_once"})";
  // "allow" is option 0 and the rest are o1 to o299, so the 256th and last one kept is o255.
  for (int i = 1; i < 300; ++i) options += R"(,{"optionId":"o)" + std::to_string(i) + R"(","name":"O","kind":"reject_once"})";
  // The first request is answered before the batch of 65 arrives, so all 64 places are free for
  // it. The batch is numbered from id 1000: the 64th is 1063 and the 65th is 1064.
  ScriptedAgent agent(R"({"on":{"session/prompt":[
    {"permission":{"id":"p-1","params":{"sessionId":"s1","toolCall":{"toolCallId":"t1","title":"Edit"},
      "options":[)" + options + R"(]}}},
    {"send":{"jsonrpc":"2.0","method":"session/request_permission","params":{"sessionId":"s1","toolCall":{"toolCallId":"t2"},"options":[]}},
     "numbered":true,"repeat":65},
    {"reply":{"stopReason":"end_turn"}}]}})");
  Opened o = open(agent);
  ASSERT_TRUE(o.session);
  // Prompt blocks this thread until the script replies, and the script needs the first request
  // answered, so the answering needs a thread of its own. A failed ASSERT in the lambda leaves
  // only the lambda.
  std::jthread consumer([&] {
    auto req = o.session->Permissions().Recv();
    ASSERT_TRUE(req);
    EXPECT_EQ((*req)->ToolCall.title, "Edit");
    ASSERT_EQ((*req)->Options.size(), kMaxListed);
    EXPECT_EQ((*req)->Options.back().optionId, "o255");
    base::Status wrong = (*req)->Select("maybe");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().Message(), "select: \"maybe\" is not one of the options");
    // Succeeds because the refused id above did not use up the one answer.
    ASSERT_TRUE((*req)->Select("allow"));
    base::Status twice = (*req)->Cancel();
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().Message(), "the permission request is already answered");
  });
  auto stop = o.session->Prompt(base::Background(), {Text("go")});
  ASSERT_TRUE(stop) << stop.error().Message();
  consumer.join();
  // The answer as the agent received it, echoed back in an update.
  auto echo = o.session->Updates().Recv();
  ASSERT_TRUE(echo);
  EXPECT_EQ(std::get<AgentMessage>(*echo).content.text,
            R"(permission: {"outcome":{"outcome":"selected","optionId":"allow"}})");
  // Of 65 waiting requests, the 65th is answered "cancelled" at once.
  ASSERT_TRUE(agent.AwaitLog(R"(recv {"jsonrpc":"2.0","id":1064,"result":{"outcome":{"outcome":"cancelled"}}})"));
  // The 65th has been answered by now while the 64th has not, so the refusal hit only the request
  // beyond the limit.
  EXPECT_FALSE(agent.Logged(R"(recv {"jsonrpc":"2.0","id":1063,)"));
  size_t waiting = 0;
  // TryRecv ends the loop once the channel is empty; Recv would wait for another request.
  while (auto r = o.session->Permissions().TryRecv()) {
    ++waiting;
    ASSERT_TRUE((*r)->Cancel());
  }
  EXPECT_EQ(waiting, Session::kMaxWaitingPermissions);
  ASSERT_TRUE(agent.AwaitLog(R"(recv {"jsonrpc":"2.0","id":1063,"result":{"outcome":{"outcome":"cancelled"}}})"));
}

TEST(Session, ACancelledTurnEndsWithTheAgentsStopReason) {
  ScriptedAgent agent(R"({"on":{"session/prompt":[
    {"send":{"jsonrpc":"2.0","id":"p-1","method":"session/request_permission","params":{"sessionId":"s1","toolCall":{"toolCallId":"t1"},
      "options":[{"optionId":"allow","name":"Allow","kind":"allow_once"}]}}},
    {"wait_cancel":true}]}})");
  Opened o = open(agent);
  ASSERT_TRUE(o.session);
  // The 500ms leave the permission request time to arrive before the turn is cancelled, so there
  // is one for cancelWaiting() to answer.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 500ms);
  auto stop = o.session->Prompt(ctx, {Text("go")});
  // The caller's context has ended, yet Prompt succeeds, because the agent answered within the
  // grace and its stop reason is passed on.
  ASSERT_TRUE(stop) << stop.error().Message();
  EXPECT_EQ(*stop, "cancelled");
  // No waiting is needed here: the agent ends the turn only after it has read this notification.
  EXPECT_TRUE(agent.Logged(R"(recv {"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s1"}})"));
  ASSERT_TRUE(agent.AwaitLog(R"(recv {"jsonrpc":"2.0","id":"p-1","result":{"outcome":{"outcome":"cancelled"}}})"));
  // The request reached the consumer, and the turn's cancelling answered it.
  auto req = o.session->Permissions().TryRecv();
  ASSERT_TRUE(req);
  // The channel still held the request although it was already answered, so a consumer can receive
  // one whose Cancel fails.
  EXPECT_FALSE((*req)->Cancel());
}

TEST(Session, ACancelNeverAnsweredFailsAfterItsGrace) {
  // The agent sees the cancel but does not answer it, sleeps 300ms and then replies by hand to id
  // 3, the prompt's request. The sleep outlasts the 200ms grace, so Prompt has given up by then:
  // it is cancelled at about 100ms, fails at about 300ms, and the reply comes at about 400ms.
  ScriptedAgent agent(R"({"on":{"session/prompt":[{"wait_cancel":false},{"sleep":300},
    {"raw":"{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{\"stopReason\":\"cancelled\"}}"}]}})");
  Opened o = open(agent);
  ASSERT_TRUE(o.session);
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 100ms);
  auto stop = o.session->Prompt(ctx, {Text("go")});
  ASSERT_FALSE(stop);
  EXPECT_EQ(stop.error().Message(), "prompt: the agent did not answer session/cancel within 200ms");
  // The late answer is noise.
  for (int i = 0; i < 400 && o.client->Noise() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(o.client->Noise(), 1u);
}

TEST(Session, PromptsAreCheckedBeforeTheyAreSent) {
  // The 300ms sleep holds the first prompt open long enough for the second to be refused, and the
  // empty reply then gives the first its missing stopReason.
  ScriptedAgent agent(R"({"on":{
    "initialize":[{"reply":{"protocolVersion":1,"agentCapabilities":{"promptCapabilities":{"image":false}}}}],
    "session/prompt":[{"sleep":300},{"reply":{}}]}})");
  Opened o = open(agent);
  ASSERT_TRUE(o.session);
  struct Case {
    std::string_view name;
    std::vector<Content> blocks;
    std::string want;
  };
  // These refusals come before anything is sent, which is why the prompt further down still has id
  // 3.
  for (const Case& c : std::vector<Case>{
           {"no content", {}, "prompt: no content"},
           {"an image", {Text("see"), Image("image/png", "iVBORw0KGgo=")},
            "prompt: the agent did not say it takes images"},
       }) {
    SCOPED_TRACE(c.name);
    auto r = o.session->Prompt(base::Background(), c.blocks);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // Runs on its own thread because it has to be in progress while the second Prompt is tried.
  std::jthread first([&] {
    auto r = o.session->Prompt(base::Background(),
                               {Text("a"), ResourceLink("file:///repo/a.go", "a.go", "text/x-go")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "prompt: the agent's answer has no stopReason");
  });
  // Waiting until the agent has the first prompt makes sure that the session is busy before the
  // second call. The exact text also shows that empty members are left out: the text block has no
  // mimeType, uri or name.
  ASSERT_TRUE(agent.AwaitLog(R"(recv {"jsonrpc":"2.0","id":3,"method":"session/prompt","params":{"sessionId":"s1","prompt":)"
                             R"([{"type":"text","text":"a"},{"type":"resource_link","mimeType":"text/x-go","uri":"file:///repo/a.go","name":"a.go"}]}})"));
  auto second = o.session->Prompt(base::Background(), {Text("b")});
  ASSERT_FALSE(second);
  // The second prompt fails at once and is not queued behind the first.
  EXPECT_EQ(second.error().Message(), "prompt: a prompt is already running in this session");
}

TEST(Session, SettingsTravelInTheirWireForm) {
  ScriptedAgent agent(R"({"on":{"session/set_config_option":[{"reply":{"configOptions":[
    {"id":"fast","name":"Fast","type":"boolean","currentValue":true}]}}]}})");
  Opened o = open(agent);
  ASSERT_TRUE(o.session);
  ASSERT_TRUE(o.session->SetMode(base::Background(), "code"));
  auto on = o.session->SetConfigOption(base::Background(), "fast", "true");
  ASSERT_TRUE(on) << on.error().Message();
  ASSERT_EQ(on->size(), 1u);
  EXPECT_EQ((*on)[0].currentValue.text, "true");
  // The inner quotes belong to the value: it is JSON text, so a bare word would not be a JSON
  // string.
  ASSERT_TRUE(o.session->SetConfigOption(base::Background(), "model", R"("large")"));
  EXPECT_TRUE(agent.Logged(R"(recv {"jsonrpc":"2.0","id":3,"method":"session/set_mode","params":{"sessionId":"s1","modeId":"code"}})"));
  // The value true travels unquoted and brings "type":"boolean" with it; the string value in the
  // next check has no type member at all.
  EXPECT_TRUE(agent.Logged(R"(recv {"jsonrpc":"2.0","id":4,"method":"session/set_config_option","params":{"sessionId":"s1","configId":"fast","value":true,"type":"boolean"}})"));
  EXPECT_TRUE(agent.Logged(R"(recv {"jsonrpc":"2.0","id":5,"method":"session/set_config_option","params":{"sessionId":"s1","configId":"model","value":"large"}})"));
}

}  // namespace
}  // namespace tandrel::acp
