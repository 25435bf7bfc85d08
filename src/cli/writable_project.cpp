// openWritableProject: resolve, open (creating), ensure the project row.
#include "cli/writable_project.h"

#include "cli/git_helper.h"
#include "store/store.h"

namespace tandrel::cli {

base::Result<WritableProject> openWritableProject(const base::Context& ctx,
                                                  std::string_view folder) {
  // No SQLite library is chosen here: the store carries its own.
  TRY_STATUS(useGitForHelper());
  project::Project resolved = TRY(project::ResolveProject(ctx, folder));
  std::shared_ptr<store::Store> st = TRY(store::Store::Open(ctx, resolved.RootCommit));
  resolved.Ensure(ctx, *st);
  return WritableProject{std::move(resolved), std::move(st)};
}

}  // namespace tandrel::cli
