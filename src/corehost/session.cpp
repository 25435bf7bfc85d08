// The session record: status, command lines, the environment of a core
// child, log lines and the trust gates asked before anything runs.
#include <openssl/sha.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "base/format.h"
#include "base/json_codec.h"
#include "corehost/host.h"
#include "corehost/process.h"
#include "corejob/log.h"
#include "paths/paths.h"
#include "toolenv/credentials.h"
#include "toolenv/resolution.h"
#include "toolenv/toolenv.h"

namespace tandrel::corehost {

// Answers what a session needs to know before a process runs, and describes its state afterwards.
// Command lines are picked from the manifest and resolved to a program, the child's environment is
// built with credentials removed, and the trust gates turn core, rig and project into requests for
// the trust store. Call uses checkGates, while ensure asks the same gates one by one to decide how
// a process may run. Status reads the fields that the process code updates under mu_, and the task
// set owns the threads, which the destructor joins.
TANDREL_JSON_DEFINE(SessionStatus, (CoreID, "coreId"), (Project, "project"), (Level, "level"), (State, "state"),
                    (Pid, "pid", kOmitEmpty), (Starts, "starts"), (Crashes, "crashes"), (Restarts, "restarts"),
                    (LastExit, "lastExit", kOmitEmpty), (LastError, "lastError", kOmitEmpty),
                    (NextRestart, "nextRestart", kOmitEmpty), (LogPath, "logPath"), (LogBytes, "logBytes", kOmitEmpty),
                    (StdoutJunk, "stdoutJunk", kOmitEmpty), (StdoutSample, "stdoutSample", kOmitEmpty))
TANDREL_JSON_DEFINE(ShutdownReport, (CoreID, "coreId"), (Project, "project"), (Clean, "clean"),
                    (Exit, "exit", kOmitEmpty), (Signals, "signals", kOmitEmpty),
                    (Leftovers, "leftovers", kOmitEmpty), (Survivors, "survivors", kOmitEmpty),
                    (CutShort, "cutShort", kOmitEmpty), (Escaped, "escaped", kOmitEmpty),
                    (AnswerError, "answerError", kOmitEmpty))

namespace {


// Uses the first 6 bytes of the hash as 12 hex digits, high half first, so a byte 0xA7 gives "a7".
// The key stands for the project's path in file names, where the path itself couldn't go, and the
// same root always gives the same key.
std::string hexKey(std::string_view root) {
  unsigned char sum[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(root.data()), root.size(), sum);
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 6; ++i) {
    out += digits[sum[i] >> 4];
    out += digits[sum[i] & 15];
  }
  return out;
}

std::string rfc3339Local(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  long off = tm.tm_gmtoff;
  if (off == 0) return std::string(buf) + "Z";
  char zone[48];
  // The sign is written apart from the size, so both parts are worked out from the absolute
  // offset. An offset of -12600 seconds gives "-03:30": 12600 / 3600 is 3, and the 1800 left over
  // make 30 minutes.
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 3600,
                (std::labs(off) % 3600) / 60);
  return std::string(buf) + zone;
}

std::string rfc3339UTC(Clock::time_point steady) {
  // A steady clock has no calendar date, so its distance from now is added to the present wall
  // time. The text can therefore shift if the wall clock is set between two calls.
  auto wall = std::chrono::system_clock::now() +
              std::chrono::duration_cast<std::chrono::system_clock::duration>(steady - Clock::now());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
  std::time_t tt = ms / 1000;
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return base::Sprintf("%s.%03dZ", buf, ms % 1000);
}

}  // namespace

std::string UnsupportedError::Error() const {
  return base::Sprintf("core %s does not offer %s", Core, Capability);
}

base::Error MakeUnsupported(std::string core, std::string capability) {
  UnsupportedError e{std::move(core), std::move(capability)};
  // The text is made before e is moved from, as its strings may be empty afterwards.
  std::string text = e.Error();
  return base::WithPayload(std::move(text), std::move(e));
}

// Joins the threads that have finished before adding a new one, so the list doesn't grow for the
// life of the session. Only threads whose function has returned are joined under the lock; a
// running one might itself be calling go and waiting for it.
void taskSet::go(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  for (auto it = list_.begin(); it != list_.end();) {
    if (it->finished->load()) {
      it->t.join();
      it = list_.erase(it);
    } else {
      ++it;
    }
  }
  auto flag = std::make_shared<std::atomic<bool>>(false);
  list_.push_back({std::thread([fn = std::move(fn), flag] {
                     fn();
                     flag->store(true);
                   }),
                   flag});
}

// Loops because a task may start others while it is being joined. Joining happens outside the lock
// so that those calls to go can get through. A task must not call this, as it would join itself.
void taskSet::joinAll() {
  for (;;) {
    std::list<entry> taken;
    {
      std::lock_guard lock(mu_);
      taken.swap(list_);
    }
    if (taken.empty()) return;
    for (entry& e : taken) e.t.join();
  }
}

Session::Session(Supervisor* sup, coreproc::Core core, corehost::Project project)
    : sup_(sup), core_(std::move(core)), project_(std::move(project)) {
  // Set before the log, whose file name contains it: two projects using the same core get separate
  // logs.
  key_ = hexKey(project_.Root);
  log_ = std::make_unique<corejob::rotatingLog>(
      (std::filesystem::path(sup_->options().LogDir) / (core_.Manifest->ID + "-" + key_ + ".log")).string());
  auto [ctx, cancel] = base::WithCancel(base::Background());
  shutdown_ctx_ = ctx;
  stop_ = cancel;
}

Session::~Session() {
  // Cancels first so that tasks waiting on the shutdown context wake up. Tasks use this object, so
  // all must be joined before its fields go; watch is one of them and returns only after its
  // process has ended.
  stop_();
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    cancelRestartLocked();
  }
  tasks_.joinAll();
}

std::string Session::LogPath() const { return log_->path(); }

std::string Session::workDir() const { return project_.WorkDir.empty() ? project_.Root : project_.WorkDir; }

// Output is kept apart by project and core, while the cache folder below is by core alone and so
// shared between projects.
std::string Session::outDir() const {
  return (std::filesystem::path(sup_->options().OutRoot) / key_ / core_.Manifest->ID).string();
}

std::string Session::cacheDir() const {
  return (std::filesystem::path(sup_->options().CacheRoot) / core_.Manifest->ID).string();
}

SessionStatus Session::Status() {
  SessionStatus st;
  st.CoreID = core_.Manifest->ID;
  st.Project = project_.Root;
  st.Level = core_.Manifest->Level;
  st.LogPath = log_->path();
  st.LogBytes = log_->total();
  std::lock_guard lock(mu_);
  st.Starts = starts_;
  st.Crashes = crashes_;
  st.Restarts = restarts_;
  st.LastExit = last_exit_;
  st.LastError = last_error_;
  st.StdoutJunk = stdout_junk_;
  st.StdoutSample = stdout_sample_;
  // The order decides which state wins when several hold. A process that isn't usable reads as
  // "starting", even when it is on its way out and watch hasn't cleared it yet. Having given up
  // comes before a pending restart.
  if (stopped_) {
    st.State = "stopped";
  } else if (proc_ && usable(*proc_)) {
    st.State = "ready";
    st.Pid = proc_->pid;
  } else if (starting_ || proc_) {
    st.State = "starting";
    if (proc_) st.Pid = proc_->pid;
  } else if (gave_up_ || permanent_) {
    st.State = "failed";
  } else if (restart_timer_) {
    st.State = "backoff";
    if (not_before_) st.NextRestart = rfc3339UTC(*not_before_);
  } else {
    st.State = "idle";
  }
  return st;
}

coreproc::Argv Session::runCommand() const {
  const coreproc::Manifest& m = *core_.Manifest;
  // A platform entry replaces the general command only if it isn't empty.
  if (auto it = m.Run.Platforms.find(std::string(kPlatform)); it != m.Run.Platforms.end() && !it->second.empty()) {
    return it->second;
  }
  return m.Run.Command;
}

base::Result<coreproc::Argv> Session::commandFor(std::string_view verb) const {
  const coreproc::Manifest& m = *core_.Manifest;
  coreproc::Argv argv = runCommand();
  // Level 1 has a command for each verb, so the run command is dropped even when the verb is
  // missing. Other levels ignore the verb here and use it only in the error.
  if (m.Level == 1) {
    auto it = m.Commands.find(std::string(verb));
    argv = it == m.Commands.end() ? coreproc::Argv{} : it->second;
  }
  // resolveArgv reads argv[0], so an empty command must end here.
  if (argv.empty()) return base::Fail(MakeUnsupported(m.ID, std::string(verb)));
  return resolveArgv(std::move(argv));
}

base::Result<coreproc::Argv> Session::resolveArgv(coreproc::Argv argv) const {
  std::string& prog = argv[0];
  if (!prog.empty() && prog[0] == '/') return argv;
  // A name with a separator is a path inside the core's folder, never looked up on PATH:
  // "./bin/run" becomes the folder followed by "bin/run". An absolute path was returned unchanged
  // above.
  if (prog.find_first_of("/\\:") != std::string::npos) {
    prog = (std::filesystem::path(core_.Dir) / std::filesystem::path(prog).lexically_normal()).string();
    return argv;
  }
  // For a bare name, the core's own program comes before one of the same name on the login PATH.
  std::string inDir = (std::filesystem::path(core_.Dir) / prog).string();
  if (!toolenv::executablePath(inDir).empty()) {
    prog = inDir;
    return argv;
  }
  const toolenv::Toolenv& env = *sup_->options().Toolenv;
  std::string found = toolenv::LookPath(prog, env.Getenv("PATH"));
  if (found.empty()) {
    return base::Fail(base::Errorf("core %s: %q is not in its folder or on the login PATH", core_.Manifest->ID, prog));
  }
  prog = found;
  return argv;
}

std::vector<std::string> Session::scrubEnv(const std::vector<std::string>& entries) const {
  std::vector<std::string> out;
  for (const std::string& e : entries) {
    size_t eq = e.find('=');
    // An entry without "=" is taken as a name with an empty value. Only the first "=" splits, so
    // "A=b=c" has the value "b=c".
    std::string_view name = eq == std::string::npos ? std::string_view(e) : std::string_view(e).substr(0, eq);
    std::string_view value = eq == std::string::npos ? std::string_view() : std::string_view(e).substr(eq + 1);
    if (toolenv::IsCredential(name, value)) continue;
    out.push_back(e);
  }
  return out;
}

std::vector<std::string> Session::environ() const { return scrubEnv(sup_->options().Toolenv->Env()); }

std::vector<std::string> Session::childEnv(const std::vector<std::string>& extra) const {
  std::vector<std::string> all = environ();
  all.push_back("TANDREL_CORE_ID=" + core_.Manifest->ID);
  all.push_back("TANDREL_CORE_DIR=" + core_.Dir);
  all.push_back("TANDREL_PROJECT_ROOT=" + workDir());
  all.push_back("TANDREL_CORE_CACHE=" + cacheDir());
  if (project_.Options && !project_.Options->empty()) {
    if (base::Result<std::string> text = base::ToJson(*project_.Options); text) {
      all.push_back("TANDREL_OPTIONS=" + *text);
    }
  }
  // Added last so that the caller's entries win over the inherited and the session's own ones.
  // They aren't passed through scrubEnv.
  all.insert(all.end(), extra.begin(), extra.end());
  // Linux names are case-sensitive: of two equal names the later wins.
  std::map<std::string, size_t> last;
  // Maps each name to its last position, and only the entry at that position is kept. "A=1",
  // "B=2", "A=3" gives A position 2, so the result is "B=2", "A=3".
  for (size_t i = 0; i < all.size(); ++i) last[all[i].substr(0, all[i].find('='))] = i;
  std::vector<std::string> out;
  for (size_t i = 0; i < all.size(); ++i) {
    if (last[all[i].substr(0, all[i].find('='))] == i) out.push_back(std::move(all[i]));
  }
  return out;
}

void Session::logLine(std::string_view message) {
  log_->Write(base::Sprintf("[Tandrel %s] %s\n", rfc3339Local(std::chrono::system_clock::now()), message));
}

bool isJobVerb(std::string_view verb) {
  return verb == "capture" || verb == "attribute" || verb == "index" || verb == "verify";
}

// Says whether a verb may run without the project grant when the core's permissions are limited.
// "discover" qualifies only with no mode or "static"; parameters that don't parse count as not
// limited, so doubt leads to asking for the grant.
bool limitedVerb(std::string_view verb, const base::RawJson& params) {
  if (verb == "doctor") return true;
  if (verb != "discover") return false;
  coreproto::DiscoverParams d;
  const bool parsed = params.text.empty() || static_cast<bool>(base::FromJson(params.text, d));
  return parsed && (d.Mode.empty() || d.Mode == "static");
}

// --- trust gates ---

base::Result<Session::gateResult> Session::askInstall(coreproc::Request request) {
  // Set before the check, so the grant is looked up for this project. The request is returned even
  // when granted, and `needed` tells which case it is.
  request.Project = project_.Root;
  coreproc::CheckResult c = TRY(sup_->options().Trust->Check(request));
  return gateResult{!c.granted, std::move(request)};
}

base::Result<Session::gateResult> Session::installGate(const base::Context& ctx, coreproc::CoreDigest* digest) {
  // A bundled core needs no install grant, so the digest isn't filled in on this path.
  if (core_.Origin == "bundled") return gateResult{};
  coreproc::Request r = TRY(coreproc::installRequest(ctx, core_, core_.Dir, digest));
  return askInstall(std::move(r));
}

base::Result<Session::gateResult> Session::rigGate(const base::Context& ctx) {
  if (!project_.Rig) return gateResult{};
  coreproc::Request r = TRY(coreproc::rigInstallRequest(ctx, project_.Rig->ID, project_.Rig->Folder));
  return askInstall(std::move(r));
}

base::Result<Session::gateResult> Session::projectGate(const base::Context& ctx, std::string_view verb,
                                                      coreproc::CoreDigest* digest) {
  // A verb without a command fails here as unsupported, before anyone is asked to trust it. The
  // resolved command and the working folder become part of the request.
  coreproc::Argv argv = TRY(commandFor(verb));
  coreproc::Request r =
      TRY(coreproc::projectRequest(ctx, core_, project_.Root, std::move(argv), workDir(), digest));
  if (project_.Rig) {
    coreproc::Request rig = TRY(coreproc::rigInstallRequest(ctx, project_.Rig->ID, project_.Rig->Folder));
    // The project's request also carries the rig, so the check covers the two together.
    r.Rig = rig.Rig;
  }
  coreproc::CheckResult c = TRY(sup_->options().Trust->Check(r));
  return gateResult{!c.granted, std::move(r)};
}

// Lists what is still missing in the order install, rig, project. A gate that fails with an error
// ends the list at once, while a missing grant is only noted and the next gate is asked.
base::Result<std::vector<coreproc::Request>> Session::trustNeeded(const base::Context& ctx, std::string_view verb,
                                                                  const base::RawJson& params) {
  std::vector<coreproc::Request> out;
  coreproc::CoreDigest digest;
  gateResult install = TRY(installGate(ctx, &digest));
  if (install.needed) out.push_back(std::move(install.request));
  gateResult rig = TRY(rigGate(ctx));
  if (rig.needed) out.push_back(std::move(rig.request));
  // The same rule as in ensure: limited work by a limited core goes ahead without the project
  // grant.
  if (core_.Manifest->Permissions.Limited() && limitedVerb(verb, params)) return out;
  gateResult project = TRY(projectGate(ctx, verb, &digest));
  if (project.needed) out.push_back(std::move(project.request));
  return out;
}

base::Result<std::vector<coreproc::Request>> Session::TrustNeeded(std::string_view verb,
                                                                  const base::RawJson& params) {
  return trustNeeded(base::Background(), verb, params);
}

base::Status Session::checkGates(const base::Context& ctx, std::string_view verb, const base::RawJson& params) {
  std::vector<coreproc::Request> needed = TRY(trustNeeded(ctx, verb, params));
  if (needed.empty()) return base::Ok();
  // Only the first missing grant is reported, so an install is asked for before the project; once
  // it is granted, the next call names the next one.
  return base::Fail(coreproc::MakeNotTrusted(std::move(needed.front())));
}

}  // namespace tandrel::corehost
