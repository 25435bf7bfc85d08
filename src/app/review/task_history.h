// Keeping a done task as history when its comment is reopened: the done file
// becomes "N.done-K.md" beside it and its picture and photos move to matching
// names, in steps that roll back when anything fails or changes half-way, and
// that a crash leaves in a form the next start finishes (task_tidy).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/review/task_read.h"
#include "base/error.h"
#include "base/result.h"
#include "platform/confined/root.h"

namespace tandrel::app {

inline constexpr int64_t kHistoryReadLimit = 8388608;
inline constexpr int kHistoryMB = 8;
inline constexpr int kHistoryNumbers = 9999;

// The done task file (or the tasks folder) is not there.
inline const base::Error ErrWasGone = base::Sentinel("was gone");
// The move was undone, but the done result survived as a history file.
inline const base::Error ErrKeptAnyway =
    base::Sentinel("a save took its name as it moved, so it is kept as history");

// Steps tests replace to act at a given point of a keeping; all do nothing
// unless set, and are set only while no keeping runs.
struct keepingSeams {
  std::function<void(std::string_view task)> afterPictures;  // the pictures are at their history names
  std::function<void(std::string_view task)> afterCheck;     // the set-aside file read unchanged
  std::function<void(std::string_view from, std::string_view to)> beforeRename;  // in renameFree
};
keepingSeams& keepingHooks();

// A keeping's outcome: with ErrKeptAnyway both a history and an error.
struct keptHistory {
  std::optional<History> history;
  base::Status status = base::Ok();
};

struct doneTask {
  taskRead read;
  taskFile file;
};
// The task file read (8 MiB) and checked to be the comment's done task.
base::Result<doneTask> readDoneTask(const platform::Root& root, std::string_view comment_id, std::string_view name);
// Whether the picture is there to move; refuses a special file or images/ as a link or file.
base::Result<bool> hasPictureToMove(const platform::Root& root, std::string_view picture);
// The lowest number whose history file and picture names are both free.
base::Result<int> freeHistory(const platform::Root& root, std::string_view name);
// Moves a plain file to a name that must be free, never over one that appeared meanwhile.
base::Status renameFree(const platform::Root& root, std::string_view from, std::string_view to);
// "N.done-K.md" and "images/N.done-K.png".
std::pair<std::string, std::string> historyName(std::string_view name, int number);
std::string historyText(std::string_view text, std::string_view picture, std::string_view history_picture,
                        const std::vector<std::string>& photos);
// historyText with the photos whose history names are already there.
std::string movedHistoryText(const platform::Root& root, std::string_view name, std::string_view text,
                             std::string_view history_picture);
std::vector<std::string> photosLinked(std::string_view text, std::string_view picture);
std::string historyPhoto(std::string_view photo, std::string_view picture, std::string_view history_picture);
// The first image line ending "](OLD)" links NEW instead; nothing else changes.
std::string relink(std::string_view text, std::string_view old_target, std::string_view new_target);

// One keeping in progress and how to undo what it did so far.
struct keeping {
  const platform::Root& root;
  std::string name;
  std::vector<std::function<void()>> undo;
  bool historyKept = false;
  History rescued;

  base::Result<std::string> stage(std::string_view history_file, std::string_view text);
  base::Status movePictures(std::string_view picture, std::string_view history_picture,
                            const std::vector<std::string>& photos);
  base::Result<std::string> setAside(int number, bool picture_moved);
  keptHistory rollBack(const base::Error& cause);
};

// Keeps the comment's done task in the opened tasks folder; the History has no path.
keptHistory keepInRoot(const platform::Root& root, std::string_view comment_id, std::string_view name);
// After keepInRoot failed with cause: the done task file renamed whole to the
// first free history name (text and pictures as they are); cause alone when
// it is no longer the comment's done task, joined with why when it can't move.
keptHistory keepWholeInRoot(const platform::Root& root, std::string_view comment_id, std::string_view name,
                            const base::Error& cause);
// keepInRoot, and when that fails on a done file still there, keepWholeInRoot.
keptHistory keepOrSetAside(const platform::Root& root, std::string_view comment_id, std::string_view name);
// Makes a set-aside done file the history file of number (or of the first free
// one when that is taken; the picture keeps the number when picture_keeps).
base::Result<History> asideToHistory(const platform::Root& root, std::string_view aside, std::string_view name,
                                     int number, bool picture_keeps);
// The sentence the person sees for a result not kept, and whether it was "gone".
std::pair<std::string, bool> notKeptOf(std::string_view name, const base::Error& err);

}  // namespace tandrel::app
