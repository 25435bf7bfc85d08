// Pruning old commit copies: groups by commit, the spared few, two-phase
// removal through the trash.
#include "copies/pruner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

#include "base/log.h"
#include "copies/slots.h"
#include "copies/tree.h"
#include "coreproc/display.h"
#include "filelock/filelock.h"
#include "paths/paths.h"

namespace tandrel::copies {
namespace {

// Deletes copies in two steps: a slot is moved to the trash while its lock is held, and the trash
// is emptied after the slots are done. A copyPruner queues one commit to keep per core and works
// the queue off on a single background thread, which ends when nothing is pending and is started
// again by a later request. The queue and the running signal are shared under one mutex; the
// pruning itself runs without it. Cancelling is final, so requests after close are dropped.
constexpr std::string_view kTrashPrefix = ".trash-";

std::vector<std::string> namesIn(std::string_view folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(std::string(folder).c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool lowerHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct commitCopies {
  std::vector<std::string> names;
  wallClock::time_point last{};
};

}  // namespace

// Splits at the first dash, because a core may hold dashes while a hex commit cannot. For core
// "core", "<40 hex>-core+3" yields the commit; "+1", "+9" and "+02" are refused, since slots run
// from 1 to 8 and slot 1 has no suffix.
slotOf commitCopyOf(std::string_view name, std::string_view core) {
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view commit = name.substr(0, dash);
  if (commit.size() < 40 || !lowerHex(commit)) return {};
  std::string_view rest = name.substr(dash + 1);
  const size_t plus = rest.find('+');
  if (rest.substr(0, plus) != core) return {};
  if (plus != std::string_view::npos) {
    const std::string_view n = rest.substr(plus + 1);
    if (n.size() != 1 || n[0] < '2' || n[0] > '8') return {};
  }
  return {std::string(commit), true};
}

// The lock file is asked first because each lease refreshes its times. A zero result sorts as the
// oldest and lies outside the week, so such a slot is not spared.
wallClock::time_point lastUsed(std::string_view lock_path, std::string_view copy_path) {
  for (std::string_view p : {lock_path, copy_path}) {
    struct stat st {};
    if (::stat(std::string(p).c_str(), &st) == 0) {
      return wallClock::time_point(std::chrono::duration_cast<wallClock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    }
  }
  return {};
}

void trashCommitCopy(std::string_view root, std::string_view name) {
  const std::string lock_path = paths::Join(root, kLocksFolder, name);
  auto lock = openCopySlotLock(lock_path);
  if (!lock) return;
  if (!filelock::TryLock(*lock) || !lockStillNamed(*lock, lock_path)) return;
  const std::string copy = paths::Join(root, name);
  struct stat st {};
  if (::lstat(paths::Join(copy, kKeptMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return;
  // The copy moves away before the lock file is unlinked. In the other order a new lease could
  // lock a fresh file of the same name and have its copy moved from under it.
  if (!moveToTrash(root, copy)) return;
  (void)::unlink(lock_path.c_str());
  if (auto closed = lock->Close(); !closed) {
    base::Log("coreproc", "release pruning lock: %s",
              coreproc::escapeForDisplay(closed.error().Message(), true));
  }
}

void emptyTrash(const base::Context& ctx, std::string_view root) {
  for (const std::string& name : namesIn(root)) {
    if (!name.starts_with(kTrashPrefix)) continue;
    if (!removeTree(ctx, paths::Join(root, name)) && !ctx.Err()) return;
  }
}

void pruneCommitCopies(const base::Context& ctx, std::string_view root, std::string_view core,
                       std::string_view keep, wallClock::time_point now) {
  const std::string locks = paths::Join(root, kLocksFolder);
  std::set<std::string> seen;
  std::map<std::string, commitCopies> groups;
  for (const std::string& folder : {std::string(root), locks}) {
    for (const std::string& name : namesIn(folder)) {
      const slotOf slot = commitCopyOf(name, core);
      // A slot with both a folder and a lock file is listed twice but counted once. A lock file
      // without a copy still gets its turn.
      if (!slot.ok || slot.commit == keep || !seen.insert(name).second) continue;
      commitCopies& g = groups[slot.commit];
      g.names.push_back(name);
      g.last = std::max(g.last, lastUsed(paths::Join(locks, name), paths::Join(root, name)));
    }
  }
  std::vector<const commitCopies*> order;
  for (const auto& [commit, g] : groups) order.push_back(&g);
  std::stable_sort(order.begin(), order.end(),
                   [](const commitCopies* a, const commitCopies* b) { return a->last > b->last; });
  for (size_t i = 0; i < order.size(); ++i) {
    // With last uses 1, 2, 3 and 4 days ago the fourth commit goes although it is within the week;
    // a lone commit of 8 days goes although it is first.
    if (i < kSparedCommits && order[i]->last > now - kSpareWithin) continue;
    for (const std::string& name : order[i]->names) {
      if (!ctx.Err()) return;
      trashCommitCopy(root, name);
    }
  }
  emptyTrash(ctx, root);
}

copyPruner::copyPruner(std::string root) : root_(std::move(root)) {
  std::tie(ctx_, cancel_) = base::WithCancel(base::Background());
}

copyPruner::~copyPruner() {
  close(base::Background());
  // close returns at the signal, which is raised just before the thread ends, so the join is still
  // needed.
  if (task_.joinable()) task_.join();
}

void copyPruner::request(std::string_view core, std::string_view commit) {
  std::lock_guard lock(mu_);
  if (!ctx_.Err()) return;
  pending_[std::string(core)] = std::string(commit);
  if (running_) return;
  // The previous task has cleared running_, its last use of mu_.
  if (task_.joinable()) task_.join();
  running_.emplace();
  task_ = std::thread([this] { run(); });
}

void copyPruner::run() {
  for (;;) {
    std::unique_lock lock(mu_);
    // Emptiness is checked and running_ cleared under one lock, so a request either leaves its
    // entry to this task or finds running_ empty and starts another.
    if (pending_.empty() || !ctx_.Err()) {
      base::Signal done = *running_;
      running_.reset();
      lock.unlock();
      done.Raise();
      return;
    }
    auto it = pending_.begin();
    const std::string core = it->first, keep = it->second;
    pending_.erase(it);
    lock.unlock();
    pruneCommitCopies(ctx_, root_, core, keep, wallClock::now());
  }
}

void copyPruner::close(const base::Context& ctx) {
  cancel_();
  std::optional<base::Signal> running;
  {
    std::lock_guard lock(mu_);
    running = running_;
  }
  if (!running) return;
  while (!running->WaitFor(std::chrono::milliseconds(10))) {
    if (!ctx.Err()) return;
  }
}

}  // namespace tandrel::copies
