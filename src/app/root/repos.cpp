// repos.json's one key and its synchronous writer.
#include "app/root/repos.h"

#include "app/root/project_settings.h"
#include "app/root/saves.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "paths/files.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

struct RepoFolders {
  std::map<std::string, std::string> Folders;
};
TANDREL_JSON_DECLARE(RepoFolders);
// With kOmitEmpty, a map without entries leaves the "folders" key out.
TANDREL_JSON_DEFINE(RepoFolders, (Folders, "folders", kOmitEmpty))

}  // namespace

std::string reposFile(std::string_view key) { return paths::Join(paths::ProjectDir(key), "repos.json"); }

std::optional<std::map<std::string, std::string>> loadRepoFolders(std::string_view key) {
  // The key is checked before it becomes part of a path.
  if (!validProjectKey(key)) return std::nullopt;
  auto content = readSettingsFile(reposFile(key));
  if (!content) return std::nullopt;
  RepoFolders r;
  (void)base::FromJson(*content, r);
  // A readable file gives a map even when it holds no entries, so callers can tell that apart from
  // none.
  return std::move(r.Folders);
}

std::string repoFolderOf(std::string_view key, std::string_view name) {
  auto folders = loadRepoFolders(key);
  if (folders) {
    if (auto it = folders->find(std::string(name)); it != folders->end()) return it->second;
  }
  return std::string(name);
}

// Loads the whole map, changes one entry and writes everything back, so the other names keep their
// folders. Without a map to load, it starts from an empty one.
base::Status setRepoFolderOf(std::string_view key, std::string_view name, std::string_view folder) {
  if (!validProjectKey(key)) return base::Fail(base::Errorf("project has no root commit"));
  RepoFolders r;
  r.Folders = loadRepoFolders(key).value_or(std::map<std::string, std::string>{});
  // Removing a name that is not stored changes nothing in the map, but the file is still written.
  if (folder.empty()) {
    r.Folders.erase(std::string(name));
  } else {
    r.Folders[std::string(name)] = std::string(folder);
  }
  std::string text = TRY(base::ToJsonIndent(r, "", "  "));
  return paths::WriteFileAtomic(reposFile(key), text, 0600);
}

// "/a/b/" gives "b" and "b" gives itself; a path of slashes alone is trimmed to nothing and takes
// the fallback.
std::string RepoName(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last.empty() ? "Another" : std::string(last);
}

}  // namespace tandrel::app
