// Tool resolution: the rule for each tool, and the program lookup.
#include <sys/stat.h>

#include "base/format.h"
#include "base/json_codec.h"
#include "paths/paths.h"
#include "toolenv/internal.h"
#include "toolenv/properties.h"
#include "toolenv/toolenv.h"

namespace tandrel::toolenv {

TANDREL_JSON_DEFINE(Resolution, (Tool, "tool"), (Path, "path", kOmitEmpty),
                    (Source, "source", kOmitEmpty), (Detail, "detail", kOmitEmpty),
                    (ToolEnv, "toolEnv", kOmitEmpty), (Tried, "tried", kOmitEmpty),
                    (Problem, "problem", kOmitEmpty))

namespace {

// The Rex app's server inside the home folder, where its installer puts it.
constexpr std::string_view kRexAppID = "dev.rex.terminal";

}  // namespace

bool ExecutableFile(std::string_view /*path*/, mode_t mode) {
  return S_ISREG(mode) && (mode & 0111) != 0;
}

std::string executablePath(std::string_view path) {
  std::string p(path);
  if (p.find('/') == std::string::npos) p = "./" + p;
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !ExecutableFile(p, st.st_mode)) return "";
  return p;
}

std::string LookPath(std::string_view name, std::string_view path_list) {
  size_t pos = 0;
  while (pos <= path_list.size()) {
    size_t end = path_list.find(':', pos);
    if (end == std::string_view::npos) end = path_list.size();
    const std::string_view entry = path_list.substr(pos, end - pos);
    // Relative entries, the current folder included, are never searched.
    if (paths::IsAbs(entry)) {
      std::string hit = executablePath(paths::Join(entry, name));
      if (!hit.empty()) return hit;
    }
    pos = end + 1;
  }
  return "";
}

std::string errorReason(const base::Error& err) {
  // A path error reads "op path: reason" and wraps the reason.
  if (err.Causes().size() == 1) {
    const std::string& inner = err.Causes()[0].Message();
    if (err.Message().ends_with(": " + inner)) return inner;
  }
  return err.Message();
}

Resolution Toolenv::ResolveIn(std::string_view root_in, std::string_view tool) const {
  std::string root(root_in);
  if (!root.empty()) root = paths::Abs(root).value_or(root);
  if (tool == "adb") return resolveAndroid(root, tool, "platform-tools/adb");
  if (tool == "emulator") return resolveAndroid(root, tool, "emulator/emulator");
  if (tool == "java") return resolveJava();
  if (tool == "ruby" || tool == "bundle") return resolveRuby(tool);
  if (tool == "simctl" || tool == "xcodebuild") return resolveXcode(tool);
  if (tool == "gradlew" || tool == "./gradlew") return resolveGradlew(root);
  if (tool == "rex") return resolveRex();
  return resolveLoginPATH(tool);
}

Resolution Toolenv::resolveLoginPATH(std::string_view tool) const {
  auto memo = state();
  const bool login = loginOf(*memo).OK;
  const EnvMap& base = baseEnvOf(*memo);
  auto it = base.find("PATH");
  Resolution r;
  r.Tool = std::string(tool);
  r.Path = LookPath(tool, it == base.end() ? "" : it->second);
  if (r.Path.empty()) {
    r.Detail = login ? "not in the login PATH" : "not in the launch PATH";
  } else {
    r.Source = login ? kSourceLoginPATH : kSourceLaunchPATH;
  }
  return r;
}

Resolution Toolenv::resolveRuby(std::string_view tool) const {
  Resolution r = resolveLoginPATH(tool);
  if (!r.Found()) return r;
  if (r.Path.find("/.rbenv/shims/") != std::string::npos) r.Source = kSourceRbenvShim;
  // Linux words: the distribution's Ruby, not macOS's, lives in /usr/bin here.
  if (paths::Dir(r.Path) == "/usr/bin") r.Detail = "this is the system Ruby, not rbenv's";
  return r;
}

Resolution Toolenv::resolveRex() const {
  Resolution r = resolveLoginPATH("rex");
  if (r.Found()) return r;
  const std::string app =
      paths::Join(options().Home, "Library", "Application Support", kRexAppID, "RexServer",
                  "Versions", "Current", "Rex Server.app", "Contents", "MacOS", "rex");
  r.Tried.push_back(app);
  if (std::string found = executablePath(app); !found.empty()) {
    r.Path = found;
    r.Source = kSourceRexApp;
    r.Detail = "not in the login PATH";
  }
  return r;
}

Resolution Toolenv::resolveGradlew(std::string_view root) const {
  Resolution r;
  r.Tool = "gradlew";
  if (root.empty()) {
    r.Detail = "no project given";
    return r;
  }
  const std::string candidate = paths::Join(root, "gradlew");
  r.Tried.push_back(candidate);
  if (std::string found = executablePath(candidate); !found.empty()) {
    r.Path = found;
    r.Source = kSourceProject;
  } else if (fileExists(candidate)) {
    r.Detail = "./gradlew is there but not executable";
  } else {
    r.Detail = "the project has no ./gradlew";
  }
  return r;
}

Resolution Toolenv::resolveAndroid(std::string_view root, std::string_view tool,
                                   std::string_view program) const {
  struct candidate {
    std::string sdk;
    std::string_view source;
  };
  Resolution r;
  r.Tool = std::string(tool);
  std::vector<candidate> candidates;
  if (!root.empty()) {
    auto sdk = lookupProperty(paths::Join(root, "local.properties"), "sdk.dir");
    if (!sdk) {
      if (!base::Is(sdk.error(), base::ErrNotExist)) {
        r.Problem = "the project's local.properties can't be read: " + errorReason(sdk.error());
      }
    } else if (!sdk->empty()) {
      candidates.push_back({paths::IsAbs(*sdk) ? *sdk : paths::Join(root, *sdk), kSourceSdkDir});
    }
  }
  const EnvMap base = baseEnv();
  for (std::string_view var : {kSourceAndroidHome, kSourceAndroidSdkRoot}) {
    auto it = base.find(std::string(var));
    if (it != base.end() && !it->second.empty()) candidates.push_back({it->second, var});
  }
  candidates.push_back({paths::Join(options().Home, "Android", "Sdk"), kSourceDefaultAndroidSdk});

  for (const candidate& c : candidates) {
    const std::string path = paths::Join(c.sdk, program);
    if (std::string found = executablePath(path); !found.empty()) {
      r.Path = found;
      r.Source = c.source;
      r.Detail = "SDK at " + c.sdk;
      r.ToolEnv = {"ANDROID_HOME=" + c.sdk};
      return r;
    }
    r.Tried.push_back(base::Sprintf("%s (%s)", path, c.source));
    if (c.source == kSourceSdkDir) {
      r.Problem = base::Sprintf("the project's sdk.dir names %s, which has no %s",
                                base::Quote(cleanText(c.sdk, 200)), program);
    }
  }
  r.Detail = "not in any Android SDK looked at";
  return r;
}

Resolution Toolenv::resolveJava() const {
  const jdkInfo jdk = detectJDK();
  Resolution r;
  r.Tool = "java";
  if (jdk.home.empty()) {
    r.Detail = jdk.detail;
    return r;
  }
  r.Path = executablePath(paths::Join(jdk.home, "bin", "java"));
  r.Source = jdk.source;
  r.Detail = "JDK " + jdk.version;
  r.ToolEnv = {"JAVA_HOME=" + jdk.home};
  return r;
}

Resolution Toolenv::resolveXcode(std::string_view tool) const {
  const xcodeInfo x = detectXcode();
  Resolution r;
  r.Tool = std::string(tool);
  if (x.developerDir.empty()) {
    r.Detail = x.detail;
    return r;
  }
  const std::string candidate = paths::Join(x.developerDir, "usr", "bin", tool);
  r.Tried.push_back(candidate);
  if (std::string found = executablePath(candidate); !found.empty()) {
    r.Path = found;
    r.Source = x.source;
    r.Detail = x.detail;
    r.ToolEnv = {"DEVELOPER_DIR=" + x.developerDir};
  } else {
    r.Detail = base::Sprintf("%s has no %s", x.developerDir, tool);
  }
  return r;
}

}  // namespace tandrel::toolenv
