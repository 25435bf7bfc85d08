// Resolving a repository folder to its project, and the project row.
#include "project/project.h"

#include <sys/stat.h>

#include "base/format.h"
#include "base/json_codec.h"
#include "gitx/repo.h"
#include "model/capture.h"
#include "paths/paths.h"
#include "store/engine/errors.h"
#include "store/capture/runs.h"

namespace tandrel::project {

// Turns a repository folder into a Project identified by its root commit, and adds the project's
// row to a store that lacks it. The database path comes from the root commit alone, so two clones
// of one repository resolve to the same database.
TANDREL_JSON_DEFINE(Project, (Repo, "repo"), (RootCommit, "rootCommit"), (DBPath, "dbPath"))

base::Result<Project> ResolveProject(const base::Context& ctx, std::string_view repo) {
  if (repo.empty()) return base::Fail(base::Error("no repository given: pass --project <repo>"));
  std::string abs = TRY(paths::Abs(repo));
  struct stat st;
  if (::stat(abs.c_str(), &st) != 0) {
    return base::Fail(base::Errorf("repository %s: %w", abs, base::PathErrno("stat", abs, errno)));
  }
  if (!S_ISDIR(st.st_mode)) return base::Fail(base::Errorf("repository %s is not a folder", abs));
  auto root = gitx::RootCommit(ctx, abs);
  if (!root) return base::Fail(base::Errorf("reading the root commit of %s: %w", abs, root.error()));
  // The id becomes the row's key and decides the database path, so it is checked before either is
  // built from it.
  if (!gitx::IsObjectID(*root)) {
    return base::Fail(
        base::Errorf("git gave %q as the root commit of %s, which is not a commit id", *root, abs));
  }
  return Project{abs, *root, paths::ProjectDB(*root)};
}

void Project::Ensure(const base::Context& ctx, store::Store& store) const {
  auto row = store::GetProject(ctx, store, RootCommit);
  // Only a missing row leads to an insert. A row already there keeps its name and path.
  if (row || !base::Is(row.error(), store::ErrNotFound)) return;
  model::Project project;
  project.ID = RootCommit;
  project.Name = paths::Base(Repo);
  project.RootCommit = RootCommit;
  project.Path = Repo;
  (void)store::PutProject(ctx, store, project);
}

}  // namespace tandrel::project
