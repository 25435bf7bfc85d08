// The recording daemon's routes and its loopback HTTP server. Each connection
// has a thread of its own, since a step blocks for as long as the page takes;
// a request's header must arrive within 10 s and its body is cut at 4 MiB.
#include "recorder/daemon.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "base/format.h"
#include "base/hex.h"
#include "base/json_codec.h"
#include "base/random.h"
#include "recorder/config.h"
#include "recorder/page_text.h"
#include "text/unicode.h"

namespace tandrel::recorder {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The deadline is set afresh at the top of each turn of serveConn's loop, before the request's
// first byte. It therefore also limits how long a kept-alive connection may sit idle before its
// next request.
constexpr auto kHeaderTimeout = std::chrono::seconds(10);
// One budget covers the whole of close(): the sessions' finish context and the server's stop
// deadline both start from it, so a slow finish leaves less time for the requests still running.
constexpr auto kCloseTimeout = std::chrono::seconds(10);
constexpr auto kLateStartFinish = std::chrono::seconds(5);
// A whole step, evidence included, as the MCP tool bounds it: a page that never
// lets go fails its step instead of holding the script until it gives up.
constexpr auto kStepTimeout = std::chrono::seconds(60);
constexpr auto kReloadStepTimeout = std::chrono::seconds(120);  // a reload may build the app
constexpr std::string_view kNotFinished = "session was not explicitly finished before script exited";

}  // namespace

// The bodies and replies; outside the unnamed namespace so their JSON
// functions are found beside them.
struct startSessionReq {
  std::string Platform;
  std::string BaseURL;
  std::string Commit;
  bool Dirty = false;
  std::string Source;
  std::string DataSource;
  std::string ProofLevel;
  std::string Device;
  int64_t Width = 0;
  int64_t Height = 0;
  double Scale = 0;
  std::string ColorScheme;
  std::string Locale;
  std::string Timezone;
  std::string Seed;
  std::string Role;
  std::string Account;
  std::vector<std::string> AllowedHosts;
  std::string IOSWorkDir;
  std::string IOSUDID;
  std::string IOSDeviceSet;
  bool IOSDevice = false;
  bool IOSNoBuild = false;
  bool IOSAttach = false;
  bool IOSFullScreenshot = false;
};

// A ServerAttribution with the one-hit short form beside it.
struct attributionPost {
  ServerAttribution A;
  ServerFileHit Hit;
};

struct inspectReq {
  bool Screenshot = false;
};
struct unreachedReq {
  std::vector<UnreachedInput> Routes;
};
struct finishReq {
  std::string Status;
  std::string Error;
};

struct errorReply {
  std::string Error;
};
struct okReply {
  bool OK = true;
};
struct startReply {
  std::string SessionID;
  std::string RunID;
  std::string RunDir;
  std::string AttributionURL;
};
struct journeyReply {
  std::string JourneyID;
};
struct countReply {
  bool OK = true;
  int64_t Count = 0;
};
struct matchedReply {
  bool OK = true;
  int64_t Matched = 0;
};

TANDREL_JSON_DEFINE(startSessionReq, (Platform, "platform"), (BaseURL, "baseUrl"), (Commit, "commit"),
                    (Dirty, "dirty"), (Source, "source"), (DataSource, "dataSource"),
                    (ProofLevel, "proofLevel"), (Device, "device"), (Width, "width"), (Height, "height"),
                    (Scale, "scale"), (ColorScheme, "colorScheme"), (Locale, "locale"),
                    (Timezone, "timezone"), (Seed, "seed"), (Role, "role"), (Account, "account"),
                    (AllowedHosts, "allowedHosts"), (IOSWorkDir, "iosWorkDir"), (IOSUDID, "iosUdid"),
                    (IOSDeviceSet, "iosDeviceSet"), (IOSDevice, "iosDevice"), (IOSNoBuild, "iosNoBuild"),
                    (IOSAttach, "iosAttach"), (IOSFullScreenshot, "iosFullScreenshot"))
TANDREL_JSON_DEFINE(inspectReq, (Screenshot, "screenshot"))
TANDREL_JSON_DEFINE(unreachedReq, (Routes, "routes"))
TANDREL_JSON_DEFINE(finishReq, (Status, "status"), (Error, "error"))
TANDREL_JSON_DEFINE(errorReply, (Error, "error"))
TANDREL_JSON_DEFINE(okReply, (OK, "ok"))
TANDREL_JSON_DEFINE(startReply, (SessionID, "sessionId"), (RunID, "runId"), (RunDir, "runDir"),
                    (AttributionURL, "attributionUrl"))
TANDREL_JSON_DEFINE(journeyReply, (JourneyID, "journeyId"))
TANDREL_JSON_DEFINE(countReply, (OK, "ok"), (Count, "count"))
TANDREL_JSON_DEFINE(matchedReply, (OK, "ok"), (Matched, "matched"))

namespace {

// Builds the daemon's replies, failures included. When encoding fails it answers with a ready-made
// 500 body, because encoding an error reply could fail in the same way.
template <class T>
DaemonReply reply(int status, const T& v) {
  auto text = base::ToJson(v);
  if (!text) return {500, "{\"error\":\"encode reply\"}\n"};
  // Appended in place: a step's reply is its biggest and is not copied again.
  std::string body = std::move(*text);
  // The line feed is part of the reply: fail(401, "unauthorized") gives the body
  // {"error":"unauthorized"} followed by one line feed, which the tests compare byte for byte.
  body += '\n';
  return {status, std::move(body)};
}

DaemonReply fail(int status, std::string_view message) { return reply(status, errorReply{std::string(message)}); }

// Decodes one JSON body; the error is the decoder's message as a client reads it.
template <class T>
base::Status decodeBody(const DaemonRequest& req, T& out) {
  // This must come before the empty check: serveConn leaves Body empty when the cap is passed, so
  // the other order would report "EOF" for a body that was too large.
  if (req.BodyTooLarge) return base::Fail(base::Error("http: request body too large"));
  // A body of white space alone counts as no body. Handlers that need input turn this into a 400,
  // while inspect and finish fall back to their defaults.
  if (text::TrimSpace(req.Body).empty()) return base::Fail(base::Error("EOF"));
  return base::FromJson(req.Body, out);
}

DaemonReply badJSON(const base::Error& e) { return fail(400, "invalid JSON: " + e.Message()); }

// Compares every byte, so the time taken tells nothing of where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b) {
  // Equal lengths are needed before the loop, which indexes b by a's length.
  if (a.size() != b.size()) return false;
  // Differences are gathered with OR, so a bit once set stays set whatever follows. For 'a'
  // against 'b', 0x61 ^ 0x62 leaves 0x03, and equal bytes after it add nothing that could clear
  // it.
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// A socket read that gives up at a deadline: the header's time-out.
struct deadlineReader {
  tcp::socket& sock;
  // Without a value the poll loop is skipped and the read simply blocks; serveConn reads bodies
  // that way. With one, the same moment bounds all the reads made through this reader, however few
  // bytes each brings.
  std::optional<std::chrono::steady_clock::time_point> deadline;

  // This overload and the throwing one below are what Beast asks of a synchronous read stream, so
  // the reader can stand in for the socket in read_header and read.
  template <class Buffers>
  size_t read_some(const Buffers& b, boost::system::error_code& ec) {
    // The remaining time is worked out again on each turn, so a poll cut short by a signal does
    // not restart the wait. The cast truncates: with 0.4 ms left the count is 0 and the read times
    // out. A negative count must not reach poll, which would take it as no limit.
    while (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ec = asio::error::timed_out;
        return 0;
      }
      pollfd pfd{sock.native_handle(), POLLIN, 0};
      int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
      // A closed or failed socket also makes poll return a positive count; the read below then
      // reports the end or the error.
      if (r > 0) break;
      if (r < 0 && errno != EINTR) {
        ec = boost::system::error_code(errno, boost::system::system_category());
        return 0;
      }
    }
    return sock.read_some(b, ec);
  }
  template <class Buffers>
  size_t read_some(const Buffers& b) {
    boost::system::error_code ec;
    size_t n = read_some(b, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }
};

// Watches the connections whose session calls are running for their clients
// hanging up: one thread over an epoll set, so arming a call costs two
// system calls and no wake-up.
class hangUpWatcher {
 public:
  hangUpWatcher()
      : ep_(::epoll_create1(EPOLL_CLOEXEC)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // The thread starts only when both descriptors exist and the wake-up is registered. Otherwise
    // thread_ stays unjoinable, arm returns 0, and session calls run without being watched for a
    // hang-up.
    if (ep_ < 0 || wake_ < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;  // the stop request
    if (::epoll_ctl(ep_, EPOLL_CTL_ADD, wake_, &ev) == 0) thread_ = std::thread([this] { loop(); });
  }
  ~hangUpWatcher() {
    // The write wakes epoll_wait, and the join comes before the closes, so the loop is not left
    // waiting on a descriptor that is already closed.
    if (thread_.joinable()) {
      uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
      thread_.join();
    }
    if (ep_ >= 0) ::close(ep_);
    if (wake_ >= 0) ::close(wake_);
  }
  hangUpWatcher(const hangUpWatcher&) = delete;
  hangUpWatcher& operator=(const hangUpWatcher&) = delete;

  // cancel runs once if the client on fd hangs up before disarm; 0 when the
  // connection cannot be watched.
  uint64_t arm(int fd, base::CancelFunc cancel) {
    if (!thread_.joinable()) return 0;
    uint64_t token;
    {
      // The entry goes into the map before the descriptor goes into the epoll set. A client that
      // has already gone raises its event at once, and the loop must find the callback by then.
      std::lock_guard lock(mu_);
      // Counting up before use makes the first token 1. That keeps 0 free for its two meanings:
      // the stop request in the event data, and a connection that is not watched.
      token = ++next_;
      armed_.emplace(token, std::move(cancel));
    }
    epoll_event ev{};
    // EPOLLRDHUP also reports a client that shuts down just its sending side. One-shot matters
    // because the descriptor stays in the set until disarm: a hung-up socket remains ready, and
    // without it the loop would spin.
    ev.events = EPOLLRDHUP | EPOLLONESHOT;  // hang-ups and errors are always reported
    ev.data.u64 = token;
    if (::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      std::lock_guard lock(mu_);
      armed_.erase(token);
      return 0;
    }
    return token;
  }
  // Must follow each successful arm before the same descriptor is armed again, since adding one
  // that is still in the epoll set fails. If the loop has already taken the callback, the erase
  // finds nothing and does no harm.
  void disarm(int fd, uint64_t token) {
    if (token == 0) return;
    (void)::epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
    std::lock_guard lock(mu_);
    armed_.erase(token);
  }

 private:
  void loop() {
    epoll_event events[16];
    for (;;) {
      int n = ::epoll_wait(ep_, events, 16, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == 0) return;
        base::CancelFunc cancel;
        {
          // Whichever of the loop and disarm takes the lock first gets the entry. The callback is
          // moved out and run after the lock is released, so arm and disarm on other connections
          // do not wait for it.
          std::lock_guard lock(mu_);
          if (auto it = armed_.find(events[i].data.u64); it != armed_.end()) {
            cancel = std::move(it->second);
            armed_.erase(it);
          }
        }
        if (cancel) cancel();
      }
    }
  }

  const int ep_;
  const int wake_;
  std::mutex mu_;
  std::map<uint64_t, base::CancelFunc> armed_;  // (mu_)
  uint64_t next_ = 0;                            // (mu_)
  std::thread thread_;
};

}  // namespace

struct Daemon::State {
  DaemonOptions opts;
  std::string url;
  std::string token;

  mutable std::mutex mu;  // guards sessions, starting, runs and closed
  std::map<std::string, std::shared_ptr<Session>> sessions;
  size_t starting = 0;  // starts past the bound check, not yet in sessions
  std::vector<FinishResult> runs;
  bool closed = false;

  // The server.
  asio::io_context io;
  // The acceptor is built from io, so io must stay declared before it. The daemon uses blocking
  // calls alone and never runs io.
  tcp::acceptor acceptor{io};
  std::thread serving;
  base::Context base_ctx = base::Background();  // every request's; cancelled when the server is forced down
  hangUpWatcher hangups;                         // ends a session call's context when its client goes
  base::CancelFunc cancel_requests;

  // The connection's thread keeps a raw pointer to its Conn, which is why conns holds unique_ptrs:
  // the address stays fixed while the list changes. The thread must be joined before its Conn is
  // destroyed, or std::thread ends the program; accept and stopServer do the joining.
  struct Conn {
    explicit Conn(tcp::socket s) : sock(std::move(s)) {}
    tcp::socket sock;
    bool busy = false;      // (conn_mu) a request is being answered
    bool finished = false;  // (conn_mu) the thread is about to return
    std::thread thread;
  };
  std::mutex conn_mu;
  std::condition_variable conn_cv;  // a connection went idle or finished
  std::list<std::unique_ptr<Conn>> conns;
  bool stopping = false;  // (conn_mu)
  std::once_flag server_once;

  DaemonReply serve(const base::Context& ctx, const DaemonRequest& req);
  DaemonReply serveWatchingHangUp(int fd, const DaemonRequest& req);
  DaemonReply startSession(const base::Context& ctx, const DaemonRequest& req);
  DaemonReply sessionAction(const base::Context& ctx, std::string_view rest, const DaemonRequest& req);
  DaemonReply attribution(const DaemonRequest& req);
  base::Status close();

  void accept();
  void serveConn(Conn* c);
  void joinFinished();
  void stopServer(std::chrono::steady_clock::time_point deadline);
};

DaemonReply Daemon::State::serve(const base::Context& ctx, const DaemonRequest& req) {
  std::string_view auth = req.Authorization;
  // The prefix is 7 characters and matches by case, so "bearer " is refused. With StartDaemon's
  // 48-digit token the header must be exactly 55 characters long. The check precedes the path, so
  // a caller without the token cannot learn which routes exist.
  if (!auth.starts_with("Bearer ") || auth.size() != 7 + token.size() ||
      !constantTimeEqual(auth.substr(7), token)) {
    return fail(401, "unauthorized");
  }
  std::string_view path = req.Target;
  // A query is dropped rather than read: "/v1/health?x=1" becomes "/v1/health", and then "health"
  // once the 4-character prefix is removed.
  if (size_t q = path.find('?'); q != std::string_view::npos) path = path.substr(0, q);
  if (path.starts_with("/v1/")) {
    path.remove_prefix(4);
  } else {
    return fail(404, "unknown recorder endpoint");
  }
  if (req.Method == "GET" && path == "health") return reply(200, okReply{});
  if (req.Method == "POST" && path == "sessions") return startSession(ctx, req);
  if (req.Method == "POST" && path == "attribution") return attribution(req);
  if (req.Method == "POST" && path.starts_with("sessions/")) {
    // Cuts the 9 characters of "sessions/", so "sessions/abc/step" reaches sessionAction as
    // "abc/step".
    return sessionAction(ctx, path.substr(9), req);
  }
  return fail(404, "unknown recorder endpoint");
}

DaemonReply Daemon::State::startSession(const base::Context& ctx, const DaemonRequest& req) {
  {
    // The check and the increment share one lock. With 31 sessions open and two starts arriving
    // together, the first makes the sum 32 and the second is refused. The lock is then released,
    // so a slow start does not hold up other requests.
    std::lock_guard lock(mu);
    if (closed) return fail(503, "recorder daemon is closing");
    if (sessions.size() + starting >= kDaemonMaxSessions) {
      return fail(429, base::Sprintf("too many open recording sessions: %d are open, the most the daemon keeps;"
                                     " finish one before starting another",
                                     kDaemonMaxSessions));
    }
    ++starting;
  }
  // The slot is held until the session is in the table or the start failed.
  struct Slot {
    State* st;
    // Takes mu itself, so it must not run while this function holds it. The locks below live in
    // inner scopes and are gone before slot is destroyed. A new session is briefly counted both in
    // the table and as starting, which can refuse a start early but cannot let one past the bound.
    ~Slot() {
      std::lock_guard lock(st->mu);
      --st->starting;
    }
  } slot{this};
  startSessionReq in;
  if (auto s = decodeBody(req, in); !s) return badJSON(s.error());
  // Checked before anything is started, and the filtered list, not the client's own, is what goes
  // into the session's configuration.
  auto hosts = FilterAllowedHosts(in.AllowedHosts, opts.AllowedHosts);
  if (!hosts) return fail(403, hosts.error().Message());

  SessionConfig cfg;
  cfg.RepoRoot = opts.RepoRoot;
  cfg.Store = opts.Store;
  cfg.CacheDir = opts.CacheDir;
  cfg.Platform = in.Platform;
  cfg.BaseURL = in.BaseURL;
  cfg.Commit = in.Commit.empty() ? opts.Commit : in.Commit;
  cfg.Dirty = in.Dirty;
  cfg.Source = in.Source.empty() ? "test" : in.Source;
  cfg.DataSource = in.DataSource;
  cfg.ProofLevel = in.ProofLevel;
  cfg.Device = in.Device;
  cfg.Width = in.Width;
  cfg.Height = in.Height;
  cfg.Scale = in.Scale;
  cfg.ColorScheme = in.ColorScheme;
  cfg.Locale = in.Locale;
  cfg.Timezone = in.Timezone;
  cfg.Seed = in.Seed;
  cfg.Role = in.Role;
  cfg.Account = in.Account;
  cfg.AllowedHosts = std::move(*hosts);
  cfg.BrowserPath = opts.BrowserPath;
  cfg.CEFHost = opts.CEFHost;
  cfg.IOSWorkDir = in.IOSWorkDir;
  cfg.IOSUDID = in.IOSUDID;
  cfg.IOSDeviceSet = in.IOSDeviceSet;
  cfg.IOSDevice = in.IOSDevice;
  cfg.IOSNoBuild = in.IOSNoBuild;
  cfg.IOSAttach = in.IOSAttach;
  cfg.IOSFullScreenshot = in.IOSFullScreenshot;
  cfg.Driver = opts.Driver;

  auto started = StartSession(ctx, std::move(cfg));
  if (!started) return fail(400, started.error().Message());
  std::shared_ptr<Session> s = *started;
  {
    std::unique_lock lock(mu);
    // The daemon may have closed while StartSession ran without the lock. close() has then already
    // emptied the table, and a session added now would have nobody to finish it, so it is finished
    // here. The lock is dropped first because Finish may take up to its 5 s limit, and the context
    // is a new one so that a cancelled request does not stop the finish.
    if (closed) {
      lock.unlock();
      auto [fctx, cancel] = base::WithTimeout(base::Background(), kLateStartFinish);
      s->Finish(fctx, "failed", "recorder daemon closed while starting session");
      cancel();
      return fail(503, "recorder daemon is closing");
    }
    // The run id is the table's key, and the client receives it as both sessionId and runId.
    sessions[s->RunID()] = s;
  }
  return reply(200, startReply{s->RunID(), s->RunID(), s->RunDir(), url + "/v1/attribution"});
}

DaemonReply Daemon::State::sessionAction(const base::Context& ctx, std::string_view rest, const DaemonRequest& req) {
  size_t slash = rest.find('/');
  // Refuses a path with no slash, such as "abc", and one with an empty id, such as "/step" left
  // over from "sessions//step".
  if (slash == std::string_view::npos || slash == 0) return fail(404, "missing session action");
  std::string id(rest.substr(0, slash));
  std::string_view action = rest.substr(slash + 1);
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu);
    auto it = sessions.find(id);
    if (it != sessions.end()) {
      // The copied pointer keeps the session alive once the lock is released, even if a finish on
      // another connection erases the entry while this call is still running.
      s = it->second;
      // The entry goes at lookup, not after the finish. Of two finishes sent together one gets the
      // session and the other a 404, and the place in the table is free even if the finish then
      // fails.
      if (action == "finish") sessions.erase(it);
    }
  }
  if (!s) return fail(404, "unknown session " + id);

  if (action == "step") {
    StepInput in;
    if (auto d = decodeBody(req, in); !d) return badJSON(d.error());
    // The kind is trimmed and lower-cased just to choose the limit, so " Reload " gets 120 s and
    // "tap" gets 60 s. The step itself receives the kind as it was sent.
    const bool reload = LowerASCII(text::TrimSpace(in.Kind)) == "reload";
    // Derived from the request's context, so the step ends at whichever comes first: its limit,
    // the client hanging up, or the server being forced down.
    auto [step_ctx, cancel] = base::WithTimeout(ctx, reload ? kReloadStepTimeout : kStepTimeout);
    auto r = s->Step(step_ctx, in);
    cancel();
    if (!r) return fail(500, r.error().Message());
    return reply(200, *r);
  }
  if (action == "journey") {
    JourneyInput in;
    if (auto d = decodeBody(req, in); !d) return badJSON(d.error());
    auto r = s->StartJourney(in);
    if (!r) return fail(400, r.error().Message());
    return reply(200, journeyReply{*r});
  }
  if (action == "inspect") {
    inspectReq in;
    // The body is optional here, so one that is missing or malformed means no screenshot rather
    // than a 400. Resetting the struct discards any field the decoder had filled before it failed.
    if (!decodeBody(req, in)) in = {};
    auto r = s->Inspect(ctx, in.Screenshot);
    if (!r) return fail(500, r.error().Message());
    return reply(200, *r);
  }
  if (action == "unreached") {
    unreachedReq in;
    if (auto d = decodeBody(req, in); !d) return badJSON(d.error());
    if (auto r = s->MarkUnreached(ctx, in.Routes); !r) return fail(500, r.error().Message());
    // The count is the number of routes posted, not a figure reported by the session.
    return reply(200, countReply{true, static_cast<int64_t>(in.Routes.size())});
  }
  if (action == "finish") {
    finishReq in;
    if (!decodeBody(req, in)) in = {};
    FinishOutcome out = s->Finish(ctx, in.Status, in.Error);
    {
      std::lock_guard lock(mu);
      // The result is kept even when the finish reports an error, so Runs() also lists runs whose
      // client got a 500. Finish ran without the lock, so the order is the one in which finishes
      // ended.
      runs.push_back(out.Result);
    }
    if (!out.Err) return fail(500, out.Err.error().Message());
    return reply(200, out.Result);
  }
  return fail(404, "unknown session action " + std::string(action));
}

DaemonReply Daemon::State::attribution(const DaemonRequest& req) {
  // The post is read twice: once as the attribution, once for the short form's hit.
  attributionPost post;
  if (auto d = decodeBody(req, post.A); !d) return badJSON(d.error());
  (void)base::FromJson(req.Body, post.Hit);
  ServerAttribution& a = post.A;
  if (a.Files.empty() && !text::TrimSpace(post.Hit.File).empty()) a.Files.push_back(post.Hit);
  if (a.Files.empty()) return fail(400, "files (or file) is required");

  int64_t matched = 0;
  {
    std::lock_guard lock(mu);
    if (!a.RequestID.empty()) {
      for (const auto& [run_id, s] : sessions) {
        // The closing underscore keeps one run id from matching a longer one: "wvk_ab_" is not a
        // prefix of "wvk_abc_st_1".
        if (a.RequestID.starts_with("wvk_" + run_id + "_")) {
          s->AttachServerAttribution(a);
          ++matched;
        }
      }
    } else if (sessions.size() == 1) {
      // Without a request id the post can be placed only if a single session is open and has a
      // step in flight. With two sessions nothing tells which one caused the request, so the
      // client is asked for the id.
      const std::shared_ptr<Session>& s = sessions.begin()->second;
      std::string active = s->ActiveRequestID();
      if (!active.empty()) {
        a.RequestID = active;
        s->AttachServerAttribution(a);
        matched = 1;
      }
    }
  }
  // A request id that matches no open session still answers 200, with matched 0. The 400 is left
  // for posts that had no id and could not be given one.
  if (!a.RequestID.empty() || matched > 0) return reply(200, matchedReply{true, matched});
  return fail(400, "requestId is required when no single active step is in flight");
}

base::Status Daemon::State::close() {
  std::map<std::string, std::shared_ptr<Session>> taken;
  {
    std::lock_guard lock(mu);
    if (closed) return base::Ok();
    // The flag and the swap share one lock. A start that finishes at the same moment is either in
    // taken, and finished below, or sees closed and finishes its own session.
    closed = true;
    taken.swap(sessions);
  }
  auto deadline = std::chrono::steady_clock::now() + kCloseTimeout;
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kCloseTimeout);
  std::vector<base::Error> errs;
  for (const auto& [id, s] : taken) {
    FinishOutcome out = s->Finish(ctx, "failed", kNotFinished);
    {
      std::lock_guard lock(mu);
      runs.push_back(out.Result);
    }
    if (!out.Err) errs.push_back(out.Err.error());
  }
  cancel();
  // Runs after the sessions are finished, with whatever is left of the deadline. If they used all
  // of it, requests still running are cancelled almost at once.
  stopServer(deadline);
  if (errs.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(errs)));
}

void Daemon::State::accept() {
  for (;;) {
    boost::system::error_code ec;
    tcp::socket sock(io);
    acceptor.accept(sock, ec);
    // Held for the rest of the turn. The new thread's first act is to take this lock, so it cannot
    // get going before its Conn is in the list.
    std::lock_guard lock(conn_mu);
    if (stopping) return;
    if (ec) {
      // These errors concern a single attempt or connection, so accepting goes on; other errors
      // end the loop.
      if (ec == asio::error::interrupted || ec == asio::error::try_again || ec == asio::error::connection_aborted) {
        continue;
      }
      return;
    }
    // Replies go out in one write, so Nagle's delay would only hold the
    // next request's reply behind the client's delayed acknowledgement.
    sock.set_option(tcp::no_delay(true), ec);
    auto c = std::make_unique<Conn>(std::move(sock));
    Conn* raw = c.get();
    c->thread = std::thread([this, raw] { serveConn(raw); });
    conns.push_back(std::move(c));
    // Threads of connections that ended are joined as new ones come.
    for (auto it = conns.begin(); it != conns.end();) {
      // finished is set in the last section its thread runs under conn_mu. Since that lock is held
      // here, the thread has already let go of it and the join cannot deadlock.
      if ((*it)->finished && (*it)->thread.joinable() && it->get() != raw) {
        (*it)->thread.join();
        it = conns.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// A session call runs with a context that ends when its client hangs up, as
// Go's request context does: a step then stops waiting for a page nobody
// will read about. The step is still recorded. Other calls are short.
DaemonReply Daemon::State::serveWatchingHangUp(int fd, const DaemonRequest& req) {
  // The prefix covers both starting a session and acting on one; health and attribution calls get
  // the server's own context.
  if (!req.Target.starts_with("/v1/sessions")) return serve(base_ctx, req);
  auto [ctx, cancel] = base::WithCancel(base_ctx);
  uint64_t token = hangups.arm(fd, cancel);
  DaemonReply r = serve(ctx, req);
  // Disarmed before the reply is written, so a client that closes after reading it is not taken
  // for a hang-up, and the descriptor is free for the next request's arm.
  hangups.disarm(fd, token);
  cancel();
  return r;
}

void Daemon::State::serveConn(Conn* c) {
  // Kept across requests, because a read may bring in the start of the next request with the end
  // of this one. A buffer for each request would lose those bytes.
  beast::flat_buffer buf;
  for (;;) {
    {
      // Going idle and testing stopping are one step under the lock: stopServer either finds this
      // connection idle and shuts it down, or has set the flag that is seen here.
      std::lock_guard lock(conn_mu);
      c->busy = false;
      conn_cv.notify_all();
      if (stopping) break;
    }
    http::request_parser<http::string_body> p;
    p.body_limit(kDaemonBodyLimit);
    boost::system::error_code ec;
    deadlineReader header_reader{c->sock, std::chrono::steady_clock::now() + kHeaderTimeout};
    http::read_header(header_reader, buf, p, ec);
    // A declared length past the cap fails here, with the header already read.
    bool too_large = ec == http::error::body_limit;
    // The error is cleared so that the request is still routed and answered. A client with a good
    // token learns its body was too large; one without it gets the 401.
    if (too_large) ec = {};
    if (ec) break;
    {
      std::lock_guard lock(conn_mu);
      // Set only once the header is complete, so stopServer treats a connection still sending its
      // header as idle and cuts it at once.
      c->busy = true;
    }
    DaemonRequest req;
    const auto& h = p.get();
    req.Method = std::string(h.method_string());
    req.Target = std::string(h.target());
    if (auto it = h.find(http::field::authorization); it != h.end()) req.Authorization = std::string(it->value());
    if (!too_large && !p.is_done()) {
      deadlineReader body_reader{c->sock, std::nullopt};
      http::read(body_reader, buf, p, ec);
      too_large = ec == http::error::body_limit;
      if (ec && !too_large) break;
    }
    // The parser does not count a header cut short by the cap as done.
    bool keep_alive = !too_large && p.keep_alive();
    req.BodyTooLarge = too_large;
    if (!too_large) req.Body = std::move(p.get().body());
    DaemonReply r = serveWatchingHangUp(c->sock.native_handle(), req);

    http::response<http::string_body> res{static_cast<http::status>(r.Status), h.version()};
    res.set(http::field::content_type, "application/json");
    res.body() = std::move(r.Body);
    res.keep_alive(keep_alive);
    // Sets the content length from the body, so it has to follow the line that moves the body in.
    res.prepare_payload();
    http::write(c->sock, res, ec);
    if (ec || !keep_alive) {
      // A lingering close: the client still sending a cut body reads the reply
      // rather than a reset.
      ::shutdown(c->sock.native_handle(), SHUT_WR);
      deadlineReader drain{c->sock, std::chrono::steady_clock::now() + std::chrono::seconds(1)};
      char sink[16384];
      size_t drained = 0;
      // The drain stops at 16 MiB or after the 1 s deadline, whichever comes first, so a client
      // that goes on sending cannot hold the thread.
      while (drained < (16u << 20)) {
        size_t n = drain.read_some(asio::buffer(sink), ec);
        if (ec) break;
        drained += n;
      }
      break;
    }
  }
  ::shutdown(c->sock.native_handle(), SHUT_RDWR);
  std::lock_guard lock(conn_mu);
  c->busy = false;
  c->finished = true;
  conn_cv.notify_all();
}

void Daemon::State::stopServer(std::chrono::steady_clock::time_point deadline) {
  std::call_once(server_once, [&] {
    {
      std::lock_guard lock(conn_mu);
      stopping = true;
    }
    // Shutting the listening socket down wakes the blocked accept.
    ::shutdown(acceptor.native_handle(), SHUT_RDWR);
    // Joined without conn_mu, which accept needs in order to see stopping. From here on no
    // connection is added to conns.
    if (serving.joinable()) serving.join();
    std::unique_lock lock(conn_mu);
    // Shuts down the idle connections, or all of them, and tells whether a busy one was left
    // alone. Shutdown wakes a thread blocked on the socket but keeps the descriptor open until the
    // Conn is destroyed, after its join.
    auto shut_idle = [&](bool all) {
      bool active = false;
      for (auto& c : conns) {
        if (c->finished) continue;
        if (all || !c->busy) {
          ::shutdown(c->sock.native_handle(), SHUT_RDWR);
        } else {
          active = true;
        }
      }
      return active;
    };
    // Requests in progress may end until the deadline; idle connections go at once.
    while (shut_idle(false)) {
      if (conn_cv.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    // Ends base_ctx, from which the session calls' contexts derive, so a step still waiting gives
    // up before its thread is joined below.
    if (cancel_requests) cancel_requests();
    shut_idle(true);
    // The list is taken out and the lock released before joining, because each connection's thread
    // needs conn_mu to mark itself finished.
    std::list<std::unique_ptr<Conn>> all;
    all.swap(conns);
    lock.unlock();
    for (auto& c : all) {
      if (c->thread.joinable()) c->thread.join();
    }
    boost::system::error_code ec;
    acceptor.close(ec);
  });
}

Daemon::Daemon(std::shared_ptr<State> state) : state_(std::move(state)) {}

// The threads use the state through a raw pointer, so they must be joined before state_ lets it
// go. A destructor cannot return the status, so a caller who wants it calls Close first.
Daemon::~Daemon() { (void)Close(); }

const std::string& Daemon::URL() const { return state_->url; }
const std::string& Daemon::Token() const { return state_->token; }
std::string Daemon::AttributionURL() const { return state_->url + "/v1/attribution"; }

std::vector<FinishResult> Daemon::Runs() const {
  std::lock_guard lock(state_->mu);
  return state_->runs;
}

base::Status Daemon::Close() { return state_->close(); }

// The way in without a socket. The header deadline, the body cap and the hang-up watch belong to
// serveConn and do not apply here, and calls are still answered after Close.
DaemonReply Daemon::ServeHTTP(const base::Context& ctx, const DaemonRequest& req) { return state_->serve(ctx, req); }

base::Result<std::unique_ptr<Daemon>> StartDaemon(DaemonOptions opts) {
  std::vector<uint8_t> raw(24);
  base::RandomBytes(raw);
  auto state = std::make_shared<Daemon::State>();
  state->opts = std::move(opts);

  boost::system::error_code ec;
  // Port 0 lets the system pick a free port; local_endpoint reads the choice back for the URL.
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
  state->acceptor.open(ep.protocol(), ec);
  if (!ec) state->acceptor.bind(ep, ec);
  if (!ec) state->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::Fail(base::Errorf("listen recorder daemon: %s", ec.message()));
  auto local = state->acceptor.local_endpoint(ec);
  if (ec) return base::Fail(base::Errorf("listen recorder daemon: %s", ec.message()));
  state->token = base::LowerHex(raw);
  state->url = "http://127.0.0.1:" + std::to_string(local.port());
  auto [ctx, cancel] = base::WithCancel(base::Background());
  state->base_ctx = ctx;
  state->cancel_requests = cancel;
  // Started last, because requests read the token, the URL and the base context without a lock.
  // The failure returns above therefore leave no thread behind.
  state->serving = std::thread([s = state.get()] { s->accept(); });
  return std::make_unique<Daemon>(state);
}

}  // namespace tandrel::recorder
