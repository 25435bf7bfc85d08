// openWritableProject: resolve, open (creating), ensure the project row.
#include "cli/writable_project.h"

#include "cli/git_helper.h"
#include "store/store.h"

namespace tandrel::cli {

base::Result<WritableProject> openWritableProject(const base::Context& ctx,
                                                  std::string_view folder) {
  // No SQLite library is chosen here: the store carries its own.
  TRY_STATUS(useGitForHelper());
  mcpserver::Project project = TRY(mcpserver::ResolveProject(ctx, folder));
  std::shared_ptr<store::Store> st = TRY(store::Store::Open(ctx, project.RootCommit));
  project.Ensure(ctx, *st);
  return WritableProject{std::move(project), std::move(st)};
}

}  // namespace tandrel::cli
