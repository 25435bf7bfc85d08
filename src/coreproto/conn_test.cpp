// The connection against a raw peer on pipes (exact bytes in and out) and
// against a Node peer built on npm's json-rpc-2.0.
#include "coreproto/conn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/json_codec.h"
#include "base/testing/programs.h"
#include "coreproto/messages.h"

// Tries the connection with two kinds of peer, and the order gate by itself. RawPeer joins a Conn
// to two pipes and keeps their far ends, so tests write literal bytes and compare the lines that
// come back. NodePeer puts a spawned Node process there instead. Both build the Conn in SetUp but
// serve only from Start, which leaves room to register handlers first, and both end the incoming
// stream before joining the serving thread. Against RawPeer, CallRaw and Call run on threads of
// their own, because the test thread has to play the peer that answers them.
extern char** environ;

namespace tandrel::coreproto {
namespace {

using namespace std::chrono_literals;

// Reads one line (without its line feed) from fd, waiting at most `wait`;
// nullopt when nothing whole came in time or the stream ended.
std::optional<std::string> readLine(int fd, std::string& buf,
                                    std::chrono::milliseconds wait = 5000ms) {
  // A fixed end point, so a line that arrives in several pieces shares one wait instead of
  // starting it anew with each piece.
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Looked at before polling, since one read can bring several lines: "a\nb\n" returns "a" and
    // leaves "b\n" in buf for the next call.
    if (size_t nl = buf.find('\n'); nl != std::string::npos) {
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    // A timeout gives 0 and a failed poll gives -1; both count as no line.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char tmp[4096];
    ssize_t n = ::read(fd, tmp, sizeof tmp);
    if (n <= 0) return std::nullopt;
    buf.append(tmp, static_cast<size_t>(n));
  }
}

void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    // Stops before a failed write's -1 is turned into a huge size below. ASSERT leaves only this
    // function, so the calling test carries on with the failure recorded.
    ASSERT_GT(n, 0);
    s.remove_prefix(static_cast<size_t>(n));
  }
}

// A Conn serving on its own thread, with the test holding the other ends.
class RawPeer : public ::testing::Test {
 protected:
  // The test writes to to_conn_[1] and reads from from_conn_[0]; the Conn has the other two ends.
  void SetUp() override {
    ASSERT_EQ(::pipe2(to_conn_, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(from_conn_, O_CLOEXEC), 0);
    src_ = std::make_unique<FdSource>(to_conn_[0]);
    sink_ = std::make_unique<FdSink>(from_conn_[1]);
    conn_ = std::make_unique<Conn>(*src_, *sink_);
  }
  void Start() {
    // served_ is written on this thread, so a test may read it only after joining serve_.
    serve_ = std::thread([this] { served_ = conn_->Serve(base::Background()); });
  }
  // Closing the only write end makes the Conn's read return 0. The -1 keeps TearDown from closing
  // the same descriptor again after a test has called this itself.
  void EndStream() {
    if (to_conn_[1] >= 0) ::close(to_conn_[1]);
    to_conn_[1] = -1;
  }
  // The order matters: the end of the stream lets Serve return, the join waits for that, and
  // destroying the Conn waits for handler threads, which may still write to the pipe. Only then
  // are the descriptors closed.
  void TearDown() override {
    EndStream();
    if (serve_.joinable()) serve_.join();
    conn_.reset();
    ::close(to_conn_[0]);
    ::close(from_conn_[0]);
    ::close(from_conn_[1]);
  }
  void Send(std::string_view line) { writeAll(to_conn_[1], line); }
  std::optional<std::string> Next(std::chrono::milliseconds wait = 5000ms) {
    return readLine(from_conn_[0], buf_, wait);
  }
  base::JsonValue NextJson() {
    std::optional<std::string> line = Next();
    EXPECT_TRUE(line.has_value());
    return line ? base::JsonValue::parse(*line) : base::JsonValue();
  }

  int to_conn_[2] = {-1, -1};
  int from_conn_[2] = {-1, -1};
  std::unique_ptr<FdSource> src_;
  std::unique_ptr<FdSink> sink_;
  std::unique_ptr<Conn> conn_;
  std::thread serve_;
  base::Status served_;
  std::string buf_;
};

// Returns the params as they came.
Handler echo() {
  return [](const base::Context&, const base::RawJson& p) -> base::Result<base::RawJson> {
    return p;
  };
}

TEST_F(RawPeer, AnswersBadInputInTheConnectionsOwnWords) {
  conn_->Handle("echo", echo());
  conn_->Handle("fails", [](const base::Context&, const base::RawJson&) -> base::Result<base::RawJson> {
    // A plain error without an RPCError inside, so the reply carries -32603; the next handler's
    // Errorf is the one of this namespace and sets its own code.
    return base::Fail(base::Errorf("disk is full"));
  });
  conn_->Handle("refuses", [](const base::Context&, const base::RawJson&) -> base::Result<base::RawJson> {
    return base::Fail(Errorf(-32001, "no %s for you", "secret"));
  });
  conn_->Handle("nothing", [](const base::Context&, const base::RawJson&) -> base::Result<base::RawJson> {
    return base::RawJson{};
  });
  // The case for this handler sends the key as "JOBID" and still expects "j!", so field names must
  // match without regard to letter case.
  conn_->Handle("typed", Typed<JobCancelParams, JobResult>(
                             [](const base::Context&, const JobCancelParams& p) -> base::Result<JobResult> {
                               return JobResult{p.JobID + "!"};
                             }));
  Start();
  struct Case {
    std::string_view name;
    std::string_view line;
    std::string_view reply;  // exact, or a prefix when it ends in "*"
  };
  // The last two cases send two lines at once. The first must stay unanswered, and the reply to
  // the second, with its own id, proves that it did.
  const Case cases[] = {
      {"not JSON", "hello\n", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"bad json: *)"},
      {"a batch", R"([{"jsonrpc":"2.0","id":1,"method":"echo"}])" "\n",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"bad json: want an object, got a list*)"},
      {"an empty line", "\n", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"bad json: unexpected end of JSON input"}})"},
      {"unknown method echoes the id's bytes", R"({"jsonrpc":"2.0","id":"a b","method":"nope"})" "\n",
       R"({"jsonrpc":"2.0","id":"a b","error":{"code":-32601,"message":"method \"nope\" not found"}})"},
      {"an id written 1.0 stays 1.0", R"({"jsonrpc":"2.0","id":1.0,"method":"nope"})" "\n",
       R"({"jsonrpc":"2.0","id":1.0,"error":{"code":-32601,"message":"method \"nope\" not found"}})"},
      {"params echoed", R"({"jsonrpc":"2.0","id":2,"method":"echo","params":{"a":[1, 2]}})" "\n",
       R"({"jsonrpc":"2.0","id":2,"result":{"a":[1,2]}})"},
      {"a plain error", R"({"id":3,"method":"fails"})" "\n",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"disk is full"}})"},
      {"an RPC error", R"({"id":4,"method":"refuses"})" "\n",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32001,"message":"no secret for you"}})"},
      {"no result is null", R"({"id":5,"method":"nothing"})" "\n", R"({"jsonrpc":"2.0","id":5,"result":null})"},
      {"typed params", R"({"id":6,"method":"typed","params":{"JOBID":"j"}})" "\n",
       R"({"jsonrpc":"2.0","id":6,"result":{"jobId":"j!"}})"},
      {"params of the wrong shape", R"({"id":7,"method":"typed","params":[1]})" "\n",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"bad params: want an object, got a list*)"},
      {"neither method nor id is ignored", R"({"jsonrpc":"2.0","params":1})" "\n" R"({"id":8,"method":"nothing"})" "\n",
       R"({"jsonrpc":"2.0","id":8,"result":null})"},
      {"an unhandled notification without a fallback gets nothing", R"({"method":"nope"})" "\n" R"({"id":9,"method":"nothing"})" "\n",
       R"({"jsonrpc":"2.0","id":9,"result":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Send(c.line);
    std::optional<std::string> got = Next();
    ASSERT_TRUE(got.has_value());
    if (c.reply.ends_with('*')) {
      // The star itself is cut off before comparing; it marks replies whose ending is left open.
      EXPECT_TRUE(got->starts_with(c.reply.substr(0, c.reply.size() - 1))) << *got;
    } else {
      EXPECT_EQ(*got, c.reply);
    }
  }
  // The last piece of the stream, without a line feed, is still dispatched.
  Send(R"({"id":10,"method":"nothing"})");
  // Without a line feed the request stays in the carry of serveBytes, and only the end of the
  // stream gets it dispatched.
  EndStream();
  EXPECT_EQ(Next(), R"({"jsonrpc":"2.0","id":10,"result":null})");
  // Joined here so served_ can be read; TearDown then finds the thread no longer joinable and
  // skips it.
  serve_.join();
  EXPECT_TRUE(served_.has_value());
  EXPECT_TRUE(conn_->Done().Raised());
}

TEST_F(RawPeer, MatchesAnswersByTheIdsExactBytes) {
  Start();
  base::RawJson result;
  // CallRaw blocks until its answer comes, so it needs a thread beside the one that writes the
  // answer.
  std::thread caller([&] {
    EXPECT_TRUE(conn_->CallRaw(base::Background(), "m", base::RawJson{R"({"x":1})"}, &result));
  });
  EXPECT_EQ(Next(), R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"x":1}})");
  // Written otherwise, the id is another id: dropped without a word.
  Send(R"({"jsonrpc":"2.0","id":1.0,"result":"decimal"})" "\n");
  Send(R"({"jsonrpc":"2.0","id":"1","result":"quoted"})" "\n");
  Send(R"({"jsonrpc":"2.0","id":1e0,"result":"exponent"})" "\n");
  Send(R"({"jsonrpc":"2.0","id":1,"result":"first"})" "\n");
  Send(R"({"jsonrpc":"2.0","id":1,"result":"second"})" "\n");
  // The join comes before the look at result, which the caller's thread fills.
  caller.join();
  EXPECT_EQ(result.text, R"("first")");
  EXPECT_EQ(Next(200ms), std::nullopt) << "nothing is answered to answers";

  // The next call takes the next id, and the stray second answer is gone.
  std::thread again([&] {
    Trust t;
    EXPECT_TRUE(conn_->Call(base::Background(), "m2", DetectParams{"/p"}, &t));
    EXPECT_TRUE(t.Project);
  });
  // The id counts up by one per call, and the unmatched answers above have not disturbed it.
  EXPECT_EQ(Next(), R"({"jsonrpc":"2.0","id":2,"method":"m2","params":{"root":"/p"}})");
  Send(R"({"jsonrpc":"2.0","id":2,"result":{"project":true}})" "\n");
  again.join();
}

TEST_F(RawPeer, ErrorAnswersComeBackAsRPCErrors) {
  Start();
  std::thread caller([&] {
    base::Status s = conn_->CallRaw(base::Background(), "m", {}, nullptr);
    // ASSERT in a lambda returns from the lambda alone, which ends this thread and lets the join
    // below go through.
    ASSERT_FALSE(s);
    const RPCError* e = base::As<RPCError>(s.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Code, -32001);
    EXPECT_EQ(s.error().Message(), "rpc error -32001: secret denied");
  });
  // Empty params are written as null rather than left out.
  EXPECT_EQ(Next(), R"({"jsonrpc":"2.0","id":1,"method":"m","params":null})");
  Send(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32001,"message":"secret denied"}})" "\n");
  caller.join();
}

TEST_F(RawPeer, EndOfStreamWakesEveryWaitingCall) {
  Start();
  std::vector<std::thread> callers;
  std::atomic<int> eof{0};
  for (int i = 0; i < 3; ++i) {
    callers.emplace_back([&] {
      base::Status s = conn_->CallRaw(base::Background(), "wait", {}, nullptr);
      if (!s && base::Is(s.error(), ErrUnexpectedEOF)) ++eof;
    });
  }
  // Reading all three requests first proves that each call has registered. One that came after the
  // end would get ErrClosedPipe and not be counted.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Next().has_value());
  EndStream();
  for (auto& t : callers) t.join();
  EXPECT_EQ(eof.load(), 3);
  // Done is raised after the connection is marked closed, so the late call is refused before it
  // takes an id or writes a byte.
  conn_->Done().Wait();
  base::Status late = conn_->CallRaw(base::Background(), "late", {}, nullptr);
  ASSERT_FALSE(late);
  EXPECT_TRUE(base::Is(late.error(), ErrClosedPipe));
  EXPECT_EQ(Next(100ms), std::nullopt) << "a call after the end writes nothing";
  // A clean end of the stream is no read error, so Err reports success.
  EXPECT_TRUE(conn_->Err().has_value());
}

TEST_F(RawPeer, AnEndedContextSendsCancelAndDropsTheLateAnswer) {
  Start();
  auto [ctx, cancel] = base::WithCancel(base::Background());
  std::thread caller([&, ctx = ctx] {
    base::Status s = conn_->CallRaw(ctx, "slow", {}, nullptr);
    ASSERT_FALSE(s);
    EXPECT_TRUE(base::Is(s.error(), base::ErrCanceled));
  });
  // Takes the request itself off the pipe, so that the next line read is the cancel notice.
  ASSERT_TRUE(Next().has_value());
  cancel();
  caller.join();
  EXPECT_EQ(Next(), R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":1}})");
  Send(R"({"jsonrpc":"2.0","id":1,"result":"late"})" "\n");
  // Registered while Serve is running, which works because the handler table is read and changed
  // under the connection's mutex.
  conn_->Handle("nothing", [](const base::Context&, const base::RawJson&) -> base::Result<base::RawJson> {
    return base::RawJson{};
  });
  Send(R"({"id":"after","method":"nothing"})" "\n");
  // The first line to come back belongs to the new request: the late answer was dropped without a
  // reply, and the loop went on reading.
  EXPECT_EQ(Next(), R"({"jsonrpc":"2.0","id":"after","result":null})");
}

TEST_F(RawPeer, CancelRequestEndsAHandlersContextAndItStillAnswers) {
  conn_->Handle("wait", [](const base::Context& ctx, const base::RawJson&) -> base::Result<base::RawJson> {
    // Blocks until the context ends, so the handler can only answer once a cancel has reached it.
    ctx.Wait();
    return base::RawJson{R"("stopped")"};
  });
  Start();
  // The id is a list on purpose: ids are compared as bytes, so a JSON value of another kind than
  // number or string works as a key too.
  Send(R"({"id":[7],"method":"wait"})" "\n");
  // Unknown ids and a shape without an id change nothing.
  Send(R"({"method":"$/cancelRequest","params":{"id":8}})" "\n");
  Send(R"({"method":"$/cancelRequest","params":[1]})" "\n");
  // The silence shows that neither of the two cancels above ended the handler.
  EXPECT_EQ(Next(200ms), std::nullopt);
  Send(R"({"method":"$/cancelRequest","params":{"id":[7]}})" "\n");
  EXPECT_EQ(Next(), R"({"jsonrpc":"2.0","id":[7],"result":"stopped"})");
}

// Readers share the gate, a writer has it alone, and a gate taken on one
// thread may be given back on another, under a mix that makes both sides wait.
TEST(OrderGate, WritersHaveItAloneAndReadersShareIt) {
  OrderGate gate;
  std::atomic<int> readers{0}, writers{0};
  std::atomic<bool> broken{false};
  auto check = [&] {
    // The counters go up after the gate is taken and down before it is given back, so an overlap
    // seen here means that the gate let both in.
    if (writers.load() > 1 || (writers.load() == 1 && readers.load() > 0)) broken = true;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        // Each thread writes in one turn of five, 600 of its 3000. Adding t shifts those turns:
        // thread 0 writes at i = 0 and 5, thread 1 at 4 and 9.
        if ((i + t) % 5 == 0) {
          gate.Lock();
          writers++;
          check();
          std::this_thread::yield();
          writers--;
          gate.Unlock();
        } else {
          gate.LockShared();
          readers++;
          check();
          std::this_thread::yield();
          readers--;
          if (i % 7 == 0) {
            // A short-lived thread gives the gate back, as a handler's thread does in Conn;
            // joining it at once keeps the release within this turn.
            std::thread([&] { gate.UnlockShared(); }).join();
          } else {
            gate.UnlockShared();
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(broken.load());
  // Nothing is left held, and two readers hold it at once.
  gate.Lock();
  gate.Unlock();
  gate.LockShared();
  // Taken twice on one thread, so this would hang if readers shut each other out.
  gate.LockShared();
  gate.UnlockShared();
  gate.UnlockShared();
  // Gets through only if the reader count is back at 0.
  gate.Lock();
  gate.Unlock();
}

TEST_F(RawPeer, AnOrderedHandlerHoldsTheReadingLoop) {
  base::Signal go;
  std::atomic<bool> fallback_ran{false};
  std::string fallback_seen;
  // The handler keeps a copy of the signal, and raising the original further down releases it.
  conn_->HandleInOrder("hold", [go](const base::Context&, const base::RawJson&) -> base::Result<base::RawJson> {
    go.Wait();
    return base::RawJson{};
  });
  conn_->Handle("ping", [](const base::Context&, const base::RawJson&) -> base::Result<base::RawJson> {
    return base::RawJson{R"("pong")"};
  });
  conn_->OnUnhandled([&](const Wire& note) {
    fallback_seen = note.Method + " " + note.Params.text;
    // Set after the string is written, so a thread that sees the flag true may read the string as
    // well.
    fallback_ran = true;
  });
  Start();
  Send(R"({"method":"hold"})" "\n");
  // This notification stops the reading thread at the gate until the ordered handler ends, so the
  // ping behind it is not even dispatched.
  Send(R"({"method":"note","params":{"n":1}})" "\n");
  Send(R"({"id":1,"method":"ping"})" "\n");
  EXPECT_EQ(Next(300ms), std::nullopt) << "the ping waits behind the ordered handler";
  EXPECT_FALSE(fallback_ran.load());
  go.Raise();
  EXPECT_EQ(Next(), R"({"jsonrpc":"2.0","id":1,"result":"pong"})");
  // Certain once the pong is here, because the fallback runs on the reading thread before the
  // ping's line is handled.
  EXPECT_TRUE(fallback_ran.load());
  EXPECT_EQ(fallback_seen, R"(note {"n":1})");
}

// --- against a Node peer on json-rpc-2.0 ---

class NodePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves pid_ at -1, which tells TearDown that there is nothing to stop.
    if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
    const char* data = std::getenv("TANDREL_TESTDATA");
    ASSERT_NE(data, nullptr);
    std::string script = std::string(data) + "/coreproto/peer.js";
    // Tells Node where to find the modules its script loads, as they do not lie beside it.
    std::string node_path = "NODE_PATH=" + std::string(data) + "/../deps/node_modules";
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copies at 0 and 1 stay open in the child, while the original pipe ends close on exec.
    // The child therefore holds no write end of its own input and can see it end.
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(node_path);
    // Filled only once env is complete: growing that vector could move its strings and leave these
    // pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string node = *base::testing::Output("command -v node");
    // posix_spawn does not search PATH, so the full path is looked up first; the pop drops the
    // line feed that ends the command's output.
    node.pop_back();
    char* argv[] = {node.data(), script.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, node.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    // The parent has closed its copies of the child's ends, so from_peer_ comes to an end when the
    // peer exits.
    to_peer_ = in[1];
    from_peer_ = out[0];
    src_ = std::make_unique<FdSource>(from_peer_);
    sink_ = std::make_unique<FdSink>(to_peer_);
    conn_ = std::make_unique<Conn>(*src_, *sink_);
  }
  void Start() {
    serve_ = std::thread([this] { (void)conn_->Serve(base::Background()); });
  }
  // Closing the peer's input is its sign to exit. Its exit ends the stream that Serve reads, so
  // the join comes after the wait, and the Conn goes before the descriptor it reads from.
  void TearDown() override {
    if (pid_ <= 0) return;
    ::close(to_peer_);
    int status;
    ::waitpid(pid_, &status, 0);
    if (serve_.joinable()) serve_.join();
    conn_.reset();
    ::close(from_peer_);
  }

  pid_t pid_ = -1;
  int to_peer_ = -1, from_peer_ = -1;
  std::unique_ptr<FdSource> src_;
  std::unique_ptr<FdSink> sink_;
  std::unique_ptr<Conn> conn_;
  std::thread serve_;
};

// Used in both directions: encoded for the call to the peer and decoded again in the host's own
// handler.
struct AddParams {
  int64_t A = 0;
  int64_t B = 0;
};
TANDREL_JSON_DEFINE(AddParams, (A, "a"), (B, "b"))

TEST_F(NodePeer, CallsGoBothWaysAndCancellationsReachThePeer) {
  conn_->Handle("host/add", [](const base::Context&, const base::RawJson& p) -> base::Result<base::RawJson> {
    // Params that do not decode return early with the -32602 error from Bind.
    AddParams add = TRY(Bind<AddParams>(p));
    return base::RawJson{std::to_string(add.A + add.B)};
  });
  // Takes the note from the reading thread, where the fallback runs, to the test's thread.
  base::Chan<std::string> notes(4);
  conn_->OnUnhandled([&](const Wire& note) {
    notes.TrySend(note.Method + " " + note.Params.text);
  });
  Start();

  base::RawJson echoed;
  ASSERT_TRUE(conn_->CallRaw(base::Background(), "echo", base::RawJson{R"({"s":"<&>"})"}, &echoed));
  EXPECT_EQ(echoed.text, R"({"s":"<&>"})");

  int64_t sum = 0;
  // The peer is to get the sum from host/add while this call still waits, which works because
  // reading goes on in another thread; 40 and 2 make 42.
  ASSERT_TRUE(conn_->Call(base::Background(), "askHost", AddParams{40, 2}, &sum));
  EXPECT_EQ(sum, 42);

  std::string sent;
  ASSERT_TRUE(conn_->Call(base::Background(), "notifyHost", MirrorClipboardResult{"hi"}, &sent));
  // Waits for the note instead of assuming it is there when the call returns.
  std::optional<std::string> note = notes.Recv();
  EXPECT_EQ(note, R"(host/note {"text":"hi"})");

  auto [ctx, cancel] = base::WithTimeout(base::Background(), 300ms);
  // No cancel is called before this returns, so it is the 300 ms deadline that ends the wait.
  base::Status hung = conn_->CallRaw(ctx, "hang", {}, nullptr);
  cancel();
  ASSERT_FALSE(hung);
  EXPECT_TRUE(base::Is(hung.error(), base::ErrDeadlineExceeded));
  std::vector<int64_t> seen;
  ASSERT_TRUE(conn_->Call(base::Background(), "cancelled", SecretParams{}, &seen));
  // Ids count from 1: echo, askHost and notifyHost took 1 to 3, so the call that hung was 4, and
  // that is the one id the peer should have seen cancelled.
  EXPECT_EQ(seen, std::vector<int64_t>{4});

  base::Status missing = conn_->CallRaw(base::Background(), "nope", {}, nullptr);
  ASSERT_FALSE(missing);
  // Checked with ASSERT because the next line dereferences the pointer.
  ASSERT_NE(base::As<RPCError>(missing.error()), nullptr);
  EXPECT_EQ(base::As<RPCError>(missing.error())->Code, -32601);
}

}  // namespace
}  // namespace tandrel::coreproto
