// One MCP session over the line transport: JSON-RPC 2.0 requests read in
// order on the calling thread, tool calls run on a small pool of workers, and
// every reply written whole through the locked writer.
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/scope_exit.h"
#include "mcpserver/server.h"
#include "mcpserver/transport.h"
#include "text/utf8.h"

namespace tandrel::mcpserver {

// One incoming JSON-RPC message's envelope; params stay raw until the method is known.
struct rpcMessage {
  std::string jsonrpc;
  // Kept as the text that arrived, so a reply can echo the id as the client wrote it. Empty text
  // means the message carried no id.
  base::RawJson id;
  std::string method;
  base::RawJson params;
  base::RawJson result;
  base::RawJson error;
};
TANDREL_JSON_DECLARE(rpcMessage);
TANDREL_JSON_DEFINE(rpcMessage, (jsonrpc, "jsonrpc"), (id, "id"), (method, "method"),
                    (params, "params"), (result, "result"), (error, "error"))

namespace {

constexpr std::string_view kProtocol = "2025-06-18";
constexpr std::string_view kOlderProtocols[] = {"2025-03-26", "2024-11-05"};
constexpr int kWorkers = 4;

// The id goes in raw, so it must already be JSON text, or the literal null. The message passes
// through String because it can quote a method or tool name the client sent.
std::string errorLine(std::string_view id, int code, std::string_view message) {
  std::string out;
  base::JsonWriter w(out);
  w.BeginObject();
  w.Key("jsonrpc");
  w.String("2.0");
  w.Key("id");
  w.Raw(id);
  w.Key("error");
  w.BeginObject();
  w.Key("code");
  w.Int(code);
  w.Key("message");
  w.String(message);
  w.EndObject();
  w.EndObject();
  return out + "\n";
}

// Both arguments are spliced in unescaped: each must already be one JSON value without a line
// break, since the newline at the end closes the message.
std::string resultLine(std::string_view id, std::string_view result) {
  return "{\"jsonrpc\":\"2.0\",\"id\":" + std::string(id) + ",\"result\":" + std::string(result) +
         "}\n";
}

// Every byte that starts no valid UTF-8 sequence read as U+FFFD, as the
// agents' own JSON libraries read it.
std::string validUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    text::Decoded d = text::DecodeRune(s);
    // A real U+FFFD in the input decodes to the same rune but takes three bytes, so a size of 1
    // marks a bad byte. The bytes 61 FF 62 become 61 EF BF BD 62.
    if (d.rune == text::kReplacement && d.size == 1) {
      text::AppendRune(out, text::kReplacement);
    } else {
      out.append(s.substr(0, d.size));
    }
    s.remove_prefix(d.size);
  }
  return out;
}

// The first character is enough because handle has already validated the whole line as JSON: a
// quote opens a string, a minus or a digit a number. null, true, objects and arrays are refused.
bool validID(std::string_view raw) {
  return !raw.empty() && (raw[0] == '"' || raw[0] == '-' || (raw[0] >= '0' && raw[0] <= '9'));
}

// Runs queued jobs on a few threads; Stop waits for the jobs already taken.
class workerPool {
 public:
  explicit workerPool(int n) {
    for (int i = 0; i < n; ++i) {
      threads_.emplace_back([this] { loop(); });
    }
  }
  ~workerPool() { Stop(); }

  void Submit(std::function<void()> job) {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    cv_.notify_one();
  }
  // Runs what is queued, then ends the threads.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      cv_.notify_all();
    }
    // Each jthread joins as it is destroyed. The lock must be released by now, as a worker needs
    // mu_ to see stopping_ and leave. A second Stop finds no threads left to join.
    threads_.clear();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // Stopping alone doesn't end a worker: with two jobs still queued at Stop, both are taken
        // and run before the queue is found empty.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Run without the lock, so that other workers can take jobs and Submit doesn't wait for a
      // slow tool.
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

class session {
 public:
  session(Server& server, const base::Context& ctx, lockedWriter& out)
      : server_(server), out_(out) {
    std::tie(ctx_, cancel_) = base::WithCancel(ctx);
  }

  base::Status write(const std::string& line) { return out_.Write(line); }

  // One incoming message; an error is a failed write.
  base::Status handle(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    size_t b = line.find_first_not_of(" \t\r\n");
    if (b == line.npos) return base::Ok();
    if (!base::ValidateJson(line)) return write(errorLine("null", -32700, "parse error"));
    if (line[b] == '[') {
      return write(errorLine("null", -32600, "invalid request: batches are not supported"));
    }
    if (line[b] != '{') return write(errorLine("null", -32600, "invalid request"));
    rpcMessage m;
    if (auto st = base::FromJson(line, m); !st) {
      return write(errorLine("null", -32600, "invalid request"));
    }
    const bool request = !m.id.text.empty();
    if (m.method.empty() && (!m.result.text.empty() || !m.error.text.empty())) {
      // A response: the server asks the client nothing, so it answers nothing of
      // ours. An error back under its id could be taken as the client's own reply.
      server_.options().Logger.Warn("ignored a response the server did not ask for",
                                    {{"id", m.id.text.empty() ? "null" : m.id.text}});
      return base::Ok();
    }
    if (request && !validID(m.id.text)) return write(errorLine("null", -32600, "invalid request"));
    if (m.jsonrpc != "2.0" || m.method.empty()) {
      // Without an id there is nothing to answer under, so a malformed notification is dropped
      // silently.
      return request ? write(errorLine(m.id.text, -32600, "invalid request")) : base::Ok();
    }
    base::JsonValue params = base::JsonValue::object();
    if (!m.params.text.empty()) {
      params = base::JsonValue::parse(m.params.text, nullptr, false);
      // The text passed ValidateJson, yet this parser can still reject bytes that aren't UTF-8;
      // the second try reads them as U+FFFD. The false argument asks for a discarded value instead
      // of an exception.
      if (params.is_discarded()) params = base::JsonValue::parse(validUTF8(m.params.text), nullptr, false);
      if (params.is_discarded() || params.is_null()) params = base::JsonValue::object();
    }
    // Notifications leave before the method dispatch, so a tools/call sent without an id runs
    // nothing.
    if (!request) return notification(m.method, params);
    if (m.method == "initialize") return write(resultLine(m.id.text, initialize(params)));
    if (m.method == "ping") return write(resultLine(m.id.text, "{}"));
    // Only initialize and ping are answered above this check. Any other request, even for an
    // unknown method, gets -32600 until initialize has come.
    if (!initialized_) return write(errorLine(m.id.text, -32600, "initialize first"));
    if (m.method == "tools/list") return write(resultLine(m.id.text, toolsList()));
    if (m.method == "tools/call") return toolsCall(m.id.text, params);
    return write(errorLine(m.id.text, -32601, base::Sprintf("method not found: %s", m.method)));
  }

  // The end of the session: running calls are cancelled and waited for.
  void finish() {
    // Cancelling comes first so that the calls Stop waits for can end early. Jobs still queued run
    // too, under a context that has already ended.
    cancel_();
    pool_.Stop();
  }

 private:
  base::Status notification(std::string_view method, const base::JsonValue& params) {
    if (method == "notifications/cancelled") {
      auto id = params.find("requestId");
      if (id == params.end()) return base::Ok();
      std::string key = id->dump();
      std::lock_guard lock(mu_);
      // A call that has already ended is no longer in running_, and a notice for it is ignored.
      if (auto it = running_.find(key); it != running_.end()) {
        it->second.dropped = true;
        it->second.cancel();
      }
    }
    return base::Ok();
  }

  std::string initialize(const base::JsonValue& params) {
    initialized_ = true;
    std::string version(kProtocol);
    // A version listed in kOlderProtocols is echoed: 2024-11-05 gets 2024-11-05. Any other, such
    // as 2023-01-01, a missing one or one that isn't a string gets kProtocol.
    if (auto asked = params.find("protocolVersion"); asked != params.end() && asked->is_string()) {
      for (std::string_view v : kOlderProtocols) {
        if (asked->get<std::string>() == v) version = v;
      }
    }
    std::string out;
    base::JsonWriter w(out);
    w.BeginObject();
    w.Key("protocolVersion");
    w.String(version);
    w.Key("capabilities");
    w.Raw(R"({"tools":{}})");
    w.Key("serverInfo");
    w.BeginObject();
    w.Key("name");
    w.String("tandrel");
    w.Key("title");
    w.String("Tandrel");
    w.Key("version");
    w.String(server_.options().Version);
    w.EndObject();
    w.Key("instructions");
    w.String(server_.instructions());
    w.EndObject();
    return out;
  }

  std::string toolsList() {
    std::string out;
    base::JsonWriter w(out);
    w.BeginObject();
    w.Key("tools");
    w.BeginArray();
    for (const Tool& t : server_.tools()) {
      w.BeginObject();
      w.Key("name");
      w.String(t.name);
      w.Key("title");
      w.String(t.title);
      w.Key("description");
      w.String(t.description);
      w.Key("inputSchema");
      w.Raw(t.inputSchema ? t.inputSchema->dump() : R"({"type":"object"})");
      if (t.outputSchema) {
        w.Key("outputSchema");
        w.Raw(t.outputSchema->dump());
      }
      w.Key("annotations");
      w.BeginObject();
      // Unset is kept apart from false: the member is then left out of the listing altogether.
      if (t.annotations.destructiveHint) {
        w.Key("destructiveHint");
        w.Bool(*t.annotations.destructiveHint);
      }
      w.Key("idempotentHint");
      w.Bool(t.annotations.idempotentHint);
      w.Key("openWorldHint");
      w.Bool(t.annotations.openWorldHint);
      w.Key("readOnlyHint");
      w.Bool(t.annotations.readOnlyHint);
      w.EndObject();
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return out;
  }

  base::Status toolsCall(const std::string& id, const base::JsonValue& params) {
    auto name = params.find("name");
    if (name == params.end() || !name->is_string()) {
      return write(errorLine(id, -32602, "invalid params: name is required"));
    }
    const std::string tool = name->get<std::string>();
    bool known = false;
    for (const Tool& t : server_.tools()) known = known || t.name == tool;
    if (!known) return write(errorLine(id, -32602, base::Sprintf("unknown tool %q", tool)));
    base::JsonValue arguments = base::JsonValue::object();
    if (auto a = params.find("arguments"); a != params.end()) arguments = *a;

    // A child of the session's context: finish ends it along with the others, a cancellation
    // notice ends it alone.
    auto [cctx, cancel] = base::WithCancel(ctx_);
    // The id as the cancellation notice writes it: one parse and dump of each.
    std::string key = base::JsonValue::parse(id, nullptr, false).dump();
    {
      std::lock_guard lock(mu_);
      // Registered before Submit, so a notice finds even a call still waiting for a worker, and
      // the worker's erase can't come before this insert.
      running_[key] = {cancel, false};
    }
    // The job outlives the message that id refers to, so what it needs is captured by value. The
    // session itself stays valid because the pool is stopped before its members go.
    pool_.Submit([this, id, key, tool, arguments = std::move(arguments), cctx, cancel] {
      base::ScopeExit release(cancel);
      std::optional<ToolResult> r = server_.callTool(cctx, tool, arguments);
      bool dropped;
      {
        std::lock_guard lock(mu_);
        // Reading dropped and erasing the entry under one lock settles the race with a notice: it
        // either marks the call before this point or no longer finds it.
        dropped = running_[key].dropped;
        running_.erase(key);
      }
      // A cancelled call gets no reply, as the cancelling side expects.
      if (dropped || !r) return;
      (void)write(resultLine(id, EncodeToolResult(*r)));
    });
    return base::Ok();
  }

  struct runningCall {
    base::CancelFunc cancel;
    bool dropped = false;
  };

  Server& server_;
  lockedWriter& out_;
  base::Context ctx_;
  base::CancelFunc cancel_;
  bool initialized_ = false;
  // Guards running_, which the reading thread and the workers share. initialized_ needs no lock,
  // as only the reading thread touches it.
  std::mutex mu_;
  std::map<std::string, runningCall> running_;
  // Declared last so that it is destroyed first: its workers are joined while mu_, running_ and
  // the contexts still exist.
  workerPool pool_{kWorkers};
};

}  // namespace

base::Status Server::Run(const base::Context& ctx, Input& in, Output& out) {
  lockedWriter writer(out);
  frameFilter filter(in, kLineLimit, writer, opts_.Logger);
  auto wake = ctx.OnDone([&in] { in.Interrupt(); });
  base::Status result;
  {
    session s(*this, ctx, writer);
    for (;;) {
      if (ctx.Ended()) break;
      auto msg = filter.Next();
      if (!msg) {
        result = base::Fail(msg.error());
        break;
      }
      // An empty optional is the ordinary end of input: result keeps its initial value, unlike
      // after the failed read above.
      if (!*msg) break;
      if (auto st = s.handle(**msg); !st) {
        result = st;
        break;
      }
    }
    // Must come before Close: until the pool has stopped, workers may still be inside callTool on
    // this server.
    s.finish();
  }
  if (auto st = Close(); !st) opts_.Logger.Warn("closing the store", {{"err", st.error().Message()}});
  return result;
}

}  // namespace tandrel::mcpserver
