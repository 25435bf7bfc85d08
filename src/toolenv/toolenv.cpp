// The tool environment: the snapshot made by New, the memo and its steps.
#include "toolenv/toolenv.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/format.h"
#include "paths/paths.h"
#include "toolenv/internal.h"
#include "toolenv/properties.h"
#include "toolenv/tasks.h"

// Keeps what outside tools need in two parts: a snapshot and options fixed by New, and a memo of
// facts derived from them. The facts build on one another: JDK detection reads JAVA_HOME from the
// base environment, and the final map combines base, JDK and Xcode. The getters fetch the current
// memo under a lock, work outside it and return copies. Refresh swaps in an empty memo, so the
// next getter derives the facts again from the same snapshot. Copies of a Toolenv share one memo
// box, while pinned makes a box of its own.
extern char** environ;

namespace tandrel::toolenv {

using namespace std::chrono_literals;

struct Toolenv::Shared {
  Options opts;
  EnvMap process;
  // Declared last, so it is destroyed first, while opts and process still exist for running tasks.
  // It is mutable because startTask reaches it through a pointer to const.
  mutable Tasks tasks;  // the doctor's, which may outlive its call
};

// Five steps, each worked out at most once per memo, on first use.
struct Toolenv::Memo {
  // Each step needs its own flag, because steps run one another inside call_once and re-entering
  // the same flag would deadlock. A step that throws leaves its flag unset, so the next caller
  // tries again.
  std::once_flag login_once, base_once, jdk_once, xcode_once, env_once;
  Capture login;
  EnvMap login_vars;
  EnvMap base;
  jdkInfo jdk;
  xcodeInfo xcode;
  EnvMap env;
};

// The memo pointer and the lock that guards only it.
struct Toolenv::MemoBox {
  std::mutex mu;
  std::shared_ptr<Memo> memo;
};

namespace {

std::string upperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

struct CurrentUser {
  std::string name;
  std::string home;
};

// Both fields stay empty when the lookup fails or finds no entry. The strings are copied because
// the passwd fields point into buf, which ends with this call.
CurrentUser currentUser() {
  CurrentUser u;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
    u.name = found->pw_name != nullptr ? found->pw_name : "";
    u.home = found->pw_dir != nullptr ? found->pw_dir : "";
  }
  return u;
}

std::string get(const EnvMap& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? "" : it->second;
}

}  // namespace

// Upper-casing merges spellings, and a later entry overwrites an earlier one: Path=/x then PATH=/y
// leaves PATH=/y. Only the first = splits, so A=b=c has the value b=c.
EnvMap mapFromEnviron(const std::vector<std::string>& list) {
  EnvMap out;
  for (const auto& entry : list) {
    const size_t eq = entry.find('=');
    // No "=", or an empty name (Windows' hidden per-drive entries begin with "=").
    if (eq == std::string::npos || eq == 0) continue;
    out[upperASCII(std::string_view(entry).substr(0, eq))] = entry.substr(eq + 1);
  }
  return out;
}

std::vector<std::string> environFromMap(const EnvMap& map) {
  std::vector<std::string> out;
  out.reserve(map.size());
  for (const auto& [k, v] : map) out.push_back(k + "=" + v);
  // Sorting whole entries differs from sorting names: A0=2 comes before A=1, because 0 is a lower
  // byte than the = sign.
  std::sort(out.begin(), out.end());
  return out;
}

bool isDir(std::string_view path) {
  struct stat st;
  return !path.empty() && ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(std::string_view path) {
  struct stat st;
  return !path.empty() && ::lstat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string usableHome(const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    if (paths::IsAbs(c) && isDir(c)) return c;
  }
  return "";
}

// With the default probe limit of 20 s this gives 60 + 5 = 65 s.
Duration DoctorDeadline(Duration probe_timeout) { return 3 * probe_timeout + probe_timeout / 4; }

Toolenv::Toolenv(std::shared_ptr<const Shared> shared, std::shared_ptr<Memo> memo)
    : shared_(std::move(shared)), box_(std::make_shared<MemoBox>()) {
  box_->memo = std::move(memo);
}

Toolenv Toolenv::New(Options opts) {
  auto shared = std::make_shared<Shared>();
  // Only an unset Process is replaced; a list that is set but empty stays empty.
  if (!opts.Process) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
    opts.Process = std::move(env);
  }
  if (opts.CaptureTimeout <= 0ns) opts.CaptureTimeout = 15s;
  if (opts.ProbeTimeout <= 0ns) opts.ProbeTimeout = 20s;
  if (opts.Dscl.empty()) opts.Dscl = "/usr/bin/dscl";
  if (opts.JavaHome.empty()) opts.JavaHome = "/usr/libexec/java_home";
  if (opts.XcodeSelect.empty()) opts.XcodeSelect = "/usr/bin/xcode-select";
  if (opts.XcodeDeveloperDir.empty()) opts.XcodeDeveloperDir = "/Applications/Xcode.app/Contents/Developer";
  // Has to come before the home and user fallbacks, which read HOME, USER and LOGNAME from this
  // map.
  shared->process = mapFromEnviron(*opts.Process);

  if (opts.Home.empty() || opts.User.empty()) {
    const CurrentUser user = currentUser();
    if (opts.Home.empty()) {
      opts.Home = usableHome({get(shared->process, "HOME"), user.home});
      // Where Windows falls back to its own folder.
      if (opts.Home.empty()) opts.Home = "/";
    }
    if (opts.User.empty()) {
      // The account name comes first, so USER and LOGNAME count only when the account lookup gave
      // no name.
      for (const auto& u : {user.name, get(shared->process, "USER"), get(shared->process, "LOGNAME")}) {
        if (!u.empty()) {
          opts.User = u;
          break;
        }
      }
    }
  }
  shared->opts = std::move(opts);
  return Toolenv(std::move(shared), std::make_shared<Memo>());
}

Toolenv& Toolenv::Default() {
  static Toolenv instance = New();
  return instance;
}

// A caller that already holds the old memo keeps it alive and finishes with its facts.
void Toolenv::Refresh() {
  auto fresh = std::make_shared<Memo>();
  std::lock_guard lock(box_->mu);
  box_->memo = std::move(fresh);
}

// The lock covers only the pointer copy, so a slow step does not hold up Refresh.
std::shared_ptr<Toolenv::Memo> Toolenv::state() const {
  std::lock_guard lock(box_->mu);
  return box_->memo;
}

Toolenv Toolenv::pinned() const { return Toolenv(shared_, state()); }

void Toolenv::startTask(std::function<void()> fn) const { shared_->tasks.Start(std::move(fn)); }

const Options& Toolenv::options() const { return shared_->opts; }

Capture Toolenv::loginOf(Memo& m) const {
  // No login shell is captured on this platform: the record stays zero.
  std::call_once(m.login_once, [] {});
  return m.login;
}

const EnvMap& Toolenv::baseEnvOf(Memo& m) const {
  std::call_once(m.base_once, [&] {
    const Capture login = loginOf(m);
    EnvMap env = shared_->process;
    for (const auto& [k, v] : m.login_vars) env[k] = v;
    // The program's own settings come from its environment, never a login shell.
    std::erase_if(env, [](const auto& kv) { return kv.first.starts_with("TANDREL_"); });
    // Puts back the snapshot's TANDREL_ entries after the merged ones were removed, so login_vars
    // can neither add nor change one.
    for (const auto& [k, v] : shared_->process) {
      if (k.starts_with("TANDREL_")) env[k] = v;
    }
    for (const char* shell_state : {"_", "PWD", "OLDPWD", "SHLVL", "TERM"}) env.erase(shell_state);

    const Options& o = shared_->opts;
    // Without a login capture the configured home replaces an inherited HOME; the next line only
    // fills in a missing one.
    if (!login.OK && !o.Home.empty()) env["HOME"] = o.Home;
    if (!env.contains("HOME") && !o.Home.empty()) env["HOME"] = o.Home;
    if (!o.User.empty()) {
      // try_emplace keeps an existing entry, even one with an empty value: an inherited USER=other
      // stays, while a missing LOGNAME becomes o.User.
      env.try_emplace("USER", o.User);
      env.try_emplace("LOGNAME", o.User);
    }
    env.try_emplace("LANG", "en_US.UTF-8");
    m.base = std::move(env);
  });
  return m.base;
}

const jdkInfo& Toolenv::detectJDKOf(Memo& m) const {
  std::call_once(m.jdk_once, [&] {
    const std::string home = get(baseEnvOf(m), "JAVA_HOME");
    if (home.empty()) return;
    std::string version = lookupProperty(paths::Join(home, "release"), "JAVA_VERSION").value_or("");
    const size_t b = version.find_first_not_of('"');
    version = b == std::string::npos ? "" : version.substr(b, version.find_last_not_of('"') - b + 1);
    std::string major = version;
    // Old versions carry the major number second: 1.8.0_392 loses its "1." and is cut at the next
    // dot to 8, while 21.0.2 gives 21. A bare 21 has no separator and is kept whole.
    if (major.starts_with("1.")) major = major.substr(2);
    major = major.substr(0, major.find_first_of(".-+_"));
    // When either test fails, home stays unset and only detail tells why, which also covers a JDK
    // 21 without a runnable java.
    if (major == "21" && !executablePath(paths::Join(home, "bin", "java")).empty()) {
      m.jdk = {home, version, std::string(kSourceJavaHome), ""};
      return;
    }
    m.jdk.detail = base::Sprintf(
        "JAVA_HOME is %s", version.empty() ? home + ", which has no readable release file"
                                           : base::Sprintf("%s, which is JDK %s", home, version));
  });
  return m.jdk;
}

const xcodeInfo& Toolenv::detectXcodeOf(Memo& m) const {
  std::call_once(m.xcode_once, [&] { m.xcode.detail = kXcodeRequiresMacOS; });
  return m.xcode;
}

const EnvMap& Toolenv::envOf(Memo& m) const {
  std::call_once(m.env_once, [&] {
    // Works on a copy, because m.base must stay unchanged for baseEnv.
    EnvMap env = baseEnvOf(m);
    const jdkInfo& jdk = detectJDKOf(m);
    const xcodeInfo& xcode = detectXcodeOf(m);
    // A JAVA_HOME naming any JDK but a usable 21 never reaches tools.
    env.erase("JAVA_HOME");
    if (!jdk.home.empty()) env["JAVA_HOME"] = jdk.home;
    if (xcode.override) {
      env["DEVELOPER_DIR"] = xcode.developerDir;
    } else {
      const std::string inherited = get(env, "DEVELOPER_DIR");
      // An inherited value survives only if no developer folder was detected, its text contains
      // CommandLineTools and it names an existing folder.
      const bool keep = xcode.developerDir.empty() &&
                        inherited.find("CommandLineTools") != std::string::npos && isDir(inherited);
      if (!keep) env.erase("DEVELOPER_DIR");
    }
    m.env = std::move(env);
  });
  return m.env;
}

// These getters copy the result because a Refresh may leave the pointer from state() as the memo's
// last owner, and that pointer goes when the statement ends.
EnvMap Toolenv::envMap() const { return envOf(*state()); }
EnvMap Toolenv::baseEnv() const { return baseEnvOf(*state()); }
jdkInfo Toolenv::detectJDK() const { return detectJDKOf(*state()); }
xcodeInfo Toolenv::detectXcode() const { return detectXcodeOf(*state()); }
std::vector<std::string> Toolenv::Env() const { return environFromMap(envMap()); }
std::string Toolenv::Getenv(std::string_view name) const { return get(envMap(), upperASCII(name)); }
Capture Toolenv::Login() const { return loginOf(*state()); }

// command_line must hold at least the program, since front() on an empty vector is undefined.
RunResult Toolenv::probeRun(const EnvMap& env, const std::vector<std::string>& command_line) const {
  const std::string& program = command_line.front();
  const std::vector<std::string> args(command_line.begin() + 1, command_line.end());
  return runAs(program, shared_->opts.ProbeTimeout, environFromMap(withoutSecrets(env)),
               shared_->opts.Home, program, args);
}

void Refresh() { Toolenv::Default().Refresh(); }
Resolution Resolve(std::string_view tool) { return Toolenv::Default().Resolve(tool); }
Report Doctor(std::string_view scope, std::string_view root) {
  return Toolenv::Default().Doctor(scope, root);
}

}  // namespace tandrel::toolenv
