// `tandrel-agentdrive acp SCRIPT.json -- AGENT ARGS...`: starts the agent with
// the ACP client, runs the script's steps in order and prints one JSON line
// per event (each update, each permission request with its answer, each
// step's result or error), then the exit status, noise, drops and stderr tail.
#include "acp.h"

#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "acp/client.h"
#include "base/duration.h"
#include "base/format.h"
#include "base/json_codec.h"

namespace tandrel::acp::agentdrive {

// A permission answer of a prompt step: an option to select, cancel, or
// wait (leave the request open, for the turn's cancelling to answer).
struct Answer {
  // Used when neither wait nor cancel is set. The watcher tests wait first, then cancel, so an
  // answer with both cancel and select cancels.
  std::string select;
  bool cancel = false;
  bool wait = false;
};
TANDREL_JSON_DEFINE(Answer,
                    (select, "select", kOmitEmpty),
                    (cancel, "cancel", kOmitEmpty),
                    (wait, "wait", kOmitEmpty))

struct Step {
  // Decides which of the fields below are read; the others are ignored for that step.
  std::string step;
  std::string method;  // authenticate
  std::string cwd;     // new-session
  std::vector<MCPServer> mcpServers;
  std::vector<Content> blocks;  // prompt
  // Used up one per permission request while the prompt runs; requests beyond the last are
  // cancelled.
  std::vector<Answer> permissions;
  // Limit on the prompt's context; zero or less sets no limit.
  int64_t cancelAfterMs = 0;
  std::string mode;    // set-mode
  std::string option;  // set-config
  // Passed to SetConfigOption as JSON text, not decoded here.
  base::RawJson value;
};
TANDREL_JSON_DEFINE(Step,
                    (step, "step"),
                    (method, "method"),
                    (cwd, "cwd"),
                    (mcpServers, "mcpServers"),
                    (blocks, "blocks"),
                    (permissions, "permissions"),
                    (cancelAfterMs, "cancel-after-ms"),
                    (mode, "mode"),
                    (option, "option"),
                    (value, "value"))

struct Script {
  // Run in order; a step that fails prints its error and the next one still runs.
  std::vector<Step> steps;
};
TANDREL_JSON_DEFINE(Script, (steps, "steps"))

struct UpdateOut {
  std::string event = "update";
  std::string kind;
  base::RawJson update;
};
TANDREL_JSON_DEFINE(UpdateOut, (event, "event"), (kind, "kind"), (update, "update"))

struct PermissionOut {
  std::string event = "permission";
  std::string toolCallId;
  std::vector<std::string> options;
  // "wait", "cancel", or "select " followed by the option's id, which is what the script asked for
  // even if the call failed.
  std::string answer;
  // Set when the Cancel or Select call itself failed.
  std::string error;
};
TANDREL_JSON_DEFINE(PermissionOut,
                    (event, "event"),
                    (toolCallId, "toolCallId"),
                    (options, "options", kEmptyAsArray),
                    (answer, "answer"),
                    (error, "error", kOmitEmpty))

struct StepOut {
  std::string event = "step";
  std::string step;
  // Stays empty for steps that give only a status, and is then left out of the line.
  base::RawJson result;
  std::string error;
};
TANDREL_JSON_DEFINE(StepOut,
                    (event, "event"),
                    (step, "step"),
                    (result, "result", kOmitEmpty),
                    (error, "error", kOmitEmpty))

struct SessionOut {
  std::string sessionId;
  ModeState modes;
  std::vector<ConfigOption> configOptions;
};
TANDREL_JSON_DEFINE(SessionOut,
                    (sessionId, "sessionId"),
                    (modes, "modes"),
                    (configOptions, "configOptions", kEmptyAsArray))

struct EndOut {
  std::string event = "end";
  std::string exit;
  std::string err;
  uint64_t noise = 0;
  uint64_t dropped = 0;
  std::string stderrTail;
};
TANDREL_JSON_DEFINE(EndOut,
                    (event, "event"),
                    (exit, "exit"),
                    (err, "err", kOmitEmpty),
                    (noise, "noise"),
                    (dropped, "dropped"),
                    (stderrTail, "stderrTail"))

namespace {

// Guards std::cout: the step loop and two threads per session all print.
std::mutex out_mu;

// The line is encoded before the lock is taken, so the lock covers just the write. The flush lets
// a reader follow events as they happen, and a value that can't be encoded prints as null.
template <class T>
void print(const T& v) {
  std::string line = base::ToJson(v).value_or("null");
  std::lock_guard lock(out_mu);
  std::cout << line << '\n' << std::flush;
}

// "stdin=100ms,term=100ms,cancel=200ms", any of the three.
base::Result<Grace> parseGrace(std::string_view text) {
  // Names left out keep Grace's own defaults, and a repeated name takes its last value.
  // "stdin=100ms,cancel=2s" gives two items; the first splits at index 5 into "stdin" and "100ms",
  // and Term is not touched. Empty text has no items and succeeds, but an empty item between two
  // commas fails for want of '='.
  Grace g;
  std::stringstream in{std::string(text)};
  for (std::string item; std::getline(in, item, ',');) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return base::Fail(base::Errorf("grace: %q is not NAME=DURATION", item));
    // Parsed before the name is checked, so an item wrong in both is reported for its duration.
    std::chrono::nanoseconds d = TRY(base::ParseDuration(item.substr(eq + 1)));
    const std::string name = item.substr(0, eq);
    if (name == "stdin") {
      g.Stdin = d;
    } else if (name == "term") {
      g.Term = d;
    } else if (name == "cancel") {
      g.Cancel = d;
    } else {
      return base::Fail(base::Errorf("grace: unknown step %q", name));
    }
  }
  return g;
}

// The answers of the prompt step now running, taken in order; cancel when none is left.
class Answers {
 public:
  // Replaces the whole list and starts again at its head, so answers an earlier prompt left unused
  // can't leak into this one.
  void Set(std::vector<Answer> a) {
    std::lock_guard lock(mu_);
    list_ = std::move(a);
    next_ = 0;
  }
  // Called from the watcher threads while RunACP's thread may call Set, hence the lock. With two
  // answers in the list, the third call gets the cancelling one.
  Answer Next() {
    std::lock_guard lock(mu_);
    if (next_ < list_.size()) return list_[next_++];
    return Answer{"", true, false};
  }

 private:
  std::mutex mu_;
  std::vector<Answer> list_;
  size_t next_ = 0;
};

// The consumers of one session: its updates and its permission requests.
class Watchers {
 public:
  // Updates and permissions each get a thread because Recv blocks; the order between their lines
  // is therefore not fixed. Both lambdas hold the session by shared_ptr, but answers by reference,
  // so it must outlive this object.
  Watchers(std::shared_ptr<Session> s, Answers& answers) {
    updates_ = std::jthread([s] {
      while (std::optional<Update> u = s->Updates().Recv()) {
        print(UpdateOut{"update", SessionUpdate(*u), base::RawJson{UpdateJson(*u)}});
      }
    });
    perms_ = std::jthread([s, &answers] {
      std::vector<PermissionRef> waiting;  // kept open until the stream ends
      while (std::optional<PermissionRef> r = s->Permissions().Recv()) {
        PermissionOut out;
        out.toolCallId = (*r)->ToolCall.toolCallId;
        for (const PermissionOption& o : (*r)->Options) out.options.push_back(o.optionId);
        // Taken in the order requests arrive. Sessions opened by the same script share one list.
        Answer a = answers.Next();
        if (a.wait) {
          out.answer = "wait";
          waiting.push_back(*r);
        } else {
          base::Status st = a.cancel ? (*r)->Cancel() : (*r)->Select(a.select);
          out.answer = a.cancel ? "cancel" : "select " + a.select;
          if (!st) out.error = st.error().Message();
        }
        // Printed after the answer is given so that the line can carry its error; a waiting
        // request is printed while still open.
        print(out);
      }
    });
  }

 private:
  // Destroying a jthread joins it, and these loops take no stop token: the destructor blocks until
  // both streams have ended.
  std::jthread updates_, perms_;
};

// For steps without a result, and for the failures of those that have one.
void printStep(const std::string& step, const base::Status& st) {
  print(StepOut{"step", step, {}, st ? "" : st.error().Message()});
}

// Chosen when the call returns a value, which goes into the line as nested JSON.
template <class T>
void printStep(const std::string& step, const base::Result<T>& r) {
  if (!r) return print(StepOut{"step", step, {}, r.error().Message()});
  print(StepOut{"step", step, base::RawJson{base::ToJson(*r).value_or("null")}, ""});
}

}  // namespace

// Returns 2 for bad arguments or an unreadable script, 1 if the agent can't be started, and 0 once
// the script has run, even if steps failed: those failures show only in their step lines.
int RunACP(const std::vector<std::string>& args) {
  // [--grace SPEC] SCRIPT.json -- AGENT ARGS...
  Grace grace;
  size_t i = 0;
  if (i + 1 < args.size() && args[i] == "--grace") {
    base::Result<Grace> g = parseGrace(args[i + 1]);
    if (!g) {
      std::cerr << "tandrel-agentdrive: " << g.error().Message() << '\n';
      return 2;
    }
    grace = *g;
    i += 2;
  }
  // Needs the script, "--" and at least one word of the agent's command. After "--grace SPEC" i is
  // 2, so five arguments are the least that pass.
  if (i + 2 >= args.size() || args[i + 1] != "--") {
    std::cerr << kACPUsage;
    return 2;
  }
  std::ifstream f(args[i]);
  std::stringstream text;
  text << f.rdbuf();
  Script script;
  if (base::Status st = base::FromJson(text.str(), script); !f || !st) {
    std::cerr << "tandrel-agentdrive: read " << args[i] << ": "
              << (st ? "cannot open it" : st.error().Message()) << '\n';
    return 2;
  }
  std::vector<std::string> argv(args.begin() + static_cast<ptrdiff_t>(i) + 2, args.end());

  auto started = Client::Start(base::Background(), argv, {}, "", grace);
  if (!started) {
    printStep("start", base::Status(base::Fail(started.error())));
    return 1;
  }
  std::unique_ptr<Client> client = std::move(*started);
  // Declared before watchers, so it is destroyed after the threads that refer to it.
  Answers answers;
  std::shared_ptr<Session> session;
  // One entry per opened session. A second new-session step moves the later steps to the new
  // session, while the earlier one's events go on being printed.
  std::vector<std::unique_ptr<Watchers>> watchers;
  for (const Step& s : script.steps) {
    if (s.step == "initialize") {
      printStep(s.step, client->Initialize(base::Background(), {"tandrel", "Tandrel", "0.0.0"}));
    } else if (s.step == "authenticate") {
      printStep(s.step, client->Authenticate(base::Background(), s.method));
    } else if (s.step == "new-session") {
      auto r = client->NewSession(base::Background(), s.cwd, s.mcpServers);
      if (r) {
        session = *r;
        watchers.push_back(std::make_unique<Watchers>(session, answers));
        printStep(s.step, base::Result<SessionOut>(
                              SessionOut{session->ID, session->Modes, session->ConfigOptions}));
      } else {
        printStep(s.step, base::Status(base::Fail(r.error())));
      }
    } else if (!session && s.step != "close") {
      // Before a session is open this also catches unknown step names; close passes because it
      // needs no session.
      printStep(s.step, base::Status(base::Fail(base::Error("no session is open"))));
    } else if (s.step == "prompt") {
      // Must come before Prompt, or the turn's first request could find the previous prompt's
      // list.
      answers.Set(s.permissions);
      base::Context ctx = base::Background();
      // Does nothing, so the call after Prompt needs no test for whether a limit was set.
      base::CancelFunc cancel = [] {};
      if (s.cancelAfterMs > 0) {
        std::tie(ctx, cancel) =
            base::WithTimeout(base::Background(), std::chrono::milliseconds(s.cancelAfterMs));
      }
      auto r = session->Prompt(ctx, s.blocks);
      cancel();
      if (r) {
        printStep(s.step, base::Result<promptResult>(promptResult{*r}));
      } else {
        printStep(s.step, base::Status(base::Fail(r.error())));
      }
    } else if (s.step == "set-mode") {
      printStep(s.step, session->SetMode(base::Background(), s.mode));
    } else if (s.step == "set-config") {
      printStep(s.step, session->SetConfigOption(base::Background(), s.option, s.value.text));
    } else if (s.step == "close") {
      // The loop goes on after this step, and Close is called again at the end.
      client->Close();
      printStep(s.step, base::Ok());
    } else {
      printStep(s.step, base::Status(base::Fail(base::Errorf("unknown step %q", s.step))));
    }
  }
  // Has to come before the watchers are cleared: their destructors wait for streams that would
  // otherwise stay open.
  client->Close();
  // Delivery has ended; the watchers see their streams closed.
  watchers.clear();
  EndOut end;
  end.exit = client->ExitStatus();
  base::Status err = client->Err();
  // ErrClosed is what the Close above is expected to leave, so it is not reported as an error.
  if (!err && !base::Is(err.error(), ErrClosed)) end.err = err.error().Message();
  end.noise = client->Noise();
  // Counts the last opened session only.
  end.dropped = session ? session->Dropped() : 0;
  end.stderrTail = client->StderrTail();
  print(end);
  return 0;
}

}  // namespace tandrel::acp::agentdrive
