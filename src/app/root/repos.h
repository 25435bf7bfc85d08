// repos.json: where the local copies of the repositories a project's server
// calls name lie. Read fresh on each use and written at once, not through
// the saver: other code reads it straight after.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::app {

// repos.json in the project folder of the key.
std::string reposFile(std::string_view key);
// None for an invalid key or a missing or unreadable file; decoding errors
// are ignored.
std::optional<std::map<std::string, std::string>> loadRepoFolders(std::string_view key);
// The folder stored for name, else name itself.
std::string repoFolderOf(std::string_view key, std::string_view name);
// Sets (an empty folder removes) the entry and writes the file at once, mode
// 0600; "project has no root commit" for an invalid key.
base::Status setRepoFolderOf(std::string_view key, std::string_view name, std::string_view folder);
// The last element of the path, trailing "/" dropped; "Another" when none.
std::string RepoName(std::string_view path);

}  // namespace tandrel::app
