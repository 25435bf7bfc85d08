// The task watch of an open local project: one worker thread looking at the
// tasks folder, acting once per done result and keeping files in step with
// their comments. It changes files only under the writing lock and the UI's
// state only through posted steps.
#include "app/review/task_watch.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "app/review/task_ops.h"
#include "app/review/task_pictures.h"
#include "app/review/task_tidy.h"
#include "app/review/task_write.h"
#include "app/review/tasks_folder.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/log.h"
#include "base/sha256.h"
#include "paths/paths.h"
#include "store/actors.h"
#include "store/collab/comment_status.h"
#include "store/collab/comments.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;

constexpr Duration kLookEvery = 2s;
constexpr Duration kRetryAfter = 60s;

bool isClosed(std::string_view status) {
  return status == model::kCommentResolved || status == model::kCommentDismissed;
}

// An unknown type becomes empty, which is also what a file without a type line has, so the two do
// not count as different on each look.
std::string taskType(std::string_view t) {
  bool known = t == model::kCommentTask || t == model::kCommentBug || t == model::kCommentFeature;
  return known ? std::string(t) : "";
}

bool sameStamp(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

WallTime wallOf(const timespec& t) {
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(t.tv_sec) +
                                                                  std::chrono::nanoseconds(t.tv_nsec)));
}

// A stored time (RFC 3339, up to nine fraction digits), or none.
std::optional<WallTime> storedTime(std::string_view s) {
  // The pattern checks digit counts only, and timegm carries over what is out of range, so month
  // 13 becomes the next January. Groups that took no part leave their strings empty.
  static const re2::RE2 kTime(
      R"((\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:[Zz]|([+-])(\d{2}):(\d{2})))");
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  std::string frac, sign, oh, om;
  if (!re2::RE2::FullMatch(s, kTime, &y, &mo, &d, &h, &mi, &sec, &frac, &sign, &oh, &om)) return std::nullopt;
  struct tm t = {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = sec;
  int64_t secs = timegm(&t);
  // A plus offset means local time is ahead of UTC, so it is taken off: for 12:00:00+02:00 off is
  // 7200 and the result is 10:00:00 UTC.
  if (!sign.empty()) {
    int64_t off = (std::stoi(oh) * 60 + std::stoi(om)) * 60;
    secs += sign == "+" ? -off : off;
  }
  // Zeros on the right turn the fraction into nanoseconds: "5" becomes 500000000 and no fraction
  // becomes 0. The pattern allows nine digits at most, so nothing is cut.
  frac.resize(9, '0');
  int64_t nanos = std::stoll(frac);
  return WallTime(std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(secs) +
                                                                  std::chrono::nanoseconds(nanos)));
}

}  // namespace

// Identifies one done result, so that lookAtTask acts on it once. The file's name and time are
// left out: a renamed or touched file keeps its mark, while another result text gets a new one.
// The result is already shortened when parsed, so a change past that cut does not show.
std::string doneMark(const taskFile& f) {
  base::Sha256 h;
  h.Update(f.id);
  // The zero byte keeps the fields apart, so "ab" then "c" differs from "a" then "bc". The length
  // must be given, as a view of the bare literal would stop at the zero and be empty.
  h.Update(std::string_view("\0", 1));
  h.Update(f.status);
  h.Update(std::string_view("\0", 1));
  h.Update(f.result);
  return h.HexSum().substr(0, 32);
}

// Looks for an edit or a thread entry strictly later than t. A time that is empty or does not
// parse counts as no change.
bool changedSince(WallTime t, const model::Comment& c) {
  auto after = [&](std::string_view s) {
    auto at = storedTime(s);
    return at && *at > t;
  };
  if (after(c.EditedAt)) return true;
  return std::any_of(c.Thread.begin(), c.Thread.end(), [&](const model::ThreadEntry& e) { return after(e.At); });
}

std::vector<std::string> taskSig(const std::map<std::string, Task>& tasks) {
  std::vector<std::string> out;
  for (const auto& [id, t] : tasks) out.push_back(id + '\0' + t.Name + '\0' + t.Status + '\0' + t.Result);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> historySig(const std::map<std::string, std::vector<History>>& history) {
  std::vector<std::string> out;
  for (const auto& [id, list] : history) {
    for (const History& h : list) out.push_back(id + '\0' + h.Name + '\0' + h.Result);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void forgetActed(taskWatch& w, std::string_view comment_id) {
  std::lock_guard lock(w.forgetMu);
  w.forget.emplace_back(comment_id);
}

std::vector<std::string> takeForget(taskWatch& w) {
  std::lock_guard lock(w.forgetMu);
  return std::exchange(w.forget, {});
}

// Holds back a rewrite that failed before while nothing about it has changed. Another number,
// status, type or file time, or an edit after the failure, allows a new try at once. Otherwise 60
// seconds must pass, so with a look every 2 seconds a lasting failure is tried about once in 30
// looks.
bool taskLook::mayRewrite(int64_t number, const taskFile& f, WallTime now, const model::Comment& c) const {
  auto at = rewriteFails.find(c.ID);
  if (at == rewriteFails.end()) return true;
  const rewriteFail& r = at->second;
  if (r.number != number || r.status != c.Status || r.kind != c.Type || !sameStamp(r.mod, f.mod)) return true;
  if (changedSince(r.at, c)) return true;
  return now - r.at >= kRetryAfter;
}

void taskLook::rewrote(int64_t number, const taskFile& f, const base::Status& err, const model::Comment& c,
                       WallTime now) {
  if (err) {
    rewriteFails.erase(c.ID);
    return;
  }
  rewriteFails[c.ID] = rewriteFail{number, c.Status, c.Type, f.mod, now};
}

base::Result<std::map<std::string, model::Comment>> taskWatcher::commentsByID(
    Project& p, const base::Context& ctx, std::map<std::string, int64_t>* numbers) {
  std::vector<store::CommentRow> all = TRY(store::ListCommentRows(ctx, *p.st_, {}));
  std::map<std::string, model::Comment> out;
  for (store::CommentRow& r : all) {
    std::string id = r.Comment.ID;
    if (numbers) (*numbers)[id] = r.Number;
    out.emplace(std::move(id), std::move(r.Comment));
  }
  return out;
}

// Moves a comment whose file says done on to review, as the system actor. The bool tells the
// caller that a status may have changed, the status whether it all went through. A comment outside
// kMoving is left alone and counts as success, so its result is marked as acted on and not tried
// again.
std::pair<bool, base::Status> taskWatcher::taskDone(Project& p, const base::Context& ctx, bool no_mark,
                                                    const model::Comment& c) {
  static const std::set<std::string_view> kMoving = {"open", "sent", "failed", "blocked", "working"};
  if (!kMoving.contains(c.Status)) return {false, base::Ok()};
  if (no_mark) {
    // A result acted on once and sent back by a person is not acted on again.
    auto history = store::CommentHistory(ctx, *p.st_, c.ID);
    if (!history) return {false, base::Fail(history.error())};
    bool sent_back = false;
    // Goes from the newest change back to the system's last move to review. A person's move to
    // open or dismissed met on the way came after it, so the result was turned down: with review,
    // then open by a person, the walk meets open first and nothing is moved.
    for (auto it = history->rbegin(); it != history->rend(); ++it) {
      if (it->Actor.Kind == store::kActorPerson && (it->To == "open" || it->To == "dismissed")) sent_back = true;
      if (it->Actor.Kind == store::kActorSystem && it->To == model::kCommentNeedsReview) {
        if (sent_back) return {false, base::Ok()};
        break;
      }
    }
  }
  store::Actor actor{std::string(store::kActorSystem), std::string(store::kSystemActorName)};
  std::string from = c.Status;
  if (from != model::kCommentSent && from != model::kCommentWorking) {
    base::Status sent = store::SetCommentStatusFrom(ctx, *p.st_, c.ID, from, model::kCommentSent, actor);
    if (!sent) return {false, sent};
    from = model::kCommentSent;
  }
  base::Status review = store::SetCommentStatusFrom(ctx, *p.st_, c.ID, from, model::kCommentNeedsReview, actor);
  // True even if this step failed, because the step to sent may already have changed the comment
  // and the UI has to reload.
  return {true, review};
}

void taskWatcher::rewriteTask(Project& p, const base::Context& ctx, const platform::Root& root, taskLook& look,
                              const taskFile& f, const model::Comment& c) {
  // The number comes from the snapshot, which only the UI thread reads.
  auto number = std::make_shared<int64_t>(0);
  base::Signal got;
  // The step holds its own copies of number and got, as this function may have returned by then if
  // ctx ended. A comment not in the snapshot leaves the number 0.
  p.post([&p, number, got, id = c.ID] {
    if (p.snap_.View) {
      for (const store::CommentView& v : p.snap_.View->Comments) {
        if (v.ID == id) *number = v.Number;
      }
    }
    got.Raise();
  });
  if (base::Select({got.Case(), ctx.Case()}) != 0) return;
  WallTime now = p.app_->clock().Now();
  if (!look.mayRewrite(*number, f, now, c)) return;
  base::Status err = base::Ok();
  {
    std::lock_guard lock(p.tasks().taskState->writing);
    auto written = writeTask(ctx, root, p.st_, c.ID, *number, &f, nullptr);
    if (!written) err = base::Fail(written.error());
  }
  if (!err) base::Log("app", "task %s: %v", f.name, err.error());
  look.rewrote(*number, f, err, c, p.app_->clock().Now());
}

std::pair<Task, bool> taskWatcher::lookAtTask(Project& p, const base::Context& ctx, const platform::Root& root,
                                              taskLook& look, const taskFile& f, const model::Comment& c) {
  Task t{c.ID, f.name, paths::Join(p.tasks().TasksDir(), f.name), "open", ""};
  bool moved = false;
  if (f.status == "done") {
    t.Status = "done";
    t.Result = f.result;
    std::string mark = doneMark(f);
    auto held = look.acted.find(c.ID);
    // With no mark, or an empty one, taskDone checks the comment's history first. The mark
    // "reopened", set from the forget list, is not empty and equals no 32-digit mark, so the next
    // done result is acted on without that check, even if its text is the same as before.
    if (held == look.acted.end() || held->second != mark) {
      bool no_mark = held == look.acted.end() || held->second.empty();
      auto [did_move, err] = taskDone(p, ctx, no_mark, c);
      moved = did_move;
      if (!err) {
        base::Log("app", "task %s: %v", f.name, err.error());
      } else {
        // Recorded only on success, so a failed move is tried again on the next look.
        look.acted[c.ID] = mark;
        look.actedChanged = true;
      }
    }
  } else {
    bool comment_closed = isClosed(c.Status);
    bool file_closed = f.status == "closed";
    // For a file that is not done the comment decides, and the file is rewritten to follow it.
    // Type and later edits matter only while both are open; when both are closed the file is left
    // alone.
    if (comment_closed != file_closed) {
      rewriteTask(p, ctx, root, look, f, c);
    } else if (!comment_closed && (f.kind != taskType(c.Type) || changedSince(wallOf(f.mod), c))) {
      rewriteTask(p, ctx, root, look, f, c);
    }
  }
  if (isClosed(c.Status) && t.Status != "done") t.Status = "closed";
  return {t, moved};
}

// Removes the pictures of task files deleted since the last completed scan. A comment that still
// has a current file is skipped, even if that file has a new name. The pictures also stay unless
// Lstat reports the file as absent, since a file can drop out of the scan while still there, for
// example past the 2000 entries.
void taskWatcher::dropPictures(Project& p, const platform::Root& root, const std::map<std::string, taskFile>& before,
                               const std::map<std::string, taskFile>& now) {
  std::lock_guard lock(p.tasks().taskState->writing);
  for (const auto& [id, f] : before) {
    if (now.contains(id)) continue;
    auto st = root.Lstat(f.name);
    if (st || !base::Is(st.error(), base::ErrNotExist)) continue;
    for (const std::string& pic : taskPictures(root, f.name)) {
      if (base::Status rm = root.Remove(pic); !rm) base::Log("app", "task %s's picture: %v", f.name, rm.error());
    }
  }
}

std::map<std::string, std::vector<History>> taskWatcher::historyOf(
    Project& p, const std::map<std::string, std::vector<taskFile>>& files,
    const std::map<std::string, model::Comment>& comments) {
  std::map<std::string, std::vector<History>> out;
  for (const auto& [id, list] : files) {
    if (!comments.contains(id)) continue;
    for (const taskFile& f : list) out[id].push_back(History{f.name, paths::Join(p.tasks().TasksDir(), f.name), f.result});
  }
  return out;
}

// One look at the folder. A missing folder means no tasks, so the remembered lists are emptied;
// any other failure returns the tasks of the last good look, so a passing error does not make them
// vanish from the UI.
taskWatcher::looked taskWatcher::lookAtTasks(Project& p, const base::Context& ctx, taskLook& look) {
  for (const std::string& id : takeForget(*p.tasks().taskState)) {
    look.acted[id] = "reopened";
    look.actedChanged = true;
  }
  auto root = openTasks(p.Root, false);
  if (!root) {
    if (base::Is(root.error(), base::ErrNotExist)) {
      look.tasks.clear();
      look.history.clear();
      return {};
    }
    return {look.tasks, false};
  }
  looked out = [&]() -> looked {
    if (!look.tidied) {
      std::lock_guard lock(p.tasks().taskState->writing);
      // Runs before the scan, so a history file finished here is seen in the same look.
      tidyTasks(*root);
      look.tidied = true;
    }
    auto scan = scanFolder(*root, &look.files, true);
    if (!scan) return {look.tasks, false};
    std::map<std::string, int64_t> numbers;
    auto comments = commentsByID(p, ctx, &numbers);
    if (!comments) return {look.tasks, false};
    std::map<std::string, std::string> stems;
    for (const auto& [id, c] : *comments) stems[id] = ownStem(numbers[id], c.Text);
    // Has to come before lookAtTask, or a done file that merely claims a comment's id could move
    // that comment to review.
    preferOwn(*scan, stems, &look.strays);
    // Must run before look.current is replaced. A failed look leaves look.current as it was, so a
    // deletion during that time is still noticed; on the first look it is empty and nothing is
    // dropped.
    dropPictures(p, *root, look.current, scan->current);
    look.current = scan->current;
    looked now;
    for (const auto& [id, f] : scan->current) {
      auto c = comments->find(id);
      if (c == comments->end()) continue;
      auto [task, moved] = lookAtTask(p, ctx, *root, look, f, c->second);
      now.tasks[id] = std::move(task);
      now.moved = now.moved || moved;
    }
    std::erase_if(look.acted, [&](const auto& kv) {
      bool gone = !comments->contains(kv.first);
      look.actedChanged = look.actedChanged || gone;
      return gone;
    });
    std::erase_if(look.rewriteFails, [&](const auto& kv) {
      return !comments->contains(kv.first) || !scan->current.contains(kv.first);
    });
    look.history = historyOf(p, *scan->history, *comments);
    look.tasks = now.tasks;
    return now;
  }();
  if (base::Status closed = root->Close(); !closed) base::Log("app", "close tasks folder: %v", closed.error());
  return out;
}

void taskWatcher::watchTasks(Project& p, const base::Context& ctx, std::map<std::string, std::string> acted) {
  taskLook look;
  look.acted = std::move(acted);
  std::weak_ptr<Project> self = p.weak_from_this();
  std::shared_ptr<taskWatch> state = p.tasks().taskState;
  std::pair<std::vector<std::string>, std::vector<std::string>> last;
  while (!ctx.Ended()) {
    looked now = lookAtTasks(p, ctx, look);
    if (look.actedChanged) {
      look.actedChanged = false;
      p.post([self, copy = look.acted] {
        auto pp = self.lock();
        if (!pp || pp->Closed()) return;
        pp->settings.TasksActed = copy;
        pp->saveSettings();
      });
    }
    auto sig = std::make_pair(taskSig(now.tasks), historySig(look.history));
    // last starts out empty, so a first look that finds no tasks and no history posts nothing. A
    // moved comment forces a post even when the signatures are equal, because the UI must reload
    // it.
    if (sig != last || now.moved) {
      last = std::move(sig);
      auto tasks = std::make_shared<const std::map<std::string, Task>>(std::move(now.tasks));
      auto history = std::make_shared<const std::map<std::string, std::vector<History>>>(look.history);
      p.post([self, state, tasks, history, moved = now.moved] {
        auto pp = self.lock();
        if (!pp || pp->Closed()) return;
        state->tasks = tasks;
        state->history = history;
        // A note goes once its comment has no current task. One that records the file itself as
        // gone is kept, or it would be dropped at once.
        std::erase_if(state->kept, [&](const auto& kv) { return !kv.second.gone && !tasks->contains(kv.first); });
        pp->tasks().keptChanged();
        ++state->seen;
        if (moved) pp->reload();
      });
    }
    base::Signal timer = p.app_->clock().After(kLookEvery);
    std::optional<bool> poked;
    base::Select({timer.Case(), state->poke->RecvCase(&poked), ctx.Case()});
  }
}

void startTaskWatch(Project& p) {
  // The channel must exist before the thread starts, as watchTasks uses poke without a check. The
  // acted marks are copied here, so the worker does not read the settings itself.
  p.tasks().taskState->poke.emplace(1);
  p.tasks().taskWatcher_ = std::jthread([&p, ctx = p.context(), acted = p.settings.TasksActed] {
    taskWatcher::watchTasks(p, ctx, acted);
  });
}

void TaskFolder::startedHere() {
  if (!p_.Demo) startTaskWatch(p_);
}

}  // namespace tandrel::app
