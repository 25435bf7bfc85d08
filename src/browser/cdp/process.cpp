// The browser process: started in its own process group, its endpoint read
// from DevToolsActivePort (standard error's "DevTools listening on" line as
// the fallback), and one waiter thread that ends the group when asked or when
// the caller's context ends.
#include "browser/cdp/process.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/duration.h"
#include "base/format.h"
#include "procgroup/procgroup.h"

namespace tandrel::browser::cdp {

void Switches::Set(std::string_view name, std::optional<std::string> value) {
  for (auto& [n, v] : list_) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  list_.emplace_back(std::string(name), std::move(value));
}

std::optional<std::optional<std::string>> Switches::Get(std::string_view name) const {
  for (const auto& [n, v] : list_) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::vector<std::string> Switches::Args() const {
  std::vector<std::string> out;
  out.reserve(list_.size());
  for (const auto& [n, v] : list_) out.push_back(v ? "--" + n + "=" + *v : "--" + n);
  return out;
}

// How long a browser asked to close may take before its group is ended.
constexpr auto kCloseGrace = std::chrono::seconds(5);

struct Browser::State {
  procgroup::Group group;
  std::unique_ptr<procgroup::Cmd> cmd;
  std::string endpoint;
  std::string temp_profile;
  std::unique_ptr<Conn> conn;
  base::CancelFunc stop_wait;
  std::thread waiter;
  base::Signal exited;
  base::Once once;

  std::mutex err_mu;
  std::string stderr_tail;  // the announcement line is found in here
  std::string announced;

  void onStderr(std::string_view chunk) {
    constexpr std::string_view kMark = "DevTools listening on ";
    std::lock_guard lock(err_mu);
    if (!announced.empty()) return;
    stderr_tail.append(chunk);
    size_t at = stderr_tail.find(kMark);
    if (at != std::string::npos) {
      size_t end = stderr_tail.find('\n', at);
      if (end != std::string::npos) {
        announced = stderr_tail.substr(at + kMark.size(), end - at - kMark.size());
        while (!announced.empty() && (announced.back() == '\r' || announced.back() == ' ')) announced.pop_back();
        stderr_tail.clear();
        return;
      }
    }
    // Keep only what may still hold the start of the line.
    if (stderr_tail.size() > 64 * 1024) stderr_tail.erase(0, stderr_tail.size() - 4096);
  }

  std::string announcedLine() {
    std::lock_guard lock(err_mu);
    return announced;
  }

  void stop() {
    once.Do([&] {
      if (conn) {
        // Asked to close, the browser shuts down by itself and removes what
        // it made outside its profile (its singleton socket's folder in the
        // temporary folder), which signal 15 leaves behind. One that has not
        // closed in time is ended with its group below.
        if (!exited.Raised() && conn->Send("", "Browser.close", "{}"))
          base::Select({exited.Case()}, base::Clock::now() + kCloseGrace);
        conn->Close();
      }
      if (stop_wait) stop_wait();
      if (waiter.joinable()) waiter.join();
      conn.reset();
      if (!temp_profile.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(temp_profile, ec);
      }
    });
  }
};

namespace {

// The endpoint from the profile's DevToolsActivePort: a port line, then a path line.
std::string readActivePort(const std::string& profile) {
  std::ifstream in(profile + "/DevToolsActivePort");
  std::string port, path;
  if (!std::getline(in, port) || !std::getline(in, path)) return "";
  if (port.empty() || path.empty() || path[0] != '/') return "";
  return "ws://127.0.0.1:" + port + path;
}

}  // namespace

Browser::Browser(std::unique_ptr<State> state) : state_(std::move(state)) {}

Browser::~Browser() { Stop(); }

Conn& Browser::Connection() { return *state_->conn; }
const std::string& Browser::Endpoint() const { return state_->endpoint; }
pid_t Browser::Pid() const { return state_->cmd->Pid(); }
void Browser::Stop() { state_->stop(); }

base::Result<std::unique_ptr<Browser>> Browser::Start(const base::Context& ctx, StartOptions opts) {
  auto state = std::make_unique<State>();
  State* s = state.get();
  if (opts.profile_dir.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tandrel-browser-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      return base::Fail(base::Errorf("create browser profile: %w", base::ErrnoError(errno)));
    }
    state->temp_profile = tmpl;
    opts.profile_dir = tmpl;
    opts.switches.Set("user-data-dir", tmpl);
  }
  opts.switches.Set("remote-debugging-port", "0");
  // The browser misbehaves without a home; its profile serves as one.
  bool has_home = false;
  for (const std::string& e : opts.env) has_home = has_home || e.starts_with("HOME=");
  if (!has_home) opts.env.push_back("HOME=" + opts.profile_dir);
  std::vector<std::string> args = opts.switches.Args();
  args.push_back("about:blank");
  state->cmd = std::make_unique<procgroup::Cmd>(opts.exec_path, std::move(args));
  state->cmd->env = opts.env;
  state->cmd->stdin_from = procgroup::Input::Null();
  state->cmd->stdout_to = procgroup::Output::Null();
  state->cmd->stderr_to = procgroup::Output::Sink([s](std::string_view chunk) { s->onStderr(chunk); });
  if (opts.modify_cmd) opts.modify_cmd(*state->cmd);

  // A stale announcement from an earlier run of the same profile must not count.
  std::error_code rm_ec;
  std::filesystem::remove(opts.profile_dir + "/DevToolsActivePort", rm_ec);

  auto fail = [&](base::Error err) -> base::Result<std::unique_ptr<Browser>> {
    state->stop();
    return base::Fail(std::move(err));
  };
  if (auto st = state->group.Start(*state->cmd, 1); !st) {
    if (!state->temp_profile.empty()) std::filesystem::remove_all(state->temp_profile, rm_ec);
    return base::Fail(st.error());
  }
  auto [wait_ctx, cancel] = base::WithCancel(ctx);
  state->stop_wait = cancel;
  state->waiter = std::thread([s, wait_ctx = wait_ctx] {
    (void)s->group.WaitContext(wait_ctx, *s->cmd, std::chrono::seconds(3));
    s->exited.Raise();
  });

  // The endpoint, within the time given and the caller's context.
  auto deadline = base::Clock::now() + opts.endpoint_timeout;
  std::string endpoint;
  for (;;) {
    endpoint = readActivePort(opts.profile_dir);
    if (endpoint.empty()) endpoint = state->announcedLine();
    if (!endpoint.empty()) break;
    if (auto st = ctx.Err(); !st) return fail(st.error());
    if (state->exited.Raised()) {
      std::string why = state->cmd->Exit() ? state->cmd->Exit()->String() : "";
      return fail(base::Errorf("browser exited before announcing its DevTools endpoint%s",
                               why.empty() ? "" : ": " + why));
    }
    if (base::Clock::now() >= deadline) {
      return fail(base::Errorf("browser did not announce its DevTools endpoint within %s",
                               base::FormatDuration(opts.endpoint_timeout)));
    }
    base::Select({ctx.Case(), state->exited.Case()}, base::Clock::now() + std::chrono::milliseconds(20));
  }
  state->endpoint = endpoint;
  auto [dial_ctx, dial_cancel] = base::WithDeadline(ctx, deadline);
  auto conn = Conn::Dial(dial_ctx, endpoint);
  dial_cancel();
  if (!conn) return fail(conn.error());
  state->conn = std::move(*conn);
  return std::make_unique<Browser>(std::move(state));
}

}  // namespace tandrel::browser::cdp
