// Opening a captured project for inspection and the pieces every inspection
// command shares.
#include "cli/inspect_project.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/error.h"
#include "base/format.h"
#include "base/scope_exit.h"
#include "cli/git_helper.h"
#include "model/capture.h"
#include "store/store.h"

namespace tandrel::cli {

// The steps run from cheap to costly and each returns on failure: settle git, resolve the folder,
// look at the store file, open it. Opening comes last, so an earlier error has nothing to close.
base::Result<InspectProject> openInspectProject(const base::Context& ctx, std::string_view folder) {
  // No SQLite library is chosen here: the store carries its own.
  TRY_STATUS(useGitForHelper());
  project::Project resolved = TRY(project::ResolveProject(ctx, folder));
  // Opening would create a missing store; an inspection never does.
  struct stat st{};
  if (::stat(resolved.DBPath.c_str(), &st) != 0) {
    // Copied at once, since a later call may overwrite errno. Only ENOENT means that there is no
    // project; a permission error, for example, is reported as itself.
    int code = errno;
    if (code == ENOENT) {
      return base::Fail(base::Errorf("%w: %s (expected store at %s)", project::ErrNoProject,
                                     resolved.Repo, resolved.DBPath));
    }
    return base::Fail(base::Errorf("stat store %s: %w", resolved.DBPath,
                                   base::PathErrno("stat", resolved.DBPath, code)));
  }
  // An empty file holds no capture, so it counts as no project and is not handed to the store.
  if (st.st_size == 0) {
    return base::Fail(
        base::Errorf("%w: store at %s is empty", project::ErrNoProject, resolved.DBPath));
  }
  std::shared_ptr<store::Store> opened = TRY(store::Store::Open(ctx, resolved.RootCommit));
  // The root commit was read by the open above, so resolved can be moved from only here.
  return InspectProject{std::move(resolved), std::move(opened)};
}

// The match is exact, so "Handler" is refused although "handler" is a tier.
bool parseTier(std::string_view command, std::string_view value, stickyWriter& err) {
  static constexpr std::string_view kTiers[] = {
      model::kTierHandler, model::kTierState, model::kTierPresenter, model::kTierComposable,
      model::kTierShell,   model::kTierAsync, model::kTierServer};
  if (value.empty()) return true;
  for (std::string_view tier : kTiers) {
    if (value == tier) return true;
  }
  err.Printf(
      "tandrel %s: tier must be one of handler, state, async, server, presenter, composable or "
      "shell\n",
      command);
  return false;
}

void printFreshness(stickyWriter& out, const std::optional<behavior::CaptureFreshness>& fresh) {
  if (!fresh || fresh->Commits.empty()) return;
  // substr stops at the end of the text, so an id shorter than 10 characters is kept whole and an
  // empty one stays empty.
  auto short_commit = [](std::string_view c) { return std::string(c.substr(0, 10)); };
  const std::string newest = short_commit(fresh->Commits.front());
  const std::string head = short_commit(fresh->HeadCommit);
  // A capture that isn't stale may still have no known head, and then only the captured commit is
  // named. For a stale one the sign of the count decides: 7 prints "(7 commits behind)", a
  // negative count prints "(diverged)".
  if (!fresh->Stale) {
    if (!fresh->HeadCommit.empty()) {
      out.Printf("freshness: up to date at %s\n", newest);
    } else {
      out.Printf("freshness: captured %s\n", newest);
    }
  } else if (fresh->CommitsBehind >= 0) {
    out.Printf("freshness: captured %s, HEAD is %s (%d commits behind)\n", newest, head,
               fresh->CommitsBehind);
  } else {
    out.Printf("freshness: captured %s, HEAD is %s (diverged)\n", newest, head);
  }
}

// Worked out on each call, under the shared deadline, so a body that prints no freshness doesn't
// ask for it.
std::optional<behavior::CaptureFreshness> inspection::freshness() const {
  return behavior::InspectFreshness(ctx, project.Project.Repo, &index);
}

void inspectFlags(FlagSet& flags, std::string* project, bool* as_json) {
  flags.StringVar(project, "project", ".", "repository path");
  flags.BoolVar(as_json, "json", false, "print the result as JSON");
}

int inspectFailed(stickyWriter& err, std::string_view name, const base::Error& error) {
  err.Printf("tandrel %s: %v\n", name, error);
  return 1;
}

int runInspection(std::string_view name, std::string_view folder, stickyWriter& err,
                  const std::function<int(const inspection&)>& body) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), kInspectLimit);
  base::ScopeExit cancel_at_end(cancel);
  auto opened = openInspectProject(ctx, folder);
  if (!opened) return inspectFailed(err, name, opened.error());
  // Scope exits run in reverse order, so the store is closed before the context is cancelled, and
  // both happen after body has returned.
  base::ScopeExit close_at_end([&] { (void)opened->Store->Close(); });
  auto index = behavior::LoadIndex(ctx, *opened->Store);
  if (!index) return inspectFailed(err, name, index.error());
  // The struct refers to locals of this function, so body must not keep it, or anything it points
  // to, beyond its own return. The value body returns becomes the exit status.
  return body(inspection{ctx, *opened, *index});
}

}  // namespace tandrel::cli
