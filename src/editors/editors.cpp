/*
 * Finds the known editors and turns a folder and places into a command line that is started
 * detached. Open and OpenFolder first let Command or FolderCommand check the input and build the
 * whole line, and only then call start, so a refused path launches nothing. Command sends each
 * file through inside, which tests the path as written and again with links resolved. The two
 * editors take a folder and positions in different forms, above all when a path holds a colon,
 * hence the branches on Kind. Environment, working folder and PATH are read afresh at each use.
 */
#include "editors/editors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/error.h"
#include "base/format.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/process/detached.h"
#include "toolenv/resolution.h"

// POSIX leaves this declaration to the program. It has to stand outside the namespace, or it would
// name a different variable than the C library's.
extern char** environ;

namespace tandrel::editors {
namespace {

bool hasColon(std::string_view s) { return s.find(':') != std::string_view::npos; }

// Both numbers are written even when they are 1, so a colon in the file name is never the last
// part: "/r/a:b.ts" with line -3 and column 9 becomes "/r/a:b.ts:1:9".
std::string position(const std::string& file, const Place& p) {
  return base::Sprintf("%s:%d:%d", file, p.Line < 1 ? 1 : p.Line, p.Column < 1 ? 1 : p.Column);
}

// The path with every link resolved; the file must exist.
base::Result<std::string> real(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return base::Fail(base::ErrnoError(errno));
  return std::string(buf);
}

std::string workingFolder() {
  char buf[PATH_MAX];
  // getcwd fails when the working folder has been deleted, for instance. The editor then starts in
  // "/", which exists.
  if (::getcwd(buf, sizeof buf) == nullptr) return "/";
  return buf;
}

base::Status start(const Editor& e, const Line& line) {
  platform::DetachedSpec launch;
  launch.path = line.front();
  launch.argv = line;
  // The environment is copied as it stands at this moment. environ itself can be null, for example
  // after clearenv, hence the test of v.
  for (char** v = environ; v && *v; ++v) launch.env.emplace_back(*v);
  launch.dir = workingFolder();
  // The program runs in a session of its own and is not our child, so there
  // is no process of it for us to wait for, and closing us leaves it running.
  auto pid = platform::StartDetached(launch);
  if (!pid) return base::Fail(base::Errorf("start %s: %w", e.Name(), pid.error()));
  return {};
}

bool defaultInstalled(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return false;
  return toolenv::ExecutableFile(path, st.st_mode);
}

}  // namespace

std::string Name(Kind kind) {
  switch (kind) {
    case kZed: return "Zed";
    case kVSCode: return "VS Code";
    default: return "editor";
  }
}

std::vector<Known> KnownEditors() {
  return {{kZed, "zed", paths::Join(paths::HomeDir(), ".local", "bin", "zed")},
          {kVSCode, "code", "/usr/share/code/bin/code"}};
}

// Find doesn't consult this variable by itself; a caller hands it over as the installed test.
InstalledTest Installed = defaultInstalled;

base::Result<std::string> LookOnPath(std::string_view command) {
  const char* list = std::getenv("PATH");
  std::string found = toolenv::LookPath(command, list ? list : "");
  if (found.empty()) return base::Fail(base::Errorf("%s: executable file not found in $PATH", command));
  return found;
}

std::vector<Editor> Find(const LookUp& look_up, const InstalledTest& installed) {
  std::vector<Editor> found;
  for (const Known& k : KnownEditors()) {
    // Either function may be empty, and calling an empty std::function throws, so both are tested
    // before use. A hit on the path skips the usual place, which keeps each editor to one entry.
    if (look_up) {
      if (auto p = look_up(k.Command)) {
        found.push_back({k.Kind, *p});
        continue;
      }
    }
    if (installed && installed(k.Usual)) found.push_back({k.Kind, k.Usual});
  }
  return found;
}

base::Result<std::string> inside(std::string_view folder, std::string_view file) {
  // C calls stop at a NUL byte, so "a\0b" would be looked up as "a" while the result still held
  // the longer name.
  if (file.empty() || file.find('\0') != std::string_view::npos)
    return base::Fail(base::Errorf("%q isn't a file name", file));
  const std::string joined = paths::IsAbs(file) ? paths::Clean(file) : paths::Clean(paths::Join(folder, file));
  // By path components: "../other/x.ts" is outside however it is spelt.
  if (!paths::Within(folder, joined))
    return base::Fail(base::Errorf("%s is outside the project's folder", file));
  // The folder is resolved as well, because it may itself be reached through a link. A resolved
  // file compared with an unresolved folder would then seem to lie outside.
  auto real_folder = real(std::string(folder));
  if (!real_folder) return base::Fail(base::Errorf("find the project's folder: %w", real_folder.error()));
  auto real_file = real(joined);
  if (!real_file) return base::Fail(base::Errorf("find %s: %w", file, real_file.error()));
  if (!paths::Within(*real_folder, *real_file) || !paths::Under(*real_file, *real_folder))
    return base::Fail(base::Errorf("%s leads outside the project's folder", file));
  struct stat st {};
  // No link is left in the resolved path, so lstat sees the target itself. Folders, the project
  // folder included, are refused here, as are pipes and devices.
  if (::lstat(real_file->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return base::Fail(base::Errorf("%s isn't a file", file));
  return joined;
}

base::Result<Line> Editor::Command(std::string_view folder_in, std::span<const Place> places) const {
  if (!paths::IsAbs(folder_in)) return base::Fail(base::Errorf("%q isn't a full path", folder_in));
  if (places.empty()) return base::Fail(base::Error("no place to open"));
  const std::string folder = paths::Clean(folder_in);
  std::vector<std::string> files;
  files.reserve(places.size());
  // TRY returns the first error, so one bad place refuses the whole request, even when the others
  // are fine.
  for (const Place& p : places) files.push_back(TRY(inside(folder, p.File)));

  Line line{Path};
  if (Kind == kZed) {
    // The added position keeps a colon in the folder's own name from being read as one:
    // "/t/c:repo" is passed as "/t/c:repo:1:1".
    line.push_back(hasColon(folder) ? folder + ":1:1" : folder);
    for (size_t i = 0; i < files.size(); ++i) line.push_back(position(files[i], places[i]));
    return line;
  }
  if (Kind == kVSCode) {
    bool colon = hasColon(folder);
    // One colon anywhere costs every file its position, because "--goto" applies to the whole
    // line. With "a:b.ts" in the list, "app.ts" at 2:2 is opened without a line as well.
    for (const auto& f : files) colon = colon || hasColon(f);
    line.push_back(folder);
    if (colon) {
      // "--goto" would read the colon as the start of a position.
      line.insert(line.end(), files.begin(), files.end());
      return line;
    }
    line.push_back("--goto");
    for (size_t i = 0; i < files.size(); ++i) line.push_back(position(files[i], places[i]));
    return line;
  }
  return base::Fail(base::Errorf("don't know how to open files in %s", Name()));
}

base::Result<Line> Editor::FolderCommand(std::string_view folder_in) const {
  if (!paths::IsAbs(folder_in)) return base::Fail(base::Errorf("%q isn't a full path", folder_in));
  struct stat st {};
  // stat follows links, so a link to a folder is accepted. This also refuses a path that doesn't
  // exist, with the same message.
  if (::stat(std::string(folder_in).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return base::Fail(base::Errorf("%s isn't a folder", folder_in));
  const std::string folder = paths::Clean(folder_in);
  if (Kind == kZed) return Line{Path, hasColon(folder) ? folder + ":1:1" : folder};
  if (Kind == kVSCode) return Line{Path, folder};
  return base::Fail(base::Errorf("don't know how to open folders in %s", Name()));
}

base::Status Editor::Open(std::string_view folder, std::span<const Place> places) const {
  auto line = Command(folder, places);
  if (!line) return base::Fail(base::Errorf("open in %s: %w", Name(), line.error()));
  return start(*this, *line);
}

base::Status Editor::OpenFolder(std::string_view folder) const {
  auto line = FolderCommand(folder);
  if (!line) return base::Fail(base::Errorf("open in %s: %w", Name(), line.error()));
  return start(*this, *line);
}

}  // namespace tandrel::editors
