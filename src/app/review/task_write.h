// Writing comments as task files: each staged under hidden names with its
// picture and photos and renamed into place, never over a done task, a file
// that changed meanwhile, a very large file or anything but a plain file, with
// what an agent added below the instructions carried into the new version.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/comment_bundle.h"
#include "app/review/task_read.h"
#include "base/context.h"
#include "base/result.h"
#include "platform/confined/root.h"
#include "store/store.h"

namespace tandrel::app {

inline const base::Error ErrChanged = base::Sentinel("changed while Tandrel wrote it");
// "NAME changed while Tandrel wrote it, so it was left as it is", wrapping ErrChanged.
base::Error changedError(std::string_view name);
// "its task NAME is done, so it isn't written over".
base::Error doneError(std::string_view name);

// The outcome of one request.
struct TasksWritten {
  std::string Dir;
  std::vector<std::string> Paths;    // full paths, in request order
  std::vector<std::string> Skipped;  // ids whose tasks were done
};

// A status word an agent wrote that survives a rewrite.
bool keepsStatus(std::string_view status);
// What was added below the instructions (or from the last "## Result"), led by a line feed.
std::string addedPart(std::string_view earlier);
struct carried {
  std::string status;
  std::string added;
};
base::Result<carried> carriedOver(std::string_view name, const taskFile* known, const taskRead& earlier);
// The file still reads as it did; else doneError or changedError.
base::Status unchanged(const platform::Root& root, std::string_view name, const taskRead& earlier);
struct stagedRename {
  std::string final_name;
  std::string hidden;
};
// The pictures in place first, then the task file, each after a check that it did not change.
base::Status commitTask(const platform::Root& root, std::string_view name, const std::vector<stagedRename>& renames,
                        std::string_view hidden, const taskRead& earlier);
// "N-slug.md", or with "-2", "-3", ... when taken.
base::Result<std::string> newTaskName(const platform::Root& root, int64_t number, std::string_view text,
                                      const taskScan* scan);
// How many code sites under the comment's areas are left untied.
int64_t unlinkedAreas(const base::Context& ctx, store::Store& st, const agents::CommentBundle& loaded);

// One task written; the task's name in the folder. The caller holds the writing lock.
base::Result<std::string> writeTask(const base::Context& ctx, const platform::Root& root,
                                    const std::shared_ptr<store::Store>& st, std::string_view id, int64_t number,
                                    const taskFile* known, const taskScan* scan);
// The tasks of the ids, under the writing lock; every failure joined.
std::pair<TasksWritten, base::Status> writeTasks(const base::Context& ctx, std::string_view repo,
                                                 const std::shared_ptr<store::Store>& st, std::mutex& writing,
                                                 const std::vector<std::string>& ids,
                                                 const std::map<std::string, int64_t>& numbers,
                                                 const std::map<std::string, std::string>& stems);

}  // namespace tandrel::app
