// Where a developer tool was found, and the program lookup the whole system
// shares: PATH split at ":", an executable is a regular file with an execute
// bit, relative PATH entries are never searched.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace tandrel::toolenv {

// Where a tool was found.
using Source = std::string;
inline constexpr std::string_view kSourceLoginPATH = "login PATH";
inline constexpr std::string_view kSourceLaunchPATH = "launch PATH, no login environment";
inline constexpr std::string_view kSourceRbenvShim = "rbenv shim in the login PATH";
inline constexpr std::string_view kSourceRexApp = "Rex app folder";
inline constexpr std::string_view kSourceProject = "project";
inline constexpr std::string_view kSourceSdkDir = "local.properties sdk.dir";
inline constexpr std::string_view kSourceAndroidHome = "ANDROID_HOME";
inline constexpr std::string_view kSourceAndroidSdkRoot = "ANDROID_SDK_ROOT";
// Where Android Studio puts the SDK on Linux (on a Mac, ~/Library/Android/sdk).
inline constexpr std::string_view kSourceDefaultAndroidSdk = "~/Android/Sdk";
inline constexpr std::string_view kSourceJavaHome = "JAVA_HOME";

struct Resolution {
  std::string Tool;
  std::string Path;  // empty: not found
  std::string Source;  // a Source value
  std::string Detail;
  std::vector<std::string> ToolEnv;  // NAME=value to add when running it
  std::vector<std::string> Tried;
  std::string Problem;  // kept even when the tool was found

  bool Found() const { return !Path.empty(); }
  bool operator==(const Resolution&) const = default;
};
TANDREL_JSON_DECLARE(Resolution);

// The memoised JDK fact: a usable JDK 21, or why there is none.
struct jdkInfo {
  std::string home;
  std::string version;
  Source source;
  std::string detail;
};

// The memoised Xcode fact; this build never finds Xcode.
struct xcodeInfo {
  std::string developerDir;
  bool override = false;
  Source source;
  std::string detail;
  bool toolsPresent = false;
};

// The first absolute entry of the PATH-style list that holds an executable
// name; empty when none does.
std::string LookPath(std::string_view name, std::string_view path_list);
// A regular file's mode with any execute bit.
bool ExecutableFile(std::string_view path, mode_t mode);
// The path when it names an executable regular file (links followed); a bare
// name is looked for in the working folder only ("./name"). Else empty.
std::string executablePath(std::string_view path);
// The reason inside a path error ("read P: REASON" → REASON), else the message.
std::string errorReason(const base::Error& err);

}  // namespace tandrel::toolenv
