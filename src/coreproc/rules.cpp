// The manifest rules as tables in their fixed order: head, detect, targets,
// level, command lines, capabilities, permissions, shown texts, and the file
// rules that need the core's folder; and the consent lines.
#include <re2/re2.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/format.h"
#include "coreproc/display.h"
#include "coreproc/glob.h"
#include "coreproc/manifest.h"
#include "coreproc/version.h"
#include "paths/paths.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "toolenv/report.h"
#include "toolenv/resolution.h"

namespace tandrel::coreproc {

namespace {

Problem err(std::string field, std::string message, std::string fix) {
  return {std::move(field), std::move(message), std::move(fix), false};
}
Problem warn(std::string field, std::string message, std::string fix) {
  return {std::move(field), std::move(message), std::move(fix), true};
}

// Matches whole strings byte for byte, case included. It is for lists held in vectors; the fixed
// tables go through isIn.
bool contains(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Keeps the table's own order, where sortedList would sort by bytes. The target rules use it for
// the device and data names they offer in a fix.
std::string joinedInOrder(std::span<const std::string_view> table) {
  std::string out;
  for (size_t i = 0; i < table.size(); ++i) {
    if (i > 0) out += ", ";
    out += table[i];
  }
  return out;
}

// Every "{letters}" of the text, in order.
std::vector<std::string> placeholders(std::string_view s) {
  // Compiled on the first call and kept for later ones. The group takes in the braces, so a match
  // such as "{outDir}" can be compared directly with the entries of argvPlaceholders. Only letters
  // count: "{out_dir}" and "{}" are plain text here.
  static const RE2 kPlaceholder("(\\{[A-Za-z]+\\})");
  std::vector<std::string> out;
  // A view that each match moves forward past itself, which is what ends the loop. A placeholder
  // used twice is returned twice.
  re2::StringPiece in(s.data(), s.size());
  std::string m;
  while (RE2::FindAndConsume(&in, kPlaceholder, &m)) out.push_back(m);
  return out;
}

bool isProgramPath(std::string_view program) {
  // A slash, a backslash or a colon makes the program a path, as in "bin/x"; "git" is a bare name.
  // The two are treated differently when the program isn't in the core's folder.
  return program.find_first_of("/\\:") != std::string_view::npos;
}

void append(std::vector<Problem>& out, std::vector<Problem> more) {
  for (Problem& p : more) out.push_back(std::move(p));
}

// --- head ---

std::vector<Problem> validateHead(const Manifest& m, const DefinedKeys& defined) {
  // Uses `defined` next to the values because an absent number decodes to 0: "schema = 0" gets "is
  // 0", while no schema at all gets "missing". A rule that fails doesn't stop the ones after it.
  std::vector<Problem> out;
  if (defined.contains("schema")) {
    if (m.Schema != 1) {
      out.push_back(err("schema", base::Sprintf("is %d, and this build reads only %d.", m.Schema, 1),
                        "Set schema = 1, or update Tandrel."));
    }
  } else {
    out.push_back(err("schema", "missing.", "Add schema = 1 at the top."));
  }
  // An absent id is an empty string, which isn't an id either, so it needs no separate message.
  // The same goes for the version below.
  if (!isID(m.ID)) {
    out.push_back(err("id", base::Sprintf("%q is not usable as a folder name.", m.ID),
                      "Use lower-case letters, digits, \".\", \"_\" and \"-\", starting with a "
                      "letter or digit, up to 64 characters."));
  }
  if (!parseVersion(m.Version).ok) {
    out.push_back(err("version", base::Sprintf("%q is not a version.", m.Version),
                      "Use numbers with dots, such as \"0.1.0\"."));
  }
  if (defined.contains("level")) {
    if (m.Level < 0 || m.Level > 2) {
      out.push_back(err("level", base::Sprintf("is %d.", m.Level), "Use 0, 1 or 2."));
    }
  } else {
    out.push_back(err("level", "missing.",
                      "Add level = 0, 1 or 2: 0 leaves a trace folder, 1 maps verbs to commands, 2 "
                      "speaks JSON-RPC on stdio."));
  }
  // A level 2 core has to declare the protocol. At other levels it may be left out, but a value
  // that is written is checked whatever the level.
  if (m.Level == 2 && !defined.contains("protocol")) {
    out.push_back(err("protocol", "missing, and a level 2 core must declare it.",
                      base::Sprintf("Add protocol = %d.", 1)));
  } else if (defined.contains("protocol") && m.Protocol != 1) {
    out.push_back(err("protocol",
                      base::Sprintf("is %d, and this build speaks %d. The major changes only for "
                                    "breaking changes, so this core won't work here.",
                                    m.Protocol, 1),
                      base::Sprintf("Build the core against protocol %d.", 1)));
  }
  // An empty string is treated like an absent one. The branches after it tell apart a range that
  // can't be read, which gives the parser's own message, and one that reads well but leaves this
  // app out.
  if (m.App.Compatible.empty()) {
    out.push_back(warn("app.compatible",
                       "missing, so a future app can't tell whether this core still fits.",
                       "Add [app] with compatible = \">=0.1 <2\"."));
  } else if (base::Result<bool> ok = versionSatisfies(kAppVersion, m.App.Compatible); !ok) {
    out.push_back(err("app.compatible", ok.error().Message(), "Write it like \">=0.1 <2\"."));
  } else if (!*ok) {
    // `ok` is still in scope in this branch, and here it holds an answer, so reading it is valid.
    // For ">=1 <2" and app version 0.9.1 the answer is false.
    out.push_back(err("app.compatible",
                      base::Sprintf("%q excludes this app, version %s.", m.App.Compatible, kAppVersion),
                      "Widen the range if the core works here, or update Tandrel."));
  }
  return out;
}

// --- detect ---

std::vector<Problem> validateDetect(const DetectRules& d) {
  std::vector<Problem> out;
  // Having no rules is a warning, since the core can still be used, just never offered. The call
  // below then adds nothing, because its loops have no entries and the count is 0.
  if (d.Empty()) {
    out.push_back(warn("detect", "no rules, so the app can never offer this core for a project on its own.",
                       "Add [detect] with any_files = [\"a-marker-file\"]. The app evaluates it, so "
                       "no code of yours runs before trust."));
  }
  append(out, d.Problems("detect"));
  return out;
}

// --- targets ---

std::vector<Problem> validateTargets(const Manifest& m) {
  std::vector<Problem> out;
  // Ids met so far, in order, for the duplicate check. It is a plain vector searched from the
  // front.
  std::vector<std::string> seen;
  const std::vector<std::string>& checks = toolenv::AllScopeChecks();
  // Built once before the loop, as the fix text of each unknown need repeats the same list.
  std::string check_list;
  for (size_t i = 0; i < checks.size(); ++i) check_list += (i ? ", " : "") + checks[i];
  for (size_t i = 0; i < m.Targets.size(); ++i) {
    const Target& t = m.Targets[i];
    // Counted from 0, so the second target is "targets[1]". The shown-text rules build the same
    // prefix, which keeps findings about one target under one name.
    const std::string p = base::Sprintf("targets[%d]", static_cast<int64_t>(i));
    // A malformed id gets this error alone, even when it also appears twice; only a well-formed
    // one goes on to the duplicate check.
    if (!isID(t.ID)) {
      out.push_back(err(p + ".id", base::Sprintf("%q is not an id.", t.ID),
                        "Use the id of the target detect answers: lower-case letters, digits, "
                        "\".\", \"_\" and \"-\"."));
    } else if (contains(seen, t.ID)) {
      out.push_back(err(p + ".id", base::Sprintf("%q is declared twice.", t.ID), "Declare each target once."));
    }
    // Added whatever the outcome, so with three targets named "a" the second and the third are
    // both reported and the first is not.
    seen.push_back(t.ID);
    if (!isIn(targetDevices(), t.Device)) {
      out.push_back(err(p + ".device", base::Sprintf("is %q.", t.Device),
                        "Use one of " + joinedInOrder(targetDevices()) + "."));
    }
    if (!isIn(targetDataKinds(), t.Data)) {
      out.push_back(err(p + ".data", base::Sprintf("is %q.", t.Data),
                        "Use one of " + joinedInOrder(targetDataKinds()) + "."));
    }
    for (const std::string& need : t.Needs) {
      // An unknown check is a warning: the target stays in the manifest and just won't be offered.
      // Each unknown name gets its own finding.
      if (contains(checks, need)) continue;
      out.push_back(warn(p + ".needs",
                         base::Sprintf("this build's doctor has no check %q, so it can never find it "
                                       "and the target won't be offered.",
                                       need),
                         "Use the doctor's ids: " + check_list + "."));
    }
  }
  return out;
}

// --- level ---

std::vector<Problem> validateLevel(const Manifest& m) {
  std::vector<Problem> out;
  // Checks that the part of the manifest the level runs is there, and warns about the parts it
  // ignores. What is needed and absent is an error; what is present and unused is a warning.
  switch (m.Level) {
    case 0:
      if (!m.Commands.empty()) {
        out.push_back(warn("commands", "ignored at level 0.", "Set level = 1 if the verbs should run."));
      }
      break;
    case 1:
      if (m.Commands.empty()) {
        out.push_back(err("commands", "a level 1 core must map at least one verb to a command.",
                          "Add [commands] with, for example, capture = [\"bin/capture.sh\", \"{journey}\"]."));
      }
      if (!m.Run.Command.empty()) {
        out.push_back(warn("run.command", "ignored at level 1, which runs [commands].",
                           "Remove it, or set level = 2."));
      }
      break;
    case 2: {
      // Takes the command this platform would run, so a manifest with only a linux-amd64 entry
      // under run.platforms passes without a run.command.
      const Argv& cmd = m.Command();
      if (cmd.empty()) {
        out.push_back(err("run.command", "a level 2 core must say how to start it.",
                          "Add [run] with command = [\"bin/your-core\"], relative to this folder."));
      }
      if (!m.Commands.empty()) {
        out.push_back(warn("commands", "ignored at level 2, which speaks JSON-RPC.", "Remove it, or set level = 1."));
      }
      // Starts at 1 because entry 0 is the program, where validateArgvShape reports a placeholder
      // as an error.
      for (size_t i = 1; i < cmd.size(); ++i) {
        for (const std::string& ph : placeholders(cmd[i])) {
          // Unknown placeholders are passed over, as validateArgvShape reports those itself and
          // they would appear twice. What is left are known ones that hold one job's value:
          // "{outDir}" is reported, "{core}" and "{root}" are not.
          if (!isIn(argvPlaceholders(), ph) || ph == "{core}" || ph == "{root}") continue;
          out.push_back(warn("run.command",
                             base::Sprintf("%s is a job's value, and a level 2 core's one process "
                                           "serves every job of a project, so it reaches the core as "
                                           "written. Only {core} and {root} are filled here.",
                                           ph),
                             "Read a job's values from its params, such as capture's journey, target, "
                             "device, commit and outDir."));
        }
      }
      break;
    }
    // A level outside 0 to 2 has already been reported by validateHead, and there is nothing to
    // check it against.
    default:
      break;
  }
  return out;
}

// --- command lines ---

std::vector<Problem> validateArgvShape(const std::string& field, const Argv& argv) {
  std::vector<Problem> out;
  // With no entries there is no program to look at, and reading argv[0] would be out of bounds.
  // Whether a command must be there is for validateLevel to say.
  if (argv.empty()) return out;
  const std::string& program = argv[0];
  if (text::TrimSpace(program).empty()) {
    out.push_back(err(field, "starts with an empty program name.",
                      "Name the program to run, relative to the core's folder."));
    // Ends here, because the remaining checks all speak about a named program or its arguments and
    // would only add noise to a name of nothing but spaces.
    return out;
  }
  // An error in the program but fine in the arguments: the consent lines show the program before
  // anything runs, and a placeholder has no value at that point.
  if (!placeholders(program).empty()) {
    out.push_back(err(field,
                      base::Sprintf("the program %q holds a placeholder, so what runs can't be shown "
                                    "before it runs.",
                                    program),
                      "Name the program literally. Placeholders are for its arguments."));
  }
  for (size_t i = 1; i < argv.size(); ++i) {
    for (const std::string& ph : placeholders(argv[i])) {
      if (isIn(argvPlaceholders(), ph)) continue;
      out.push_back(warn(field, base::Sprintf("%s is not a placeholder this build fills, so it stays as written.", ph),
                         "Use one of " + sortedList(argvPlaceholders()) + "."));
    }
  }
  // An absolute program lies outside the folder by its own wording, so neither of the checks on
  // places inside the folder applies to it.
  if (!paths::IsAbs(program)) {
    // Cleaned before the test, so that dots that cancel out are allowed: "bin/../tool" becomes
    // "tool" and stays inside, while "bin/../../tool.exe" becomes "../tool.exe" and is refused.
    if (isProgramPath(program) && !paths::IsLocal(paths::Clean(program))) {
      out.push_back(err(field, base::Sprintf("the program %q leaves the core's folder.", program),
                        "Keep the program inside this folder, because that is what the person's "
                        "grant covers."));
    }
    std::string slashed = program;
    // Turns backslashes into slashes so that "tools\\.git\\hook.exe" splits into tools, .git and
    // hook.exe. Without this it would be one long segment and match nothing. The message still
    // quotes the program as written.
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const std::string cleaned = paths::Clean(slashed);
    for (std::string_view seg : splitSlash(cleaned)) {
      // Compares whole segments, so ".github/run" passes. Segments that ".." cancels are gone by
      // now: "a/.git/../run" has become "a/run".
      if (seg != ".git" && seg != ".DS_Store") continue;
      out.push_back(err(field,
                        base::Sprintf("the program %q is in %s, which isn't part of a core: it is "
                                      "left out of the hash a grant covers and out of what gets "
                                      "installed.",
                                      program, seg),
                        "Move it into a folder of its own, such as bin."));
    }
  }
  return out;
}

std::vector<Problem> validateCommands(const Manifest& m) {
  std::vector<Problem> out;
  // The map gives the verbs in byte order, and the findings follow that order whatever the file's.
  // An unknown verb has its command checked all the same, so both faults come out in one read.
  for (const auto& [verb, argv] : m.Commands) {
    const std::string field = "commands." + verb;
    if (!isIn(knownVerbs(), verb)) {
      out.push_back(warn(field, "this build has no such verb and won't run it.",
                         "Use one of " + sortedList(knownVerbs()) + "."));
    }
    append(out, validateArgvShape(field, argv));
  }
  // The run commands are checked at all levels, and for all platforms and not just this build's,
  // so a bad windows-amd64 entry shows up on linux too. Each entry keeps its own field name.
  append(out, validateArgvShape("run.command", m.Run.Command));
  for (const auto& [key, argv] : m.Run.Platforms) append(out, validateArgvShape("run.platforms." + key, argv));
  return out;
}

// --- capabilities and permissions ---

std::vector<Problem> validateCapabilities(const Manifest& m) {
  std::vector<Problem> out;
  const DeclaredCapabilities& c = m.Capabilities;
  // The tests form a chain from the general to the particular, so a capability gets at most one
  // finding: unknown, then a level 2 call at another level, then a verb with no command at level
  // 1. The last is an error because the manifest contradicts itself.
  for (const std::string& cap : c.Provides) {
    if (!isIn(knownCapabilities(), cap)) {
      out.push_back(warn("capabilities.provides",
                         base::Sprintf("%q is not a capability this build knows, so it will never be used.", cap),
                         "Use one of " + sortedList(knownCapabilities()) + "."));
    } else if (isIn(level2Calls(), cap) && m.Level != 2) {
      out.push_back(warn("capabilities.provides",
                         base::Sprintf("%q is a call on a level 2 core's process, so only a level 2 "
                                       "core can offer it, and at level %d it will never be used.",
                                       cap, m.Level),
                         "Take it out of provides, or set level = 2."));
    } else if (m.Level == 1 && !m.Commands.contains(cap)) {
      out.push_back(err("capabilities.provides", base::Sprintf("says %q, but [commands] has no %s.", cap, cap),
                        "Add the command or take it out of provides."));
    }
  }
  // The check in the other direction. It runs only when provides lists something, so a core that
  // leaves the list out isn't warned about each of its verbs.
  if (m.Level == 1 && !c.Provides.empty()) {
    for (const auto& [verb, argv] : m.Commands) {
      // Unknown verbs are skipped because validateCommands has already warned about them, and
      // adding them to provides would only bring another warning.
      if (!isIn(knownVerbs(), verb) || contains(c.Provides, verb)) continue;
      out.push_back(warn("capabilities.provides", base::Sprintf("has no %q, though [commands] does.", verb),
                         "Add it, so what the person is shown matches what runs."));
    }
  }
  for (const std::string& j : c.Joins) {
    // The level comes first: below level 2 no join can work, so its name doesn't matter and one
    // warning per entry is enough.
    if (m.Level != 2) {
      // The method a join is ended with is job/cancel.
      out.push_back(warn("capabilities.joins",
                         base::Sprintf("%q is ignored at level %d: a join is ended with job/cancel, "
                                       "which only a level 2 core can be sent.",
                                       j, m.Level),
                         "Take joins out, or set level = 2."));
    } else if (j == "capture") {
      // Tested before the joinable verbs to give capture its own explanation. Otherwise it would
      // fall to the last branch and be called not a job.
      out.push_back(warn("capabilities.joins",
                         "\"capture\" can't be a join, so this is ignored: a capture runs to its end, "
                         "and is the run a join is joined to. One that waits for a person is a mirror "
                         "target.",
                         "Take capture out of joins."));
    } else if (isIn(joinableVerbs(), j)) {
      // A verb that may be a join is still of no use unless provides names it too. With provides =
      // ["index"] and joins = ["index", "verify"], only verify is reported.
      if (!contains(c.Provides, j)) {
        out.push_back(warn("capabilities.joins",
                           base::Sprintf("names %q, which provides doesn't, so nothing will ask for it.", j),
                           "Add it to provides, or take it out of joins."));
      }
    } else {
      out.push_back(warn("capabilities.joins",
                         base::Sprintf("%q is not a job, so it can't be a join, and this is ignored.", j),
                         "A join can be attribute, index or verify."));
    }
  }
  for (const std::string& s : c.Settings) {
    if (isIn(knownSettings(), s)) continue;
    out.push_back(warn("capabilities.settings",
                       base::Sprintf("%q is not a setting this build knows, so it is never shown or passed.", s),
                       "Use crawl, browser, devices or shards."));
  }
  return out;
}

std::vector<Problem> validatePermissions(const Manifest& m, const DefinedKeys& defined) {
  std::vector<Problem> out;
  const DeclaredPermissions& p = m.Permissions;
  // Asks for the key and not for content, so an empty [permissions] table counts as a statement
  // and gives no warning.
  if (!defined.contains("permissions")) {
    out.push_back(warn("permissions",
                       "missing, so the person has nothing to consent to and no record of what you "
                       "meant to do.",
                       "Add [permissions] with exec, network, writes and untrusted_project."));
  }
  // An empty value passes, so leaving the network out is not an error; the consent lines then say
  // "not stated". The words must match exactly, "None" being refused.
  if (!p.Network.empty() && p.Network != "none" && p.Network != "toolchain" && p.Network != "any") {
    out.push_back(err("permissions.network", base::Sprintf("%q is not one of none, toolchain, any.", p.Network),
                      "Use one of those, so the prompt means something."));
  }
  // Empty passes here as well, and the consent lines show it as "none", the stricter of the two
  // values.
  if (!p.UntrustedProject.empty() && p.UntrustedProject != "none" && p.UntrustedProject != "limited") {
    out.push_back(err("permissions.untrusted_project",
                      base::Sprintf("%q is not one of none, limited.", p.UntrustedProject),
                      "Use \"limited\" if doctor and static discover are safe before project trust."));
  }
  return out;
}


// Rule 13, and rule 14 when `limit` is set.
void shown(std::vector<Problem>& out, const std::string& field, const std::string& value,
           bool limit = false) {
  // Escaping leaves plain text as it is, so any difference means the value holds something a
  // person would not see as written. The %q in the message shows it in escaped form, which keeps
  // the finding itself readable.
  if (escapeForDisplay(value, false) != value) {
    out.push_back(err(field,
                      base::Sprintf("%q holds characters that can't be shown as they are, so the "
                                    "person being asked couldn't trust what they read.",
                                    value),
                      "Use plain text with no control characters or line breaks."));
  }
  constexpr int64_t kShownLimit = 120;
  if (limit) {
    // Counts characters, so 120 accented letters pass although they take 240 bytes. The limit is
    // inclusive, with 121 the first length refused, and a value can get this finding on top of the
    // one above.
    auto n = static_cast<int64_t>(text::RuneCount(value));
    if (n > kShownLimit) {
      out.push_back(err(field,
                        base::Sprintf("is %d characters long, and the limit is %d, so that what the "
                                      "person is asked stays in view.",
                                      n, kShownLimit),
                        "Say it more briefly."));
    }
  }
}

}  // namespace

std::vector<Problem> DetectRules::Problems(std::string_view prefix) const {
  std::vector<Problem> out;
  const std::string p(prefix);
  // One fix text for all bad patterns, whichever list they stand in.
  const std::string fix =
      "Use a path relative to the project root, like \"settings.gradle.kts\" or \"**/build.gradle.kts\".";
  for (const std::string& pat : AnyFiles) {
    // The message comes from validateGlob and already quotes the pattern, so only the list's name
    // is added. Findings follow the order of the lists, not their order in the file.
    if (base::Status s = validateGlob(pat); !s) out.push_back(err(p + ".any_files", s.error().Message(), fix));
  }
  for (const std::string& pat : AllFiles) {
    if (base::Status s = validateGlob(pat); !s) out.push_back(err(p + ".all_files", s.error().Message(), fix));
  }
  for (const ContainsRule& r : Contains) {
    // Glob and text are checked independently, so an entry that has a bad glob and no text gets
    // two findings under the same field.
    if (base::Status s = validateGlob(r.Glob); !s) out.push_back(err(p + ".contains", s.error().Message(), fix));
    if (r.Text.empty()) {
      out.push_back(err(p + ".contains", base::Sprintf("the entry for %q has no text.", r.Glob),
                        "Add text = \"what to look for\"."));
    }
  }
  constexpr int64_t kMaxRules = 256;
  // The limit is on the three lists together: 100, 100 and 57 entries make 257 and are refused,
  // though each list alone is well below it. Invalid patterns count too. The finding uses the bare
  // prefix, as no single list is to blame.
  auto count = static_cast<int64_t>(AnyFiles.size() + AllFiles.size() + Contains.size());
  if (count > kMaxRules) {
    out.push_back(err(p,
                      base::Sprintf("there are %d rules, and the limit is %d, because the app runs "
                                    "them on every project it opens.",
                                    count, kMaxRules),
                      "A few marker files are enough to say a project is yours."));
  }
  return out;
}

std::vector<Problem> validate(const Manifest& m, const DefinedKeys& defined) {
  // The order of these calls is the order in which findings are listed, and the tests compare it.
  // No group stops the next, so one read reports everything. The shown-text and file rules aren't
  // part of this.
  std::vector<Problem> out = validateHead(m, defined);
  append(out, validateDetect(m.Detect));
  append(out, validateTargets(m));
  append(out, validateLevel(m));
  append(out, validateCommands(m));
  append(out, validateCapabilities(m));
  append(out, validatePermissions(m, defined));
  return out;
}

std::vector<Problem> validateShownText(const Manifest& m) {
  std::vector<Problem> out;
  // The three texts here, and the target names below, are the ones held to 120 characters; the
  // others are checked for their characters alone. Ids, devices and data kinds are left out, as
  // validate holds them to a fixed pattern or table.
  shown(out, "name", m.Name, true);
  shown(out, "publisher", m.Publisher, true);
  shown(out, "version", m.Version, true);
  shown(out, "app.compatible", m.App.Compatible);
  shown(out, "permissions.network", m.Permissions.Network);
  shown(out, "permissions.untrusted_project", m.Permissions.UntrustedProject);
  for (const std::string& v : m.Permissions.Exec) shown(out, "permissions.exec", v);
  for (const std::string& v : m.Permissions.Writes) shown(out, "permissions.writes", v);
  for (const std::string& v : m.Permissions.Secrets) shown(out, "permissions.secrets", v);
  for (const std::string& v : m.Capabilities.Provides) shown(out, "capabilities.provides", v);
  for (const std::string& v : m.Capabilities.Joins) shown(out, "capabilities.joins", v);
  for (const std::string& v : m.Run.Command) shown(out, "run.command", v);
  for (const std::string& v : m.Detect.AnyFiles) shown(out, "detect.any_files", v);
  for (const std::string& v : m.Detect.AllFiles) shown(out, "detect.all_files", v);
  for (size_t i = 0; i < m.Targets.size(); ++i) {
    const Target& t = m.Targets[i];
    const std::string p = base::Sprintf("targets[%d]", static_cast<int64_t>(i));
    shown(out, p + ".name", t.Name, true);
    shown(out, p + ".input", t.Input);
    for (const std::string& n : t.Needs) shown(out, p + ".needs", n);
  }
  for (const ContainsRule& r : m.Detect.Contains) {
    shown(out, "detect.contains", r.Glob);
    shown(out, "detect.contains", r.Text);
  }
  // std::map already holds its keys in byte order.
  for (const auto& [verb, argv] : m.Commands) {
    // The key is checked as a value of its own, because it is shown in the runs line. In the field
    // names below it is escaped, so a verb with a line break can't split the finding's own line.
    shown(out, "commands", verb);
    for (const std::string& a : argv) shown(out, "commands." + escapeForDisplay(verb, false), a);
  }
  for (const auto& [key, argv] : m.Run.Platforms) {
    shown(out, "run.platforms", key);
    for (const std::string& a : argv) shown(out, "run.platforms." + escapeForDisplay(key, false), a);
  }
  return out;
}

namespace {

std::optional<Problem> validateExecutable(const std::string& field, const Argv& argv,
                                          std::string_view folder) {
  // Nothing to look up without a program or a folder, and an absolute program isn't looked for in
  // the folder.
  if (argv.empty() || folder.empty() || paths::IsAbs(argv[0])) return std::nullopt;
  const std::string& program = argv[0];
  const std::string place = paths::Join(folder, paths::Clean(program));
  struct stat st;
  // stat follows links and lstat doesn't. A link whose target is gone fails the first and passes
  // the second, so it counts as there and is reported as not executable, rather than as missing
  // from a folder that plainly lists it.
  const bool followed = ::stat(place.c_str(), &st) == 0;
  const bool exists = followed || ::lstat(place.c_str(), &st) == 0;
  // "git" with no such file in the folder is let through, while "bin/gone" goes on to the error
  // below. A bare name that does exist in the folder is checked like a path.
  if (!isProgramPath(program) && !exists) return std::nullopt;
  if (!exists) {
    return err(field, base::Sprintf("the program %q is not in the core's folder.", program),
               "Build or add it, or correct the path. Paths are relative to the folder holding "
               "tandrel-core.toml.");
  }
  // `followed` is tested first because after a failed stat the mode in st is the link's own and
  // says nothing about a program.
  if (!followed || !toolenv::ExecutableFile(place, st.st_mode)) {
    return err(field, base::Sprintf("the program %q is not an executable file.", program),
               "Name an executable file in the core's manifest: a regular file with an execute bit.");
  }
  return std::nullopt;
}

}  // namespace

std::vector<Problem> Manifest::validateFiles(std::string_view folder) const {
  std::vector<Problem> out;
  // Level 1 runs its verbs, so each of their programs is checked and the run command is not.
  // Otherwise it is the command for this platform alone, since another platform's program need not
  // be in this folder. A level 0 core without one passes, as an empty command gives no finding.
  if (Level != 1) {
    if (auto p = validateExecutable("run.command", Command(), folder)) out.push_back(std::move(*p));
  } else {
    for (const auto& [verb, argv] : Commands) {
      if (auto p = validateExecutable("commands." + verb, argv, folder)) out.push_back(std::move(*p));
    }
  }
  return out;
}

// --- the consent lines ---

namespace {

std::string label(std::string_view name, std::string_view value) {
  // Pads the name to 11 characters and adds a space, so values line up. "captures on" is exactly
  // 11; a longer name would push its value out of the column, and a reader that cuts rows at 11
  // would get both wrong.
  return fmt::format("{:<11} {}", name, value);
}

std::string joinedOr(const std::vector<std::string>& list, std::string_view none) {
  if (list.empty()) return std::string(none);
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i];
  return out;
}

}  // namespace

std::vector<std::string> Manifest::Disclosure() const {
  std::vector<std::string> lines;
  lines.push_back(label("core", ID));
  lines.push_back(label("name", DisplayName()));
  lines.push_back(label("version", Version));
  lines.push_back(label("publisher", Publisher.empty() ? "not stated" : Publisher));
  lines.push_back(label("level", std::to_string(Level)));
  // Level 1 gets one line per verb, unknown verbs included, so nothing the manifest maps is
  // hidden. Other levels get a single line with the command for this platform, or none when there
  // is no command.
  if (Level == 1) {
    for (const auto& [verb, argv] : Commands) lines.push_back(label("runs", verb + ": " + showArgv(argv)));
  } else if (!Command().empty()) {
    lines.push_back(label("runs", showArgv(Command())));
  }
  for (const Target& t : Targets) {
    // Gives for example "Small phone (emulator, fixture data)". The bracket is closed after the
    // optional input, which makes "web (browser, local-core data, native-tap)".
    std::string v = (t.Name.empty() ? t.ID : t.Name) + " (" + t.Device + ", " + t.Data + " data";
    if (!t.Input.empty()) v += ", " + t.Input;
    lines.push_back(label("captures on", v + ")"));
  }
  lines.emplace_back();
  // The heading and the two-space indent below it are what tell permission rows from the closing
  // paragraph when the lines are read back as rows, so they have to change together with that
  // reader.
  lines.push_back("permissions:");
  lines.push_back("  " + label("exec", joinedOr(Permissions.Exec, "none")));
  // Silence about the network is shown as such, because "none" would be a promise the manifest
  // doesn't make.
  lines.push_back("  " + label("network", Permissions.Network.empty() ? "not stated" : Permissions.Network));
  lines.push_back("  " + label("writes", joinedOr(Permissions.Writes, "none")));
  lines.push_back("  " + label("secrets", joinedOr(Permissions.Secrets, "none")));
  lines.push_back("  " + label("untrusted", (Permissions.UntrustedProject.empty() ? "none" : Permissions.UntrustedProject) +
                                                " (what may run before you trust a project)"));
  lines.emplace_back();
  lines.push_back(
      "These are what the core says it will do. Tandrel shows them so you can decide and keep a "
      "record; it does not enforce them. The core runs with your rights.");
  // Done last and on whole lines, so it covers each value above without the rows having to care. A
  // line break inside a name comes out escaped and can't start a line that looks like one of these
  // rows.
  for (std::string& l : lines) l = escapeForDisplay(l, false);
  return lines;
}

}  // namespace tandrel::coreproc
