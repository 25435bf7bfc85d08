// The doctor's checks: find the tool, ask it for its version where that
// proves it works, and say what is missing and how to fix it. Fixes name the
// Linux tools (apt, npm) where the macOS wording would mislead.
#include <algorithm>

#include "base/format.h"
#include "base/json_codec.h"
#include "paths/paths.h"
#include "procgroup/command.h"
#include "toolenv/internal.h"
#include "toolenv/properties.h"
#include "toolenv/toolenv.h"

namespace tandrel::toolenv {

// What a row says about its tool, apart from what is found on this computer. Without version_args,
// a tool that is found counts as working.
struct Toolenv::CheckSettings {
  std::string required;
  std::string disables;
  std::optional<Fix> fix;
  std::optional<std::vector<std::string>> version_args;  // none: never run
};

// Why a tool that was found could not answer. The message is ready to show after the tool's path.
struct Toolenv::ProbeFailure {
  std::string message;
  bool timed_out = false;
  bool license = false;
};

namespace checks_detail {
// What `rex whoami --json` answers; other members are ignored.
struct rexWhoami {
  std::string rex_version;
};
TANDREL_JSON_DECLARE(rexWhoami);
TANDREL_JSON_DEFINE(rexWhoami, (rex_version, "rex_version"))
}  // namespace checks_detail

namespace {

using checks_detail::rexWhoami;

constexpr std::string_view kNodeSite = "https://nodejs.org";
constexpr std::string_view kHomebrewSite = "https://brew.sh";
constexpr std::string_view kQuillonTap = "tandrel/quillon";
constexpr std::string_view kQuillonRepo = "https://github.com/tandrel/quillon";

// A text fix that also carries a command. The command starts with sudo, so withPrerequisite hands
// this fix back unchanged.
Fix rubyFix() {
  Fix f = TextFix(
      "Install rbenv, add its shims to your shell's PATH, then rbenv install your project's Ruby.");
  f.Command = "sudo apt-get install rbenv ruby-build";
  return f;
}

// Joins whichever parts are present, as in "not found: detail; problem". With only a Problem it
// reads "not found; problem".
std::string notFoundText(const Resolution& r) {
  std::string s = "not found";
  if (!r.Detail.empty()) s += ": " + r.Detail;
  if (!r.Problem.empty()) s += "; " + r.Problem;
  return s;
}

// Sets Status and Blocking together so that they agree: a blocking check fails, any other only
// warns.
void failOrWarn(Check& c, bool blocks) {
  c.Status = blocks ? kStatusFail : kStatusWarn;
  c.Blocking = blocks;
}

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// through as they are.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string joinWords(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
  return out;
}

// Fills in what is known before the tool is judged. Status, Found and Fix are left for the caller
// to set on each of its paths.
Check checkFor(std::string_view name, const std::string& required, const std::string& disables,
           const Resolution& r) {
  Check c;
  c.ID = std::string(name);
  c.Required = required;
  c.Disables = disables;
  c.Source = r.Source;
  c.Path = r.Path;
  return c;
}

}  // namespace

// Maps a check's name to the method that runs it, with the texts for its row. The result is empty
// only when checkGradlew says the check does not apply; a name that matches nothing still gets a
// row, so a mismatch with the list of checks shows up instead of vanishing.
std::optional<Check> Toolenv::runCheck(std::string_view name, const doctorRun& run) const {
  const std::vector<std::string> version{"--version"};
  auto cmd = [](std::string v) { return std::optional<Fix>(CommandFix(std::move(v))); };
  if (name == "login-env") return checkLogin();
  if (name == "git") {
    return checkVersioned(name, run,
                          {"git, to copy a commit out of the project", "Capture and the comments' links",
                           cmd("sudo apt-get install git"), version});
  }
  if (name == "node") {
    return checkVersioned(name, run,
                          {"Node in the login PATH", "Next and React capture",
                           cmd("sudo apt-get install nodejs npm"), version});
  }
  if (name == "bun") {
    return checkVersioned(name, run,
                          {"Bun in the login PATH, for projects with a bun.lock",
                           "Next and React capture on Bun projects", cmd("npm install -g bun"), version});
  }
  if (name == "clang") {
    return checkVersioned(name, run,
                          {"clang, to build the tree-sitter parser", "Building the tree-sitter parser",
                           cmd("sudo apt-get install clang"), version});
  }
  if (name == "claude") {
    // No version arguments here or for codex: the tool is looked up but not started, and its path
    // alone makes the row OK.
    return checkVersioned(name, run,
                          {"Claude Code in the login PATH", "Running Claude Code on task files",
                           cmd("npm install -g @anthropic-ai/claude-code"), std::nullopt});
  }
  if (name == "codex") {
    return checkVersioned(name, run,
                          {"Codex CLI in the login PATH", "Running Codex on task files",
                           cmd("npm install -g @openai/codex"), std::nullopt});
  }
  if (name == "quillon") {
    return checkVersioned(
        name, run,
        {"quillon in the login PATH, for native iOS capture and hot reload", "iOS Quillon capture",
         cmd(base::Sprintf("brew tap %s %s && brew install quillon", kQuillonTap, kQuillonRepo)),
         version});
  }
  if (name == "tree-sitter") {
    return checkVersioned(
        name, run,
        {"tree-sitter CLI, to regenerate the Swift grammar when building the parser",
         "Regenerating the Swift grammar", cmd("npm install -g tree-sitter-cli"), version});
  }
  if (name == "ruby") return checkRuby(name, run, {"Ruby from rbenv", "Rails capture", rubyFix(), version});
  if (name == "bundle") {
    return checkRuby(name, run,
                     {"Bundler from rbenv", "Rails capture", cmd("gem install bundler"), version});
  }
  if (name == "adb") {
    return checkSDKTool(name, "platform-tools", run,
                        {"adb from an Android SDK", "Android capture", std::nullopt, std::nullopt});
  }
  if (name == "emulator") {
    return checkSDKTool(
        name, "emulator", run,
        {"emulator from an Android SDK", "Android emulator capture", std::nullopt, std::nullopt});
  }
  if (name == "java") return checkJava(run);
  if (name == "gradlew") return checkGradlew(run);
  // This row is fixed: nothing is looked up, and its status is off, neither a warning nor a
  // failure.
  if (name == kIOSCheck) {
    Check c;
    c.ID = std::string(kIOSCheck);
    c.Status = kStatusOff;
    c.Found = "Can't run on Linux";
    c.Required = "a Mac with Xcode";
    c.Disables = "iOS capture";
    return c;
  }
  if (name == "simctl") return checkXcodeTool(name, {"help"});
  if (name == "xcodebuild") return checkXcodeTool(name, {"-version"});
  if (name == "rex") return checkRex();

  Check c;
  c.ID = std::string(name);
  // Goes through run.blocks like a missing tool, so an unknown check can block the run too.
  failOrWarn(c, run.blocks(name));
  c.Found = "this build has no such check";
  c.Required = "a check this build knows";
  c.Fix = TextFix(
      "The list of checks for the scope and the checks themselves differ. This is Tandrel's bug, "
      "not this computer's.");
  return c;
}

// Runs the tool at path with args. On success it returns nothing and puts the first line of stdout
// in version, which may be empty; on failure it returns the reason and leaves version untouched.
std::optional<Toolenv::ProbeFailure> Toolenv::probe(const std::string& path,
                                                    const std::vector<std::string>& args,
                                                    std::string& version) const {
  const EnvMap env = envMap();
  std::vector<std::string> command_line{path};
  command_line.insert(command_line.end(), args.begin(), args.end());
  const RunResult r = probeRun(env, command_line);
  if (r.err) {
    ProbeFailure f;
    // Only the last part of the path is named, as in "git --version failed: ...", because callers
    // put the full path in front.
    f.message = base::Sprintf("%s %s failed: %s", paths::Base(path), joinWords(args),
                              r.describeFailure(env));
    f.timed_out = r.timed_out;
    // Either sign is enough: the word "license" in stderr in any letter case, or exit code 69.
    // Reading *r.err is valid here because this branch runs only when it is set.
    f.license = lower(r.stderr_text).find("license") != std::string::npos ||
                procgroup::ExitCodeOf(*r.err) == 69;
    return f;
  }
  // The line comes from another program, so it is redacted, stripped of control characters and cut
  // short before it reaches a row.
  version = safeChildLine(firstLine(r.stdout_text), env);
  return std::nullopt;
}

// Adds a First step when the fix relies on gem, npm or brew and that tool is not in the login PATH
// either. Without it the user would be told to run a command that cannot start.
Fix Toolenv::withPrerequisite(Fix fix) const {
  const std::string& text = fix.Kind == "command" ? fix.Value : fix.Command;
  // The first word decides: "npm install -g bun" gives "npm", while "sudo apt-get install git"
  // gives "sudo" and the fix is returned as it came. Text without a space is taken whole, since
  // substr accepts npos as a length.
  const std::string word = text.substr(0, text.find(' '));
  if (word != "gem" && word != "npm" && word != "brew") return fix;
  if (resolveLoginPATH(word).Found()) return fix;
  if (word == "gem") {
    fix.First = "gem is missing too: install Ruby first, as the ruby row says.";
  } else if (word == "npm") {
    fix.First = base::Sprintf(
        "npm is missing too: install Node first, with `sudo apt-get install nodejs npm` or from %s.",
        kNodeSite);
  } else {
    fix.First = base::Sprintf("Homebrew is missing too: install it first, from %s.", kHomebrewSite);
  }
  return fix;
}

// The common check: look the tool up, then ask for its version if the settings say how. A missing
// tool and one that fails its probe are treated alike, with the same fix and the same blocking
// rule, and differ only in the Found text.
Check Toolenv::checkVersioned(std::string_view name, const doctorRun& run,
                              const CheckSettings& s) const {
  const Resolution r = ResolveIn(run.root, name);
  Check c = checkFor(name, s.required, s.disables, r);
  if (!r.Found()) {
    c.Found = notFoundText(r);
    if (s.fix) c.Fix = withPrerequisite(*s.fix);
    failOrWarn(c, run.blocks(name));
    return c;
  }
  c.Status = kStatusOK;
  c.Found = r.Path;
  // Must come before the probe, which dereferences version_args.
  if (!s.version_args) return c;
  std::string version;
  if (auto failure = probe(r.Path, *s.version_args, version)) {
    c.Found = base::Sprintf("%s, but %s", r.Path, failure->message);
    if (s.fix) c.Fix = withPrerequisite(*s.fix);
    // A tool can be found and still not run, so the OK set above is taken back here.
    failOrWarn(c, run.blocks(name));
  } else if (!version.empty()) {
    // A tool that succeeds but prints nothing stays OK, with its path alone as the Found text.
    c.Found = base::Sprintf("%s (%s)", r.Path, version);
  }
  return c;
}

// Runs the common check first and then looks for a Ruby that works but is the system's own. A row
// that already warns or fails is returned as it is, so its message and fix are not overwritten.
Check Toolenv::checkRuby(std::string_view name, const doctorRun& run, const CheckSettings& s) const {
  Check c = checkVersioned(name, run, s);
  if (c.Status != kStatusOK) return c;
  // This lookup takes no project root, unlike the one in checkVersioned, so the two can give
  // different paths. The folder test below is on this one.
  const Resolution machine = Resolve(name);
  std::string note;
  if (paths::Dir(machine.Path) == "/usr/bin") {
    note = "; " + machine.Detail;
  } else if (name == "ruby" && c.Found.find("[universal.") != std::string::npos) {
    // The marker is searched for in Found, which holds the version line that ruby printed, so it
    // also catches a shim whose own path looks right.
    note = "; this shim runs the macOS system Ruby";
  }
  if (note.empty()) return c;
  c.Found += note;
  // Both ruby and bundle get the Ruby fix here, not the one in s: installing Bundler again would
  // not change which Ruby is used.
  c.Fix = withPrerequisite(rubyFix());
  failOrWarn(c, run.blocks(name));
  return c;
}

Check Toolenv::checkSDKTool(std::string_view name, std::string_view package, const doctorRun& run,
                            const CheckSettings& s) const {
  const Resolution r = ResolveIn(run.root, name);
  Check c = checkFor(name, s.required, s.disables, r);
  if (r.Found()) {
    c.Status = kStatusOK;
    c.Found = r.Path;
    // Two steps up from the tool give the SDK's root: sdk/platform-tools/adb becomes sdk.
    const std::string sdk = paths::Dir(paths::Dir(r.Path));
    auto rev = lookupProperty(paths::Join(sdk, package, "source.properties"), "Pkg.Revision");
    // The revision is text from a file, so it is shown only if it has the form of a version.
    // Otherwise the row keeps the path alone and stays OK.
    if (rev && IsSafeVersion(*rev)) c.Found = base::Sprintf("%s (%s)", r.Path, *rev);
    if (!r.Problem.empty()) {
      c.Found += "; " + r.Problem;
      // The tool is there, so the row must not say that capture is disabled; it warns about where
      // the tool came from.
      c.Disables.clear();
      c.Fix = TextFix(base::Sprintf(
          "Fix sdk.dir in the project's local.properties, or install the SDK's %s package where it "
          "points. Until then this comes from %s, which Gradle may not build with.",
          package, r.Source));
      c.Status = kStatusWarn;
    }
    return c;
  }
  c.Found = notFoundText(r);
  std::string advice = base::Sprintf(
      "Install the SDK's %s package from Android Studio's SDK Manager, or set sdk.dir in the "
      "project's local.properties, or set ANDROID_HOME in your shell.",
      package);
  std::vector<std::string> looked;
  for (const auto& t : r.Tried) {
    // Places that came from sdk.dir in local.properties are left out of the list of places looked
    // at.
    if (!t.ends_with("(local.properties sdk.dir)")) looked.push_back(t);
  }
  if (!looked.empty()) {
    std::string list;
    for (size_t i = 0; i < looked.size(); ++i) list += (i ? ", " : "") + looked[i];
    advice += " Looked at: " + list;
  }
  c.Fix = TextFix(advice);
  failOrWarn(c, run.blocks(name));
  return c;
}

// Looks for Java on the machine without regard to the project's root; run is used only to decide
// whether a missing JDK blocks.
Check Toolenv::checkJava(const doctorRun& run) const {
  const Resolution r = Resolve("java");
  Check c = checkFor("java", "JDK 21", "Android capture", r);
  if (r.Found()) {
    c.Status = kStatusOK;
    // Two steps up from the program give the JDK's folder: jdk/bin/java becomes jdk.
    c.Found = r.Detail + " at " + paths::Dir(paths::Dir(r.Path));
    return c;
  }
  c.Found = notFoundText(r);
  c.Fix = withPrerequisite(TextFix(
      "Install a JDK 21, such as Eclipse Temurin 21 from Adoptium's Debian repository, and set "
      "JAVA_HOME to its folder."));
  failOrWarn(c, run.blocks("java"));
  return c;
}

// Returns nothing when the check does not apply, so no row is made. Otherwise the result depends
// on whether there is a project, and then on whether its script is absent or merely not usable.
std::optional<Check> Toolenv::checkGradlew(const doctorRun& run) const {
  // With no project there is nothing to inspect, so the scope decides; with one, run.android does.
  const bool applies = run.root.empty() ? run.scope == "android" : run.android;
  if (!applies) return std::nullopt;
  const Resolution r = ResolveIn(run.root, "gradlew");
  Check c = checkFor("gradlew", "an executable ./gradlew in the project", "Android capture", r);
  if (run.root.empty()) {
    c.Found = notFoundText(r);
    c.Fix = TextFix("Give a project to check its ./gradlew.");
    // Without a project the wrapper cannot be judged, so this warns and does not block.
    c.Status = kStatusWarn;
    return c;
  }
  if (r.Found()) {
    c.Status = kStatusOK;
    c.Found = r.Path;
    return c;
  }
  c.Found = notFoundText(r);
  const std::string script = paths::Join(run.root, "gradlew");
  // The script is there but was not accepted as found, so the advice is to make it executable
  // instead of creating it.
  if (fileExists(script)) {
    // The path goes into a command the user may paste into a shell. "/work/my app/gradlew" becomes
    // a quoted word; a path shellWord refuses, such as one with an apostrophe, gets the general
    // wording without the path.
    auto [word, usable] = shellWord(script);
    c.Fix = usable ? CommandFix("chmod +x " + word)
                   : TextFix("Make ./gradlew executable: run `chmod +x gradlew` in the project's folder.");
  } else {
    c.Fix = TextFix(
        "Add the Gradle wrapper to the project: run `gradle wrapper` there and commit it. Tandrel "
        "won't change your project for you.");
  }
  // Set directly and not through run.blocks: once a project is known to need the wrapper, its
  // absence blocks.
  c.Status = kStatusFail;
  c.Blocking = true;
  return c;
}

// Takes no run, because its result never blocks.
Check Toolenv::checkXcodeTool(std::string_view name, const std::vector<std::string>& args) const {
  const Resolution r = Resolve(name);
  Check c = checkFor(name, std::string(name) + " from Xcode", "iOS capture", r);
  // The warning is set first, so both early returns below carry it; only reaching the end turns it
  // into OK.
  c.Status = kStatusWarn;
  if (!r.Found()) {
    c.Found = notFoundText(r);
    c.Fix = TextFix("iOS capture needs a Mac with Xcode; only iOS capture stays off on this computer.");
    return c;
  }
  std::string version;
  if (auto failure = probe(r.Path, args, version)) {
    c.Found = base::Sprintf("%s, but %s", r.Path, failure->message);
    c.Fix = TextFix(base::Sprintf(
        "Run %s from a Terminal to see its error, or open Xcode once so it can finish its setup.", name));
    return c;
  }
  c.Status = kStatusOK;
  // Only xcodebuild shows the line it printed. For simctl the probe runs help, whose first line is
  // no version, so success is all that counts.
  c.Found = name == "xcodebuild" && !version.empty() ? base::Sprintf("%s (%s)", r.Path, version) : r.Path;
  if (!r.Detail.empty()) c.Found += "; " + r.Detail;
  return c;
}

// Checks three things in turn: Rex is installed, its server answers, and the answer names a
// version. Each failure returns early with its own fix and the warning set at the top, so Rex
// never blocks.
Check Toolenv::checkRex() const {
  const Resolution r = Resolve("rex");
  Check c = checkFor("rex", "`rex --autostart=false whoami --json` succeeds",
                 "Running your agent on task files in a Rex pane", r);
  c.Status = kStatusWarn;
  if (!r.Found()) {
    c.Found = notFoundText(r);
    c.Fix = TextFix("Install Rex and open it once, or run your agent in another terminal.");
    return c;
  }
  // One copy of the environment serves the run, the failure text and the cleaning of the version,
  // so the values hidden are those the child was given.
  const EnvMap env = envMap();
  // Autostart is turned off so that asking does not itself start the server, which would make the
  // check report its own effect.
  const RunResult run = probeRun(env, {r.Path, "--autostart=false", "whoami", "--json"});
  if (run.err) {
    c.Found = base::Sprintf("%s, but whoami failed: %s", r.Path, run.describeFailure(env));
    c.Fix = TextFix(
        "Open Rex so its server is running, then check again. Tandrel never starts the server "
        "itself.");
    return c;
  }
  rexWhoami who;
  const bool is_json = base::FromJson(run.stdout_text, who).has_value();
  // An answer that parses but lacks a version is also refused. The two cases share a fix, and
  // is_json picks the message.
  if (!is_json || who.rex_version.empty()) {
    c.Found = base::Sprintf(is_json ? "%s, but whoami's answer names no rex_version"
                                    : "%s, but whoami printed something that isn't JSON",
                            r.Path);
    c.Fix = TextFix("Update Rex: this version doesn't answer `whoami --json` as expected.");
    return c;
  }
  c.Status = kStatusOK;
  // The version comes from the child's answer, so it is cleaned like any other child output.
  c.Found = base::Sprintf("%s (rex %s, server running)", r.Path, safeChildLine(who.rex_version, env));
  return c;
}

// Reports on the PATH in this process's environment. The captured login supplies only the row's
// Source and Path.
Check Toolenv::checkLogin() const {
  const Capture login = Login();
  Check c;
  c.ID = "login-env";
  // No login shell is started on Linux (below): what is wanted is the PATH.
  c.Required = "a PATH that names your tools";
  c.Source = login.ShellSource;
  c.Path = login.Shell;
  // On Linux no login shell is started: a desktop session hands its
  // programs the environment its login set up, and tools are looked up in
  // that. What is checked is that environment's PATH.
  const std::string path = Getenv("PATH");
  int folders = 0;
  // Counts the parts between colons that are not empty, so "/usr/bin::/bin" gives 2. When find
  // returns npos, min turns it into the end of the text, and at then moves past the end and stops
  // the loop. An empty PATH makes one pass and counts 0.
  for (size_t at = 0; at <= path.size();) {
    const size_t end = std::min(path.find(':', at), path.size());
    if (end > at) ++folders;
    at = end + 1;
  }
  if (folders == 0) {
    c.Status = kStatusWarn;
    c.Found = "the environment Tandrel started with has no PATH";
    c.Fix = TextFix("Start Tandrel from your desktop session or from a shell whose PATH names your tools.");
    return c;
  }
  c.Status = kStatusOK;
  c.Found = base::Sprintf("no login shell is started on Linux; tools are looked up in the PATH Tandrel started with (%d %s)",
                          folders, folders == 1 ? "folder" : "folders");
  return c;
}

}  // namespace tandrel::toolenv
