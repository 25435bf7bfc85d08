// Opening a project for writing: resolve, open (creating), and for most
// commands ensure the project row.
#include "cli/writable_project.h"

#include "base/format.h"
#include "cli/git_helper.h"
#include "paths/paths.h"
#include "store/store.h"

namespace tandrel::cli {

base::Result<WritableProject> openOrCreateProjectStore(const base::Context& ctx,
                                                       std::string_view folder) {
  // No SQLite library is chosen here: the store carries its own.
  TRY_STATUS(useGitForHelper());
  project::Project resolved = TRY(project::ResolveProject(ctx, folder));
  auto st = store::Store::Open(ctx, resolved.RootCommit);
  if (!st) return base::Fail(plainStoreError(resolved, st.error()));
  return WritableProject{std::move(resolved), std::move(*st)};
}

base::Error plainStoreError(const project::Project& p, const base::Error& err) {
  if (!store::Damaged(err, p.DBPath)) return err;
  const std::string name = paths::Base(p.Repo);
  return base::Errorf("%s Open %s in Tandrel to move the damaged file aside and start afresh. (%s: %v)",
                      store::DamagedWords(name), name, p.DBPath, err);
}

base::Result<WritableProject> openWritableProject(const base::Context& ctx,
                                                  std::string_view folder) {
  WritableProject opened = TRY(openOrCreateProjectStore(ctx, folder));
  opened.Project.Ensure(ctx, *opened.Store);
  return opened;
}

}  // namespace tandrel::cli
