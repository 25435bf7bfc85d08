// What the tool doctor reports: one check per tool, with what was found,
// what the work needs, whether it blocks, what it turns off and a fix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"

namespace tandrel::toolenv {

// "ok", "warn", "fail" or "off".
using Status = std::string;
inline constexpr std::string_view kStatusOK = "ok";
inline constexpr std::string_view kStatusWarn = "warn";
inline constexpr std::string_view kStatusFail = "fail";
// Tools that can't run on this platform at all: said once, nothing to fix,
// never blocking.
inline constexpr std::string_view kStatusOff = "off";
// The one check that stands for iOS capture's tools (Xcode, the simulators,
// Quillon), which run only on a Mac.
inline constexpr std::string_view kIOSCheck = "ios";

struct Fix {
  std::string Kind;  // "text" (advice) or "command" (a command line to run)
  std::string Value;
  std::string First;    // a prerequisite to deal with first
  std::string Command;  // a command that carries out text advice
  bool operator==(const Fix&) const = default;
};
TANDREL_JSON_DECLARE(Fix);

Fix TextFix(std::string value);
Fix CommandFix(std::string value);

struct Check {
  std::string ID;
  std::string Status;  // a Status value
  std::string Found;
  std::string Required;
  bool Blocking = false;
  std::optional<toolenv::Fix> Fix;
  std::string Source;
  std::string Path;
  std::string Disables;
  bool operator==(const Check&) const = default;
};
TANDREL_JSON_DECLARE(Check);

// How capturing the login environment went. This build, like the Windows
// one, captures none: every Capture is the zero record.
struct Capture {
  bool OK = false;
  std::string Shell;
  std::string ShellSource;
  int Vars = 0;
  int64_t DurationMS = 0;
  std::string LoadAverage;
  std::string Warning;
  std::string Error;
  bool operator==(const Capture&) const = default;
};
TANDREL_JSON_DECLARE(Capture);

struct Report {
  std::string Scope;
  std::string ProjectRoot;
  bool OK = false;
  std::vector<std::string> Disabled;
  toolenv::Capture Capture;
  int64_t DurationMS = 0;
  std::string LoadAverage;
  std::vector<Check> Checks;

  // The ids of the blocking checks, in order.
  std::vector<std::string> Blocking() const;
  // The first check with that id.
  std::pair<Check, bool> CheckOf(std::string_view id) const;
};
TANDREL_JSON_DECLARE(Report);

// What a check is told about the doctor run.
struct doctorRun {
  std::string scope;
  std::string root;
  bool android = false;
  bool rails = false;
  bool web = false;
  bool bun = false;

  // Whether a failing check of that name stops the scope's work.
  bool blocks(std::string_view check) const;
};

// The scope names, sorted.
std::vector<std::string> Scopes();
// The check ids of the "all" scope, in its order: the tools a core may say it
// needs. The doctor runs the iOS ones as the one kIOSCheck.
const std::vector<std::string>& AllScopeChecks();

}  // namespace tandrel::toolenv
