// The tool environment: the one place that knows in which environment outside
// developer tools run (this program's environment cleaned of shell state,
// given a home, a user and a language, JAVA_HOME only for a JDK 21), how they
// are found, and the doctor that checks them. Lookups are made once per memo
// and kept until Refresh.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "toolenv/credentials.h"
#include "toolenv/report.h"
#include "toolenv/resolution.h"
#include "toolenv/run.h"

namespace tandrel::toolenv {

using Duration = std::chrono::nanoseconds;

struct Options {
  // The starting environment; unset: this program's at the time of New.
  std::optional<std::vector<std::string>> Process;
  Duration CaptureTimeout{0};  // 15 s; no login shell is captured on this platform
  Duration ProbeTimeout{0};    // 20 s: the bound of every probe command
  std::string Dscl;               // macOS programs and folders, kept for the
  std::string JavaHome;           // record; this build never runs them
  std::string XcodeSelect;
  std::string XcodeDeveloperDir;
  std::string Home;  // given to tools, and the probes' working folder
  std::string User;
  // Replaces the doctor's own check dispatcher when set.
  std::function<std::optional<Check>(std::string_view name, const doctorRun& run)> check;
  // Asks the capture service whether it serves (the capture service probe,
  // lent by the program that links it); unset: the web scope's
  // capture-service check asks the network fence (netfence::Available).
  std::function<base::Status(const base::Context&)> CaptureService;
};

class Toolenv {
 public:
  // Fills the defaults and snapshots the environment; the memo starts empty.
  static Toolenv New(Options opts = {});
  // The process-wide tool environment, made by New on first use.
  static Toolenv& Default();

  // A fresh memo: the facts are worked out again on next use. The
  // environment snapshot of New stays.
  void Refresh();

  // The tool environment as NAME=value entries in byte order.
  std::vector<std::string> Env() const;
  // The value of the upper-cased name; empty when absent.
  std::string Getenv(std::string_view name) const;
  Capture Login() const;

  Resolution ResolveIn(std::string_view root, std::string_view tool) const;
  Resolution Resolve(std::string_view tool) const { return ResolveIn("", tool); }

  // Checks the tools a scope of work needs; an empty scope is "all", an
  // empty root machine-wide.
  Report Doctor(std::string_view scope, std::string_view root) const;

  const Options& options() const;

  // Steps the other parts of this package share.
  EnvMap envMap() const;
  EnvMap baseEnv() const;
  jdkInfo detectJDK() const;
  xcodeInfo detectXcode() const;
  // Runs a command line (program path first) with env less its credentials,
  // the probe time limit and the home folder as working folder.
  RunResult probeRun(const EnvMap& env, const std::vector<std::string>& command_line) const;
  // One doctor check; none when it does not apply to the run.
  std::optional<Check> runCheck(std::string_view name, const doctorRun& run) const;

 private:
  struct Shared;
  struct Memo;
  struct MemoBox;
  Toolenv(std::shared_ptr<const Shared> shared, std::shared_ptr<Memo> memo);

  std::shared_ptr<Memo> state() const;
  // A copy bound to the current memo: a Refresh meanwhile does not reach it.
  Toolenv pinned() const;

  // Memo steps (memo.cpp).
  Capture loginOf(Memo& m) const;
  const EnvMap& baseEnvOf(Memo& m) const;
  const jdkInfo& detectJDKOf(Memo& m) const;
  const xcodeInfo& detectXcodeOf(Memo& m) const;
  const EnvMap& envOf(Memo& m) const;

  // Resolution rules (resolve.cpp).
  Resolution resolveLoginPATH(std::string_view tool) const;
  Resolution resolveRuby(std::string_view tool) const;
  Resolution resolveRex() const;
  Resolution resolveGradlew(std::string_view root) const;
  Resolution resolveAndroid(std::string_view root, std::string_view tool,
                            std::string_view program) const;
  Resolution resolveJava() const;
  Resolution resolveXcode(std::string_view tool) const;

  // Doctor and checks (doctor.cpp, checks.cpp).
  // Runs fn on a thread the shared state owns and joins (tasks.h).
  void startTask(std::function<void()> fn) const;
  std::vector<Check> runChecks(const std::vector<std::string>& names, const std::string& scope,
                               const std::string& root) const;
  std::optional<Check> captureServiceCheck(std::string_view scope) const;
  struct CheckSettings;
  struct ProbeFailure;
  std::optional<ProbeFailure> probe(const std::string& path, const std::vector<std::string>& args,
                                    std::string& version) const;
  Fix withPrerequisite(Fix fix) const;
  Check checkLogin() const;
  Check checkVersioned(std::string_view name, const doctorRun& run, const CheckSettings& s) const;
  Check checkRuby(std::string_view name, const doctorRun& run, const CheckSettings& s) const;
  Check checkSDKTool(std::string_view name, std::string_view package, const doctorRun& run,
                     const CheckSettings& s) const;
  Check checkJava(const doctorRun& run) const;
  std::optional<Check> checkGradlew(const doctorRun& run) const;
  Check checkXcodeTool(std::string_view name, const std::vector<std::string>& args) const;
  Check checkRex() const;

  std::shared_ptr<const Shared> shared_;
  std::shared_ptr<MemoBox> box_;
};

// Refresh and Resolve and Doctor of the Default tool environment.
void Refresh();
Resolution Resolve(std::string_view tool);
Report Doctor(std::string_view scope, std::string_view root);

// Small helpers of the environment steps.
EnvMap mapFromEnviron(const std::vector<std::string>& list);
std::vector<std::string> environFromMap(const EnvMap& map);
// An existing folder / an existing regular file (not a link, pipe, socket or device).
bool isDir(std::string_view path);
bool fileExists(std::string_view path);
// The first of the candidates that is an absolute path naming a folder.
std::string usableHome(const std::vector<std::string>& candidates);

// The doctor's deadline for its checks: 3 probe limits and a quarter more.
Duration DoctorDeadline(Duration probe_timeout);

}  // namespace tandrel::toolenv
