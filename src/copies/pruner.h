// The pruner of commit copies: in the background, per core, the copies of
// commits other than the one just leased go to the trash unless they are
// among the three used last within a week, in use, or kept; then the trash
// is emptied.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"

namespace tandrel::copies {

inline constexpr int kSparedCommits = 3;
inline constexpr std::chrono::seconds kSpareWithin{604800};

using wallClock = std::chrono::system_clock;

struct slotOf {
  std::string commit;
  bool ok = false;
};
// The commit of a slot name of that core ("<40+ hex>-<core>" with "+2" … "+8").
slotOf commitCopyOf(std::string_view name, std::string_view core);
// The modification time of the lock file, else of the copy; zero when neither reads.
wallClock::time_point lastUsed(std::string_view lock_path, std::string_view copy_path);
// Trashes the slot unless it is in use or kept, and removes its lock file.
void trashCommitCopy(std::string_view root, std::string_view name);
// Removes every ".trash-" entry of root.
void emptyTrash(const base::Context& ctx, std::string_view root);
void pruneCommitCopies(const base::Context& ctx, std::string_view root, std::string_view core,
                       std::string_view keep, wallClock::time_point now);

class copyPruner {
 public:
  explicit copyPruner(std::string root);
  ~copyPruner();
  copyPruner(const copyPruner&) = delete;
  copyPruner& operator=(const copyPruner&) = delete;

  // Prunes the core's copies soon, keeping commit; a later request for the
  // same core replaces an earlier one not yet taken.
  void request(std::string_view core, std::string_view commit);
  // Stops pruning and waits for the run task, at most until ctx ends.
  void close(const base::Context& ctx);

 private:
  void run();

  const std::string root_;
  base::Context ctx_;
  base::CancelFunc cancel_;
  std::mutex mu_;
  std::map<std::string, std::string> pending_;
  std::optional<base::Signal> running_;
  std::thread task_;
};

}  // namespace tandrel::copies
