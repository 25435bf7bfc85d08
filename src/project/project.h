// A repository as the system knows it: its folder, its git root commit and
// the project store kept under that key, and the project row a store that
// lacks it gets. The command-line tool, the MCP server and the language
// server all start from here.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/result.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::project {

// Passed to agents unchanged, and recognised by identity through any wrapping.
inline const base::Error ErrNoProject =
    base::Sentinel("Tandrel has no project for this repository yet");
inline const base::Error ErrStoreBusy =
    base::Sentinel("the Tandrel store is locked by another process");

struct Project {
  std::string Repo;        // the repository folder, absolute; links not resolved
  std::string RootCommit;  // 40 or 64 lower-case hexadecimal digits
  std::string DBPath;      // the project's store file

  // Adds the project row (id and root commit = RootCommit, name = the last
  // element of Repo, path = Repo) only when the store answers "not found" for
  // it; any other read error and a failed write are ignored.
  void Ensure(const base::Context& ctx, store::Store& store) const;

  bool operator==(const Project&) const = default;
};
TANDREL_JSON_DECLARE(Project);

// The folder made absolute, checked to be a folder, and its root commit asked
// of git. The store is not looked at. Errors: "no repository given: pass
// --project <repo>", "repository %s: %w", "repository %s is not a folder",
// "reading the root commit of %s: %w", "git gave %q as the root commit of %s,
// which is not a commit id".
base::Result<Project> ResolveProject(const base::Context& ctx, std::string_view repo);

}  // namespace tandrel::project
