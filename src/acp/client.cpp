// Starting the agent, the client's threads, negotiating, opening sessions,
// routing the agent's messages, and the one error that says why it failed.
#include "acp/client.h"

#include "acp/members.h"
#include "base/format.h"
#include "base/json_codec.h"

namespace tandrel::acp {

using namespace std::chrono_literals;

namespace {

// Longest part of an unknown method name, in bytes, that is echoed back to the agent.
constexpr size_t kMaxMethodInError = 100;
constexpr int64_t kMethodNotFound = -32601;
constexpr int64_t kInvalidParams = -32602;

// Bounds the lists an agent sends to kMaxListed entries, dropping those at the end.
template <class T>
void keepFirst(std::vector<T>& v) {
  if (v.size() > kMaxListed) v.resize(kMaxListed);
}

}  // namespace

// Cuts to the last max bytes before splitting, so the first line kept may be a partial one. With n
// = 2, "a\nb\nc" becomes "b | c".
std::string lastLines(std::string_view text, size_t n, size_t max) {
  text = trimLine(text);
  if (text.size() > max) text = text.substr(text.size() - max);
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    size_t nl = text.find('\n', start);
    // The last line has no newline after it; npos as the length then takes the rest of the text.
    lines.push_back(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<ptrdiff_t>(n));
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += " | ";
    out.append(lines[i]);
  }
  return out;
}

// For example, the cause "write failed", the exit text "code 1" and a tail of two lines "a" and
// "b" give "write failed (code 1): a | b". Empty parts are left out along with their punctuation.
std::string ConnError::Error() const {
  std::string s = Cause.Message();
  if (!Exit.empty()) s += " (" + Exit + ")";
  if (std::string last = lastLines(Tail); !last.empty()) s += ": " + last;
  return s;
}

std::string VersionError::Error() const {
  return base::Sprintf("the agent speaks ACP version %d and this app speaks %d", Got,
                       kProtocolVersion);
}

// --- starting and the threads ---

base::Result<std::unique_ptr<Client>> Client::Start(const base::Context& ctx,
                                                    const std::vector<std::string>& argv,
                                                    const std::vector<std::string>& env,
                                                    const std::string& dir, Grace grace) {
  // A program that fails to start returns here, before there is a client or a thread to clean up.
  std::unique_ptr<process> proc = TRY(startProcess(argv, env, dir));
  std::unique_ptr<Client> c(new Client());
  c->proc_ = std::move(proc);
  c->grace_ = grace.withDefaults();
  // The handlers and threads keep this raw pointer. It stays valid when the unique_ptr is moved,
  // and the destructor joins the threads before the object goes away.
  Client* self = c.get();
  handlers h;
  h.request = [self](const std::string& id, const std::string& method, const std::string& params) {
    return self->onRequest(id, method, params);
  };
  h.notify = [self](const std::string& method, const std::string& params) {
    self->onNotify(method, params);
  };
  h.noise = [self](std::string_view line) { self->tail_.note(line); };
  c->conn_ = std::make_unique<conn>(
      [self](char* buf, size_t n) { return self->proc_->out().Read(buf, n); }, std::move(h));
  // The threads start last because they use proc_, grace_ and conn_ as soon as they run.
  c->read_ = std::jthread([self] { self->read(); });
  c->write_ = std::jthread([self] { self->write(); });
  c->drainStderr_ = std::jthread([self] { self->drainStderr(); });
  c->watch_ = std::jthread([self, ctx] { self->watch(ctx); });
  return c;
}

// Close joins the reading and writing threads, the only callers of failed, so stopper_ can no
// longer be assigned when it is checked here. It also raises quit_, which wakes the watch thread
// for its join.
Client::~Client() {
  Close();
  if (watch_.joinable()) watch_.join();
  if (stopper_.joinable()) stopper_.join();
}

// Reports the failure before ending the sessions. A serve that returns without an error still ends
// the connection, so it gets an error text of its own.
void Client::read() {
  base::Status st = conn_->serve();
  failed(st ? base::Error("serve ended") : st.error());
  closeSessions();
}

// Runs until halt_ is raised or a write fails; only a failure is reported.
void Client::write() {
  base::Status st =
      conn_->writeLoop([this](std::string_view line) { return proc_->in().Write(line); }, halt_);
  if (!st) failed(base::Errorf("write to the agent: %w", st.error()));
}

void Client::drainStderr() {
  char buf[16384];
  for (;;) {
    base::Result<size_t> n = proc_->err().Read(buf, sizeof buf);
    if (!n || *n == 0) break;
    tail_.Write(std::string_view(buf, *n));
  }
  // Raised on end of stream and on a read error alike, since explain waits for it before taking
  // the tail.
  stderrDone_.Raise();
}

void Client::watch(base::Context ctx) {
  // Select gives the index of the case that fired, and only 0, the context ending, calls for
  // closing. The other two just let this thread finish. Calling Close from here works because stop
  // does not join watch_.
  if (base::Select({ctx.Case(), conn_->done().Case(), quit_.Case()}) == 0) Close();
}

// The error is explained before the stopper starts, because stop sets closing_ and explain would
// then answer ErrClosed instead of the real cause. The once flag covers the reading and writing
// threads both failing.
void Client::failed(base::Error err) {
  conn_->fail(explain(err));
  // Stopping waits for the reading and writing threads, one of which is the caller.
  std::call_once(stopperOnce_, [this] { stopper_ = std::jthread([this] { stop(); }); });
}

base::Error Client::explain(const base::Error& err) {
  // Once stop has begun, a broken stream is the result of closing, so it is reported as ErrClosed
  // and not as the agent's failure.
  if (closing_.load()) return ErrClosed;
  // A stream often breaks shortly before the exit status and the last stderr lines are in. The two
  // waits give them up to 700 ms together; after that the error is built from what is there.
  proc_->exited().WaitFor(500ms);
  stderrDone_.WaitFor(200ms);
  base::Error cause = base::Is(err, ErrEndOfOutput) ? base::Error("the agent closed its output") : err;
  ConnError ce{cause, proc_->exitStatus(), tail_.String()};
  // Taken before ce is moved into the payload on the next line.
  std::string text = ce.Error();
  return base::WithPayload(std::move(text), std::move(ce), {cause});
}

void Client::Close() {
  std::call_once(quitOnce_, [this] { quit_.Raise(); });
  stop();
}

// A second caller blocks in call_once until the first has finished, so whoever returns from here
// finds the three threads joined.
void Client::stop() {
  std::call_once(stopOnce_, [this] {
    // Set before the program is stopped, so that the threads see the shutdown as intended when
    // their streams end.
    closing_.store(true);
    proc_->stop(grace_);
    proc_->out().Close();
    proc_->err().Close();
    // The streams are closed and halt_ is raised before the joins, because the threads being
    // joined run until one of these ends their loops.
    halt_.Raise();
    read_.join();
    write_.join();
    drainStderr_.join();
  });
}

// --- negotiating and sessions ---

base::Result<AgentInfo> Client::Initialize(const base::Context& ctx, const Implementation& impl) {
  initializeParams params;
  params.clientInfo = impl;
  std::string result = TRY(conn_->call(ctx, "initialize", TRY(base::ToJson(params))));
  AgentInfo info;
  if (base::Status st = base::FromJson(result, info); !st) {
    return base::Fail(base::Errorf("initialize: read the answer: %w", st.error()));
  }
  // A version mismatch is final: the client is closed before the error returns, and the caller has
  // to start a new one to try again.
  if (info.protocolVersion != kProtocolVersion) {
    Close();
    VersionError v{info.protocolVersion};
    return base::Fail(base::WithPayload(v.Error(), v));
  }
  keepFirst(info.authMethods);
  // Taken only to store the answer, so mu_ is not held while waiting for the agent.
  std::lock_guard lock(mu_);
  info_ = info;
  return info;
}

base::Status Client::Authenticate(const base::Context& ctx, std::string_view method_id) {
  authenticateParams params{std::string(method_id)};
  // The content of the answer is dropped; only whether the call succeeded matters.
  TRY(conn_->call(ctx, "authenticate", TRY(base::ToJson(params))));
  return base::Ok();
}

base::Result<std::shared_ptr<Session>> Client::NewSession(const base::Context& ctx,
                                                          const std::string& cwd,
                                                          const std::vector<MCPServer>& servers) {
  // Both path checks come before the call, so a bad folder or command never reaches the agent.
  if (!cwd.starts_with('/')) {
    return base::Fail(base::Errorf("new session: the folder %q is not absolute", cwd));
  }
  for (const MCPServer& s : servers) {
    if (!s.command.starts_with('/')) {
      return base::Fail(base::Errorf(
          "new session: the command of MCP server %q is not an absolute path", s.name));
    }
  }
  newSessionParams params{cwd, servers};
  // Filled on the reading thread before the agent's next line is read.
  auto opened = std::make_shared<std::optional<base::Result<std::shared_ptr<Session>>>>();
  TRY(conn_->call(ctx, "session/new", TRY(base::ToJson(params)),
                  [this, opened](const std::string& result) { *opened = openSession(result); }));
  // There are two layers to check: an empty optional means the callback never ran, and an error
  // inside it means openSession could not use the answer.
  if (!*opened) return base::Fail(base::Error("session/new: read the answer: no answer"));
  if (!**opened) {
    return base::Fail(base::Errorf("session/new: read the answer: %w", (**opened).error()));
  }
  return **opened;
}

// Runs on the reading thread through the callback of NewSession. The session is in sessions_
// before the next line is read, so an update that follows the answer at once finds it.
base::Result<std::shared_ptr<Session>> Client::openSession(const std::string& result) {
  newSessionResult r;
  TRY_STATUS(base::FromJson(result, r));
  if (r.sessionId.empty()) return base::Fail(base::Error("no sessionId"));
  keepFirst(r.modes.availableModes);
  keepFirst(r.configOptions);
  std::shared_ptr<Session> s(new Session(this));
  s->ID = std::move(r.sessionId);
  s->Modes = std::move(r.modes);
  s->ConfigOptions = std::move(r.configOptions);
  {
    std::lock_guard lock(mu_);
    sessions_[s->ID] = s;
  }
  Session* raw = s.get();
  // The thread takes a raw pointer because a shared_ptr held by the session's own thread would
  // keep the session alive. It gets its own copy of quit_.
  s->delivery_ = std::jthread([raw, quit = quit_] { raw->deliver(quit); });
  return s;
}

// Returns a shared_ptr, so the session stays alive after the lock is released; null when the id is
// unknown.
std::shared_ptr<Session> Client::session(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

// Ends the sessions but leaves them in the map.
void Client::closeSessions() {
  std::lock_guard lock(mu_);
  for (auto& [id, s] : sessions_) s->end();
}

// --- the agent's messages ---

void Client::onNotify(const std::string& method, const std::string& params) {
  if (method != "session/update") return;
  updateParams p;
  static constexpr std::string_view kKeys[] = {"sessionId", "update"};
  std::string_view m[std::size(kKeys)];
  // Picks out the raw text of the two members first and decodes the whole object only if that
  // fails. A missing sessionId leaves the id empty; openSession refuses empty ids, so the lookup
  // finds nothing and the update is dropped.
  if (findMembers(params, kKeys, m)) {
    if (!m[0].empty() && !base::FromJson(m[0], p.sessionId)) return;
    p.update.text = m[1];
  } else if (!base::FromJson(params, p)) {
    return;
  }
  std::shared_ptr<Session> s = session(p.sessionId);
  if (!s) return;
  // The size of the raw JSON text goes along with the decoded update.
  const size_t size = p.update.text.size();
  s->push(decodeUpdate(p.update.text), size);
}

base::Status Client::onRequest(const std::string& id, const std::string& method,
                               const std::string& params) {
  if (method == "session/request_permission") return onPermission(id, params);
  // Every other request is answered with an error at once, so the agent is not left waiting for a
  // reply.
  return conn_->answerNow(
      id, std::nullopt,
      RPCError{kMethodNotFound, "method not found: " + method.substr(0, kMaxMethodInError), {}});
}

base::Status Client::onPermission(const std::string& id, const std::string& params) {
  permissionParams p;
  std::shared_ptr<Session> s;
  // Parameters that cannot be read leave s null and get the same answer as an unknown session.
  if (base::FromJson(params, p)) s = session(p.sessionId);
  if (!s) return conn_->answerNow(id, std::nullopt, RPCError{kInvalidParams, "unknown session", {}});
  keepFirst(p.options);
  auto req = std::make_shared<PermissionRequest>();
  req->ToolCall = std::move(p.toolCall);
  req->Options = std::move(p.options);
  // The request shares ownership of its session and keeps the id, which is what a later answer
  // needs.
  req->session_ = s;
  req->id_ = id;
  // When the session takes the request, nothing is answered here. When it refuses, the agent is
  // told the outcome is cancelled.
  if (s->offer(req)) return base::Ok();
  return conn_->answerNow(id, R"({"outcome":{"outcome":"cancelled"}})", std::nullopt);
}

}  // namespace tandrel::acp
