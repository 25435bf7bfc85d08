// Work places: one run at a time in the project folder, four in worktrees of
// their own, each worktree on a new branch with a free name.
#include <sys/stat.h>

#include <filesystem>

#include "app/agents/run_book.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/log.h"
#include "gitx/command.h"
#include "gitx/repo.h"
#include "paths/paths.h"

namespace tandrel::app {

using namespace std::chrono_literals;

// Waits for a place to run in, and returns true once release is set to give it back. The wait also
// ends on cancellation, and messages on joined are taken care of without giving up the wait.
bool runner::slot(const base::Context& c) {
  const base::Chan<int>& places = workIn == "folder" ? slots->folder : slots->trees;
  for (;;) {
    std::optional<int> token;
    std::optional<int> joined_now;
    std::vector<base::SelectCase> cases{places.RecvCase(&token), c.Case()};
    // This case must stay last: index 2 then exists just when joined is set, and 0 and 1 keep
    // their meaning.
    if (joined) cases.push_back(joined->RecvCase(&joined_now));
    const int i = base::Select(std::move(cases));
    if (i == 2) {
      takeJoined(c);
      continue;
    }
    // Cancelled, or the channel gave no token. release is left untouched, since no place was
    // taken.
    if (i == 1 || !token) return false;
    // The lambda holds its own copy of the channel, so it doesn't depend on the local reference.
    release = [places] { (void)places.TrySend(0); };
    return true;
  }
}

// Gives the folder and branch to run in. An empty branch means the project folder itself, which
// unmade reads as nothing to remove.
base::Result<std::pair<std::string, std::string>> runner::workplace(const base::Context& c) {
  if (workIn == "folder") return std::pair<std::string, std::string>{root, ""};
  // Held from the name search until the worktree exists; otherwise two runs could both find the
  // same name free.
  std::lock_guard lock(slots->adding);
  const std::string trees = paths::Join(paths::ProjectDir(key), "worktrees");
  auto [picked, folder] = TRY(freeWorktree(c, root, trees, branch));
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
  if (ec) return base::Fail(base::Errorf("make the worktrees' folder: %w", base::Error(ec.message())));
  if (auto s = gitx::AddWorktree(c, root, folder, picked, base); !s) {
    return base::Fail(base::Errorf("add a worktree: %w", s.error()));
  }
  return std::pair<std::string, std::string>{folder, picked};
}

// Undoes workplace after a failed start. end comes back unchanged on each path, so a failed
// removal is logged and doesn't hide why the start failed.
runEnd runner::unmade(acp::Client* client, const std::string& folder, const std::string& branch, runEnd end) {
  if (client) client->Close();
  if (branch.empty()) return end;
  // The run's own context may be what ended it.
  auto [c, cancel] = base::WithTimeout(base::Background(), 60s);
  std::lock_guard lock(slots->adding);
  if (auto s = gitx::RemoveWorktree(c, root, folder, branch); !s) {
    base::Log("app", "run %s: remove the worktree of a failed start: %v", runID, s.error());
    cancel();
    return end;
  }
  cancel();
  // Reached after a successful removal; if it fails, the view goes on naming the folder and branch
  // that are still there.
  post([](RunView& view) {
    view.Branch.clear();
    view.Folder.clear();
  });
  return end;
}

// Tries wanted, then wanted-2 up to wanted-999, and takes the first number whose folder and branch
// are both free.
base::Result<std::pair<std::string, std::string>> freeWorktree(const base::Context& ctx, std::string_view repo,
                                                               std::string_view worktrees,
                                                               std::string_view wanted) {
  for (int n = 1; n <= 999; ++n) {
    std::string b = n == 1 ? std::string(wanted) : base::Sprintf("%s-%d", wanted, n);
    std::string name = b;
    // Slashes become dashes to keep the worktrees in one flat folder. The branches a/b and a-b
    // thus share a folder name, which the folder check catches.
    std::ranges::replace(name, '/', '-');
    std::string folder = paths::Join(worktrees, name);
    struct stat sb;
    // lstat doesn't follow links, so even a dangling link counts as taken.
    if (::lstat(folder.c_str(), &sb) == 0) continue;
    auto found = gitx::RevParse(ctx, repo, "refs/heads/" + b);
    if (found) continue;
    // Just a not-found answer proves the branch free. Any other error ends the search, as the next
    // number would tell no more.
    if (base::Is(found.error(), gitx::ErrNotFound)) return std::pair<std::string, std::string>{b, folder};
    return base::Fail(base::Errorf("look for the branch %s: %w", b, found.error()));
  }
  return base::Fail(base::Errorf("every branch name from %s on is taken", wanted));
}

}  // namespace tandrel::app
