// The read queries the rest of the system asks of a repository (its root
// commit, revisions, top folder, ancestry, history, trees, stored paths) and
// the one write: a separate working folder on a new branch for an agent run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace tandrel::gitx {

// 40 or 64 characters, each a digit or "a" to "f".
bool IsObjectID(std::string_view s);

// A point in time as git wrote it: the instant and its zone's offset.
struct ZonedTime {
  std::chrono::system_clock::time_point utc;
  int offset_seconds = 0;  // east of UTC
  bool operator==(const ZonedTime&) const = default;
};

// One entry of the history.
struct Commit {
  std::string SHA;
  std::vector<std::string> Parents;  // first parent first; empty for a root
  std::string AuthorName, AuthorEmail;
  ZonedTime AuthorTime, CommitTime;
  std::string Subject;  // the first paragraph on one line
  std::string Body;     // the whole raw message, subject included
};

// One entry of a tree listing.
struct TreeEntry {
  std::string Mode;  // octal, as git prints it
  std::string Type;  // "blob", "tree" or "commit"
  std::string ID;
  int64_t Size = -1;  // -1 where git prints no size
  std::string Path;   // from the top of the tree, exactly as stored
};

// The commit that names the repository's project store: the first-parent
// root of HEAD, unless another root or a later first-parent commit already
// has a project folder.
base::Result<std::string> RootCommit(const base::Context& ctx, std::string_view dir);
// The object id a revision names; ErrNotFound when it names nothing.
base::Result<std::string> RevParse(const base::Context& ctx, std::string_view dir,
                                   std::string_view revision);
base::Result<std::string> Head(const base::Context& ctx, std::string_view dir);
base::Result<std::string> ResolveCommit(const base::Context& ctx, std::string_view dir,
                                        std::string_view revision);
// The repository's top folder, exactly as git prints it.
base::Result<std::string> TopLevel(const base::Context& ctx, std::string_view dir);
// Unrelated commits are no, without an error.
base::Result<bool> IsAncestor(const base::Context& ctx, std::string_view dir,
                              std::string_view ancestor, std::string_view descendant);
// Newest first. An empty revision lists from HEAD; 0 means no limit / no skip.
base::Result<std::vector<Commit>> Log(const base::Context& ctx, std::string_view dir,
                                      std::string_view revision, int limit, int skip,
                                      bool first_parent, const std::vector<std::string>& paths);
// Commit ids, newest first; 0 means no limit.
base::Result<std::vector<std::string>> RevList(const base::Context& ctx, std::string_view dir,
                                               std::string_view revision, int limit);
// The whole tree of a revision, recursively, with blob sizes.
base::Result<std::vector<TreeEntry>> LsTree(const base::Context& ctx, std::string_view dir,
                                            std::string_view revision);
// The path as the revision's tree stores it; ErrNotFound unless exactly one entry matches.
base::Result<std::string> StoredPath(const base::Context& ctx, std::string_view dir,
                                     std::string_view revision, std::string_view path);
// Adds working folder `folder` on a new branch starting at base, with the
// repository's hooks pointed at /dev/null so that none runs.
base::Status AddWorktree(const base::Context& ctx, std::string_view dir, std::string_view folder,
                         std::string_view branch, std::string_view base);
// Removes a worktree AddWorktree made, with whatever is in it, and then its
// branch.
base::Status RemoveWorktree(const base::Context& ctx, std::string_view dir, std::string_view folder,
                            std::string_view branch);

namespace detail {
base::Result<std::vector<Commit>> parseLog(std::string_view out);
base::Result<ZonedTime> parseTime(std::string_view text);
}  // namespace detail

}  // namespace tandrel::gitx
