// The problems a failed open words for the person (a git that can't run, a
// folder that is no repository, a damaged store), and the file-system helpers
// opening and starting afresh use. Declared in app.h.
#include <sys/stat.h>

#include <cstdlib>

#include "app/root/app.h"
#include "app/root/words.h"
#include "base/format.h"
#include "gitx/command.h"
#include "paths/paths.h"
#include "procgroup/command.h"
#include "store/store.h"

namespace tandrel::app {
namespace {

// A finished git process's exit error: it ran and said why it refused.
bool gitExited(const base::Error& err) { return procgroup::ExitCodeOf(err) >= 0; }

bool holds(const base::Error& err, std::string_view text) {
  return err.Message().find(text) != std::string::npos;
}

bool startFailure(const base::Error& err) {
  const std::string& m = err.Message();
  if (m.find("executable file not found in $PATH") != std::string::npos) return true;
  if (m.starts_with("fork/exec ") && (base::Is(err, base::ErrNotExist) || base::Is(err, base::ErrPermission))) {
    return true;
  }
  for (const base::Error& c : err.Causes()) {
    if (startFailure(c)) return true;
  }
  return false;
}

// The Linux words of a git that cannot run; the fix installs it.
Problem gitCantRun(const base::Error& err) {
  return Problem{"Git can't run on this computer.", "sudo apt-get install git", err.Message()};
}

}  // namespace

std::optional<Problem> gitMissing(const base::Error& err) {
  if (!startFailure(err)) return std::nullopt;
  return gitCantRun(err);
}

std::string dubiousPath(std::string_view message, std::string_view folder) {
  constexpr std::string_view kStart = "dubious ownership in repository at '";
  size_t at = message.find(kStart);
  if (at != std::string_view::npos) {
    size_t from = at + kStart.size();
    // The path ends at the last quote of its line: a quote inside the path
    // must not cut it short.
    std::string_view line = message.substr(from, message.find('\n', from) - from);
    size_t end = line.rfind('\'');
    if (end != std::string_view::npos && end > 0) return std::string(line.substr(0, end));
  }
  return std::string(folder);
}

base::Error notARepository(std::string_view folder, const base::Error& git_err) {
  const std::string base = paths::Base(folder);
  const std::string detail = git_err.Message();
  if (gitExited(git_err)) {
    if (holds(git_err, "dubious ownership")) {
      return Problem{"Git won't open " + base + ": the folder belongs to another user.",
                     "git config --global --add safe.directory " + shellWord(dubiousPath(detail, folder)),
                     detail}
          .Err();
    }
    if (holds(git_err, "not a git repository")) {
      return Problem{base + " isn't a git repository. Open the folder of a git checkout.", "", detail}.Err();
    }
    if (holds(git_err, "invalid active developer path") || holds(git_err, "xcrun: error")) {
      return gitCantRun(git_err).Err();
    }
    return Problem{"Git couldn't read " + base + ".", "", detail}.Err();
  }
  if (auto p = gitMissing(git_err)) return p->Err();
  return git_err;
}

base::Error noCommits(std::string_view folder, const base::Error& err) {
  return Problem{paths::Base(folder) + " has no commits yet. Commit once, then open it.", "", err.Message()}.Err();
}

std::optional<Problem> damagedStore(std::string_view name, std::string_view db, const base::Error& err) {
  if (const auto* place = base::As<store::ReadOnlyPlace>(err)) {
    return Problem{base::Sprintf("Tandrel can't keep its data for %s: the %s %s is read-only. Make it writable, or "
                                 "set TANDREL_DATA_DIR to a folder you can write.",
                                 name, place->Folder ? "folder" : "file", place->Path),
                   "", err.Message()};
  }
  if (!store::Damaged(err, db)) return std::nullopt;
  return Problem{store::DamagedWords(name),
                 "Move the damaged file aside and start afresh. It is kept beside the new one.",
                 base::Sprintf("%s: %v", db, err), std::string(db)};
}

std::optional<Problem> goneStore(std::string_view name, std::string_view db) {
  struct stat st;
  const std::string wal = std::string(db) + "-wal";
  if (::lstat(std::string(db).c_str(), &st) == 0 || errno != ENOENT) return std::nullopt;
  if (::lstat(wal.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Problem{base::Sprintf("Tandrel's data for %s is missing: its store is gone, but the log of its last "
                               "changes is still there.",
                               name),
                 "Put project.db back to open the project as it was, or start afresh. The log is kept beside "
                 "the new store.",
                 base::Sprintf("%s is gone; %s is still there", db, wal), std::string(db)};
}

base::Result<std::string> moveAside(std::string_view db, std::string_view stamp) {
  // The journal files go with it: a new store must not replay them. A store
  // that is gone leaves only them.
  std::string first;
  for (std::string_view end : {"", "-wal", "-shm", "-journal"}) {
    std::string from = std::string(db) + std::string(end);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;
      return base::Fail(base::PathErrno("stat", from, errno));
    }
    std::string to = std::string(db) + ".damaged-" + std::string(stamp) + std::string(end);
    if (::rename(from.c_str(), to.c_str()) != 0) return base::Fail(base::PathErrno("rename", from, errno));
    if (first.empty()) first = to;
  }
  if (first.empty()) return base::Fail(base::PathErrno("stat", db, ENOENT));
  return first;
}

bool sameFolder(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  if (::stat(std::string(a).c_str(), &sa) != 0 || ::stat(std::string(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void useGitFromLaunch() {
  if (gitx::Program() != "git") return;
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  for (;;) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/git";
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) return;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  // No developer-tools locator on Linux: every later git call fails at once
  // as a missing program, which opening words as its problem.
  gitx::SetProgram("/nonexistent/no-developer-tools/git");
}

}  // namespace tandrel::app
