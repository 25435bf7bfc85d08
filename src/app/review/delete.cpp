// Deleting comments: the store's deletion as the person, then what the
// deleted rows leave behind (anchor snippets, blobs, the comments' task files
// in the repository, moved to the trash), under the task watch's writing lock
// so no task file is written meanwhile.
#include "app/review/delete.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "app/capture/capturing.h"
#include "app/live/mirror.h"
#include "app/review/comments_ops.h"
#include "app/review/task_ops.h"
#include "app/review/task_pictures.h"
#include "app/review/task_read.h"
#include "app/review/tasks_folder.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/log.h"
#include "paths/paths.h"
#include "store/capture/drop.h"
#include "store/collab/comments.h"
#include "upkeep/fan_out.h"

namespace tandrel::app {

using namespace std::chrono_literals;

// Reads the folder itself, not the task watch's maps, so files the watch has not seen yet are
// found too. The order of the result is the order in which deleteComments moves the files.
base::Result<std::vector<ownedTask>> taskFilesOf(std::string_view repo, const std::vector<std::string>& ids) {
  auto root = openTasks(repo, false);
  if (!root) {
    // A project without a tasks folder is normal and has nothing to move. Other failures, such as
    // a file or a link in the folder's place, go to the caller.
    if (base::Is(root.error(), base::ErrNotExist)) return std::vector<ownedTask>{};
    return base::Fail(root.error());
  }
  // TRY returns from this lambda alone on a failed scan, so the root is still closed below.
  auto collect = [&]() -> base::Result<std::vector<ownedTask>> {
    taskScan scan = TRY(scanFolder(*root, nullptr, true));
    std::vector<ownedTask> out;
    auto add = [&](const std::string& name) { out.push_back({name, taskPictures(*root, name)}); };
    for (const std::string& id : ids) {
      if (auto t = scan.current.find(id); t != scan.current.end()) add(t->second.name);
      if (!scan.history) continue;
      if (auto h = scan.history->find(id); h != scan.history->end()) {
        for (const taskFile& f : h->second) add(f.name);
      }
    }
    return out;
  };
  auto files = collect();
  // A failed close fails the whole call even when the files were collected. If both failed, both
  // errors are passed on.
  base::Status closed = root->Close();
  if (!closed) {
    if (!files) return base::Fail(base::Join({files.error(), closed.error()}));
    return base::Fail(closed.error());
  }
  return files;
}

// Counts from the maps the task watch last loaded, without touching the disk. A comment with one
// current and one earlier file counts 2; an unknown id counts 0.
int64_t Comments::TaskFiles(const std::vector<std::string>& ids) const {
  int64_t n = 0;
  for (const std::string& id : ids) {
    if (auto h = p_.tasks().taskState->history->find(id); h != p_.tasks().taskState->history->end()) n += std::ssize(h->second);
    if (p_.tasks().taskState->tasks->contains(id)) ++n;
  }
  return n;
}

// Runs in three steps: this thread gathers what the worker needs, the worker deletes under the
// writing lock, and the posted callback updates the task maps and reports. done may be empty.
void Comments::DeleteComments(const std::vector<std::string>& ids, removeFunc remove,
                             std::function<void(CommentsDeleted, base::Status)> done) {
  p_.app_->assertUI();
  store::Actor actor{std::string(store::kActorPerson), p_.app_->Person()};
  const bool guest = isGuest(p_);
  // Blobs a capture, a walk by hand or a journey deletion may be about to use stay.
  const bool sweep = !guest && !p_.capturing().Capture.Running && !mirrorRunning(p_) && !deleting;
  auto w = p_.writes();
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, ids, remove = std::move(remove), sweep, actor, w, guest, done = std::move(done)] {
    // The limit reaches the store's work through the context; the moves to the trash don't receive
    // it.
    auto [limited, cancel] = base::WithTimeout(ctx, 120s);
    auto out = std::make_shared<std::pair<CommentsDeleted, base::Status>>(
        deleteComments(limited, ids, remove, sweep, actor, w, guest));
    cancel();
    p_.postAfterClose([ids, out, done, self = p_.weak_from_this()] {
      auto p = self.lock();
      // After a close there is nothing to update, and done is not called.
      if (!p || p->closed_) return;
      // On a failure the maps stay as they are, even if the store has already deleted the
      // comments.
      if (out->second) {
        // Replaced, never changed in place: other readers may hold the old maps.
        auto tasks = std::make_shared<std::map<std::string, Task>>(*p->tasks().taskState->tasks);
        auto history = std::make_shared<std::map<std::string, std::vector<History>>>(*p->tasks().taskState->history);
        for (const std::string& id : ids) {
          tasks->erase(id);
          history->erase(id);
          p->tasks().taskState->kept.erase(id);
        }
        p->tasks().taskState->tasks = std::move(tasks);
        p->tasks().taskState->history = std::move(history);
        p->tasks().keptChanged();
        ++p->tasks().taskState->seen;
      }
      // Also after a failure, since the comments may be gone while their files remain.
      if (p->tasks().taskState->poke) p->tasks().taskState->poke->TrySend(true);
      p->reload();
      if (done) done(out->first, out->second);
    });
  });
}

// The store goes first: if it refuses, no file has been touched. Later failures keep the counts
// gathered so far, so the caller can report deleted comments together with an error.
std::pair<CommentsDeleted, base::Status> Comments::deleteComments(const base::Context& ctx,
                                                                 const std::vector<std::string>& ids,
                                                                 const removeFunc& remove, bool sweep,
                                                                 const store::Actor& actor,
                                                                 std::shared_ptr<project::WriteInterface> w,
                                                                 bool guest) {
  // Held here, and declared before the lock, so that the mutex outlives the guard that unlocks it.
  std::shared_ptr<taskWatch> state = p_.tasks().taskState;
  std::lock_guard lock(state->writing);
  CommentsDeleted out;
  if (!w) return {out, base::Fail(base::Error("the project can't be changed from here"))};
  auto gone = w->DeleteComments(ctx, ids, actor);
  if (!gone) return {CommentsDeleted{}, base::Fail(gone.error())};
  out.Comments = gone->Comments;
  // For a guest the deletion ends with the comments; the blobs and task files here are left alone.
  if (guest) return {out, base::Ok()};

  auto pruned = upkeep::PruneAnchorBlobs(ctx, *p_.st_, paths::Join(paths::ProjectDir(p_.RootCommit), "anchor-blobs"), 1h,
                                         false);
  // Pruning and sweeping only free space, so their failures are logged and the deletion still
  // counts as done.
  if (!pruned) base::Log("app", "prune anchor blobs: %v", pruned.error());
  if (sweep && gone->Frames > 0) {
    if (auto swept = store::Sweep(ctx, *p_.st_); !swept) {
      base::Log("app", "sweep blobs after deleting comments: %v", swept.error());
    }
  }

  auto files = taskFilesOf(p_.Root, ids);
  if (!files) return {out, base::Fail(base::Errorf("their task files stay in %s: %w", "agents/tasks", files.error()))};
  const std::string dir = p_.tasks().TasksDir();
  for (const ownedTask& t : *files) {
    // Pictures go before their task file. A failed move is noted in Left and the loop goes on, so
    // one stuck photo doesn't keep its task file from the trash. Tasks counts task files, not
    // pictures.
    for (const std::string& picture : t.pictures) {
      if (!remove(paths::Join(dir, picture))) out.Left.push_back(picture);
    }
    if (remove(paths::Join(dir, t.name))) {
      ++out.Tasks;
    } else {
      out.Left.push_back(t.name);
    }
  }
  return {out, base::Ok()};
}

}  // namespace tandrel::app
