// Run folders and their trace files, found without following links.
#include "corejob/run_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "coreproc/contained.h"
#include "coreproc/display.h"

namespace tandrel::corejob {
namespace {

// Adds a slash only where the folder lacks one, so "out" and "out/" both give "out/trace.ndjson".
std::string join(std::string_view folder, std::string_view name) {
  std::string p(folder);
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

// Any lstat failure, a missing path included, answers false. The copy supplies the terminating
// null that a string_view does not promise.
bool lstatIs(std::string_view path, mode_t type) {
  struct stat st {};
  const std::string p(path);
  return ::lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// Unlike lstatIs this hands the status back, so a caller can tell a missing entry from one of the
// wrong kind.
bool exists(const std::string& path, struct stat* st) { return ::lstat(path.c_str(), st) == 0; }

struct entry {
  std::string name;
  bool dir = false;
  bool link = false;
};

// The folder's entries by name, their kinds as the listing gives them (a
// status lookup only where the listing does not say). False when it cannot be read.
bool list(std::string_view folder, std::vector<entry>& out) {
  const std::string p(folder);
  DIR* d = ::opendir(p.c_str());
  if (d == nullptr) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entry en{std::string(name)};
    unsigned char type = e->d_type;
    // Some file systems leave the kind out of the listing. If the lookup fails too, the entry is
    // still listed, as neither folder nor link.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Other kinds, such as a FIFO, are lumped in with DT_REG, because just the folder and link
        // flags are kept.
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
    }
    en.dir = type == DT_DIR;
    en.link = type == DT_LNK;
    out.push_back(std::move(en));
  }
  ::closedir(d);
  // readdir promises no order; the sort gives the callers their order by name.
  std::sort(out.begin(), out.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
  return true;
}

std::string shown(std::string_view name) { return coreproc::escapeForDisplay(name, false); }

}  // namespace

bool isRealDir(std::string_view path) { return lstatIs(path, S_IFDIR); }
bool isRegularFile(std::string_view path) { return lstatIs(path, S_IFREG); }

std::vector<std::string> RunFolders(std::string_view folder) {
  std::vector<std::string> out;
  const std::string dot = join(folder, ".tandrel");
  const std::string traces = join(dot, "traces");
  // opendir follows links, so each level is checked by its own entry before the listing; otherwise
  // a linked `.tandrel` would be read through.
  if (!isRealDir(dot) || !isRealDir(traces)) return out;
  std::vector<entry> entries;
  if (!list(traces, entries)) return out;
  for (const entry& e : entries) {
    if (e.dir) out.push_back(join(traces, e.name));
  }
  return out;
}

std::vector<std::string> tracesUnder(std::string_view folder) {
  std::vector<std::string> out;
  for (const std::string& run : RunFolders(folder)) {
    std::string t = join(run, kTraceName);
    if (isRegularFile(t)) out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> runFolderTraces(std::string_view folder) {
  std::vector<std::string> out;
  if (!isRealDir(folder)) return out;
  // Added before the listing, so the folder's own trace stays ahead of subfolders such as "a" that
  // sort before "trace.ndjson".
  if (std::string own = join(folder, kTraceName); isRegularFile(own)) out.push_back(std::move(own));
  std::vector<entry> entries;
  if (!list(folder, entries)) return out;
  for (const entry& e : entries) {
    if (!e.dir) continue;
    std::string t = join(join(folder, e.name), kTraceName);
    if (isRegularFile(t)) out.push_back(std::move(t));
  }
  return out;
}

// A folder that is missing or cannot be listed gives no problems; the texts otherwise follow the
// sorted order of the entries.
std::vector<std::string> runFolderProblems(std::string_view folder) {
  std::vector<std::string> out;
  const std::string self(folder);
  struct stat st {};
  if (exists(self, &st) && !S_ISDIR(st.st_mode)) {
    std::string base = self;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    base = base.substr(base.find_last_of('/') + 1);
    out.push_back(shown(base) + " is not a real folder");
    return out;
  }
  std::vector<entry> entries;
  if (!list(folder, entries)) return out;
  for (const entry& e : entries) {
    const std::string path = join(folder, e.name);
    // A link with this name skips the test and is judged below by where it leads, so one that
    // stays inside the folder is no problem.
    if (!e.link && e.name == kTraceName) {
      if (!isRegularFile(path)) out.push_back(shown(e.name) + " is not a regular file");
    } else if (e.dir) {
      struct stat inner {};
      // The link is not followed here, so a subfolder's trace that is a link is reported even when
      // it leads to a regular file. A missing trace is not reported.
      if (exists(join(path, kTraceName), &inner) && !S_ISREG(inner.st_mode)) {
        out.push_back(shown(e.name) + "/" + std::string(kTraceName) + " is not a regular file");
      }
    }
    // The name is passed relative to the folder, which serves as the root. A dangling link whose
    // target path stays inside still counts as inside.
    if (e.link && !coreproc::followInside(folder, e.name).inside) {
      out.push_back(shown(e.name) + " is a symlink leading out of the job's folder");
    }
  }
  return out;
}

// Stops at the first match, so later folders are not looked at; an empty string means that no text
// matched.
std::string traceWriteProblem(std::span<const std::string> folders) {
  for (const std::string& f : folders) {
    for (const std::string& p : runFolderProblems(f)) {
      if (p.find(kTraceName) != std::string::npos) return p;
    }
  }
  return {};
}

}  // namespace tandrel::corejob
