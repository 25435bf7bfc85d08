// Writes task files so that no one's work is lost: done tasks and files that
// changed are left as they are, and a reader never sees half a file.
#include "app/review/task_write.h"

#include <sys/stat.h>

#include <cerrno>

#include "agents/pinned_screen.h"
#include "app/code/source_hit.h"
#include "app/review/agents_source.h"
#include "app/review/comment_ties.h"
#include "app/review/task_format.h"
#include "app/review/task_input.h"
#include "app/review/task_ops.h"
#include "app/review/task_pictures.h"
#include "app/review/tasks_folder.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/project.h"
#include "areas/areas.h"
#include "base/format.h"
#include "base/log.h"
#include "paths/paths.h"
#include "text/unicode.h"

namespace tandrel::app {
namespace {

// addedPart finds this text by comparing it whole with one trimmed line, so it has to stay a
// single line. After a change of wording, a file written earlier no longer matches, and its old
// instruction is carried along as if the agent had added it. The same holds for the closed
// instruction.
constexpr std::string_view kOpenInstruction =
    "Change `status: open` to `status: done` at the top of this file, and add a `## Result` section at its end "
    "that says what you changed, or why you changed nothing. Leave the rest as it is: Tandrel shows the comment "
    "as Completed, with your result, and the person decides.";
constexpr std::string_view kClosedInstruction =
    "Nothing: the person closed this comment. If they open it again, Tandrel writes this file as open.";

// Splits without losing a byte: each piece keeps its newline, so joining the pieces gives the
// input back. "a\nb" gives "a\n" and "b", a final newline starts no extra empty line, and empty
// input gives no lines. The pieces are views into s and must not outlive it.
std::vector<std::string_view> linesKept(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t start = 0; start < s.size();) {
    size_t end = s.find('\n', start);
    end = end == std::string_view::npos ? s.size() : end + 1;
    out.push_back(s.substr(start, end - start));
    start = end;
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Tells whether the scan has a comment's current task under this file name. Without a scan no name
// counts as held.
bool scanHolds(const taskScan* scan, std::string_view name) {
  if (scan == nullptr) return false;
  for (const auto& [id, f] : scan->current) {
    if (f.name == name) return true;
  }
  return false;
}

// The staged files of one write, removed unless the write succeeded.
class stagedFiles {
 public:
  // Keeps a reference, so the root must outlive this object.
  explicit stagedFiles(const platform::Root& root) : root_(root) {}
  ~stagedFiles() {
    for (const std::string& name : names_) {
      base::Status rm = root_.Remove(name);
      // A missing file is no problem here: commitTask may have renamed some staged files into
      // place before a later step failed.
      if (!rm && !base::Is(rm.error(), base::ErrNotExist)) base::Log("app", "remove staged task %s: %v", name, rm.error());
    }
  }
  void add(std::string name) { names_.push_back(std::move(name)); }
  void done() { names_.clear(); }

 private:
  const platform::Root& root_;
  std::vector<std::string> names_;
};

// What stagePictures hands on: the links go into the task's text, and renames pairs each final
// name with the hidden file that commitTask moves there.
struct pictures {
  std::string picture;
  std::vector<std::string> photos;
  std::vector<stagedRename> renames;
};

// Returns the link to put in the task, or an empty string when the comment has no picture or it
// can't be drawn, so a bad picture doesn't stop the task. Failing to make the folder or to stage
// the file does stop it.
base::Result<std::string> stageScreen(const platform::Root& root, std::string_view name, int64_t number,
                                      const agents::CommentBundle& loaded, stagedFiles& staged, pictures& out) {
  if (!loaded.Picture) return std::string();
  TRY_STATUS(mkdirIn(root, "images"));
  auto drawn = !loaded.SceneNote.empty() ? agents::PlainScreen(*loaded.Picture)
                                         : agents::PinnedScreen(*loaded.Picture, number, loaded.Comment);
  if (!drawn) {
    base::Log("app", "task %s's picture: %v", name, drawn.error());
    return std::string();
  }
  // Cuts the three characters of ".md", so "x.md" gets "images/x.png". The name must therefore end
  // in that extension.
  std::string link = "images/" + std::string(name.substr(0, name.size() - 3)) + ".png";
  std::string hidden = TRY(stageInRoot(root, link, *drawn));
  staged.add(hidden);
  out.renames.push_back({link, hidden});
  return link;
}

base::Result<pictures> stagePictures(const base::Context& ctx, const platform::Root& root, std::string_view name,
                                     int64_t number, const agents::CommentBundle& loaded, agents::Source& source,
                                     stagedFiles& staged) {
  pictures out;
  out.picture = TRY(stageScreen(root, name, number, loaded, staged, out));
  auto read = [&source](const base::Context& c, std::string_view hash) { return source.Blob(c, hash); };
  stagePhotosResult photos = stagePhotos(ctx, root, name, loaded.Comment.Photos, read);
  // Registered before the status is looked at, because a failed call may still have staged some
  // photos, and those have to be removed too.
  for (const std::string& h : photos.staged.hidden) staged.add(h);
  TRY_STATUS(photos.status);
  // links and hidden run in parallel: entry i of one belongs to entry i of the other.
  for (size_t i = 0; i < photos.staged.links.size(); ++i) {
    out.renames.push_back({photos.staged.links[i], photos.staged.hidden[i]});
  }
  out.photos = std::move(photos.staged.links);
  return out;
}

}  // namespace

// Wraps ErrChanged, which is how writeTasks knows that a fresh scan and a second try are
// worthwhile. doneError doesn't wrap it, so a done task is not tried again.
base::Error changedError(std::string_view name) {
  return base::Errorf("%s %w, so it was left as it is", name, ErrChanged);
}

base::Error doneError(std::string_view name) { return base::Errorf("its task %s is done, so it isn't written over", name); }

// Accepts a status word of the agent's own, such as "in-progress", to be carried into the
// rewritten file. "In progress" fails on its capital and its space. The three words Tandrel
// handles itself are refused, so a file that said "closed" starts again as "open" unless writeTask
// closes it.
bool keepsStatus(std::string_view s) {
  if (s.empty() || s.size() > 24 || s == "open" || s == "done" || s == "closed") return false;
  return s.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") == std::string_view::npos;
}

// Returns what follows the generated part of an earlier file, so that a rewrite can append it.
// With the heading, a blank line, the open instruction and then "## Result", everything after the
// instruction line is kept. Without that heading, the text from the last "## Result" on is kept,
// and with neither heading nothing is.
std::string addedPart(std::string_view earlier) {
  std::vector<std::string_view> lines = linesKept(earlier);
  size_t start = lines.size();
  bool found = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (text::TrimSpace(lines[i]) != "## When you're done") continue;
    found = true;
    size_t j = i + 1;
    while (j < lines.size() && text::TrimSpace(lines[j]).empty()) ++j;
    std::string_view next = j < lines.size() ? text::TrimSpace(lines[j]) : std::string_view();
    // Only a known instruction is skipped. Any other text under the heading was put there by
    // someone else, so it is kept from its first line that isn't blank.
    start = j < lines.size() && (next == kOpenInstruction || next == kClosedInstruction) ? j + 1 : j;
    break;
  }
  if (!found) {
    // Searches from the end, so the last such heading wins when there are several.
    for (size_t i = lines.size(); i-- > 0;) {
      if (equalFold(text::TrimSpace(lines[i]), "## Result")) {
        start = i;
        break;
      }
    }
  }
  std::string added;
  for (size_t i = start; i < lines.size(); ++i) added += lines[i];
  if (text::TrimSpace(added).empty()) return "";
  // The text is appended straight after the new markdown, and the newline keeps it off that text's
  // last line.
  if (!added.starts_with('\n')) added.insert(added.begin(), '\n');
  return added;
}

// Decides what a rewrite takes from the file on disk, or refuses it. The order matters: done is
// tested first, so a finished task is reported as such even when it is unknown to the scan or over
// the limit.
base::Result<carried> carriedOver(std::string_view name, const taskFile* known, const taskRead& earlier) {
  if (!earlier.found) return carried{"open", ""};
  taskFile parsed = parseTask(earlier.text);
  if (parsed.status == "done") return base::Fail(doneError(name));
  // The name was chosen as free, yet a file is there now, so it appeared after that choice and its
  // content belongs to someone else.
  if (known == nullptr) return base::Fail(changedError(name));
  // The end of the file wasn't read, so the added part can't be carried over in full.
  if (!earlier.whole) {
    return base::Fail(base::Errorf("%s is over %d bytes, so it isn't written over", name, kTaskReadLimit));
  }
  return carried{keepsStatus(parsed.status) ? parsed.status : "open", addedPart(earlier.text)};
}

// Reads the file again and compares it with the earlier read. When they differ, done is reported
// ahead of changed, since only changed leads to another try.
base::Status unchanged(const platform::Root& root, std::string_view name, const taskRead& earlier) {
  taskRead now = TRY(readTaskFileUpTo(root, name, kTaskReadLimit));
  if (now.same(earlier)) return base::Ok();
  if (now.found && parseTask(now.text).status == "done") return base::Fail(doneError(name));
  return base::Fail(changedError(name));
}

// Moves the staged files into place, pictures first, so the new text doesn't go in ahead of the
// pictures it links to.
base::Status commitTask(const platform::Root& root, std::string_view name, const std::vector<stagedRename>& renames,
                        std::string_view hidden, const taskRead& earlier) {
  if (!renames.empty()) {
    // Checked before the pictures too, or a changed task that is left alone could still have its
    // pictures replaced.
    TRY_STATUS(unchanged(root, name, earlier));
    for (const stagedRename& r : renames) TRY_STATUS(commitInRoot(root, r.hidden, r.final_name));
  }
  TRY_STATUS(unchanged(root, name, earlier));
  // An agent may save between that check and the file going in: the file
  // goes in only over the one read, so no save of the agent's is replaced by
  // a text made from an older one.
  auto changedNow = [&]() -> base::Status {
    // Asked again only to choose the error: a file that became done meanwhile gives doneError.
    // Even if it reads the same by now, the write still fails as changed.
    TRY_STATUS(unchanged(root, name, earlier));
    return base::Fail(changedError(name));
  };
  // With no earlier file, the rename itself must refuse to replace one, which closes the gap
  // between the check and the move.
  if (!earlier.found) {
    base::Status put = root.RenameNoReplace(hidden, name);
    if (put) return put;
    if (base::Is(put.error(), base::ErrExist)) return changedNow();
    const base::Errno* e = base::As<base::Errno>(put.error());
    if (e == nullptr || e->code != EINVAL) return put;
    // A file system without the flag: the check above is all there is.
    return commitInRoot(root, hidden, name);
  }
  // The callback judges the file that was actually swapped out, not the one seen at the last
  // check. One that can't be read counts as changed.
  bool in = TRY(swapInRoot(root, hidden, name, [&](std::string_view came) {
    auto read = readTaskFileUpTo(root, came, kTaskReadLimit);
    return read && read->same(earlier);
  }));
  if (in) return base::Ok();
  return changedNow();
}

// Picks a name for a comment that has no task file yet. Nothing is reserved: if another file takes
// the name before the commit, carriedOver or commitTask notices.
base::Result<std::string> newTaskName(const platform::Root& root, int64_t number, std::string_view text,
                                      const taskScan* scan) {
  std::string stem = ownStem(number, text);
  std::string first = stem + ".md";
  if (root.Lstat(first) && !scanHolds(scan, first)) {
    // The scan reads plain files only: a link or folder there is no task without its id line.
    TRY_STATUS(notPlain(root, first));
    return base::Fail(base::Errorf(
        "%s has this comment's name but no comment id Tandrel can read, so no second task is written: put its id "
        "line back, or remove it",
        first));
  }
  // With stem "s" and s.md held by another comment's task, k = 1 is refused and k = 2 tries
  // s-2.md. A name counts as taken if it is on disk or in the scan.
  for (int64_t k = 1;; ++k) {
    std::string candidate = k == 1 ? first : stem + "-" + std::to_string(k) + ".md";
    if (!root.Lstat(candidate) && !scanHolds(scan, candidate)) return candidate;
  }
}

int64_t unlinkedAreas(const base::Context& ctx, store::Store& st, const agents::CommentBundle& loaded) {
  const model::Comment& c = loaded.Comment;
  if (c.Areas.empty()) return 0;
  std::vector<areas::Site> sites;
  // The bundle's own tree is preferred. The frame's stored tree is used only without a scene note,
  // and one that can't be loaded leaves the sites empty instead of failing the write.
  if (loaded.Tree) {
    sites = areaSitesIn(&*loaded.Tree, c.Areas, loaded.Frame);
  } else if (loaded.SceneNote.empty() && loaded.Frame.Tree && !loaded.Frame.Tree->Blob.empty()) {
    auto tree = frameTree(ctx, st, loaded.Frame);
    if (tree) sites = areaSitesIn(&*tree, c.Areas, loaded.Frame);
  }
  return areas::Linked(std::move(sites), 24).second;
}

base::Result<std::string> writeTask(const base::Context& ctx, const platform::Root& root,
                                    const std::shared_ptr<store::Store>& st, std::string_view id, int64_t number,
                                    const taskFile* known, const taskScan* scan) {
  if (number < 1) return base::Fail(base::Error("it isn't on the map yet"));
  agentsSource source(st);
  agents::CommentBundle loaded = TRY(agents::LoadComment(ctx, source, id));
  // A known task keeps its file name even if the comment's text has changed since.
  std::string name = known ? known->name : TRY(newTaskName(root, number, loaded.Comment.Text, scan));
  // Read before anything is staged: this is the version the kept status and text come from, and
  // the one commitTask insists on still finding.
  taskRead earlier = TRY(readTaskFileUpTo(root, name, kTaskReadLimit));
  carried kept = TRY(carriedOver(name, known, earlier));
  // A closed comment overrides the carried status, but the agent's added text still goes into the
  // file.
  if (loaded.Comment.Status == model::kCommentDismissed || loaded.Comment.Status == model::kCommentResolved) {
    kept.status = "closed";
  }
  stagedFiles staged(root);
  pictures pics = TRY(stagePictures(ctx, root, name, number, loaded, source, staged));
  taskInput in = taskInputOf(number, pics.picture, loaded);
  in.Photos = pics.photos;
  in.Status = kept.status;
  in.Unlinked = unlinkedAreas(ctx, *st, loaded);
  std::string hidden = TRY(stageInRoot(root, name, taskMarkdown(in) + kept.added));
  staged.add(hidden);
  TRY_STATUS(commitTask(root, name, pics.renames, hidden, earlier));
  // Only after a full commit. On each earlier return the destructor removes what was staged.
  staged.done();
  return name;
}

// Writes one task per id under the lock, which is held for the whole batch. A comment that fails
// is noted and the rest go on, so the result can list written paths and still come with an error.
std::pair<TasksWritten, base::Status> writeTasks(const base::Context& ctx, std::string_view repo,
                                                 const std::shared_ptr<store::Store>& st, std::mutex& writing,
                                                 const std::vector<std::string>& ids,
                                                 const std::map<std::string, int64_t>& numbers,
                                                 const std::map<std::string, std::string>& stems) {
  std::lock_guard lock(writing);
  TasksWritten out;
  out.Dir = paths::Join(paths::Join(repo, "agents"), "tasks");
  auto root = openTasks(repo, true);
  if (!root) return {out, base::Fail(root.error())};
  taskCache cache;
  auto scan = scanFolder(*root, &cache, false);
  if (!scan) {
    (void)root->Close();
    return {out, base::Fail(scan.error())};
  }
  preferOwn(*scan, stems, nullptr);
  std::vector<base::Error> errs;
  for (const std::string& id : ids) {
    auto number_at = numbers.find(id);
    // A comment missing from the map gets 0, which writeTask refuses.
    int64_t number = number_at == numbers.end() ? 0 : number_at->second;
    // Looked up anew at each use, because the rescan below replaces the scan and would leave a
    // stored pointer dangling.
    auto known = [&]() -> const taskFile* {
      auto at = scan->current.find(id);
      return at == scan->current.end() ? nullptr : &at->second;
    };
    if (known() && known()->status == "done") {
      out.Skipped.push_back(id);
      continue;
    }
    auto name = writeTask(ctx, *root, st, id, number, known(), &*scan);
    // One more try, on a fresh scan, when the file changed under the write. A second change is
    // reported as this comment's error.
    if (!name && base::Is(name.error(), ErrChanged)) {
      auto again = scanFolder(*root, &cache, false);
      if (!again) {
        name = base::Fail(again.error());
      } else {
        *scan = std::move(*again);
        preferOwn(*scan, stems, nullptr);
        if (known() && known()->status == "done") {
          out.Skipped.push_back(id);
          continue;
        }
        name = writeTask(ctx, *root, st, id, number, known(), &*scan);
      }
    }
    if (!name) {
      errs.push_back(base::Errorf("comment %d: %w", number, name.error()));
      continue;
    }
    out.Paths.push_back(paths::Join(out.Dir, *name));
  }
  if (base::Status closed = root->Close(); !closed) errs.push_back(closed.error());
  if (errs.empty()) return {out, base::Ok()};
  return {out, base::Fail(base::Join(std::move(errs)))};
}

}  // namespace tandrel::app

namespace tandrel::app {

std::string TaskFolder::TasksDir() const { return paths::Join(paths::Join(p_.Root, "agents"), "tasks"); }

// Call it on the UI thread. For a guest, done runs before this returns; otherwise it runs later,
// after the worker has finished. It may be empty.
void TaskFolder::WriteTasks(std::vector<std::string> ids, std::function<void(TasksWritten, base::Status)> done) {
  p_.app_->assertUI();
  if (isGuest(p_)) {
    if (done) done({}, base::Fail(base::Error(std::string(kLocalOnly))));
    return;
  }
  // A new task gets a new chance to keep its earlier result.
  for (const std::string& id : ids) taskState->kept.erase(id);
  keptChanged();
  std::map<std::string, int64_t> numbers;
  std::map<std::string, std::string> stems;
  // Copied here so the worker doesn't read the snapshot. Without a view the maps stay empty, and
  // comments that need writing fail as not on the map yet.
  if (p_.snap_.View) {
    for (const store::CommentView& c : p_.snap_.View->Comments) {
      numbers[c.ID] = c.Number;
      stems[c.ID] = ownStem(c.Number, c.Text);
    }
  }
  std::shared_ptr<taskWatch> state = taskState;
  p_.startMapWorker([this, self = p_.weak_from_this(), ctx = p_.ctx_, repo = p_.Root, st = p_.st_, state, ids = std::move(ids),
                  numbers = std::move(numbers), stems = std::move(stems), done = std::move(done)] {
    // The limit covers the whole batch, not each comment.
    auto [limited, cancel] = base::WithTimeout(ctx, std::chrono::seconds(120));
    auto [out, err] = writeTasks(limited, repo, st, state->writing, ids, numbers, stems);
    p_.postAfterClose([self, state, out, err, done] {
      auto p = self.lock();
      // Wakes the watch, so the new tasks show without waiting for its next round. done is called
      // even if the project has closed meanwhile.
      if (p && !p->Closed() && state->poke) state->poke->TrySend(true);
      if (done) done(out, err);
    });
    cancel();
  });
}

}  // namespace tandrel::app
