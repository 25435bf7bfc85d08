// The DevTools client against a scripted endpoint (replies, protocol errors,
// events, huge and malformed frames, silence) and against Debian's chromium
// (a browser killed mid-call, a browser that never announces an endpoint).
#include "browser/cdp/conn.h"
#include "browser/cdp/message.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "browser/cdp/process.h"
#include "toolenv/resolution.h"

namespace tandrel::browser::cdp {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// A WebSocket endpoint on 127.0.0.1 that answers each command by its method:
// "Echo" with its params, "Fail" with a protocol error, "Events" with three
// events first, "Huge" with a 40 MiB result, "Malformed" with a text that is
// no JSON, "Late" after 300 ms, anything else never.
class FakeEndpoint {
 public:
  // Port 0 lets the kernel pick a free port. The acceptor already listens before the thread
  // starts, so a client may dial as soon as the constructor returns.
  FakeEndpoint() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeEndpoint() {
    beast::error_code ec;
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    // The shutdown makes a blocked accept fail, and serve() returns on that. It does not reach an
    // open client connection, so tests declare the endpoint before their Conn, which is then
    // destroyed first.
    thread_.join();
  }
  std::string URL() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/devtools/browser/x";
  }
  bool SawOrigin() const { return saw_origin_; }

 private:
  // Serves one client at a time: a second one waits in the listen backlog until the first has
  // gone.
  void serve() {
    for (;;) {
      tcp::socket sock(io_);
      beast::error_code ec;
      acceptor_.accept(sock, ec);
      if (ec) return;
      beast::flat_buffer buf;
      http::request<http::string_body> req;
      // The upgrade request is read by hand, not by the WebSocket stream, so that its headers can
      // be looked at before the handshake is answered.
      http::read(sock, buf, req, ec);
      if (ec) continue;
      saw_origin_ = req.count(http::field::origin) > 0;
      websocket::stream<tcp::socket> ws(std::move(sock));
      ws.accept(req, ec);
      if (ec) continue;
      ws.text(true);
      for (;;) {
        beast::flat_buffer in;
        ws.read(in, ec);
        if (ec) break;
        Json cmd = Json::parse(beast::buffers_to_string(in.data()));
        int64_t id = cmd["id"];
        std::string method = cmd["method"];
        std::string session = cmd.value("sessionId", "");
        // A failed write lands in the shared ec, which the check at the end of the loop turns into
        // the end of this client.
        auto send = [&](const Json& j) { ws.write(asio::buffer(j.dump()), ec); };
        if (method == "Echo") {
          send({{"id", id}, {"result", cmd["params"]}});
        } else if (method == "Fail") {
          send({{"id", id}, {"error", {{"code", -32000}, {"message", "Cannot find context with specified id"}}}});
        } else if (method == "Events") {
          for (int i = 0; i < 3; ++i) {
            send({{"method", "Test.ev"}, {"params", {{"n", i}}}, {"sessionId", session}});
          }
          send({{"method", "Test.ev"}, {"params", {{"n", 99}}}, {"sessionId", "other"}});
          // The reply goes out after the events, so a caller that has it knows the four events
          // were sent ahead of it on the same socket.
          send({{"id", id}, {"result", Json::object()}});
        } else if (method == "Huge") {
          send({{"id", id}, {"result", {{"data", std::string(40 << 20, 'x')}}}});
        } else if (method == "Malformed") {
          ws.write(asio::buffer(std::string("not json")), ec);
        } else if (method == "Late") {
          // The sleep holds up the whole endpoint: a command sent meanwhile is read only after
          // this late reply has gone out.
          std::this_thread::sleep_for(300ms);
          send({{"id", id}, {"result", Json::object()}});
        }
        if (ec) break;
      }
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> saw_origin_{false};
};

// The time runs from this call, so a test makes a new context for each step instead of sharing one
// budget.
base::Context deadline(std::chrono::milliseconds d) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), d);
  (void)cancel;
  return ctx;
}

// The steps share one connection and their order counts, as the recorded commands are checked by
// position at the end.
TEST(Conn, CommandsRepliesAndErrors) {
  FakeEndpoint ep;
  auto conn = Conn::Dial(deadline(5s), ep.URL());
  ASSERT_TRUE(conn.has_value()) << conn.error().Message();
  EXPECT_FALSE(ep.SawOrigin());
  (*conn)->RecordCommands(true);

  auto echo = (*conn)->CallRaw(deadline(5s), "S1", "Echo", R"({"secret":"hunter2"})");
  ASSERT_TRUE(echo.has_value()) << echo.error().Message();
  EXPECT_EQ(*echo, R"({"secret":"hunter2"})");

  // Empty parameters go out as an empty object, which the recorded command below confirms.
  auto failed = (*conn)->CallRaw(deadline(5s), "", "Fail", "");
  ASSERT_FALSE(failed.has_value());
  const ProtocolError* pe = base::As<ProtocolError>(failed.error());
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->code, -32000);
  EXPECT_EQ(pe->message, "Cannot find context with specified id");
  EXPECT_EQ(failed.error().Message(), "Cannot find context with specified id (-32000)");

  // A reply after the caller gave up is dropped; the next call gets its own.
  auto late = (*conn)->CallRaw(deadline(50ms), "", "Late", "");
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(base::Is(late.error(), base::ErrDeadlineExceeded));
  // Sent about 50 ms into the endpoint's 300 ms sleep, so the reply to "Late" arrives first, while
  // this call is the one waiting. It must be told apart by its id, or this call would return {}
  // instead of {"n":1}.
  auto after = (*conn)->CallRaw(deadline(5s), "", "Echo", R"({"n":1})");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after, R"({"n":1})");

  // A result far above Beast's 16 MiB default arrives whole.
  auto huge = (*conn)->CallRaw(deadline(20s), "", "Huge", "");
  ASSERT_TRUE(huge.has_value()) << huge.error().Message();
  // Strictly greater, because the JSON text holds the 41,943,040 characters and the {"data":""}
  // around them.
  EXPECT_GT(huge->size(), size_t{40} << 20);

  std::vector<SentCommand> sent = (*conn)->Recorded();
  // Echo, Fail, Late, Echo and Huge: the call that ran out of time counts too, since its command
  // was sent.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].session, "S1");
  EXPECT_EQ(sent[0].method, "Echo");
  EXPECT_EQ(sent[0].params, R"({"secret":"hunter2"})");
  EXPECT_EQ(sent[1].params, "{}");
}

TEST(Conn, SubscriptionsQueueInOrderAndEnd) {
  FakeEndpoint ep;
  auto conn = Conn::Dial(deadline(5s), ep.URL());
  ASSERT_TRUE(conn.has_value());
  auto sub = (*conn)->Subscribe("S1", "Test.ev");
  // Same method, but a session that gets no events here: it shows that the session is matched as
  // well as the method.
  auto other = (*conn)->Subscribe("S2", "Test.ev");
  auto every = (*conn)->SubscribeAll("Test.ev");
  // Sends 0, 1 and 2 for S1, then 99 for the session "other", and only then the reply.
  ASSERT_TRUE((*conn)->CallRaw(deadline(5s), "S1", "Events", "").has_value());
  for (int i = 0; i < 3; ++i) {
    auto ev = sub->Next(deadline(5s));
    ASSERT_TRUE(ev.has_value() && ev->has_value());
    EXPECT_EQ(Json::parse(**ev)["n"], i);
  }
  // Every session's events, the other session's too, in arrival order.
  for (int n : {0, 1, 2, 99}) {
    auto ev = every->Next(deadline(5s));
    ASSERT_TRUE(ev.has_value() && ev->has_value());
    EXPECT_EQ(Json::parse(**ev)["n"], n);
  }
  // A command sent without waiting still runs; its reply goes nowhere.
  ASSERT_TRUE((*conn)->Send("S1", "Events", "").has_value());
  // Starting again at 0 also shows that the other session's 99 was not queued here after the first
  // round.
  for (int i = 0; i < 3; ++i) {
    auto ev = sub->Next(deadline(5s));
    ASSERT_TRUE(ev.has_value() && ev->has_value());
    EXPECT_EQ(Json::parse(**ev)["n"], i);
  }
  // The unawaited command's reply is ahead of this one on the socket and must not be handed to
  // this call.
  auto echo = (*conn)->CallRaw(deadline(5s), "", "Echo", R"({"n":7})");
  ASSERT_TRUE(echo.has_value()) << echo.error().Message();
  EXPECT_EQ(*echo, R"({"n":7})");
  // Nothing more came for this session: the context's end is the answer.
  auto none = other->Next(deadline(50ms));
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(base::Is(none.error(), base::ErrDeadlineExceeded));
  // Closing ends the subscription cleanly and later calls with ErrClosed.
  (*conn)->Close();
  // Both rounds have been read from this queue, so the end shows at once: a result that holds
  // nullopt, not an error.
  auto end = sub->Next(deadline(5s));
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(end->has_value());
  auto closed = (*conn)->CallRaw(deadline(5s), "", "Echo", "");
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(base::Is(closed.error(), ErrClosed));
  EXPECT_TRUE(base::Is((*conn)->Send("", "Echo", "").error(), ErrClosed));
}

TEST(Conn, MalformedFrameEndsPendingWork) {
  FakeEndpoint ep;
  auto conn = Conn::Dial(deadline(5s), ep.URL());
  ASSERT_TRUE(conn.has_value());
  auto sub = (*conn)->Subscribe("", "Test.ev");
  // The endpoint has no answer for "Silent", so within the 5 s only the connection's end can
  // finish this call.
  std::thread waiting([&] {
    auto r = (*conn)->CallRaw(deadline(5s), "", "Silent", "");
    EXPECT_FALSE(r.has_value());
    if (!r) {
      EXPECT_TRUE(base::Is(r.error(), ErrClosed)) << r.error().Message();
    }
  });
  // Gives the other thread time to send its command, so that its call is already pending when the
  // bad frame arrives.
  std::this_thread::sleep_for(50ms);
  // The bad frame carries no id to tie it to a command, so it ends the connection and both calls
  // with it.
  auto bad = (*conn)->CallRaw(deadline(5s), "", "Malformed", "");
  // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
  // that is still joinable would terminate the program.
  waiting.join();
  ASSERT_FALSE(bad.has_value());
  // A call gets ErrClosed with the cause after it, so base::Is still finds ErrClosed.
  EXPECT_EQ(bad.error().Message(), "cdp: connection closed: cdp: malformed message");
  auto ev = sub->Next(deadline(5s));
  ASSERT_FALSE(ev.has_value());
  // The subscription reports the cause alone, without the ErrClosed text in front.
  EXPECT_EQ(ev.error().Message(), "cdp: malformed message");
}

TEST(Message, RepliesAndEventsReadWhateverTheMemberTypes) {
  struct Case {
    std::string_view name, text;
    std::string want;  // the reply's result, "error: TEXT", or "event SESSION METHOD PARAMS"
  };
  // Members of the wrong type or range fall back instead of failing the message: a text code reads
  // as 0, a number as message reads as empty, -2.5 is cut to -2, and 1e300, beyond int64_t,
  // becomes 0.
  const Case cases[] = {
      {"result", R"({"id":1,"result":{"a":1}})", R"({"a":1})"},
      {"no result", R"({"id":1})", "{}"},
      {"error", R"({"id":2,"error":{"code":-32000,"message":"No node"}})", "error: No node (-32000)"},
      {"code of text", R"({"id":2,"error":{"code":"No nooe"}})", "error:  (0)"},
      {"message of number", R"({"id":2,"error":{"code":-1,"message":7}})", "error:  (-1)"},
      {"code of a fraction", R"({"id":2,"error":{"code":-2.5,"message":"m"}})", "error: m (-2)"},
      {"code too big", R"({"id":2,"error":{"code":1e300,"message":"m"}})", "error: m (0)"},
      {"event", R"({"method":"Page.loadEventFired","sessionId":"S1","params":{"t":1}})",
       R"(event S1 Page.loadEventFired {"t":1})"},
      {"event without params", R"({"method":"M","sessionId":5})", "event  M {}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = ReadMessage(c.text);
    ASSERT_TRUE(m.has_value());
    std::string got;
    // The id alone decides the kind: with one it is a reply, even when it has neither result nor
    // error.
    if (m->id) {
      auto r = TakeReply(*m);
      got = r ? r->dump() : "error: " + r.error().Message();
    } else {
      // A session that is not a string reads as empty, hence the two spaces in "event  M {}".
      got = "event " + m->session + " " + m->method + " " + EventParams(*m);
    }
    EXPECT_EQ(got, c.want);
  }
  // "[1]" and "\"\"" are valid JSON but not objects; "{" and the empty text do not parse. All four
  // give the same error.
  for (std::string_view bad : {"[1]", "{", "\"\"", ""}) {
    auto m = ReadMessage(bad);
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().Message(), "cdp: malformed message");
  }
}

TEST(Conn, SilentEndpointFailsWithinTheDeadline) {
  // Accepts the connection and never answers the handshake.
  asio::io_context io;
  // Nothing calls accept: the kernel completes the TCP connection from the backlog, so Dial gets
  // as far as the handshake and waits there.
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::string url = "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/devtools/browser/x";
  auto conn = Conn::Dial(deadline(200ms), url);
  ASSERT_FALSE(conn.has_value());
  EXPECT_TRUE(base::Is(conn.error(), base::ErrDeadlineExceeded)) << conn.error().Message();
  EXPECT_FALSE(Conn::Dial(deadline(1s), "ws://example.com:9222/devtools").has_value());
}

// Setting a name again replaces its value in its old place: "headless" stays first and gains
// "=new", and "hide-scrollbars" appears once.
TEST(Switches, OneOrderedSetByName) {
  Switches s;
  s.Set("headless");
  s.Set("proxy-server", "http://a");
  s.Set("hide-scrollbars");
  s.Set("headless", "new");
  s.Set("hide-scrollbars");
  EXPECT_EQ(s.Args(), (std::vector<std::string>{"--headless=new", "--proxy-server=http://a", "--hide-scrollbars"}));
}

// Searches fixed folders, not the PATH of the test run. The browser tests skip themselves when
// this is empty.
std::string chromium() { return toolenv::LookPath("chromium", "/usr/bin:/bin"); }

// Has no HOME, so Start adds one that points at the profile.
std::vector<std::string> browserEnv() { return {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}; }

StartOptions headless(const std::string& exec) {
  StartOptions o;
  o.exec_path = exec;
  o.env = browserEnv();
  o.switches.Set("headless");
  o.switches.Set("disable-gpu");
  o.switches.Set("disable-component-update");
  // Chromium refuses to run as root with its sandbox on.
  if (::geteuid() == 0) o.switches.Set("no-sandbox");
  return o;
}

// Whether any process has needle in its command line; the bracket keeps
// pgrep's own shell from matching.
bool processesOf(const std::string& needle) {
  // "/tmp/p" becomes "[/]tmp/p", a pattern that matches "/tmp/p" but not its own text.
  std::string pattern = "[" + needle.substr(0, 1) + "]" + needle.substr(1);
  return base::testing::Output("pgrep -f " + base::testing::ShellQuote(pattern)).has_value();
}

TEST(Browser, KilledMidCallEndsEverythingWithAnError) {
  std::string exec = chromium();
  if (exec.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  auto b = Browser::Start(deadline(30s), headless(exec));
  ASSERT_TRUE(b.has_value()) << b.error().Message();
  Conn& conn = (*b)->Connection();
  auto version = conn.CallRaw(deadline(10s), "", "Browser.getVersion", "");
  ASSERT_TRUE(version.has_value()) << version.error().Message();
  EXPECT_NE(version->find("Chrome"), std::string::npos);

  auto sub = conn.Subscribe("", "Target.targetCreated");
  std::optional<base::Error> call_err;
  std::thread waiting([&] {
    // Never answered: the browser dies first.
    auto r = conn.CallRaw(deadline(20s), "", "Tracing.end", "");
    // Written on the waiting thread and read only after the join, so it needs no lock.
    if (!r) call_err = r.error();
  });
  std::this_thread::sleep_for(200ms);
  // Signals the browser process alone, not its group, and bypasses Stop, so the Conn learns of the
  // end from its socket.
  ASSERT_EQ(::kill((*b)->Pid(), SIGKILL), 0);
  auto ev = sub->Next(deadline(20s));
  waiting.join();
  ASSERT_TRUE(call_err.has_value());
  // A deadline error would mean the call sat out its own 20 s instead of being ended by the
  // browser's death.
  EXPECT_FALSE(base::Is(*call_err, base::ErrDeadlineExceeded)) << call_err->Message();
  // An event that was queued before the kill is accepted as well as an error; only a clean end
  // fails.
  EXPECT_FALSE(ev.has_value() && !ev->has_value()) << "the subscription ended cleanly";
  (*b)->Stop();
}

TEST(Browser, StopLeavesNothingInTheTemporaryFolder) {
  std::string exec = chromium();
  if (exec.empty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
  base::testing::TempDir tmp;
  StartOptions o = headless(exec);
  // Reaches the browser's environment only. Start picks the profile's place from the test's own
  // environment, so what appears in this folder is made by the browser itself.
  o.env.push_back("TMPDIR=" + tmp.Path());
  auto b = Browser::Start(deadline(30s), std::move(o));
  ASSERT_TRUE(b.has_value()) << b.error().Message();
  // Without this check the last one would also pass for a browser that had put nothing in the
  // folder.
  ASSERT_FALSE(std::filesystem::is_empty(tmp.Path())) << "the browser made nothing there to remove";
  (*b)->Stop();
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));
}

TEST(Browser, NoEndpointEverLeavesNothingBehind) {
  base::testing::TempDir dir;
  std::string fake = dir.Script("fake-browser", "sleep 60");
  StartOptions o;
  o.exec_path = fake;
  o.env = browserEnv();
  // With a profile given, Start neither makes one nor sets "user-data-dir". The switch set here
  // puts the path on the command line, where processesOf looks for it.
  o.profile_dir = dir.Mkdir("profile");
  o.switches.Set("user-data-dir", o.profile_dir);
  // Far shorter than both the script's 60 s and the context's 10 s, so this limit is the one that
  // ends the start.
  o.endpoint_timeout = 300ms;
  auto b = Browser::Start(deadline(10s), std::move(o));
  ASSERT_FALSE(b.has_value());
  EXPECT_EQ(b.error().Message(), "browser did not announce its DevTools endpoint within 300ms");
  // Can be checked at once, because a failing Start stops the process and joins its waiter thread
  // before it returns.
  EXPECT_FALSE(processesOf(dir.Path() + "/profile"));
}

}  // namespace
}  // namespace tandrel::browser::cdp
