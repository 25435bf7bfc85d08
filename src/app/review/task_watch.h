// The watch that brings an outside agent's result back: every 2 s, or at once
// when poked, it publishes each comment's task, moves a comment whose task
// became "done" to review as the system "Tandrel" once per result (across
// restarts), rewrites task files that no longer agree with their comment and
// removes the pictures of deleted task files.
#pragma once

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/review/task_read.h"
#include "app/root/clock.h"
#include "base/context.h"
#include "model/collab.h"
#include "platform/confined/root.h"

namespace tandrel::app {

class Project;

// The last failed rewrite of one comment's task file.
struct rewriteFail {
  int64_t number = 0;
  std::string status;
  std::string kind;
  timespec mod{};
  WallTime at;
};

// The watch's own state, touched by its worker thread only.
struct taskLook {
  taskCache files;
  std::map<std::string, taskFile> current;
  std::map<std::string, Task> tasks;
  std::map<std::string, std::vector<History>> history;
  std::map<std::string, std::string> acted;  // comment id to the done mark acted on, or "reopened"
  bool actedChanged = false;
  std::map<std::string, rewriteFail> rewriteFails;
  bool tidied = false;
  std::set<std::string> strays;  // task files claiming another's comment, logged

  bool mayRewrite(int64_t number, const taskFile& f, WallTime now, const model::Comment& c) const;
  void rewrote(int64_t number, const taskFile& f, const base::Status& err, const model::Comment& c, WallTime now);
};

// 32 hex digits of SHA-256 over id, NUL, status, NUL, result.
std::string doneMark(const taskFile& f);
// The comment was edited or replied to after t.
bool changedSince(WallTime t, const model::Comment& c);
std::vector<std::string> taskSig(const std::map<std::string, Task>& tasks);
std::vector<std::string> historySig(const std::map<std::string, std::vector<History>>& history);
void forgetActed(taskWatch& w, std::string_view comment_id);
std::vector<std::string> takeForget(taskWatch& w);

// The watch's steps on the open project, run by its worker thread.
struct taskWatcher {
  struct looked {
    std::map<std::string, Task> tasks;
    bool moved = false;
  };
  static void watchTasks(Project& p, const base::Context& ctx, std::map<std::string, std::string> acted);
  static looked lookAtTasks(Project& p, const base::Context& ctx, taskLook& look);
  static std::pair<Task, bool> lookAtTask(Project& p, const base::Context& ctx, const platform::Root& root,
                                          taskLook& look, const taskFile& f, const model::Comment& c);
  static std::pair<bool, base::Status> taskDone(Project& p, const base::Context& ctx, bool no_mark,
                                                const model::Comment& c);
  static void rewriteTask(Project& p, const base::Context& ctx, const platform::Root& root, taskLook& look,
                          const taskFile& f, const model::Comment& c);
  // numbers (may be null) gets each comment's number.
  static base::Result<std::map<std::string, model::Comment>> commentsByID(
      Project& p, const base::Context& ctx, std::map<std::string, int64_t>* numbers = nullptr);
  static void dropPictures(Project& p, const platform::Root& root, const std::map<std::string, taskFile>& before,
                           const std::map<std::string, taskFile>& now);
  static std::map<std::string, std::vector<History>> historyOf(
      Project& p, const std::map<std::string, std::vector<taskFile>>& files,
      const std::map<std::string, model::Comment>& comments);
};

}  // namespace tandrel::app
