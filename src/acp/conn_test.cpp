// The line connection over an in-process pipe: line limits, noise, ids echoed
// as written, answers matched or dropped, the full outgoing queue, and the
// agent's error objects as sentences.
#include "acp/conn.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "base/format.h"

namespace tandrel::acp {
namespace {

using namespace std::chrono_literals;

// The agent's side of a pipe into a conn, and what the conn's handlers saw.
struct Fixture {
  int fds[2] = {-1, -1};
  std::mutex mu;
  std::vector<std::string> requests, notes, noise;
  // Last member, so destroyed first, while the mutex and vectors its handlers use still exist.
  std::unique_ptr<conn> c;

  Fixture() {
    EXPECT_EQ(::pipe(fds), 0);
    handlers h;
    h.request = [this](const std::string& id, const std::string& method, const std::string&) {
      std::lock_guard lock(mu);
      requests.push_back(id + " " + method);
      // Read through this at call time, since c is still null while the handlers are built.
      return c->answerNow(id, "{}", std::nullopt);
    };
    h.notify = [this](const std::string& method, const std::string& params) {
      std::lock_guard lock(mu);
      notes.push_back(method + " " + params);
    };
    h.noise = [this](std::string_view line) {
      std::lock_guard lock(mu);
      noise.emplace_back(line);
    };
    const int rd = fds[0];
    c = std::make_unique<conn>(
        [rd](char* buf, size_t n) -> base::Result<size_t> {
          ssize_t got = ::read(rd, buf, n);
          if (got < 0) return base::Fail(base::ErrnoError(errno));
          return static_cast<size_t>(got);
        },
        std::move(h));
  }
  ~Fixture() {
    closeAgent();
    ::close(fds[0]);
  }
  void agentWrites(std::string_view s) {
    while (!s.empty()) {
      // A pipe may take only part of the text; the loop writes the rest and blocks while the pipe
      // is full.
      ssize_t n = ::write(fds[1], s.data(), s.size());
      ASSERT_GT(n, 0);
      s.remove_prefix(static_cast<size_t>(n));
    }
  }
  void closeAgent() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  // Everything the conn queued for the agent, without a writing thread.
  std::vector<std::string> queued() {
    std::vector<std::string> lines;
    base::Signal halt;
    // writeLoop runs on the calling thread until the signal is raised, so this thread raises its
    // copy, which shares state with halt, after 50 ms. Lines queued by then are collected.
    std::jthread stopper([halt] {
      std::this_thread::sleep_for(50ms);
      halt.Raise();
    });
    (void)c->writeLoop(
        [&](std::string_view l) {
          lines.emplace_back(l);
          return base::Ok();
        },
        halt);
    return lines;
  }
};

TEST(Conn, LineLimitIsSixteenMiBWithTheNewline) {
  struct Case {
    std::string_view name;
    size_t size;  // the line with its newline
    bool dispatched;
  };
  for (const Case& c : std::vector<Case>{{"exactly the limit", kMaxLine, true},
                                         {"one byte more", kMaxLine + 1, false}}) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::string prefix = R"({"method":"m","params":")";
    // The prefix is 24 bytes and the closing quote, brace and newline are 3, so size - 27 letters
    // fill the line to exactly c.size.
    std::string line = prefix + std::string(c.size - prefix.size() - 3, 'x') + "\"}\n";
    ASSERT_EQ(line.size(), c.size);
    // A pipe holds far less than this line, so the write needs its own thread while serve drains
    // the pipe on this one. Writing first would block for good.
    std::jthread writer([&] {
      f.agentWrites(line);
      f.closeAgent();
    });
    base::Status st = f.c->serve();
    writer.join();
    ASSERT_FALSE(st);
    if (c.dispatched) {
      EXPECT_TRUE(base::Is(st.error(), ErrEndOfOutput));
      EXPECT_EQ(f.notes.size(), 1u);
    } else {
      EXPECT_EQ(st.error().Message(), "a line from the agent is over the limit of 16 MB");
      EXPECT_TRUE(f.notes.empty());
    }
  }
}

TEST(Conn, DispatchesRequestsNotificationsAndNoise) {
  Fixture f;
  const std::string long_id = "\"" + std::string(255, 'a') + "\"";  // 257 bytes
  // The whole input fits into the pipe, so it can be written before serve runs. Blank lines are
  // skipped without counting as noise, a null id makes a notification, and the last line counts
  // although it has no newline. Four lines are noise: the text, the array, id 7 without a method
  // or a waiting call, and the id of 257 bytes.
  f.agentWrites(
      "not json\n"
      "[1,2]\n"
      "\n"
      "   \n"
      R"({"jsonrpc":"2.0","id":1.50,"method":"fs/read_text_file","params":{}})" "\n"
      R"({"id":null,"method":"session/update","params":{"a":1}})" "\n"
      R"({"id":7})" "\n"
      R"({"id":)" + long_id + R"(,"method":"x"})" "\n"
      R"({"method":"last"})");  // no newline at the end
  f.closeAgent();
  base::Status st = f.c->serve();
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrEndOfOutput));
  EXPECT_EQ(f.requests, (std::vector<std::string>{"1.50 fs/read_text_file"}));
  EXPECT_EQ(f.notes, (std::vector<std::string>{"session/update {\"a\":1}", "last "}));
  EXPECT_EQ(f.c->noiseCount(), 4u);
  ASSERT_EQ(f.noise.size(), 4u);
  EXPECT_EQ(f.noise[0], "not json");
  EXPECT_EQ(f.noise[2], R"({"id":7})");
  // The request's id goes back exactly as the agent wrote it.
  EXPECT_EQ(f.queued(), (std::vector<std::string>{R"({"jsonrpc":"2.0","id":1.50,"result":{}})" "\n"}));
}

TEST(Conn, AnswersMatchOnlyTheirNumericIDs) {
  Fixture f;
  // The test must call closeAgent before it ends: that makes serve return, so the thread can be
  // joined before the fixture goes.
  std::jthread reader([&] { (void)f.c->serve(); });
  auto call = f.c->start(base::Background(), "initialize", R"({"protocolVersion":1})");
  ASSERT_TRUE(call);
  EXPECT_EQ((*call)->id, 1);
  auto sent = f.queued();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":1}})" "\n");

  // Neither the string "1" nor 1e0 matches call 1, though 1e0 equals 1 as a number. The good
  // answer comes last and lines are handled in order, so both bad ones are already counted as
  // noise when wait returns.
  f.agentWrites(R"({"id":"1","result":{"bad":1}})" "\n" R"({"id":1e0,"result":{"bad":2}})" "\n"
                R"({"id":1,"result":{"good":true}})" "\n");
  auto r = f.c->wait(*call, "initialize", base::AfterCase(10s));
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, R"({"good":true})");
  EXPECT_EQ(f.c->noiseCount(), 2u);
  f.closeAgent();
}

TEST(Conn, AnAnswerAfterTheCallerGaveUpIsNoise) {
  Fixture f;
  std::jthread reader([&] { (void)f.c->serve(); });
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 30ms);
  auto r = f.c->call(ctx, "session/set_mode", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "session/set_mode: context deadline exceeded");
  f.agentWrites(R"({"id":1,"result":{}})" "\n");
  // Nothing signals a noise line, so the count is polled, for up to 200 times 5 ms, about one
  // second.
  for (int i = 0; i < 200 && f.c->noiseCount() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(f.c->noiseCount(), 1u);
  f.closeAgent();
}

TEST(Conn, AgentErrorsReachTheCallerAsSentences) {
  Fixture f;
  std::jthread reader([&] { (void)f.c->serve(); });
  auto call = f.c->start(base::Background(), "session/new", "{}");
  ASSERT_TRUE(call);
  f.agentWrites(R"({"id":1,"error":{"code":-32602,"message":"Invalid params","data":"cwd must be absolute"}})" "\n");
  auto r = f.c->wait(*call, "session/new", base::AfterCase(10s));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "session/new: the agent refused: Invalid params (code -32602): cwd must be absolute");
  // The sentence wraps the RPCError instead of replacing it, so a caller can still get at the
  // code.
  const RPCError* e = base::As<RPCError>(r.error());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->code, -32602);
  f.closeAgent();
}

TEST(Conn, AFullQueueFailsReadingThreadAnswersButSendsWait) {
  Fixture f;
  // No writeLoop runs here, so nothing leaves the queue and kOutQueue answers fill it.
  for (size_t i = 0; i < kOutQueue; ++i) ASSERT_TRUE(f.c->answerNow("1", "{}", std::nullopt));
  // answerNow must not wait for room: on the reading thread that would stop all reading from the
  // agent.
  base::Status now = f.c->answerNow("2", "{}", std::nullopt);
  ASSERT_FALSE(now);
  EXPECT_EQ(now.error().Message(), "the agent does not read what we send it");

  // A caller's notification waits for room, then for its context.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 30ms);
  base::Status sent = f.c->notify(ctx, "session/cancel", "{}");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().Message(), "send session/cancel: context deadline exceeded");

  // A failed connection fails every new call at once with its failure.
  f.c->fail(base::Error("the agent closed its output"));
  // The queue is still full and this context has no deadline, so start has to check for the
  // failure before it waits for room, or the test would hang.
  auto r = f.c->start(base::Background(), "initialize", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "the agent closed its output");
}

TEST(Conn, ErrorDataBecomesOneCleanDetail) {
  struct Case {
    std::string_view name;
    std::string data;
    std::string detail;
  };
  const std::string letters(300, 'a');
  std::string cut_char = std::string(239, 'a') + "é";  // é straddles byte 240
  const std::string five =
      R"([{"path":["a",0],"message":"x"},{"path":[],"message":"y"},{"path":["b"],"message":"z"},)"
      R"({"path":["c"],"message":"w"},{"path":["d"],"message":"v"}])";
  // Text is cut at 240 bytes: 300 letters keep 240, while the é at bytes 240 and 241 is dropped
  // whole, leaving 239. Of five issues three are shown and the other 5 - 3 become "+2 more". In a
  // JSON string each bad byte turns into its own U+FFFD; outside JSON a run of them becomes one
  // "?". The last case is 65539 bytes with its quotes, over 65536, so its raw head is kept,
  // opening quote included: 1 + 239 = 240.
  std::vector<Case> cases = {
      {"missing", "", ""},
      {"null", " null ", ""},
      {"blank string", R"("   ")", ""},
      {"string", R"("  bad   cwd ")", "bad cwd"},
      {"blank details, message used", R"({"details":"  ","message":"no such mode"})", "no such mode"},
      {"error member", R"({"error":"quota"})", "quota"},
      {"two issues", R"([{"path":["a",0],"message":"x"},{"path":[],"message":"y"}])", "a.0: x; y"},
      {"five issues", five, "a.0: x; y; b: z; +2 more"},
      {"other object compacted", R"({ "n" : [1, 2] })", R"({"n":[1,2]})"},
      {"300 letters", "\"" + letters + "\"", std::string(240, 'a') + "…"},
      {"cut keeps characters whole", "\"" + cut_char + "\"", std::string(239, 'a') + "…"},
      {"control characters", "\"a\\u0001b\\tc\\u0085d\"", "a b c d"},
      {"invalid UTF-8 in a string", "\"a\xff\xfe b\"", "a\uFFFD\uFFFD b"},
      {"invalid UTF-8 outside JSON", "a\xff\xfe b", "a? b"},
      {"over 64 KiB: the head", "\"" + std::string(65537, 'q') + "\"",
       "\"" + std::string(239, 'q') + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatRPCData(c.data), c.detail);
  }
  EXPECT_EQ(cleanRPCDetail("a\xff\xfe\xfd b"), "a? b");
  EXPECT_EQ((RPCError{-32601, "Method not found", {}}).Error(),
            "the agent refused: Method not found (code -32601)");
}

}  // namespace
}  // namespace tandrel::acp
