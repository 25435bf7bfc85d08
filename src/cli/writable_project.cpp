// Opening a project for writing: resolve, open (creating), and for most
// commands ensure the project row.
#include "cli/writable_project.h"

#include "cli/git_helper.h"
#include "store/store.h"

namespace tandrel::cli {

base::Result<WritableProject> openOrCreateProjectStore(const base::Context& ctx,
                                                       std::string_view folder) {
  // No SQLite library is chosen here: the store carries its own.
  TRY_STATUS(useGitForHelper());
  project::Project resolved = TRY(project::ResolveProject(ctx, folder));
  std::shared_ptr<store::Store> st = TRY(store::Store::Open(ctx, resolved.RootCommit));
  return WritableProject{std::move(resolved), std::move(st)};
}

base::Result<WritableProject> openWritableProject(const base::Context& ctx,
                                                  std::string_view folder) {
  WritableProject opened = TRY(openOrCreateProjectStore(ctx, folder));
  opened.Project.Ensure(ctx, *opened.Store);
  return opened;
}

}  // namespace tandrel::cli
