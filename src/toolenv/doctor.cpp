// The tool doctor: a scope's checks run in parallel under one deadline, so a
// tool stuck on a network folder cannot hold the report back.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "base/duration.h"
#include "base/format.h"
#include "base/join.h"
#include "base/json_codec.h"
#include "paths/paths.h"
#include "platform/host/load_average.h"
#include "toolenv/toolenv.h"
#include "netfence/folders.h"
#include "netfence/probe.h"

namespace tandrel::toolenv {

TANDREL_JSON_DEFINE(Fix, (Kind, "kind"), (Value, "value"), (First, "first", kOmitEmpty),
                    (Command, "command", kOmitEmpty))
TANDREL_JSON_DEFINE(Check, (ID, "id"), (Status, "status"), (Found, "found"),
                    (Required, "required"), (Blocking, "blocking"), (Fix, "fix", kOmitEmpty),
                    (Source, "source", kOmitEmpty), (Path, "path", kOmitEmpty),
                    (Disables, "disables", kOmitEmpty))
TANDREL_JSON_DEFINE(Capture, (OK, "ok"), (Shell, "shell", kOmitEmpty),
                    (ShellSource, "shellSource", kOmitEmpty), (Vars, "vars"),
                    (DurationMS, "durationMs"), (LoadAverage, "loadAverage", kOmitEmpty),
                    (Warning, "warning", kOmitEmpty), (Error, "error", kOmitEmpty))
TANDREL_JSON_DEFINE(Report, (Scope, "scope"), (ProjectRoot, "projectRoot", kOmitEmpty),
                    (OK, "ok"), (Disabled, "disabled", kOmitEmpty), (Capture, "capture"),
                    (DurationMS, "durationMs"), (LoadAverage, "loadAverage", kOmitEmpty),
                    (Checks, "checks"))

namespace {

using namespace std::chrono_literals;

struct ScopeEntry {
  std::string_view name;
  std::vector<std::string> checks;
};

const std::vector<ScopeEntry>& scopeTable() {
  static const std::vector<ScopeEntry> table = {
      {"all",
       {"login-env", "git", "java", "gradlew", "adb", "emulator", "simctl", "xcodebuild",
        "quillon", "ruby", "bundle", "node", "bun", "clang", "tree-sitter"}},
      {"android", {"login-env", "git", "java", "gradlew", "adb", "emulator"}},
      {"ios", {"login-env", "git", "simctl", "xcodebuild", "quillon"}},
      {"rails", {"login-env", "git", "ruby", "bundle"}},
      {"web", {"login-env", "git", "node", "bun"}},
      {"agents", {"login-env", "git", "claude", "codex", "rex"}},
      {"parser", {"login-env", "clang", "tree-sitter"}},
  };
  return table;
}

// The checks this platform runs for a scope's list: the iOS tools become one
// check in the place of the first, since none of them can run here.
std::vector<std::string> platformChecks(const std::vector<std::string>& names) {
  constexpr std::string_view kIOSTools[] = {"simctl", "xcodebuild", "quillon"};
  std::vector<std::string> out;
  bool said = false;
  for (const std::string& n : names) {
    if (std::find(std::begin(kIOSTools), std::end(kIOSTools), n) == std::end(kIOSTools)) {
      out.push_back(n);
    } else if (!said) {
      out.emplace_back(kIOSCheck);
      said = true;
    }
  }
  return out;
}

bool exists(const std::string& root, std::string_view name) {
  struct stat st;
  return ::lstat(paths::Join(root, name).c_str(), &st) == 0;
}

doctorRun detectStacks(const std::string& scope, const std::string& root) {
  doctorRun run;
  run.scope = scope;
  run.root = root;
  const bool all_in_project = scope == "all" && !root.empty();
  run.android = scope == "android" ||
                (all_in_project && (exists(root, "settings.gradle.kts") ||
                                    exists(root, "settings.gradle") || exists(root, "gradlew")));
  run.rails = scope == "rails" || (all_in_project && exists(root, "config/application.rb"));
  run.web = scope == "web" || (all_in_project && exists(root, "package.json") && !run.rails);
  run.bun = run.web && !root.empty() && (exists(root, "bun.lock") || exists(root, "bun.lockb"));
  return run;
}

Check unanswered(const std::string& name, Duration deadline, bool blocks) {
  Check c;
  c.ID = name;
  c.Status = blocks ? kStatusFail : kStatusWarn;
  c.Blocking = blocks;
  // Rounded half away from zero to whole seconds.
  const auto rounded = std::chrono::duration_cast<std::chrono::seconds>(deadline + 500ms);
  c.Found = "no answer after " + base::FormatDuration(rounded);
  c.Required = "an answer from this check";
  c.Fix = TextFix(
      "Something this check looks at isn't answering, such as a file on a stuck network folder. "
      "Make sure the project folder can be read, then check again.");
  return c;
}

// The answers of one run's check tasks. Tasks that outlive the deadline keep
// it alive and their late answers are dropped with it.
struct Answers {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::optional<std::optional<Check>>> got;
  size_t answered = 0;
  std::optional<Check> project_failure;
  std::optional<doctorRun> run;
};

void cleanField(std::string& s) { s = cleanText(s, 2048); }

void clean(Report& r) {
  cleanField(r.Scope);
  cleanField(r.ProjectRoot);
  cleanField(r.Capture.Shell);
  cleanField(r.Capture.Warning);
  cleanField(r.Capture.Error);
  for (Check& c : r.Checks) {
    cleanField(c.Found);
    cleanField(c.Path);
    if (c.Fix) {
      cleanField(c.Fix->Value);
      cleanField(c.Fix->Command);
    }
  }
}

// The load average comes from the kernel's file here: Linux has no vm.loadavg
// for sysctl to answer.
std::string loadAverage() { return platform::LoadAverage(); }

}  // namespace

Fix TextFix(std::string value) { return Fix{"text", std::move(value), "", ""}; }
Fix CommandFix(std::string value) { return Fix{"command", std::move(value), "", ""}; }

std::vector<std::string> Scopes() {
  std::vector<std::string> out;
  for (const auto& s : scopeTable()) out.emplace_back(s.name);
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<std::string>& AllScopeChecks() { return scopeTable().front().checks; }

std::vector<std::string> Report::Blocking() const {
  std::vector<std::string> out;
  for (const Check& c : Checks) {
    if (c.Blocking) out.push_back(c.ID);
  }
  return out;
}

std::pair<Check, bool> Report::CheckOf(std::string_view id) const {
  for (const Check& c : Checks) {
    if (c.ID == id) return {c, true};
  }
  return {Check{}, false};
}

bool doctorRun::blocks(std::string_view check) const {
  if (check == "adb" || check == "java") return android;
  if (check == "gradlew") return android && !root.empty();
  if (check == "ruby" || check == "bundle") return rails;
  if (check == "node") return web;
  if (check == "bun") return bun;
  if (check == "git") return !(scope == "all" && root.empty());
  return false;
}

Report Toolenv::Doctor(std::string_view scope_in, std::string_view root_in) const {
  const Toolenv env = pinned();
  const auto start = std::chrono::steady_clock::now();
  Report report;
  std::string root(root_in);
  if (!root.empty()) root = paths::Abs(root).value_or(root);
  report.Scope = scope_in.empty() ? "all" : std::string(scope_in);
  report.ProjectRoot = root;

  auto entry = std::find_if(scopeTable().begin(), scopeTable().end(),
                            [&](const ScopeEntry& e) { return e.name == report.Scope; });
  if (entry == scopeTable().end()) {
    const std::string list = base::Join(Scopes(), ", ");
    Check c;
    c.ID = "scope";
    c.Status = kStatusFail;
    c.Found = report.Scope;
    c.Required = "one of " + list;
    c.Blocking = true;
    c.Fix = TextFix("Ask for a scope from: " + list);
    report.Checks.push_back(std::move(c));
  } else {
    report.Capture = env.Login();
    report.Checks = env.runChecks(platformChecks(entry->checks), report.Scope, root);
    if (auto c = env.captureServiceCheck(report.Scope)) report.Checks.push_back(std::move(*c));
  }

  report.OK = report.Blocking().empty();
  for (const Check& c : report.Checks) {
    // What stays off on this system is no fault to fix.
    if (c.Status != kStatusOK && c.Status != kStatusOff && !c.Disables.empty() &&
        std::find(report.Disabled.begin(), report.Disabled.end(), c.Disables) ==
            report.Disabled.end()) {
      report.Disabled.push_back(c.Disables);
    }
  }
  report.DurationMS = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  report.LoadAverage = loadAverage();
  clean(report);
  return report;
}

std::vector<Check> Toolenv::runChecks(const std::vector<std::string>& names,
                                      const std::string& scope, const std::string& root) const {
  const Duration deadline = DoctorDeadline(options().ProbeTimeout);
  auto answers = std::make_shared<Answers>();
  answers->got.resize(names.size());

  // The report waits for the stage task and the check tasks only until the
  // deadline, and a task stuck in the kernel must not hold it: the tasks
  // belong to the environment's shared state, which joins them once done.
  // Each holds what it uses (the answers, this pinned environment).
  startTask([answers, env = *this, names, scope, root] {
    if (!root.empty() && !isDir(root)) {
      Check c;
      c.ID = "project";
      c.Status = kStatusFail;
      c.Found = root + " is not a folder";
      c.Required = "a project folder";
      c.Blocking = true;
      c.Fix = TextFix("Give the path of the project's root folder.");
      std::lock_guard lock(answers->mu);
      answers->project_failure = std::move(c);
      answers->cv.notify_all();
      return;
    }
    const doctorRun run = detectStacks(scope, root);
    {
      std::lock_guard lock(answers->mu);
      answers->run = run;
    }
    for (size_t i = 0; i < names.size(); ++i) {
      env.startTask([answers, env, run, i, name = names[i]] {
        const auto& custom = env.options().check;
        std::optional<Check> c = custom ? custom(name, run) : env.runCheck(name, run);
        std::lock_guard lock(answers->mu);
        answers->got[i] = std::move(c);
        ++answers->answered;
        answers->cv.notify_all();
      });
    }
  });

  std::unique_lock lock(answers->mu);
  answers->cv.wait_for(lock, deadline, [&] {
    return answers->project_failure.has_value() || answers->answered == names.size();
  });
  if (answers->project_failure) return {*answers->project_failure};

  doctorRun run;
  if (answers->run) {
    run = *answers->run;
  } else if (!root.empty()) {
    // The stack detection itself is stuck: assume every stack.
    run = doctorRun{scope, root, true, true, true, true};
  } else {
    run = detectStacks(scope, "");
  }
  std::vector<Check> out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (answers->got[i]) {
      if (*answers->got[i]) out.push_back(**answers->got[i]);
    } else {
      out.push_back(unanswered(names[i], deadline, run.blocks(names[i])));
    }
  }
  return out;
}

std::optional<Check> Toolenv::captureServiceCheck(std::string_view scope) const {
  if (scope != "web") return std::nullopt;
  Check c;
  c.ID = "capture-service";
  c.Status = kStatusOK;
  c.Found = "Tandrel Capture service";
  c.Required = "administrator-provisioned capture isolation";
  const auto& probe = options().CaptureService;
  base::Status available = probe ? probe(base::Background()) : netfence::Available(base::Background());
  if (!available) {
    c.Status = kStatusFail;
    c.Blocking = true;
    c.Found = available.error().Message();
    c.Fix = TextFix("Install or repair the Tandrel Capture service, as an administrator.");
    // No socket, or none listening: the service isn't running, which its own
    // install starts (and, once installed, the service manager at boot).
    const base::Errno* no = base::As<base::Errno>(available.error());
    if (no && (no->code == ENOENT || no->code == ECONNREFUSED)) {
      c.Found = "the Tandrel Capture service isn't running";
      auto dir = netfence::ServiceDirectory();
      c.Fix = TextFix(base::Sprintf("Start it as an administrator: sudo %s/tandrel-capture install",
                                    dir ? *dir : std::string("/opt/tandrel-capture")));
    }
  }
  return c;
}

}  // namespace tandrel::toolenv
