// Keeps a reopened comment's done task as a history file. The move is a few
// renames in one folder; each adds an undo step, and the set-aside file is
// compared with the first read before the history file is put in place,
// since the agent writing the task is not bound by the writing lock.
#include "app/review/task_history.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "app/review/task_ops.h"
#include "app/review/task_pictures.h"
#include "app/review/task_watch.h"
#include "app/review/tasks_folder.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "app/root/words.h"
#include "base/format.h"
#include "base/log.h"
#include "paths/paths.h"
#include "store/collab/comment_status.h"
#include "text/unicode.h"

namespace tandrel::app {
namespace {

std::string_view withoutEnding(std::string_view name, std::string_view ending) {
  return name.ends_with(ending) ? name.substr(0, name.size() - ending.size()) : name;
}

bool permission(const base::Error& err) { return base::Is(err, base::ErrPermission); }

// Turns a permission failure into one that names the folder, which notKeptOf later tells the
// person. Other errors pass unchanged, so checks such as the one for ErrWasGone still match.
base::Error placed(std::string_view where, const base::Error& err) {
  return permission(err) ? notWritableError(where, err) : err;
}

// The folder holding name inside the root (the root itself when name has no
// folder) and name's last element.
struct inFolder {
  // Keeps the opened folder alive while fd is in use. fd is borrowed from it, or from the root
  // when the name has no folder, so the root must outlive this value too.
  std::optional<platform::Root> sub;
  std::string base;
  int fd = -1;
};
base::Result<inFolder> folderOf(const platform::Root& root, std::string_view name) {
  inFolder out;
  size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) {
    out.base = std::string(name);
    out.fd = root.Fd();
    return out;
  }
  out.sub.emplace(TRY(root.Sub(name.substr(0, slash))));
  out.base = std::string(name.substr(slash + 1));
  out.fd = out.sub->Fd();
  return out;
}

void removeStaged(const platform::Root& root, const std::string& hidden) {
  base::Status rm = root.Remove(hidden);
  if (!rm && !base::Is(rm.error(), base::ErrNotExist)) {
    base::Log("app", "remove rolled back task %s: %v", hidden, rm.error());
  }
}

}  // namespace

// One set of hooks for the whole process. renameFree and keepInRoot call them between a check and
// the step that relies on it, so a caller can change files at just that moment; an unset hook is
// skipped.
keepingSeams& keepingHooks() {
  static keepingSeams seams;
  return seams;
}

// Reads the file and confirms that it still is this comment's done task, since it may have changed
// after the caller learned its name. A missing file is reported as ErrWasGone, which
// keepOrSetAside treats as final.
base::Result<doneTask> readDoneTask(const platform::Root& root, std::string_view comment_id, std::string_view name) {
  taskRead r = TRY(readTaskFileUpTo(root, name, kHistoryReadLimit));
  if (!r.found) return base::Fail(base::Errorf("%s %w", name, ErrWasGone));
  // The history file is written anew from the text read here, so a partial read would cut off the
  // result.
  if (!r.whole) return base::Fail(base::Errorf("%s is over %d MB, so it isn't moved", name, kHistoryMB));
  taskFile f = parseTask(r.text);
  f.name = std::string(name);
  f.mod = r.mod;
  f.size = r.size;
  if (f.id != comment_id || f.status != "done") {
    return base::Fail(base::Errorf("%s isn't this comment's done task now", name));
  }
  return doneTask{std::move(r), std::move(f)};
}

// False means there is no picture, which is no error. Lstat does not follow a link at the last
// element, so a linked picture is refused rather than moved.
base::Result<bool> hasPictureToMove(const platform::Root& root, std::string_view picture) {
  auto st = root.Lstat(picture);
  if (!st) {
    if (base::Is(st.error(), base::ErrNotExist)) return false;
    return base::Fail(st.error());
  }
  if (!S_ISREG(st->st_mode)) return base::Fail(base::Errorf("%s is not a plain file, so it isn't moved", picture));
  // The check above judges the picture alone; the folder it lies in is judged here.
  auto images = root.Lstat("images");
  if (!images || !S_ISDIR(images->st_mode)) {
    return base::Fail(base::Errorf("images in the tasks folder is a link or a file, not a folder"));
  }
  return true;
}

// Finds the lowest number whose file and picture names are both unused, so one number serves the
// pair. With a.done-1.md there, or just images/a.done-1.png, the answer for a.md is 2. A failure
// other than "not there" ends the search, since the name may be taken.
base::Result<int> freeHistory(const platform::Root& root, std::string_view name) {
  auto missing = [&](const std::string& n) -> base::Result<bool> {
    auto st = root.Lstat(n);
    if (st) return false;
    if (base::Is(st.error(), base::ErrNotExist)) return true;
    return base::Fail(st.error());
  };
  for (int n = 1; n <= kHistoryNumbers; ++n) {
    auto [file, picture] = historyName(name, n);
    if (TRY(missing(file)) && TRY(missing(picture))) return n;
  }
  return base::Fail(base::Errorf("%s has no free history name", name));
}

// Moves a plain file to a name that must be unused, and never replaces a target the checks can
// see. Both folders are opened first because renameat2 takes each name relative to its folder's
// descriptor.
base::Status renameFree(const platform::Root& root, std::string_view from, std::string_view to) {
  auto st = TRY(root.Lstat(from));
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Errorf("%s is not a plain file", from));
  auto target = root.Lstat(to);
  if (target) return base::Fail(base::Errorf("%s is there already", to));
  if (!base::Is(target.error(), base::ErrNotExist)) return base::Fail(target.error());
  if (keepingHooks().beforeRename) keepingHooks().beforeRename(from, to);
  inFolder a = TRY(folderOf(root, from));
  inFolder b = TRY(folderOf(root, to));
  // The kernel refuses the rename when the target appeared after the check.
  if (::renameat2(a.fd, a.base.c_str(), b.fd, b.base.c_str(), RENAME_NOREPLACE) == 0) return base::Ok();
  int err = errno;
  if (err == EEXIST) return base::Fail(base::Errorf("%s is there already", to));
  // A file system without the flag: the check above is all there is.
  if (err == EINVAL) return root.Rename(from, to);
  return base::Fail(base::PathErrno("rename", root.Name() + "/" + std::string(from), err));
}

std::pair<std::string, std::string> historyName(std::string_view name, int number) {
  std::string base(withoutEnding(name, ".md"));
  return {base::Sprintf("%s.done-%d.md", base, number), base::Sprintf("images/%s.done-%d.png", base, number)};
}

// Changes the link on the first image line that ends in the old target and keeps all other bytes,
// line endings included. Without such a line the text comes back unchanged.
std::string relink(std::string_view text_in, std::string_view old_target, std::string_view new_target) {
  std::string ending = "](" + std::string(old_target) + ")";
  for (size_t start = 0; start < text_in.size();) {
    size_t end = text_in.find('\n', start);
    end = end == std::string_view::npos ? text_in.size() : end + 1;
    std::string_view line = text_in.substr(start, end - start);
    std::string_view bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.remove_suffix(1);
    if (text::TrimSpace(line).starts_with("![") && bare.ends_with(ending)) {
      // Steps back from the line's end over ")" and the target. For "![x](images/a.png)" that is
      // 18 - 12 - 1 = 5, the first letter of the target.
      size_t at = start + bare.size() - old_target.size() - 1;
      std::string out(text_in.substr(0, at));
      out += new_target;
      out += text_in.substr(at + old_target.size());
      return out;
    }
    start = end;
  }
  return std::string(text_in);
}

// Collects the targets of image lines that belong to this picture: for images/a.png, those
// starting with "images/a.photo-". The loop moves start past the end after the last line, so a
// text without a final line break is read whole.
std::vector<std::string> photosLinked(std::string_view text_in, std::string_view picture) {
  std::string prefix = std::string(withoutEnding(picture, ".png")) + ".photo-";
  std::vector<std::string> out;
  for (size_t start = 0; start <= text_in.size();) {
    size_t end = text_in.find('\n', start);
    if (end == std::string_view::npos) end = text_in.size();
    std::string_view line = text::TrimSpace(text_in.substr(start, end - start));
    start = end + 1;
    size_t at = line.find("](");
    if (!line.starts_with("![") || at == std::string_view::npos) continue;
    std::string_view target = line.substr(at + 2);
    if (!target.starts_with(prefix)) continue;
    if (target.ends_with(')')) target.remove_suffix(1);
    out.emplace_back(target);
  }
  return out;
}

// Swaps the shared stem and keeps the rest: images/a.photo-1.png beside images/a.png becomes
// images/a.done-2.photo-1.png when the history picture is images/a.done-2.png.
std::string historyPhoto(std::string_view photo, std::string_view picture, std::string_view history_picture) {
  std::string_view base = withoutEnding(picture, ".png");
  std::string_view history_base = withoutEnding(history_picture, ".png");
  if (photo.starts_with(base)) return std::string(history_base) + std::string(photo.substr(base.size()));
  return std::string(history_base) + std::string(photo);
}

std::string historyText(std::string_view text_in, std::string_view picture, std::string_view history_picture,
                        const std::vector<std::string>& photos) {
  std::string out = relink(text_in, picture, history_picture);
  for (const std::string& photo : photos) out = relink(out, photo, historyPhoto(photo, picture, history_picture));
  return out;
}

// Builds the history text when the list of moved photos is not at hand. It asks the disk instead:
// a photo's link changes only if a plain file lies at its history name, so links to photos that
// stayed behind keep their old target.
std::string movedHistoryText(const platform::Root& root, std::string_view name, std::string_view text_in,
                             std::string_view history_picture) {
  std::string picture = taskPicture(root, name, text_in);
  std::vector<std::string> moved;
  for (std::string& photo : photosLinked(text_in, picture)) {
    auto st = root.Lstat(historyPhoto(photo, picture, history_picture));
    if (st && S_ISREG(st->st_mode)) moved.push_back(std::move(photo));
  }
  return historyText(text_in, picture, history_picture, moved);
}

// Puts the history text under a hidden name before anything moves, so a failure here leaves the
// task and its pictures untouched. The undo step removes the hidden file again.
base::Result<std::string> keeping::stage(std::string_view history_file, std::string_view text_in) {
  auto hidden = stageInRoot(root, history_file, text_in);
  if (!hidden) return base::Fail(placed("agents/tasks", hidden.error()));
  undo.push_back([r = &root, h = *hidden] { removeStaged(*r, h); });
  return *hidden;
}

// Each undo step is added right after its own rename succeeds. If the second photo fails, rollBack
// therefore returns the first photo and the picture and does not touch the rest.
base::Status keeping::movePictures(std::string_view picture, std::string_view history_picture,
                                   const std::vector<std::string>& photos) {
  auto move = [&](const std::string& from, const std::string& to, std::string_view what) -> base::Status {
    if (base::Status st = renameFree(root, from, to); !st) return base::Fail(placed("agents/tasks/images", st.error()));
    undo.push_back([this, from, to, what = std::string(what)] {
      // A rescued history file links the pictures at their history names.
      if (historyKept) return;
      if (base::Status st = renameFree(root, to, from); !st) {
        base::Log("app", "task %s's %s: %v", name, what, st.error());
      }
    });
    return base::Ok();
  };
  TRY_STATUS(move(std::string(picture), std::string(history_picture), "picture"));
  for (const std::string& photo : photos) {
    TRY_STATUS(move(photo, historyPhoto(photo, picture, history_picture), "photo"));
  }
  return base::Ok();
}

// Frees the task's name by moving the file to a hidden one that carries the history number, such
// as ".2.old" for 2. A later save under the name then makes a new file instead of replacing the
// result being moved.
base::Result<std::string> keeping::setAside(int number, bool picture_moved) {
  std::string aside = hiddenBeside(name, "." + std::to_string(number) + ".old");
  if (base::Status st = renameFree(root, name, aside); !st) return base::Fail(placed("agents/tasks", st.error()));
  // Added after the picture steps, so it runs before them in rollBack. That order matters: it
  // decides historyKept, which tells those steps to leave the pictures at their history names.
  undo.push_back([this, aside, number, picture_moved] {
    base::Status back = renameFree(root, aside, name);
    if (back) return;
    // Someone saved a new file under the name meanwhile: the done result
    // cannot get its name back, so it is kept as history all the same.
    auto kept = asideToHistory(root, aside, name, number, picture_moved);
    if (kept) {
      historyKept = true;
      rescued = std::move(*kept);
      return;
    }
    base::Log("app", "task %s, set aside as %s while it moved: %v; %v", name, aside, back.error(), kept.error());
  });
  return aside;
}

// Runs the undo steps from last to first, then reports the cause. When the set-aside file was
// rescued as history, the answer holds both a history entry and a failed status marked
// ErrKeptAnyway, so callers must look at the two separately.
keptHistory keeping::rollBack(const base::Error& cause) {
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) (*it)();
  undo.clear();
  if (historyKept) return {rescued, base::Fail(base::Errorf("%w: %w", ErrKeptAnyway, cause))};
  return {std::nullopt, base::Fail(cause)};
}

// Does the full move: read, pick a number, stage the new text, move the pictures, set the task
// aside, compare, put the staged file in place. Failures before staging return directly as nothing
// has changed yet; from staging up to the last rename they go through rollBack.
keptHistory keepInRoot(const platform::Root& root, std::string_view comment_id, std::string_view name) {
  auto fail = [](const base::Error& err) { return keptHistory{std::nullopt, base::Fail(err)}; };
  auto done = readDoneTask(root, comment_id, name);
  if (!done) return fail(done.error());
  auto number = freeHistory(root, name);
  if (!number) return fail(number.error());
  auto [history_file, history_picture] = historyName(name, *number);
  std::string picture = taskPicture(root, name, done->read.text);
  auto moves = hasPictureToMove(root, picture);
  if (!moves) return fail(moves.error());
  // Photos move only together with a picture; without one the list stays empty and their links are
  // left alone.
  std::vector<std::string> photos = *moves ? photosOf(root, picture) : std::vector<std::string>{};
  std::string text = historyText(done->read.text, picture, history_picture, photos);

  keeping k{root, std::string(name), {}, false, {}};
  auto staged = k.stage(history_file, text);
  if (!staged) return k.rollBack(staged.error());
  if (*moves) {
    if (base::Status st = k.movePictures(picture, history_picture, photos); !st) return k.rollBack(st.error());
  }
  if (keepingHooks().afterPictures) keepingHooks().afterPictures(name);
  auto aside = k.setAside(*number, *moves);
  if (!aside) return k.rollBack(aside.error());
  // Reads the set-aside file, not the old name, because that is the file whose text was staged. A
  // write between the first read and the rename shows up here, and the rollback hands the changed
  // file back under its name.
  auto again = readTaskFileUpTo(root, *aside, kHistoryReadLimit);
  if (!again) return k.rollBack(again.error());
  if (!again->same(done->read)) return k.rollBack(base::Errorf("it changed as it moved, so it was left as it is"));
  if (keepingHooks().afterCheck) keepingHooks().afterCheck(name);
  if (base::Status st = renameFree(root, *staged, history_file); !st) {
    return k.rollBack(placed("agents/tasks", st.error()));
  }
  // The history file is in place by now, so a leftover hidden file is logged and does not turn the
  // move into a failure.
  if (base::Status rm = root.Remove(*aside); !rm) {
    base::Log("app", "task %s, set aside as %s while it moved: %v", name, *aside, rm.error());
  }
  return {History{history_file, "", done->file.result}, base::Ok()};
}

// The fallback when the full move failed: one rename with the text untouched. It works for a file
// over the history limit, since only the head is read, and needs no undo. The links stay right
// because the pictures keep their names. If this fails too, both errors are returned.
keptHistory keepWholeInRoot(const platform::Root& root, std::string_view comment_id, std::string_view name,
                            const base::Error& cause) {
  auto fail = [&](const base::Error& err) {
    return keptHistory{std::nullopt, base::Fail(base::Join({cause, err}))};
  };
  // The front matter lies at its top: a read within the task limit tells
  // whether it is still this comment's done task.
  auto head = readTaskFileUpTo(root, name, kTaskReadLimit);
  if (!head) return fail(head.error());
  if (!head->found) return fail(base::Errorf("%s %w", name, ErrWasGone));
  taskFile f = parseTask(head->text);
  if (f.id != comment_id || f.status != "done") return {std::nullopt, base::Fail(cause)};
  auto number = freeHistory(root, name);
  if (!number) return fail(number.error());
  const std::string history_file = historyName(name, *number).first;
  if (base::Status st = renameFree(root, name, history_file); !st) return fail(st.error());
  base::Log("app", "task %s: %v; kept whole as %s", name, cause, history_file);
  // A head that was cut off may hold only part of the result, so none is given then.
  return {History{history_file, "", head->whole ? f.result : ""}, base::Ok()};
}

keptHistory keepOrSetAside(const platform::Root& root, std::string_view comment_id, std::string_view name) {
  keptHistory kept = keepInRoot(root, comment_id, name);
  // History may be present beside a failed status, and then the file has already moved. A task
  // that is gone leaves nothing to set aside.
  if (kept.history || base::Is(kept.status.error(), ErrWasGone)) return kept;
  // A done file left in place would read as done again after a restart,
  // though its comment is open: it moves whole, its pictures where they are.
  return keepWholeInRoot(root, comment_id, name, kept.status.error());
}

// Turns a set-aside file into history when its own name has been taken again. It reads the file
// afresh, so changes made since the first read are kept.
base::Result<History> asideToHistory(const platform::Root& root, std::string_view aside, std::string_view name,
                                     int number, bool picture_keeps) {
  taskRead r = TRY(readTaskFileUpTo(root, aside, kHistoryReadLimit));
  if (!r.found) return base::Fail(base::Errorf("%s %w", aside, ErrWasGone));
  if (!r.whole) return base::Fail(base::Errorf("it is over %d MB, so it isn't moved", kHistoryMB));
  auto [history_file, history_picture] = historyName(name, number);
  auto taken = root.Lstat(history_file);
  if (taken || !base::Is(taken.error(), base::ErrNotExist)) {
    int free = TRY(freeHistory(root, name));
    auto names = historyName(name, free);
    history_file = names.first;
    // Pictures that already moved stay under the first number, and the link must follow them. If
    // number 2 was taken meanwhile and 3 is free, a.done-3.md links to images/a.done-2.png.
    if (!picture_keeps) history_picture = names.second;
  }
  std::string hidden = TRY(stageInRoot(root, history_file, movedHistoryText(root, name, r.text, history_picture)));
  if (base::Status st = renameFree(root, hidden, history_file); !st) {
    base::Status rm = root.Remove(hidden);
    if (!rm) return base::Fail(base::Join({st.error(), rm.error()}));
    return base::Fail(st.error());
  }
  if (base::Status rm = root.Remove(aside); !rm) {
    base::Log("app", "task %s, set aside as %s while it moved: %v", name, aside, rm.error());
  }
  return History{history_file, "", parseTask(r.text).result};
}

// Words for the person, and whether the task was gone. The gone and not-writable cases are tested
// first, since the last return is the general one for any other error.
std::pair<std::string, bool> notKeptOf(std::string_view name, const base::Error& err) {
  if (base::Is(err, ErrWasGone)) return {"Its done task was gone, so no earlier result is kept", true};
  if (const notWritable* w = base::As<notWritable>(err)) {
    return {std::string(name) + " didn't move: " + w->where + " isn't writable", false};
  }
  return {std::string(name) + " didn't move: " + LowerFirst(PlainError(err)), false};
}

// Holds the writing lock from opening the folder to closing it. A tasks folder that does not exist
// counts as the task being gone. The functions below leave Path empty; it is filled in here.
keptHistory TaskFolder::keepAsHistory(std::string_view comment_id, std::string_view name) {
  std::lock_guard lock(taskState->writing);
  auto root = openTasks(p_.Root, false);
  if (!root) {
    if (base::Is(root.error(), base::ErrNotExist)) return {std::nullopt, base::Fail(base::Errorf("%s %w", name, ErrWasGone))};
    return {std::nullopt, base::Fail(root.error())};
  }
  keptHistory kept = keepOrSetAside(*root, comment_id, name);
  if (kept.history) {
    kept.history->Path = paths::Join(TasksDir(), kept.history->Name);
    // Its next done result is acted on afresh.
    forgetActed(*taskState, comment_id);
  }
  // A failed close spoils the status but not the history entry, as the file has moved all the
  // same. An earlier error is joined, not replaced.
  if (base::Status closed = root->Close(); !closed) {
    kept.status = kept.status ? base::Fail(closed.error()) : base::Fail(base::Join({kept.status.error(), closed.error()}));
  }
  return kept;
}

// Called on the UI thread. The worker sets the comment to open and moves the file, then posts the
// changes to the shown state back. The names are copied into the worker because the views may not
// outlive this call.
void TaskFolder::reopen(std::string_view comment_id, std::string_view name, std::string_view actor_kind,
                     std::string_view actor_name) {
  p_.app_->assertUI();
  using namespace std::chrono_literals;
  base::Context ctx = p_.ctx_;
  std::shared_ptr<store::Store> st = p_.st_;
  store::Actor actor{std::string(actor_kind), std::string(actor_name)};
  p_.startMapWorker([this, ctx, st, actor, id = std::string(comment_id), name = std::string(name)] {
    // The 30 seconds bound the status change alone; the file move that follows has no limit.
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    base::Status moved = store::SetCommentStatus(limited, *st, id, model::kCommentOpen, actor);
    cancel();
    keptHistory kept;
    // The file moves only once the comment is open in the store. Otherwise a comment still done
    // would lose its task file.
    if (moved) {
      kept = keepAsHistory(id, name);
      if (!kept.status) base::Log("app", "task %s: %v", name, kept.status.error());
    }
    p_.post([this, id, name, moved, kept] {
      if (!moved) {
        p_.Err = moved.error().Message();
      } else if (!kept.history) {
        auto [words, gone] = notKeptOf(name, kept.status.error());
        taskState->kept[id] = notKept{words, gone};
        keptChanged();
        ++taskState->seen;
      } else {
        // Drops the entry only if it still names the moved file; a newer task of the same comment
        // under another name stays.
        if (auto t = taskState->tasks->find(id); t != taskState->tasks->end() && t->second.Name == name) {
          // The map is copied, changed and swapped in, so a reader holding the old pointer keeps
          // an unchanged map.
          auto tasks = std::make_shared<std::map<std::string, Task>>(*taskState->tasks);
          tasks->erase(id);
          taskState->tasks = std::move(tasks);
        }
        auto history = std::make_shared<std::map<std::string, std::vector<History>>>(*taskState->history);
        // The new entry goes first and an older one of the same name is left out: a list of done-1
        // becomes done-2, done-1, and adding done-2 again changes nothing in the order.
        std::vector<History> list{*kept.history};
        for (const History& h : (*history)[id]) {
          if (h.Name != kept.history->Name) list.push_back(h);
        }
        (*history)[id] = std::move(list);
        taskState->history = std::move(history);
        ++taskState->seen;
      }
      if (taskState->poke) taskState->poke->TrySend(true);
      p_.reload();
    });
  });
}

}  // namespace tandrel::app
