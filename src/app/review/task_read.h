// The reading side of the task exchange: one task file read within a limit
// and parsed for its id, status, type and the agent's result; the folder
// scanned into each comment's current task file and its history files; and
// the records the rest of the model reads about tasks.
#pragma once

#include <ctime>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/sync.h"
#include "platform/confined/root.h"

namespace tandrel::app {

inline constexpr int64_t kTaskReadLimit = 524288;
inline constexpr size_t kTaskFolderEntries = 2000;
inline constexpr size_t kTaskResultChars = 8000;

// One task file as read.
struct taskFile {
  std::string name;    // inside the tasks folder
  std::string id;      // the comment id of the front matter
  std::string status;  // lower-cased
  std::string kind;    // the front matter's type, as written
  std::string result;  // the agent's "## Result" section, at most 8000 characters
  timespec mod{};
  int64_t size = 0;
};

// One size-limited read; a missing file is found = false and nothing else.
struct taskRead {
  bool found = false;
  bool whole = false;
  std::string text;
  int64_t size = 0;
  timespec mod{};
  // The same file state: found, size, modification time and text.
  bool same(const taskRead& other) const;
};

// A comment's current task file, never changed once published.
struct Task {
  std::string CommentID;
  std::string Name;
  std::string Path;
  std::string Status;  // "open", "done" or "closed"
  std::string Result;
  bool Done() const { return Status == "done"; }
};

// One earlier done result, kept as a history file.
struct History {
  std::string Name;
  std::string Path;
  std::string Result;
};

// Why a comment's done result could not be kept as history.
struct notKept {
  std::string words;
  bool gone = false;  // the done task file was gone
};

// The task state of one open project. tasks, history, notKept and seen are
// read and replaced on the UI thread only; tasks and history are replaced
// whole, never changed once published.
struct taskWatch {
  std::shared_ptr<const std::map<std::string, Task>> tasks = std::make_shared<std::map<std::string, Task>>();
  std::shared_ptr<const std::map<std::string, std::vector<History>>> history =
      std::make_shared<std::map<std::string, std::vector<History>>>();
  std::map<std::string, notKept> kept;  // notKept by comment id
  int64_t seen = 0;
  // Wakes the watch early; absent where no watch runs. Senders never wait.
  std::optional<base::Chan<bool>> poke;
  // Held for every change task work makes to the tasks folder; workers only.
  std::mutex writing;
  // Comment ids whose done result was kept as history since the last look.
  std::mutex forgetMu;
  std::vector<std::string> forget;
};

base::Result<taskRead> readTaskFileUpTo(const platform::Root& root, std::string_view name, int64_t limit);
// A missing file is base::ErrNotExist.
base::Result<taskFile> readTask(const platform::Root& root, std::string_view name);
// Never fails; takes only what the reader needs of the format.
taskFile parseTask(std::string_view text);
// At most 2000 entries; "read the tasks folder: %w".
base::Result<std::vector<platform::DirEntry>> listTaskFolder(const platform::Root& root);

using taskCache = std::map<std::string, taskFile>;
struct taskScan {
  std::map<std::string, taskFile> current;                // by comment id
  std::optional<std::map<std::string, std::vector<taskFile>>> history;  // when wanted
  // The other current files claiming a comment's id, by comment id.
  std::map<std::string, std::vector<taskFile>> others;
};
// The name Tandrel gives a comment's task file, without ".md": "N-slug".
std::string ownStem(int64_t number, std::string_view text);
// Each comment's current file becomes the one Tandrel wrote for it, known by
// the name it gives (stems: ownStem by comment id) when another file claiming
// its id had won; the files that claim an id not theirs are left out, and
// logged once each (told: the names logged before; may be null).
void preferOwn(taskScan& scan, const std::map<std::string, std::string>& stems, std::set<std::string>* told);
// The cache may be null; it must not be shared between threads.
base::Result<taskScan> scanFolder(const platform::Root& root, taskCache* cache, bool with_history);
// Higher history numbers first; equal numbers by name.
void newestFirst(std::vector<taskFile>& files);
// The history number of "N.done-3.md", or none.
std::optional<int> historyNumber(std::string_view name);

}  // namespace tandrel::app
