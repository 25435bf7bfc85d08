// Which project a folder belongs to and which of its files to index: git's
// own list of tracked and unignored files, or else a walk that skips tool
// folders, build outputs and folders it cannot read.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "symbols/graph_rows.h"

namespace tandrel::symbols::indexer {

// At most this many skipped output folders are named in a listing.
inline constexpr size_t kReportedFolders = 200;

struct listing {
  std::vector<std::string> paths;  // relative, "/"-separated
  std::vector<SkippedFolder> folders;
  int64_t foldersSkipped = 0;
  std::set<std::string> unreadable;  // a walk's folders it could not read

  bool underUnreadable(std::string_view rel) const;
  // The paths, plus the known ones beneath folders unreadable this time, so
  // they are not taken for deleted.
  std::vector<std::string> toIndex(const std::map<std::string, FileState>& known) const;
};

// The repository's root commit, or "dir-" and 16 hex digits of the folder
// path's SHA-256 when there is no usable git.
std::string ProjectKey(const base::Context& ctx, std::string_view dir, bool use_git);
// Whether the folder has an entry named ".git" (a folder, or a worktree's file).
bool hasGitDir(std::string_view dir);
base::Result<listing> listFiles(const base::Context& ctx, std::string_view dir, bool use_git);
base::Result<std::vector<std::string>> gitFiles(const base::Context& ctx, std::string_view dir);
base::Result<listing> walkFiles(const base::Context& ctx, std::string_view dir);
// Why a folder is not walked, or "".
std::string outputFolder(std::string_view path, std::string_view name);
// The first project file present in the folder, or "".
std::string projectFileIn(std::string_view dir);

}  // namespace tandrel::symbols::indexer
