// A workspace project: polling the focus files, the shown steps and the
// captured texts of files.
#include "lspserver/project.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "base/format.h"
#include "lspserver/linemap.h"
#include "lspserver/links.h"
#include "paths/paths.h"
#include "store/capture/attributions.h"
#include "store/collab/anchors.h"
#include "store/collab/comments.h"
#include "store/store.h"

namespace tandrel::lspserver {

namespace {

// Follows which captured steps a workspace folder shows, and serves captured texts and comment
// marks for it. The two polls compare a stamp of each focus file with the remembered one and
// update the sources when it differs; shownSteps and focusNote then read those sources. mu_ guards
// the remembered stamps, the foreign sources and stores, the hidden flag, the texts and the marks.
// It is not held while a store query or git read runs, so methods take it in short blocks, often
// twice.
constexpr auto kStoreOpenLimit = std::chrono::seconds(15);
constexpr size_t kMaxTexts = 64;

// realpath allocates the result when given a null buffer, so it must be freed here. A folder that
// does not resolve keeps its given name.
std::string realPath(const std::string& dir) {
  char* r = ::realpath(dir.c_str(), nullptr);
  if (r == nullptr) return dir;
  std::string out(r);
  std::free(r);
  return out;
}

// 40 or 64 lower-case hexadecimal digits.
bool commitID(std::string_view s) {
  if (s.size() != 40 && s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// A file of 10 bytes changed at 2 s and 5 ns gives "2000000005/10". The size helps to tell apart
// writes that share a time.
std::string fileSeen(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  const int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return base::Sprintf("%d/%d", ns, static_cast<int64_t>(st.st_size));
}

// Members are initialised in the order the class declares them, not the order of this list, and
// later ones read earlier ones: realDir_ needs dir_, stores_ needs proj_ and open_, and own_
// borrows the raw pointer of stores_. Keep that order in the header.
workspaceProject::workspaceProject(std::string dir, tandrel::project::Project proj,
                                   tandrel::project::StoreOpener open, background bg)
    : dir_(std::move(dir)),
      realDir_(realPath(dir_)),
      proj_(std::move(proj)),
      open_(std::move(open)),
      bg_(std::move(bg)),
      stores_(tandrel::project::NewStores(proj_, kStoreOpenLimit, open_)),
      git_(gitx::NewReader(dir_)),
      own_(std::make_shared<source>(proj_.RootCommit, "", stores_.get(), bg_)) {}

bool workspaceProject::pollFocus() {
  // The stamp is taken before the file is read, so a write in between changes the next stamp and
  // the file is read again. A missing file gives "", which is also the initial focusSeen_, so it
  // counts as no change at first.
  const std::string stamp = fileSeen(editorfocus::File(proj_.RootCommit));
  {
    std::lock_guard lock(mu_);
    if (stamp == focusSeen_) return false;
    focusSeen_ = stamp;
  }
  // Whatever keeps the file from being read means nothing is chosen.
  editorfocus::Focus next = editorfocus::Read(proj_.RootCommit).value_or(editorfocus::Focus{});
  const editorfocus::Focus was = own_->focus();
  const bool changed = next.StepID != was.StepID || next.FrameID != was.FrameID;
  // The focus is stored even when step and frame are the same, since its other fields may differ.
  own_->setFocus(std::move(next));
  if (changed) {
    std::lock_guard lock(mu_);
    hidden_ = false;
  }
  return changed;
}

bool workspaceProject::pollForeign(const base::Context& ctx, Logger& log) {
  const std::string dir = paths::ProjectsDir();
  std::vector<std::string> roots;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (dirent* e = ::readdir(d)) roots.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(roots.begin(), roots.end());
  bool changed = false;
  std::vector<std::string> present;
  for (const std::string& root : roots) {
    // Only names shaped like commit ids count as projects, which also skips "." and "..".
    if (root == proj_.RootCommit || !commitID(root)) continue;
    const std::string file = editorfocus::File(root);
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) continue;
    present.push_back(root);
    // The call stands left of || so that every root is polled even after one has changed.
    changed = pollForeignRoot(ctx, log, root, file) || changed;
  }
  std::lock_guard lock(mu_);
  // Roots whose focus file has gone lose their sources and their stamp, so a file that comes back
  // is taken as new.
  for (auto it = foreignSeen_.begin(); it != foreignSeen_.end();) {
    if (std::find(present.begin(), present.end(), it->first) != present.end()) {
      ++it;
      continue;
    }
    dropForeign(it->first);
    it = foreignSeen_.erase(it);
    changed = true;
  }
  return changed;
}

bool workspaceProject::pollForeignRoot(const base::Context& ctx, Logger& log,
                                       const std::string& root, const std::string& path) {
  std::string stamp = fileSeen(path);
  auto focus = editorfocus::Read(root);
  // With no step chosen the root's sources go; the result tells whether there were any.
  if (!focus || focus->StepID.empty()) {
    std::lock_guard lock(mu_);
    foreignSeen_[root] = stamp;
    return dropForeign(root);
  }
  tandrel::project::Stores* holder = foreignStore(root);
  auto st = holder->Get(ctx);
  // Returning before the stamp is stored makes the next poll try this root again.
  if (!st) return false;
  auto version = (*st)->DataVersion(ctx);
  if (!version) return false;
  // The store's data version joins the stamp, as in "2000000005/10/7", so new rows for the same
  // step are noticed although the focus file has not changed.
  stamp += base::Sprintf("/%d", *version);
  {
    std::lock_guard lock(mu_);
    auto seen = foreignSeen_.find(root);
    if (seen != foreignSeen_.end() && seen->second == stamp) return false;
  }
  auto rows = store::StepAttributions(ctx, **st, focus->StepID, {});
  if (!rows) {
    log.Warn("read another project's step", "root", root, "err", rows.error());
    return false;
  }
  const std::vector<std::string> repos = reposHere(*rows, *focus);
  const std::string label = repos.empty() ? "" : stepLabel(ctx, **st, focus->StepID);
  std::lock_guard lock(mu_);
  foreignSeen_[root] = stamp;
  const std::string prefix = root + "\n";
  // Keys are the root, a line feed and the repo name, so one root's sources lie together in the
  // map from lower_bound on. Those whose repo no longer maps to this folder are removed.
  for (auto it = foreign_.lower_bound(prefix); it != foreign_.end() && it->first.starts_with(prefix);) {
    if (std::find(repos.begin(), repos.end(), it->second->repo()) == repos.end()) {
      it = foreign_.erase(it);
    } else {
      ++it;
    }
  }
  for (const std::string& name : repos) {
    auto& src = foreign_[prefix + name];
    // An existing source is reused and updated in place, so holders of its shared pointer see the
    // new step.
    if (!src) src = std::make_shared<source>(root, name, holder, bg_);
    src->setFocus(*focus);
    src->setStep(stepOf(*rows, root, name, label, *focus));
    src->clearFiles();
  }
  hidden_ = false;
  return true;
}

std::vector<std::string> workspaceProject::reposHere(const std::vector<model::Attribution>& rows,
                                                     const editorfocus::Focus& focus) {
  std::vector<std::string> out;
  for (const model::Attribution& row : rows) {
    if (row.Repo.empty() || std::find(out.begin(), out.end(), row.Repo) != out.end()) continue;
    auto mapped = focus.Repos.find(row.Repo);
    // The focus may map a repo to a folder; otherwise the repo name itself is tried as a path,
    // which isDir accepts only when absolute.
    const std::string folder =
        mapped != focus.Repos.end() && !mapped->second.empty() ? mapped->second : row.Repo;
    if (isDir(folder)) out.push_back(row.Repo);
  }
  return out;
}

bool workspaceProject::isDir(const std::string& path) const {
  if (!paths::IsAbs(path)) return false;
  char* r = ::realpath(path.c_str(), nullptr);
  // Links are resolved on both sides, so a folder reached through a symbolic link still matches. A
  // path that does not resolve is compared in its cleaned form; freeing null does nothing.
  std::string resolved = r ? std::string(r) : paths::Clean(path);
  std::free(r);
  return resolved == realDir_;
}

// Holders stay in foreignStores_ even after their sources are dropped, because sources keep the
// raw pointer returned here.
tandrel::project::Stores* workspaceProject::foreignStore(const std::string& root) {
  std::lock_guard lock(mu_);
  auto& holder = foreignStores_[root];
  if (!holder) {
    holder = tandrel::project::NewStores(
        tandrel::project::Project{root, root, paths::ProjectDB(root)}, kStoreOpenLimit, open_);
  }
  return holder.get();
}

// The caller must hold mu_: taking it again here would deadlock, as std::mutex is not recursive.
// Sources already handed out live on through their shared pointers.
bool workspaceProject::dropForeign(const std::string& root) {
  bool removed = false;
  const std::string prefix = root + "\n";
  for (auto it = foreign_.lower_bound(prefix); it != foreign_.end() && it->first.starts_with(prefix);) {
    it = foreign_.erase(it);
    removed = true;
  }
  return removed;
}

// Copies the pointers, so callers can work through the sources without the lock.
std::vector<std::shared_ptr<source>> workspaceProject::sources() {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<source>> out{own_};
  for (const auto& [key, src] : foreign_) out.push_back(src);
  return out;
}

std::vector<std::shared_ptr<const stepCode>> workspaceProject::shownSteps() {
  {
    std::lock_guard lock(mu_);
    // The block ends the lock before sources() takes it again.
    if (hidden_) return {};
  }
  std::vector<std::shared_ptr<const stepCode>> out;
  for (const auto& src : sources()) {
    if (auto step = src->chosenStep()) out.push_back(std::move(step));
  }
  return out;
}

void workspaceProject::hide() {
  std::lock_guard lock(mu_);
  hidden_ = true;
}

focusParams workspaceProject::focusNote() {
  focusParams note;
  note.Folder = dir_;
  auto steps = shownSteps();
  if (steps.empty()) return note;
  // This is the folder's own step when one is chosen, otherwise the first foreign one; steps keeps
  // it alive while s is used.
  const stepCode& s = *steps.front();
  focusStep step;
  step.ID = s.focus.StepID;
  step.FrameID = s.focus.FrameID;
  step.Label = plain(s.label, 120);
  // The link carries the root of the step's own project, which for a foreign step is not this
  // folder's.
  if (!s.focus.FrameID.empty()) step.Link = frameLink(s.root, s.focus.FrameID);
  note.Step = std::move(step);
  return note;
}

base::Result<std::string> workspaceProject::captured(const base::Context& ctx,
                                                     const std::string& commit,
                                                     const std::string& path) {
  const std::string key = commit + ":" + path;
  {
    std::lock_guard lock(mu_);
    auto it = texts_.find(key);
    // A path's text at a commit does not change, so a cached text needs no expiry. Failed reads
    // are not cached and are tried again.
    if (it != texts_.end()) return it->second;
  }
  if (commit.empty()) return base::Fail(base::Error("no commit"));
  auto obj = git_->ReadPath(ctx, commit, path);
  if (!obj) return base::Fail(obj.error());
  std::string text = obj->Data.value_or("");
  std::lock_guard lock(mu_);
  // At 64 texts the whole cache is emptied, so the next one starts it afresh with a single entry.
  if (texts_.size() >= kMaxTexts) texts_.clear();
  texts_[key] = text;
  return text;
}

base::Status workspaceProject::loadComments(const base::Context& ctx) {
  auto st = stores_->Get(ctx);
  // Without a store this still reports success, and the earlier marks stay.
  if (!st) return base::Ok();
  store::CommentFilter filter;
  for (std::string_view status : {model::kCommentOpen, model::kCommentSent, model::kCommentWorking,
                                  model::kCommentBlocked, model::kCommentNeedsReview,
                                  model::kCommentFailed}) {
    filter.Statuses.emplace_back(status);
  }
  auto comments = store::ListComments(ctx, **st, filter);
  if (!comments) return base::Fail(base::Errorf("read comments: %w", comments.error()));
  auto anchors = store::ListAnchors(ctx, **st, "");
  if (!anchors) return base::Fail(base::Errorf("read comments' links: %w", anchors.error()));
  std::map<std::string, const model::Comment*> open;
  // The pointers refer into the comments vector, which must not change while this map is in use.
  for (const model::Comment& c : *comments) open[c.ID] = &c;
  std::vector<commentMark> marks;
  // Marks are made per anchor: a comment with two usable anchors gets two marks, one without
  // anchors gets none.
  for (const model::Anchor& a : *anchors) {
    auto c = open.find(a.CommentID);
    if (c == open.end()) continue;
    commentMark m{c->second->ID, c->second->Text, c->second->Type, a.Origin.Path,
                  a.Origin.Commit, a.Origin.Range.Start, a.Origin.Range.End,
                  std::string(model::kAnchorAnchored)};
    if (a.Current) {
      if (a.Current->State == model::kAnchorOrphaned) continue;
      m.state = a.Current->State;
      // File, commit and lines are replaced together, since line numbers mean something only in
      // the text of their own commit. If path or commit is missing, the origin's place stays and
      // only the state is updated.
      if (!a.Current->Path.empty() && !a.Current->Commit.empty()) {
        m.file = a.Current->Path;
        m.commit = a.Current->Commit;
        m.from = a.Current->Range.Start;
        m.to = a.Current->Range.End;
      }
    }
    marks.push_back(std::move(m));
  }
  std::lock_guard lock(mu_);
  // The finished list replaces the old one in one step, so commentsIn never sees half of it, and
  // an error above leaves the old marks in place.
  comments_ = std::move(marks);
  return base::Ok();
}

std::vector<commentMark> workspaceProject::commentsIn(const std::string& file) {
  std::lock_guard lock(mu_);
  std::vector<commentMark> out;
  for (const commentMark& m : comments_) {
    if (m.file == file) out.push_back(m);
  }
  return out;
}

void workspaceProject::close(Logger& log) {
  // The holders are gathered under the lock but closed outside it. A failed close is logged and
  // the rest are still closed, git last.
  std::vector<tandrel::project::Stores*> holders{stores_.get()};
  {
    std::lock_guard lock(mu_);
    for (const auto& [root, h] : foreignStores_) holders.push_back(h.get());
  }
  for (tandrel::project::Stores* h : holders) {
    if (base::Status closed = h->Close(); !closed) log.Warn("close a store", "err", closed.error());
  }
  if (base::Status closed = git_->Close(); !closed) log.Warn("close git", "err", closed.error());
}

}  // namespace tandrel::lspserver
