// The recording daemon over loopback HTTP with a driver that records its
// calls: the token check, the routes and their failures, sessions from start
// to finish, server attributions, the caps on headers and bodies, and Close.
#include "base/testing/background.h"
#include "recorder/daemon.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/testing/temp_dir.h"
#include "recorder/testing/fake_driver.h"

namespace tandrel::recorder {
namespace {

using nlohmann::json;
using testing::FakeDriver;
using namespace std::chrono_literals;

using base::testing::kBg;

// Reads a run's trace, one JSON value to a line. A missing file gives an empty vector, not an
// error, so callers check for that before indexing; a malformed line throws from the parser.
std::vector<json> daemonTrace(const std::string& run_dir) {
  std::ifstream in(run_dir + "/trace.ndjson");
  std::vector<json> out;
  for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
  return out;
}

// A plain socket to the daemon; -1 when it cannot connect.
int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(repo_ + "/server");
    DaemonOptions opts;
    opts.RepoRoot = repo_;
    opts.CacheDir = dir_ / "cache";
    opts.Commit = "c0ffee1";
    opts.AllowedHosts = {"cdn.example.com"};
    opts.Driver = driver_;
    auto d = StartDaemon(opts);
    ASSERT_TRUE(d) << d.error().Message();
    daemon_ = std::move(*d);
    std::string port = daemon_->URL().substr(daemon_->URL().rfind(':') + 1);
    port_ = std::stoi(port);
  }

  // A status of 0 means that no HTTP reply came back, so a refused or dropped connection fails any
  // check for a real status.
  struct Answer {
    int status = 0;
    json body;
  };
  // Each call makes its own client, and so its own connection, which lets a driver hook post while
  // another request is in progress. An empty auth stands for the valid token; a request with no
  // header at all needs a client of its own.
  Answer post(const std::string& path, const std::string& body, std::string auth = "") {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30, 0);
    if (auth.empty()) auth = "Bearer " + daemon_->Token();
    auto r = c.Post(path, {{"Authorization", auth}}, body, "application/json");
    if (!r) return {};
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    return {r->status, json::parse(r->body)};
  }
  Answer get(const std::string& path, std::string auth = "") {
    httplib::Client c("127.0.0.1", port_);
    if (auth.empty()) auth = "Bearer " + daemon_->Token();
    auto r = c.Get(path, {{"Authorization", auth}});
    if (!r) return {};
    return {r->status, json::parse(r->body)};
  }
  std::string startSession(const json& body = json::object()) {
    json b = body;
    if (!b.contains("baseUrl")) b["baseUrl"] = "http://127.0.0.1:3000";
    Answer a = post("/v1/sessions", b.dump());
    // A function that returns a value cannot use ASSERT, so a failed start is noted here and comes
    // back as an empty id.
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body.value("sessionId", "");
  }

  // Declared first because repo_ is built from it, and destroyed last, so the directory still
  // exists while the daemon's destructor finishes any open sessions.
  base::testing::TempDir dir_;
  std::string repo_ = dir_ / "repo";
  std::shared_ptr<FakeDriver> driver_ = std::make_shared<FakeDriver>();
  std::unique_ptr<Daemon> daemon_;
  int port_ = 0;
};

TEST_F(DaemonTest, TheTokenIsCheckedOnEveryPathBeforeRouting) {
  const std::string& token = daemon_->Token();
  // 24 random bytes written as two hex digits each.
  ASSERT_EQ(token.size(), 48u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(daemon_->URL().starts_with("http://127.0.0.1:"));
  EXPECT_EQ(daemon_->AttributionURL(), daemon_->URL() + "/v1/attribution");

  std::string changed = token;
  // One character changes and the length stays the same, so the refusal has to come from comparing
  // the bytes.
  changed[20] = changed[20] == 'a' ? 'b' : 'a';
  // The other values fail on the prefix or the length: a lower-case scheme, one trailing space, a
  // token without a scheme, a scheme without a token, and nothing at all.
  for (const std::string& auth : {"Bearer " + changed, "bearer " + token, "Bearer " + token + " ",
                                  token, std::string("Bearer "), std::string()}) {
    // Known and unknown paths must give the same 401. A 404 for "/health" or "/v1/nowhere" would
    // mean that routing came before the token.
    for (std::string path : {"/v1/health", "/health", "/v1/nowhere", "/v1/sessions"}) {
      DaemonReply r = daemon_->ServeHTTP(kBg, {"POST", path, auth, "{}", false});
      EXPECT_EQ(r.Status, 401) << auth << " " << path;
      EXPECT_EQ(r.Body, "{\"error\":\"unauthorized\"}\n");
    }
  }
  EXPECT_EQ(get("/v1/health", "Bearer " + changed).status, 401);
  httplib::Client none("127.0.0.1", port_);
  auto r = none.Get("/v1/health");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(get("/v1/health").body, json({{"ok", true}}));
}

TEST_F(DaemonTest, UnknownRoutesAndSessionPathsAnswer404) {
  struct Case {
    std::string method, path, error;
  };
  // The messages tell how far each request got: a wrong method or prefix fails in serve, a missing
  // id or action fails while the path is split, and "nope" fails at the lookup.
  const Case cases[] = {
      {"GET", "/health", "unknown recorder endpoint"},
      {"POST", "/v1/health", "unknown recorder endpoint"},
      {"GET", "/v1/sessions", "unknown recorder endpoint"},
      {"GET", "/v1/sessions/x/step", "unknown recorder endpoint"},
      {"POST", "/v1/sessions/", "missing session action"},
      {"POST", "/v1/sessions/abc", "missing session action"},
      {"POST", "/v1/sessions//step", "missing session action"},
      {"POST", "/v1/sessions/nope/step", "unknown session nope"},
  };
  for (const Case& c : cases) {
    Answer a = c.method == "GET" ? get(c.path) : post(c.path, "{}");
    EXPECT_EQ(a.status, 404) << c.method << " " << c.path;
    EXPECT_EQ(a.body, json({{"error", c.error}})) << c.path;
  }
}

TEST_F(DaemonTest, ASessionRunsFromStartToOneFinish) {
  // The unknown key must be ignored rather than refused.
  Answer started = post("/v1/sessions", R"({"baseUrl":"http://127.0.0.1:3000","unknownKey":1})");
  ASSERT_EQ(started.status, 200) << started.body.dump();
  std::string id = started.body["sessionId"];
  EXPECT_EQ(started.body["runId"], id);
  EXPECT_EQ(started.body["attributionUrl"], daemon_->AttributionURL());
  std::string run_dir = started.body["runDir"];

  Answer journey = post("/v1/sessions/" + id + "/journey", R"({"name":"Sign in"})");
  EXPECT_EQ(journey.status, 200) << journey.body.dump();
  EXPECT_TRUE(journey.body.contains("journeyId"));
  Answer step = post("/v1/sessions/" + id + "/step", R"({"kind":"open","url":"http://127.0.0.1:3000/login"})");
  EXPECT_EQ(step.status, 200) << step.body.dump();
  EXPECT_EQ(step.body["status"], "passed") << step.body.dump();
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the decoder's own wording open. The body is refused before the session sees it, so it
  // must not count as a step.
  EXPECT_EQ(post("/v1/sessions/" + id + "/step", "{").body["error"].get<std::string>().rfind("invalid JSON: ", 0), 0u);
  Answer unreached = post("/v1/sessions/" + id + "/unreached", R"({"routes":[{"route":"/admin","reason":"no account"}]})");
  EXPECT_EQ(unreached.status, 200) << unreached.body.dump();
  EXPECT_EQ(unreached.body, json({{"ok", true}, {"count", 1}}));
  // Unlike a step, inspect accepts a malformed body and uses its defaults.
  EXPECT_EQ(post("/v1/sessions/" + id + "/inspect", "not json").status, 200);

  // Needs an open session: the id is looked up before the action, so an unknown id would hide this
  // message behind "unknown session".
  Answer pause = post("/v1/sessions/" + id + "/pause", "{}");
  EXPECT_EQ(pause.status, 404);
  EXPECT_EQ(pause.body["error"], "unknown session action pause");

  // A malformed finish body finishes with the session's own status.
  Answer fin = post("/v1/sessions/" + id + "/finish", "{oops");
  EXPECT_EQ(fin.status, 200) << fin.body.dump();
  EXPECT_EQ(fin.body["status"], "passed");
  // Only the open step counts; the malformed step and the unknown action left no trace in the
  // total.
  EXPECT_EQ(fin.body["steps"], 1);
  Answer again = post("/v1/sessions/" + id + "/finish", "{}");
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body["error"], "unknown session " + id);
  ASSERT_EQ(daemon_->Runs().size(), 1u);
  EXPECT_EQ(daemon_->Runs()[0].RunID, id);

  std::vector<json> lines = daemonTrace(run_dir);
  ASSERT_FALSE(lines.empty());
  // The start sent neither a source nor a commit, so these are the daemon's defaults: "test", and
  // the commit given to it in SetUp.
  EXPECT_EQ(lines[0]["source"], "test");
  EXPECT_EQ(lines[0]["commit"], "c0ffee1");
}

TEST_F(DaemonTest, SessionStartsAreCheckedAndTheirBodiesCapped) {
  Answer host = post("/v1/sessions", R"({"baseUrl":"http://127.0.0.1:3000","allowedHosts":["evil.example.com"]})");
  EXPECT_EQ(host.status, 403);
  EXPECT_EQ(host.body["error"], "host \"evil.example.com\" is not in Tandrel's approved allowed hosts");
  // The approved entry is in lower case, so a 200 shows that hosts are matched without regard to
  // case.
  EXPECT_EQ(post("/v1/sessions", R"({"baseUrl":"http://127.0.0.1:3000","allowedHosts":["CDN.example.com"]})").status,
            200);
  Answer platform = post("/v1/sessions", R"({"platform":"tv","baseUrl":"http://127.0.0.1:3000"})");
  EXPECT_EQ(platform.status, 400);
  EXPECT_NE(platform.body["error"].get<std::string>().find("unsupported recording platform"), std::string::npos);
  EXPECT_EQ(post("/v1/sessions", "[1,").body["error"].get<std::string>().rfind("invalid JSON: ", 0), 0u);
  EXPECT_EQ(post("/v1/sessions", "").body, json({{"error", "invalid JSON: EOF"}}));

  std::string big = R"({"baseUrl":"http://127.0.0.1:3000","seed":")";
  // The filler makes the total come out exactly: the text so far, plus cap + 1 - text - 2
  // characters, plus the closing quote and brace, is 4194305 bytes, one past the cap.
  big += std::string(kDaemonBodyLimit + 1 - big.size() - 2, 'x') + "\"}";
  ASSERT_EQ(big.size(), kDaemonBodyLimit + 1);
  Answer too_big = post("/v1/sessions", big);
  EXPECT_EQ(too_big.status, 400);
  EXPECT_EQ(too_big.body, json({{"error", "invalid JSON: http: request body too large"}}));
  // Dropping the last brace leaves the quote at the end. The brace replaces that quote, and the
  // quote replaces the last filler character, so the body is valid JSON again at exactly the cap
  // and must be accepted.
  big.pop_back();
  big.back() = '}';
  big[big.size() - 2] = '"';
  EXPECT_EQ(post("/v1/sessions", big).status, 200);
}

// A client that opens sessions and never finishes them is held to the bound;
// a refused or failed start leaves no slot taken, and a finish frees one.
TEST_F(DaemonTest, OpenSessionsAreBoundedAndAStartPastTheBoundIsRefused) {
  const std::string auth = "Bearer " + daemon_->Token();
  // Calls the router in process, which spares a connection for each of the many starts.
  auto start = [&](const std::string& body) {
    return daemon_->ServeHTTP(kBg, {"POST", "/v1/sessions", auth, body, false});
  };
  const std::string ok = R"({"baseUrl":"http://127.0.0.1:3000"})";
  std::vector<std::string> ids;
  // Every round makes one failing and one good start. If failures kept their slots, two would go
  // in each round and the bound of 32 would be reached after 16 rounds.
  for (size_t i = 0; i < kDaemonMaxSessions; ++i) {
    // Failed starts between the good ones must not use up the bound.
    EXPECT_EQ(start(R"({"platform":"tv","baseUrl":"http://127.0.0.1:3000"})").Status, 400);
    DaemonReply r = start(ok);
    ASSERT_EQ(r.Status, 200) << i << " " << r.Body;
    ids.push_back(json::parse(r.Body)["sessionId"]);
  }
  const json refusal = {{"error", "too many open recording sessions: " + std::to_string(kDaemonMaxSessions) +
                                      " are open, the most the daemon keeps; finish one before starting another"}};
  Answer past = post("/v1/sessions", ok);
  EXPECT_EQ(past.status, 429);
  EXPECT_EQ(past.body, refusal);
  EXPECT_EQ(json::parse(start(ok).Body), refusal);
  // The open sessions still work, and finishing one lets one more start.
  EXPECT_EQ(post("/v1/sessions/" + ids.back() + "/journey", R"({"name":"Sign in"})").status, 200);
  EXPECT_EQ(post("/v1/sessions/" + ids.front() + "/finish", "{}").status, 200);
  EXPECT_EQ(start(ok).Status, 200);
  // One finish frees exactly one place: the start before this takes it, and this one is refused
  // again. Refused and failed starts add nothing to Runs().
  EXPECT_EQ(start(ok).Status, 429);
  EXPECT_EQ(daemon_->Runs().size(), 1u);
}

TEST_F(DaemonTest, AttributionsReachTheSessionsTheirRequestIdNames) {
  // The file is only spaces, so the post fails for want of files even though it carries a request
  // id.
  Answer blank = post("/v1/attribution", R"({"requestId":"wvk_x_st_1","file":"  "})");
  EXPECT_EQ(blank.status, 400);
  EXPECT_EQ(blank.body, json({{"error", "files (or file) is required"}}));
  // No session has this id, yet the post is accepted with nothing matched.
  Answer nobody = post("/v1/attribution", R"({"requestId":"wvk_nobody_st_1","file":"a.js"})");
  EXPECT_EQ(nobody.status, 200);
  EXPECT_EQ(nobody.body, json({{"ok", true}, {"matched", 0}}));
  Answer idle = post("/v1/attribution", R"({"file":"a.js"})");
  EXPECT_EQ(idle.status, 400);
  EXPECT_EQ(idle.body["error"], "requestId is required when no single active step is in flight");

  std::string id = startSession();
  // The probe posts in the short form, without a request id, while the step settles.
  Answer during;
  // The hook's post is answered on a second connection while the step is still in flight. That
  // works because sessionAction calls Step without holding the daemon's lock; otherwise the step
  // and the post would wait for each other.
  driver_->on_settle = [&] {
    during = post("/v1/attribution",
                  R"({"file":"server/handler.mjs","line":12,"serverAsserted":true,"method":"POST","path":"/login"})");
  };
  Answer step = post("/v1/sessions/" + id + "/step", R"({"kind":"snapshot"})");
  // The hook captures a local by reference, so it is removed before anything else can call it.
  driver_->on_settle = nullptr;
  EXPECT_EQ(during.body, json({{"ok", true}, {"matched", 1}}));
  EXPECT_EQ(step.body["attributionsCount"], 1) << step.body.dump();
  // The run directory is two levels above the screenshot's path, which spares a second look at the
  // start's reply.
  std::vector<json> lines = daemonTrace(
      std::filesystem::path(step.body["screenshotPath"].get<std::string>()).parent_path().parent_path());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2]["proofLevel"], "server-asserted") << lines[2].dump();

  // Only the part up to the run id decides the match, so the step number at the end need not
  // belong to a step that ran.
  Answer prefixed = post("/v1/attribution", json({{"requestId", "wvk_" + id + "_st_4"}, {"files", {{{"file", "b.js"}}}}}).dump());
  EXPECT_EQ(prefixed.body["matched"], 1);

  // With two sessions open the short form can no longer be placed, while a request id still picks
  // out one of them.
  std::string second = startSession();
  Answer two = post("/v1/attribution", R"({"file":"a.js"})");
  EXPECT_EQ(two.status, 400);
  EXPECT_EQ(post("/v1/attribution", json({{"requestId", "wvk_" + second + "_st_1"}, {"file", "c.js"}}).dump())
                .body["matched"],
            1);
}

TEST_F(DaemonTest, CloseFinishesOpenSessionsAsFailedOnce) {
  std::string a = startSession();
  std::string b = startSession();
  EXPECT_TRUE(daemon_->Close());
  std::vector<FinishResult> runs = daemon_->Runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const FinishResult& r : runs) {
    EXPECT_EQ(r.Status, "failed");
    std::vector<json> lines = daemonTrace(r.RunDir);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["type"], "end");
    // Spelled out in full, so a change to the daemon's constant shows up here.
    EXPECT_EQ(lines.back()["error"], "session was not explicitly finished before script exited");
  }
  // The second call succeeds and adds no runs, because the first one emptied the table.
  EXPECT_TRUE(daemon_->Close());
  EXPECT_EQ(daemon_->Runs().size(), 2u);

  // The routes still answer in process: no new sessions, the old ones gone.
  DaemonRequest start{"POST", "/v1/sessions", "Bearer " + daemon_->Token(), "{}", false};
  // ServeHTTP needs no socket, so the closed state can be seen through it although the server has
  // stopped. The start is refused before its body is read.
  DaemonReply closing = daemon_->ServeHTTP(kBg, start);
  EXPECT_EQ(closing.Status, 503);
  EXPECT_EQ(json::parse(closing.Body), json({{"error", "recorder daemon is closing"}}));
  DaemonReply gone = daemon_->ServeHTTP(kBg, {"POST", "/v1/sessions/" + a + "/step", start.Authorization, "{}", false});
  EXPECT_EQ(gone.Status, 404);
  EXPECT_EQ(json::parse(gone.Body)["error"], "unknown session " + a);
  httplib::Client c("127.0.0.1", port_);
  // The listening socket is closed, so the client gets no reply at all.
  EXPECT_FALSE(c.Get("/v1/health"));
}

// A client that hangs up while its step waits for the page: the step's
// context ends, the wait gives up, and the step is still recorded.
TEST_F(DaemonTest, AClientThatHangsUpMidStepEndsItsContextAndTheStepIsRecorded) {
  Answer started = post("/v1/sessions", R"({"baseUrl":"http://127.0.0.1:3000"})");
  ASSERT_EQ(started.status, 200) << started.body.dump();
  const std::string id = started.body["sessionId"], run_dir = started.body["runDir"];
  // The first promise tells the test that the step has reached the driver; the second carries
  // whether its wait was cut short.
  std::promise<void> entered;
  std::promise<bool> ended;
  driver_->on_settle_ctx = [&](const base::Context& ctx) {
    entered.set_value();
    // The 20 s are longer than the test's 10 s wait and shorter than the 60 s step limit. An end
    // seen in time therefore comes from the hang-up, not from the sleep running out or the step's
    // own deadline.
    base::Status waited = base::Sleep(ctx, 20s);
    ended.set_value(!waited);
    return waited;
  };
  int fd = connectLoopback(port_);
  ASSERT_GE(fd, 0);
  const std::string body = R"({"kind":"tap","selector":{"text":"Sign in"}})";
  const std::string request = "POST /v1/sessions/" + id + "/step HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                              daemon_->Token() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  // The whole body is sent before the socket closes, so the daemon is past reading and inside the
  // step when the client goes.
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  ::close(fd);
  auto gone = ended.get_future();
  ASSERT_EQ(gone.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(gone.get());
  driver_->on_settle_ctx = nullptr;

  // The next call on the session sees the step before it.
  EXPECT_EQ(post("/v1/sessions/" + id + "/finish", R"({"status":"passed"})").status, 200);
  int steps = 0;
  // Each comparison adds 0 or 1, so this counts the step lines: the abandoned step must appear
  // once, neither lost nor repeated.
  for (const json& line : daemonTrace(run_dir)) steps += line.value("type", "") == "step";
  EXPECT_EQ(steps, 1);
}

TEST_F(DaemonTest, AStepRunsWithinTheStepTimeLimit) {
  const std::string id = startSession();
  ASSERT_FALSE(id.empty());
  // Taken before the request, so the deadline the driver saw must lie after it and at most 60 s
  // later, with 5 s allowed for the call to get that far.
  const auto before = base::Clock::now();
  Answer tap = post("/v1/sessions/" + id + "/step", R"({"kind":"tap","selector":{"text":"Sign in"}})");
  ASSERT_EQ(tap.status, 200) << tap.body.dump();
  // The client's request has no deadline of its own; the step still gets one.
  ASSERT_TRUE(driver_->click_deadline.has_value());
  EXPECT_LE(*driver_->click_deadline, before + 60s + 5s);
  EXPECT_GT(*driver_->click_deadline, before);
}

// One socket that writes a request's header a byte at a time.
TEST_F(DaemonTest, AHeaderThatTricklesPastTenSecondsIsCutOff) {
  int fd = connectLoopback(port_);
  ASSERT_GE(fd, 0);
  // The blank line that ends a header is left out. At 154 bytes and 250 ms a byte, sending would
  // take about 38 s, so the daemon's limit comes long before the text runs out.
  std::string header = "GET /v1/health HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + daemon_->Token() +
                       "\r\nX-Slow: " + std::string(40, 'a');
  auto started = std::chrono::steady_clock::now();
  bool cut = false;
  for (char ch : header) {
    // The cut may show up as a failed send, or after the loop as a receive that returns 0 or an
    // error. Received bytes would mean that the daemon had answered instead of hanging up.
    if (::send(fd, &ch, 1, MSG_NOSIGNAL) != 1) {
      cut = true;
      break;
    }
    std::this_thread::sleep_for(250ms);
    if (std::chrono::steady_clock::now() - started > 13s) break;
  }
  char buf[64];
  if (!cut) cut = ::recv(fd, buf, sizeof buf, 0) <= 0;
  auto took = std::chrono::steady_clock::now() - started;
  ::close(fd);
  EXPECT_TRUE(cut);
  // The lower bound shows that the connection was not dropped early, and the upper one that steady
  // single bytes did not extend the 10 s.
  EXPECT_GE(took, 9s);
  EXPECT_LE(took, 13s);
}

}  // namespace
}  // namespace tandrel::recorder
