// Guarded git commands: the allow list, refused and forced options, pinned
// configuration, filter drivers switched off, the cleaned environment, and
// the runners every git query goes through.
#include "gitx/command.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/format.h"
#include "base/join.h"
#include "base/scope_exit.h"
#include "gitx/pipes.h"
#include "procgroup/command.h"

extern char** environ;

namespace tandrel::gitx {
namespace {

using StrList = std::vector<std::string>;

// Guards the string behind programSetting. Program hands out a copy, so a later SetProgram affects
// the next run and not a command already built.
std::mutex program_mu;
std::string& programSetting() {
  static std::string program = "git";
  return program;
}

// Exact names of the subcommands checkRead lets through. The transparent comparator allows lookups
// by string_view without building a string.
const std::set<std::string, std::less<>>& allowList() {
  static const std::set<std::string, std::less<>> list = {
      "archive",  "blame",      "cat-file",  "check-attr",   "check-ignore", "check-ref-format",
      "describe", "diff",       "diff-tree", "for-each-ref", "log",          "ls-files",
      "ls-tree",  "merge-base", "name-rev",  "rev-list",     "rev-parse",    "shortlog",
      "show",     "show-ref",   "status",    "var",          "version"};
  return list;
}

// Options are listed by their full names; checkRead compares through abbreviates, because git also
// accepts shortened long options. A subcommand missing here still gets the general --output check.
const std::map<std::string, StrList, std::less<>>& refusedOptions() {
  static const std::map<std::string, StrList, std::less<>> table = {
      {"archive", {"--remote", "--exec"}},
      {"blame", {"--textconv"}},
      {"cat-file", {"--textconv", "--filters"}},
      {"describe", {"--dirty", "--broken"}},
      {"diff", {"--ext-diff", "--textconv", "--submodule", "--ignore-submodules"}},
      {"diff-tree", {"--ext-diff", "--textconv", "--submodule", "--remerge-diff", "--diff-merges"}},
      {"log", {"--ext-diff", "--textconv", "--submodule", "--remerge-diff", "--diff-merges"}},
      {"show", {"--ext-diff", "--textconv", "--submodule", "--remerge-diff", "--diff-merges"}},
      {"status", {"--ignore-submodules"}},
  };
  return table;
}

// Run inserts these right after the subcommand. For diff and status the caller's own
// --ignore-submodules is refused, so the forced value dirty stands, and git does not examine the
// work trees of submodules.
const std::map<std::string, StrList, std::less<>>& forcedOptions() {
  static const std::map<std::string, StrList, std::less<>> table = {
      {"blame", {"--no-textconv"}},
      {"diff", {"--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty"}},
      {"diff-tree", {"--no-ext-diff", "--no-textconv"}},
      {"log", {"--no-ext-diff", "--no-textconv"}},
      {"show", {"--no-ext-diff", "--no-textconv"}},
      {"status", {"--ignore-submodules=dirty"}},
  };
  return table;
}

// For these subcommands readConfigFor first lists the configured filter drivers, which costs one
// more git process per query. A subcommand that may run clean, smudge or process filters belongs
// here.
bool filterSensitive(std::string_view sub) {
  return sub == "archive" || sub == "blame" || sub == "diff" || sub == "ls-files" ||
         sub == "status";
}

const std::set<std::string, std::less<>>& scrubbed() {
  static const std::set<std::string, std::less<>> names = {
      // repository location and object store
      "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_COMMON_DIR", "GIT_CONFIG", "GIT_CONFIG_COUNT",
      "GIT_CONFIG_PARAMETERS", "GIT_DIR", "GIT_GRAFT_FILE", "GIT_IMPLICIT_WORK_TREE",
      "GIT_INDEX_FILE", "GIT_INTERNAL_SUPER_PREFIX", "GIT_NO_REPLACE_OBJECTS",
      "GIT_OBJECT_DIRECTORY", "GIT_PREFIX", "GIT_REPLACE_REF_BASE", "GIT_SHALLOW_FILE",
      "GIT_WORK_TREE",
      // behaviour of diffs, attributes and path patterns
      "GIT_ATTR_SOURCE", "GIT_DIFF_OPTS", "GIT_EXTERNAL_DIFF", "GIT_GLOB_PATHSPECS",
      "GIT_ICASE_PATHSPECS", "GIT_LITERAL_PATHSPECS", "GIT_NOGLOB_PATHSPECS"};
  return names;
}

// Names of variables that carry an empty value and "false" for the --config-env settings built in
// programsOff. They are part of appendedEnv, so each child started with Env can resolve them.
constexpr std::string_view kOffEmpty = "TANDREL_GIT_OFF_EMPTY";
constexpr std::string_view kOffFalse = "TANDREL_GIT_OFF_FALSE";

const StrList& appendedEnv() {
  static const StrList list = {"GIT_OPTIONAL_LOCKS=0",       "GIT_TERMINAL_PROMPT=0",
                               "GIT_NO_LAZY_FETCH=1",        "LC_ALL=C",
                               std::string(kOffEmpty) + "=", std::string(kOffFalse) + "=false"};
  return list;
}

std::string_view envName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The command line after Program: configuration always before the subcommand.
StrList commandArgs(const StrList& config, const StrList& args) {
  StrList argv;
  argv.reserve(config.size() + args.size());
  argv.insert(argv.end(), config.begin(), config.end());
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A git killed because its context ended failed for that reason: callers
// test for cancellation by identity, which "signal: killed" would hide.
base::Error endedBy(const base::Context& ctx, const base::Error& err) {
  // Err is a failed status once the context has ended; its error then replaces the one from the
  // process.
  if (auto ended = ctx.Err(); !ended) return ended.error();
  return err;
}

}  // namespace

std::string Program() {
  std::lock_guard lock(program_mu);
  return programSetting();
}

void SetProgram(std::string program) {
  std::lock_guard lock(program_mu);
  programSetting() = std::move(program);
}

std::vector<std::string> Env() {
  // The views point into the static list behind appendedEnv, so they stay valid. Dropping
  // inherited entries of these names leaves one value for each: an inherited LC_ALL=de_DE gives
  // way to LC_ALL=C.
  std::set<std::string_view, std::less<>> appended;
  for (const auto& e : appendedEnv()) appended.insert(envName(e));
  std::vector<std::string> env;
  for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
    std::string_view entry(*p);
    std::string_view name = envName(entry);
    // Appended entries override inherited ones of the same name.
    if (scrubbed().contains(name) || appended.contains(name)) continue;
    env.emplace_back(entry);
  }
  env.insert(env.end(), appendedEnv().begin(), appendedEnv().end());
  return env;
}

base::Result<std::string> Run(const base::Context& ctx, std::string_view dir,
                              const std::vector<std::string>& args) {
  // Must come first: it refuses an empty list, which makes args[0] below valid.
  TRY_STATUS(detail::checkRead(args));
  const auto& forced = forcedOptions();
  auto it = forced.find(args[0]);
  if (it == forced.end()) return detail::runRead(ctx, dir, args);
  StrList list;
  list.reserve(args.size() + it->second.size());
  list.push_back(args[0]);
  // Forced options go before the caller's arguments, so a "--" among those cannot turn them into
  // paths. For example, {"log", "-1"} becomes {"log", "--no-ext-diff", "--no-textconv", "-1"}.
  list.insert(list.end(), it->second.begin(), it->second.end());
  list.insert(list.end(), args.begin() + 1, args.end());
  return detail::runRead(ctx, dir, list);
}

namespace detail {

bool abbreviates(std::string_view arg, std::string_view option) {
  std::string_view name = arg.substr(0, arg.find('='));
  // Matches when the name is a prefix of the option: "--ext" and "--ext-diff" both match
  // "--ext-diff", but a longer name does not. More than two characters are required so that "--"
  // is no match. "--text" and "--filter" are options in their own right, although they begin
  // "--textconv" and "--filters".
  return name.size() > 2 && option.starts_with(name) && name != "--text" && name != "--filter";
}

base::Status checkRead(const std::vector<std::string>& args) {
  auto refuse = [&] { return base::Fail(base::Errorf("%w: git %s", ErrNotRead, base::Join(args, " "))); };
  if (args.empty() || !allowList().contains(args[0])) return refuse();
  const std::string& sub = args[0];
  const auto& refused = refusedOptions();
  auto own = refused.find(sub);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Git takes what follows these markers as operands, so a path such as "--output" after "--" is
    // not refused.
    if (a == "--" || a == "--end-of-options") break;
    if (abbreviates(a, "--output")) return refuse();
    if (own != refused.end()) {
      for (const auto& opt : own->second) {
        if (abbreviates(a, opt)) return refuse();
      }
    }
    if (sub == "archive") {
      // The short form is too short for abbreviates, and its value may be attached, as in
      // "-ofile", so the prefix is tested.
      if (a.starts_with("-o")) return refuse();
      // Just the two exact spellings pass. "--format=tar.gz" is refused because git can run a
      // configured command for such formats, and so are "--format" with a separate value and the
      // shortened "--form=tar".
      if (abbreviates(a, "--format") && a != "--format=tar" && a != "--format=zip") return refuse();
    }
  }
  return base::Ok();
}

// Each "-c" and its key=value are separate elements and must stay paired. Command-line settings
// override the configuration files, and /usr/bin/false stands in for programs that could be named
// there.
const std::vector<std::string>& pinned() {
  static const StrList list = {
      "-c", "core.fsmonitor=false",
      "-c", "diff.autoRefreshIndex=false",
      "-c", "diff.ignoreSubmodules=dirty",
      "-c", "diff.submodule=short",
      "-c", "status.submoduleSummary=false",
      "-c", "log.showSignature=false",
      "-c", "log.diffMerges=separate",
      "-c", "gpg.program=/usr/bin/false",
      "-c", "gpg.openpgp.program=/usr/bin/false",
      "-c", "gpg.x509.program=/usr/bin/false",
      "-c", "gpg.ssh.program=/usr/bin/false",
      "-c", "core.alternateRefsCommand=/usr/bin/false",
  };
  return list;
}

std::vector<std::string> configWith(const std::vector<std::string>& extra) {
  StrList out = pinned();
  // The extra settings come last because git lets the last value of a key win.
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

base::Result<std::vector<std::string>> programsOff(const base::Context& ctx, std::string_view dir) {
  auto out = run(
      ctx, dir, std::nullopt, pinned(),
      {"config", "--name-only", "-z", "--get-regexp", "^filter\\..*\\.(clean|smudge|process)$"});
  if (!out) {
    // Git config exits with 1 when no key matches, which here means no filter drivers. Other
    // failures are passed on, so a query does not run with unknown drivers left on.
    if (exitCode(out.error()) == 1) return StrList{};
    return base::Fail(out.error());
  }
  StrList drivers;
  std::string_view rest = *out;
  while (!rest.empty()) {
    size_t nul = rest.find('\0');
    std::string_view key = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    if (key.empty()) continue;
    // Cutting at the last dot keeps dots inside a driver's name: "filter.a.b.clean" gives
    // "filter.a.b". The clean and smudge keys of one driver yield the same prefix, which is kept
    // once.
    size_t dot = key.rfind('.');
    std::string driver(key.substr(0, dot == std::string_view::npos ? key.size() : dot));
    if (std::find(drivers.begin(), drivers.end(), driver) == drivers.end())
      drivers.push_back(driver);
  }
  StrList settings;
  auto set = [&](const std::string& key, bool empty_value) {
    // A "-c" pair splits at the first "=", so a key with one goes through
    // --config-env (split at the last) and a variable holding the value.
    if (key.find('=') == std::string::npos) {
      settings.push_back("-c");
      settings.push_back(key + "=" + (empty_value ? "" : "false"));
    } else {
      // For the driver prefix "filter.a=b" the clean setting becomes
      // "--config-env=filter.a=b.clean=TANDREL_GIT_OFF_EMPTY".
      settings.push_back("--config-env=" + key + "=" +
                         std::string(empty_value ? kOffEmpty : kOffFalse));
    }
  };
  // The required key is turned off too, since git reports an error when a required driver has no
  // command to run.
  for (const auto& d : drivers) {
    set(d + ".clean", true);
    set(d + ".smudge", true);
    set(d + ".process", true);
    set(d + ".required", false);
  }
  return settings;
}

base::Result<std::vector<std::string>> readConfigFor(const base::Context& ctx, std::string_view dir,
                                                     std::string_view subcommand) {
  if (!filterSensitive(subcommand)) return pinned();
  return configWith(TRY(programsOff(ctx, dir)));
}

base::Result<std::string> runRead(const base::Context& ctx, std::string_view dir,
                                  const std::vector<std::string>& args) {
  // The subcommand is the first argument; an empty list yields the pinned settings alone.
  StrList config = TRY(readConfigFor(ctx, dir, args.empty() ? std::string_view() : args[0]));
  return run(ctx, dir, std::nullopt, config, args);
}

base::Result<std::string> run(const base::Context& ctx, std::string_view dir,
                              std::optional<std::string_view> stdin_data,
                              const std::vector<std::string>& config,
                              const std::vector<std::string>& args) {
  procgroup::Cmd cmd(Program(), commandArgs(config, args));
  cmd.dir = std::string(dir);
  cmd.env = Env();
  cmd.stdin_from =
      stdin_data ? procgroup::Input::Bytes(std::string(*stdin_data)) : procgroup::Input::Null();
  cmd.stdout_to = procgroup::Output::Capture();
  cmd.stderr_to = procgroup::Output::Capture();
  cmd.ctx = ctx;
  if (base::Status st = cmd.Run(); !st) {
    // The message names args without the configuration, and falls back on standard output when git
    // wrote no error text.
    return base::Fail(runError(args, endedBy(ctx, st.error()), cmd.Stderr(), cmd.Stdout()));
  }
  return cmd.Stdout();
}

base::Status stream(const base::Context& ctx, std::string_view dir, const Consumer& consume,
                    const std::vector<std::string>& args) {
  // A context of its own lets a failed consume end git without touching the caller's context,
  // while the end of the caller's context still reaches it.
  auto [sctx, cancel] = base::WithCancel(ctx);
  base::ScopeExit cancel_on_exit(cancel);

  procgroup::Cmd cmd(Program(), commandArgs(pinned(), args));
  cmd.dir = std::string(dir);
  cmd.env = Env();
  cmd.stdout_to = procgroup::Output::Pipe();
  cmd.stderr_to = procgroup::Output::Capture();
  cmd.ctx = sctx;
  if (base::Status st = cmd.Start(); !st) {
    return base::Fail(base::Errorf("git %s: %w", base::Join(args, " "), st.error()));
  }
  procgroup::UniqueFd out = cmd.StdoutPipe();
  // The source borrows the descriptor that out owns and the callback refers to cmd, so consume
  // must not keep the source after it returns.
  PipeSource source(out.Get(), sctx, [&cmd] { (void)cmd.Kill(); });
  base::Status consumed = consume(source);
  if (!consumed) cancel();
  // Git gets EPIPE if it is still writing when nobody reads any more.
  out.Reset();
  // Waiting comes after the pipe is closed: a git blocked on a full pipe would otherwise not
  // finish.
  base::Status waited = cmd.Wait();
  // The consumer's error goes first, because the cancellation it caused can make Wait fail as
  // well. Past this line sctx was not cancelled here, so an ended sctx reflects the caller's
  // context.
  if (!consumed) return consumed;
  if (waited) return base::Ok();
  return base::Fail(runError(args, endedBy(sctx, waited.error()), cmd.Stderr(), ""));
}

base::Error runError(const std::vector<std::string>& args, const base::Error& err,
                     std::string_view stderr_text, std::string_view stdout_text) {
  std::string_view detail = trimSpace(stderr_text);
  // Standard output is a fallback and may be long, so at most 2000 bytes of it enter the message.
  if (detail.empty()) detail = trimSpace(stdout_text).substr(0, 2000);
  if (detail.empty()) return base::Errorf("git %s: %w", base::Join(args, " "), err);
  return base::Errorf("git %s: %w: %s", base::Join(args, " "), err, detail);
}

int exitCode(const base::Error& err) { return procgroup::ExitCodeOf(err); }

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  // A non-space character exists at b, so the second search succeeds. For " ab\n" b is 1 and the
  // last index 2, giving a length of 2.
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

size_t TailBuffer::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (bytes.size() >= kKeep) {
    buf_.assign(bytes.substr(bytes.size() - kKeep));
  } else {
    buf_.append(bytes);
    // Drops the oldest bytes: 8000 held plus 500 new make 8500, so the first 308 go. Input of 8192
    // bytes or more replaces the buffer outright in the branch above.
    if (buf_.size() > kKeep) buf_.erase(0, buf_.size() - kKeep);
  }
  return bytes.size();
}

std::string TailBuffer::String() const {
  std::lock_guard lock(mu_);
  return buf_;
}

}  // namespace detail
}  // namespace tandrel::gitx

namespace tandrel::gitx {

base::Result<FiltersOff> FilterDriversOff(const base::Context& ctx, std::string_view dir) {
  FiltersOff off;
  off.settings = TRY(detail::programsOff(ctx, dir));
  for (const auto& s : off.settings) {
    if (s.starts_with("--config-env=")) {
      // Two entries serve all --config-env settings, so the first one found settles it. A caller
      // must pass them to the child along with the settings, as git fails when a named variable is
      // missing.
      off.env = {std::string(kOffEmpty) + "=", std::string(kOffFalse) + "=false"};
      break;
    }
  }
  return off;
}

}  // namespace tandrel::gitx
