// Discovery of core folders and detection over many cores.
#include "coreproc/discovery.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "base/format.h"
#include "base/json_codec.h"
#include "paths/files.h"
#include "paths/paths.h"

namespace tandrel::coreproc {

// Turns the subfolders of two cores folders into loaded cores, or into problems that say why a
// folder was refused. Discover has scan read the bundled folder first and the installed one
// second, and both calls share one set of taken ids, which is how a bundled id beats an installed
// one. scan leaves loading to LoadCore and asks insideARepo before it reads an installed folder.
// DetectCores then runs the detect rules of a list of cores and returns results that point into
// that list.
TANDREL_JSON_DEFINE(DiscoveryProblem, (Dir, "dir"), (Problems, "problems"))

model::CoreRef Core::Ref() const { return model::CoreRef{Manifest->ID, Manifest->Version}; }

bool insideARepo(std::string_view folder) {
  std::string home = paths::HomeDir();
  // Resolved like the folder below, so that a home reached through a symlink still compares equal
  // to a folder on the walk.
  if (!home.empty()) home = paths::Resolve(home);
  std::string dir = paths::Resolve(folder);
  for (;;) {
    // Tested before the markers, so a .git in the home folder itself doesn't count. With home
    // /h/u, a walk from /h/u/a/b looks in b and a, then stops at /h/u.
    if (!home.empty() && (dir == home || paths::Within(dir, home))) return false;
    struct stat st;
    for (const char* marker : {".git", ".tandrel"}) {
      if (::lstat(paths::Join(dir, marker).c_str(), &st) == 0) return true;
    }
    std::string parent = paths::Dir(dir);
    // At the top of the file system the parent is the folder itself; without this test the loop
    // wouldn't end.
    if (parent == dir) return false;
    dir = parent;
  }
}

CoreLoad LoadCore(std::string_view folder, std::string_view origin) {
  base::Result<std::string> abs = paths::Abs(folder);
  if (!abs) return {std::nullopt, {{std::string(kManifestFile), abs.error().Message(), "", false}}};
  ManifestRead read = LoadManifest(*abs);
  // Warnings alone don't refuse a core; they are returned beside it in problems.
  if (!read.manifest || HasError(read.problems)) return {std::nullopt, std::move(read.problems)};
  Core core{*abs, std::string(origin), std::make_shared<const Manifest>(std::move(*read.manifest))};
  return {std::move(core), std::move(read.problems)};
}

namespace {

std::vector<std::string> sortedNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  // A folder that can't be opened counts as empty, so a missing cores folder yields neither cores
  // nor problems.
  if (d == nullptr) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  // readdir promises no order; sorting keeps cores and problems in the same order from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

void scan(const std::string& folder, std::string_view origin, std::set<std::string>& taken,
          Discovery& out) {
  if (origin == "installed" && insideARepo(paths::Resolve(folder))) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return;
    out.Problems.push_back({folder,
                            {{"", "this folder is inside a repo, so the cores in it aren't used.",
                              "Keep the app's data folder out of any project: check TANDREL_DATA_DIR.", false}}});
    return;
  }
  for (const std::string& name : sortedNames(folder)) {
    if (name.starts_with(".")) continue;
    const std::string path = paths::Join(folder, name);
    struct stat st;
    // lstat looks at the entry itself; stat would follow a symlink, and the test below would never
    // see one.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      out.Problems.push_back({path,
                              {{"id", "this is a symlink, and a core has to be a real folder here.",
                                "Copy the core into a real folder here instead of symlinking it.", false}}});
      continue;
    }
    if (!S_ISDIR(st.st_mode)) continue;
    CoreLoad load = LoadCore(path, origin);
    if (!load.core) {
      std::vector<Problem> errors;
      for (Problem& p : load.problems) {
        if (!p.Warning) errors.push_back(std::move(p));
      }
      out.Problems.push_back({path, std::move(errors)});
      continue;
    }
    const std::string& id = load.core->Manifest->ID;
    if (taken.contains(id)) {
      out.Problems.push_back({path,
                              {{"id", base::Sprintf("%q is already taken by a first-party core, which wins.", id),
                                "Give this core another id.", false}}});
      continue;
    }
    // A bundled folder may be named differently from its manifest id; an installed one may not.
    if (origin == "installed" && name != id) {
      out.Problems.push_back({path,
                              {{"id", base::Sprintf("the folder is %q and the manifest says %q.", name, id),
                                "Rename the folder to match the manifest id, or remove it.", false}}});
      continue;
    }
    taken.insert(id);
    out.Cores.push_back(std::move(*load.core));
  }
}

}  // namespace

Discovery Discover(std::string_view resources, std::string_view data) {
  Discovery out;
  std::set<std::string> taken;
  const std::string data_dir = data.empty() ? paths::DataDir() : std::string(data);
  if (!resources.empty()) scan(paths::Join(resources, "cores"), "bundled", taken, out);
  scan(paths::Join(data_dir, "cores"), "installed", taken, out);
  return out;
}

std::vector<Detection> DetectCores(const base::Context& ctx, const std::vector<Core>& cores,
                                   std::string_view project) {
  std::vector<Detection> out;
  for (const Core& c : cores) {
    // Keeps the address of the caller's element, so the list must outlive the result and must not
    // be resized meanwhile.
    out.push_back({&c, c.Manifest->ID, Evaluate(c.Manifest->Detect, ctx, project)});
  }
  return out;
}

}  // namespace tandrel::coreproc
