/*
 * Checks an installed copy and reports the result as JSON. writeSelfCheck calls runSelfCheck,
 * which takes the facts from the host, runs the helper through checkProgram, looks up the guide
 * and library, and tries the SQLite engine. The helper and the engine share one deadline, so time
 * spent on the first is lost to the second. Failed checks are recorded in the report and do not
 * stop it from being written.
 */
#include "cmd/app/selfcheck.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cerrno>
#include <cstring>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "cmd/app/resources.h"
#include "paths/files.h"
#include "procgroup/command.h"

namespace tandrel::cmd_app {

TANDREL_JSON_DEFINE(ProgramCheck, (Path, "path"), (Output, "output"), (Exit, "exit"),
                    (Error, "error", kOmitEmpty))
TANDREL_JSON_DEFINE(FileCheck, (Path, "path"), (Error, "error", kOmitEmpty))
TANDREL_JSON_DEFINE(LibraryCheck, (Path, "path"), (Version, "version", kOmitEmpty), (Error, "error", kOmitEmpty))
TANDREL_JSON_DEFINE(SelfCheck, (PID, "pid"), (Executable, "executable"), (Packaged, "packaged"),
                    (Resources, "resources"), (DataDir, "dataDir"), (CacheDir, "cacheDir"),
                    (LaunchPATH, "launchPATH"), (Helper, "helper"), (Guide, "guide"), (Parser, "parser"), (SQLite, "sqlite"),
                    (SQLiteErr, "sqliteError", kOmitEmpty), (OK, "ok"), (TookMs, "tookMs"))

namespace {

std::string trimmed(std::string s) {
  const char* space = " \t\r\n\v\f";
  // For text of nothing but spaces the first erase empties the string; in the second, npos + 1
  // wraps to 0, which is still a valid position.
  s.erase(0, s.find_first_not_of(space));
  s.erase(s.find_last_not_of(space) + 1);
  return s;
}

}  // namespace

// A failed lookup becomes the Error and nothing is started.
ProgramCheck checkProgram(const base::Context& ctx, const base::Result<std::string>& finding) {
  ProgramCheck c;
  if (!finding) {
    c.Error = finding.error().Message();
    return c;
  }
  c.Path = *finding;
  // Output and errors through one pipe, so they keep the order written.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    c.Error = base::Sprintf("pipe: %s", std::strerror(errno));
    return c;
  }
  procgroup::Cmd cmd(c.Path, {});
  cmd.ctx = ctx;
  cmd.stdout_to = procgroup::Output::Fd(pipe_fds[1]);
  cmd.stderr_to = procgroup::Output::Fd(pipe_fds[1]);
  // This process's writing end is closed right after the start: while it stayed open, the loop
  // below would never see the end of the stream.
  base::Status ran = cmd.Start();
  ::close(pipe_fds[1]);
  std::string both;
  if (ran) {
    // Until the end of the stream, or the context's end (a grandchild may
    // hold the pipe open after the helper is gone).
    for (char buf[4096];;) {
      pollfd p{pipe_fds[0], POLLIN, 0};
      // The 100 ms limit lets the loop notice that the context has ended while the pipe is silent.
      // The end of the stream also wakes poll, and read then returns 0.
      if (::poll(&p, 1, 100) == 0) {
        if (!ctx.Err()) break;
        continue;
      }
      const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
      if (n <= 0) break;
      // Output past 1 MiB is still read but dropped, so the helper does not block on a full pipe.
      // The size is tested before the append, so the text can pass the limit by up to 4,095 bytes.
      if (both.size() < (1 << 20)) both.append(buf, static_cast<size_t>(n));
    }
    ran = cmd.Wait();
  }
  ::close(pipe_fds[0]);
  c.Output = trimmed(both);
  // The context comes first, so a helper that ran out of time is reported as that and not by how
  // it ended. A positive exit code goes to Exit and leaves Error empty: a helper that exits with 2
  // still passes in runSelfCheck, which looks at Error alone.
  if (base::Status ended = ctx.Err(); !ended) {
    c.Error = ended.error().Message();
  } else if (auto exit = cmd.Exit(); exit && exit->code > 0) {
    c.Exit = exit->code;
  } else if (!ran) {
    c.Error = ran.error().Message();
  }
  return c;
}

SelfCheck runSelfCheck(const SelfCheckFacts& facts, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  auto [ctx, cancel] = base::WithTimeout(base::Background(), limit);
  SelfCheck r;
  r.PID = static_cast<int>(::getpid());
  if (facts.exe) r.Executable = *facts.exe;
  r.Packaged = facts.packaged;
  if (facts.resources) r.Resources = *facts.resources;
  r.DataDir = facts.data_dir;
  r.CacheDir = facts.cache_dir;
  if (const char* path = std::getenv("PATH")) r.LaunchPATH = path;
  if (!facts.resources) {
    // Without a resources folder the three checks share its error; the engine is still tried.
    r.Helper.Error = r.Guide.Error = r.Parser.Error = facts.resources.error().Message();
  } else {
    r.Helper = checkProgram(ctx, helperIn(*facts.resources));
    if (auto guide = guideIn(*facts.resources)) r.Guide.Path = *guide;
    else r.Guide.Error = guide.error().Message();
    if (auto lib = parserIn(*facts.resources)) {
      r.Parser.Path = lib->path;
      r.Parser.Version = lib->version;
    } else {
      r.Parser.Error = lib.error().Message();
    }
  }
  // A helper that used up the time leaves none for the engine either.
  if (base::Status left = ctx.Err(); !left) r.SQLiteErr = left.error().Message();
  else if (base::Status smoke = store::SmokeInTemp(ctx, facts.cache_dir, r.SQLite); !smoke)
    r.SQLiteErr = smoke.error().Message();
  // SQLite.OK() is asked as well as SQLiteErr, so a report that is not OK fails the check even
  // when no error was returned.
  r.OK = r.Helper.Error.empty() && r.Guide.Error.empty() && r.Parser.Error.empty() && r.SQLiteErr.empty() &&
         r.SQLite.OK();
  r.TookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  cancel();
  return r;
}

// The status speaks of the writing alone: a report with ok=false still returns success, so the
// caller must read the file for the verdict.
base::Status writeSelfCheck(const std::string& path, const SelfCheckFacts& facts, std::chrono::milliseconds limit) {
  const SelfCheck r = runSelfCheck(facts, limit);
  // The steps sit in a lambda so that an early return from any of them reaches the logging below.
  base::Status wrote = [&]() -> base::Status {
    std::string text = TRY(base::ToJsonIndent(r, "", "  "));
    text += "\n";
    // The report goes where it was asked for; a missing folder is not made.
    std::error_code ec;
    // Made absolute first because a bare "report.json" has an empty parent path; this way its
    // folder is the current one.
    const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
    if (ec || !std::filesystem::is_directory(folder, ec))
      return base::Fail(base::Errorf("open %s: no such folder", path));
    return paths::WriteFileAtomic(path, text, 0644);
  }();
  if (!wrote) {
    base::Log("", "selfcheck: %v", wrote.error());
    return wrote;
  }
  base::Log("", "selfcheck: ok=%v wrote %s", r.OK, path);
  return {};
}

}  // namespace tandrel::cmd_app
