/*
 * Finds the folder of installed resources from the executable's path and checks the helper, guide
 * and parsing library inside it. Each check returns a path or an error that begins with the name
 * of what failed, and bundleProblems gathers those messages for the log. Nothing is cached, so
 * each call looks at the disk again.
 */
#include "cmd/app/resources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/error.h"
#include "base/format.h"
#include "base/log.h"
#include "treesitter/library.h"

namespace tandrel::cmd_app {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it must be called straight after the failed stat or lstat, before another call
// can change it.
base::Error statError(const std::string& path) {
  return base::Errorf("stat %s: %s", path, std::strerror(errno));
}

// stat follows links, so a link to a folder counts; a path that cannot be examined is simply not a
// folder.
bool isFolder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

base::Result<std::string> exePath() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return base::Fail(base::Errorf("readlink /proc/self/exe: %s", ec.message()));
  return exe.string();
}

base::Result<std::string> resourcesFor(const std::string& exe) {
  const fs::path dir = fs::path(exe).parent_path();
  if (isFolder(dir / "resources")) return (dir / "resources").string();
  // For /opt/x/bin/app this gives /opt/x/share/tandrel. The ".." is removed from the text alone,
  // without resolving links.
  const fs::path shared = (dir / ".." / "share" / "tandrel").lexically_normal();
  if (isFolder(shared)) return shared.string();
  return base::Fail(base::Errorf("no resources folder beside %s", exe));
}

base::Result<std::string> helperIn(const std::string& resources) {
  const std::string path = (fs::path(resources) / "bin" / "tandrel").string();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::Fail(base::Errorf("helper: %w", statError(path)));
  // The file type is tested as well because a folder that may be searched also passes X_OK.
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
    return base::Fail(base::Errorf("helper: %s is not an executable file", path));
  return path;
}

base::Result<std::string> guideIn(const std::string& resources) {
  const std::string path = (fs::path(resources) / "guides" / "capturing-a-project.md").string();
  struct stat st {};
  // lstat does not follow a link, so a guide that is a symbolic link is refused, unlike the helper
  // and the library.
  if (::lstat(path.c_str(), &st) != 0) return base::Fail(base::Errorf("guide: %w", statError(path)));
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Errorf("guide: %s is not a regular file", path));
  return path;
}

base::Result<ParserFound> parserIn(const std::string& resources) {
  const std::string path = (fs::path(resources) / "bin" / std::string(treesitter::kLibraryFile)).string();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::Fail(base::Errorf("parser: %w", statError(path)));
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Errorf("parser: %s is not a regular file", path));
  // Being a regular file is not enough: the library is opened here, which also gives the version
  // to report.
  auto lib = treesitter::Open(path);
  if (!lib) return base::Fail(base::Errorf("parser: %w", lib.error()));
  return ParserFound{path, lib->Version()};
}

std::vector<std::string> bundleProblems(const std::string& resources) {
  // One failure does not stop the later checks, so a single start can log all three.
  std::vector<std::string> out;
  if (auto h = helperIn(resources); !h) out.push_back(h.error().Message());
  if (auto g = guideIn(resources); !g) out.push_back(g.error().Message());
  if (auto l = parserIn(resources); !l) out.push_back(l.error().Message());
  return out;
}

void logBundleProblems(bool packaged, const base::Result<std::string>& resources) {
  if (!packaged) return;
  if (!resources) {
    base::Log("", "bundle: %v", resources.error());
    return;
  }
  for (const std::string& p : bundleProblems(*resources)) base::Log("", "bundle: %s", p);
}

}  // namespace tandrel::cmd_app
