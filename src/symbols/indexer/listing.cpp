// Project keys and the source file listing.
#include "symbols/indexer/listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/sha256.h"
#include "gitx/command.h"
#include "gitx/repo.h"
#include "paths/paths.h"
#include "treesitter/language.h"

namespace tandrel::symbols::indexer {

namespace {

// Finds the source files of a project, either from git's list or by walking the folders, and keeps
// those whose name has a known language. listFiles() tries git first and walks when that fails.
// The walk recurses through one walker that gathers everything in a single listing, asking
// outputFolder() about each folder before entering it. Folders that could not be read are
// remembered there, and toIndex() later uses them to keep files known from before.
constexpr std::string_view kToolFolders[] = {
    ".git",       ".gradle", ".kotlin",      ".idea",    ".vscode", ".worktrees", ".tandrel",
    ".codegraph", ".next",   ".turbo",       ".cache",   ".bundle", ".build",     ".swiftpm",
    "node_modules", "Pods",  "DerivedData",  "Carthage", "__pycache__"};
// These are ordinary words that may also name source folders, so the name alone is not enough:
// outputFolder() also wants a project file beside the folder. A "log" folder with none beside it
// is walked.
constexpr std::string_view kOutputFolders[] = {"build", "dist", "out", "target",
                                               "tmp",   "log",  "coverage"};
// The order decides which file a skip reason names. With build.gradle and package.json both
// present, it is build.gradle.
constexpr std::string_view kProjectFiles[] = {
    "build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts",
    "pom.xml",      "build.xml",        "build.sbt",       "Cargo.toml",
    "package.json", "tsconfig.json",    "Gemfile",         "Rakefile",
    "config.ru",    "Package.swift",    "Makefile",        "CMakeLists.txt"};

bool contains(std::span<const std::string_view> list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

void sortUnique(std::vector<std::string>& v) {
  std::ranges::sort(v);
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The names in a folder, sorted; the error of opening or reading it.
base::Result<std::vector<std::string>> entries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::Fail(base::PathErrno("open", dir, errno));
  std::vector<std::string> names;
  // readdir() returns null both at the end and on an error, and errno alone tells the two apart,
  // so it has to be cleared first.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  // Saved before closedir(), which may overwrite errno.
  const int err = errno;
  ::closedir(d);
  // A listing that broke off halfway is dropped, so the folder counts as unreadable rather than as
  // having fewer files.
  if (err != 0) return base::Fail(base::PathErrno("readdir", dir, err));
  std::ranges::sort(names);
  return names;
}

struct walker {
  const base::Context& ctx;
  listing out;

  // Walks one folder, depth first. abs is the path used for system calls and rel the one that is
  // stored, empty for the root. An unreadable root fails the walk, while an unreadable folder
  // below it is recorded and the walk goes on.
  base::Status folder(const std::string& abs, const std::string& rel) {
    auto names = entries(abs);
    if (!names) {
      if (rel.empty()) return base::Fail(names.error());
      out.unreadable.insert(rel);
      ++out.foldersSkipped;
      // Unreadable folders are named even beyond kReportedFolders, but they do take up room under
      // that cap for the output folders tested further down.
      out.folders.push_back({rel, names.error().Message(), true});
      return base::Ok();
    }
    TRY_STATUS(ctx.Err());
    for (const std::string& name : *names) {
      TRY_STATUS(ctx.Err());
      const std::string full = abs + "/" + name;
      const std::string child = rel.empty() ? name : rel + "/" + name;
      struct stat st {};
      // lstat() does not follow links, so a link is neither a folder nor a regular file here.
      // Linked folders are not entered, which keeps a link to a parent from looping. An entry that
      // has vanished since the folder was read is passed over.
      if (::lstat(full.c_str(), &st) != 0) continue;
      if (!S_ISDIR(st.st_mode)) {
        if (S_ISREG(st.st_mode) && treesitter::LanguageForPath(name)) out.paths.push_back(child);
        continue;
      }
      const std::string why = outputFolder(full, name);
      if (why.empty()) {
        TRY_STATUS(folder(full, child));
        continue;
      }
      if (name == ".git") continue;
      // The count goes on after the names stop: 205 skipped output folders with no unreadable ones
      // give 200 names and a count of 205.
      ++out.foldersSkipped;
      if (out.folders.size() < kReportedFolders) out.folders.push_back({child, why, false});
    }
    return base::Ok();
  }
};

}  // namespace

bool listing::underUnreadable(std::string_view rel) const {
  // Starts at the parent, so rel itself is not looked up. For "a/b/c.rb" the folders tried are
  // "a/b" and then "a".
  std::string dir = paths::Dir(rel);
  while (dir != "." && !dir.empty() && dir != "/") {
    if (unreadable.contains(dir)) return true;
    dir = paths::Dir(dir);
  }
  return false;
}

std::vector<std::string> listing::toIndex(const std::map<std::string, FileState>& known) const {
  if (unreadable.empty()) return paths;
  std::vector<std::string> out = paths;
  for (const auto& [path, state] : known) {
    if (underUnreadable(path)) out.push_back(path);
  }
  // The known paths were appended at the end, so the list has to be put back in order.
  sortUnique(out);
  return out;
}

std::string ProjectKey(const base::Context& ctx, std::string_view dir, bool use_git) {
  if (use_git) {
    if (auto root = gitx::RootCommit(ctx, dir)) return *root;
  }
  base::Sha256 h;
  // Hashes the path text as given, so "/a" and "/a/" get different keys, and a moved folder gets a
  // new one. A key from the root commit survives a move and is shared by clones.
  h.Update(dir);
  return "dir-" + h.HexSum().substr(0, 16);
}

bool hasGitDir(std::string_view dir) {
  struct stat st {};
  return ::lstat(paths::Join(dir, ".git").c_str(), &st) == 0;
}

base::Result<listing> listFiles(const base::Context& ctx, std::string_view dir, bool use_git) {
  if (use_git) {
    // An empty list from git is still a success and does not start a walk. A failure does,
    // whatever its cause.
    if (auto files = gitFiles(ctx, dir)) {
      listing out;
      out.paths = std::move(*files);
      return out;
    }
  }
  return walkFiles(ctx, dir);
}

base::Result<std::vector<std::string>> gitFiles(const base::Context& ctx, std::string_view dir) {
  // With -z git ends each name with a NUL and does not quote it, so names with spaces, newlines or
  // non-ASCII letters arrive unchanged.
  std::string out =
      TRY(gitx::Run(ctx, dir, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"}));
  std::vector<std::string> names;
  std::string_view rest = out;
  while (!rest.empty()) {
    const size_t nul = rest.find('\0');
    std::string name(rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    if (!treesitter::LanguageForPath(name)) continue;
    std::ranges::replace(name, '\\', '/');
    names.push_back(std::move(name));
  }
  // Git can list a path in a merge conflict once for each of its versions.
  sortUnique(names);
  return names;
}

base::Result<listing> walkFiles(const base::Context& ctx, std::string_view dir) {
  walker w{ctx, {}};
  TRY_STATUS(w.folder(std::string(dir), ""));
  // A member is not moved implicitly on return, so without std::move the whole listing would be
  // copied.
  return std::move(w.out);
}

std::string outputFolder(std::string_view path, std::string_view name) {
  if (contains(kToolFolders, name)) return "tool output, by its name";
  if (contains(kOutputFolders, name)) {
    const std::string file = projectFileIn(paths::Dir(path));
    if (!file.empty()) return "build output, by its name and the " + file + " beside it";
  }
  return "";
}

std::string projectFileIn(std::string_view dir) {
  for (std::string_view f : kProjectFiles) {
    struct stat st {};
    // stat() follows links, unlike the walk, so a linked project file counts too.
    if (::stat(paths::Join(dir, f).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      return std::string(f);
    }
  }
  return "";
}

}  // namespace tandrel::symbols::indexer
