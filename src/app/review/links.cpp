// Code link checks: the keeper's engine and outline helper, the anchor blob
// folder, checks at a commit, and following the map's commit.
#include "app/review/links.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <unordered_map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "anchors/fallback_outliner.h"
#include "app/review/comments_ops.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "app/root/saves.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "gitx/diff.h"
#include "gitx/repo.h"
#include "model/now.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "store/collab/anchors.h"
#include "store/collab/comments.h"
#include "symbols/client.h"

namespace tandrel::app {

using namespace std::chrono_literals;

// links.json.
struct linkState {
  // The commit the links last followed; left out of the JSON when empty.
  std::string followed;
};
TANDREL_JSON_DECLARE(linkState);
TANDREL_JSON_DEFINE(linkState, (followed, "followed", kOmitEmpty))

namespace {

// Accepts only the two lengths of git object ids in hex, SHA-1 and SHA-256. Upper case is refused,
// and so are slashes and dots, which matters because path() builds a file name from the id.
bool blobID(std::string_view id) {
  if (id.size() != 40 && id.size() != 64) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The reference as a log line names it: hex ids cut to 7.
std::string shortRef(std::string_view ref) {
  // A name such as "feature/login" holds a non-hex character and stays whole, while a 40-digit
  // commit id keeps its first 7 digits.
  if (ref.size() <= 7) return std::string(ref);
  for (char c : ref) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string(ref);
  }
  return std::string(ref.substr(0, 7));
}

}  // namespace

bool openForLinks(std::string_view s) {
  return s == model::kCommentOpen || s == model::kCommentSent || s == model::kCommentWorking ||
         s == model::kCommentBlocked || s == model::kCommentNeedsReview || s == model::kCommentFailed;
}

// The first two digits name a subfolder, as git does for loose objects: "ab12..." becomes
// "ab/12..." under dir_.
base::Result<std::string> anchorBlobs::path(std::string_view id) const {
  if (!blobID(id)) return base::Fail(base::Errorf("anchors: %q is not a blob id", id));
  return paths::Join(paths::Join(dir_, id.substr(0, 2)), id.substr(2));
}

base::Result<std::optional<std::string>> anchorBlobs::GetBlob(std::string_view id) {
  std::string file = TRY(path(id));
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A blob that was never stored is an empty optional, not an error; other open failures are
    // errors.
    if (errno == ENOENT) return std::optional<std::string>{};
    return base::Fail(base::Errorf("anchors: read %s: %s", file, std::strerror(errno)));
  }
  std::string all;
  char buf[65536];
  ssize_t n;
  // An interrupted read is retried; the loop ends with n at 0 for end of file or below 0 for a
  // real error.
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) all.append(buf, static_cast<size_t>(n));
  }
  // Kept before close, which may overwrite errno.
  const int read_errno = errno;
  ::close(fd);
  if (n < 0) return base::Fail(base::Errorf("anchors: read %s: %s", file, std::strerror(read_errno)));
  return std::optional<std::string>(std::move(all));
}

base::Status anchorBlobs::PutBlob(std::string_view id, std::string_view bytes) {
  std::string file = TRY(path(id));
  struct stat sb;
  if (::lstat(file.c_str(), &sb) == 0) return base::Ok();  // never changed once written
  return paths::WriteFileAtomic(file, bytes, 0600);
}

bool linkMoved(const std::optional<model::AnchorCurrent>& before, const model::AnchorCurrent& now) {
  if (!before) return true;
  if (before->State != now.State) return true;
  // Both sides are unquoted, so a path in git's quoted form and the same path written plainly
  // don't count as a move.
  if (gitx::UnquotePath(before->Path) != gitx::UnquotePath(now.Path)) return true;
  return before->Range.Start != now.Range.Start || before->Range.End != now.Range.End;
}

std::string linkStateFile(std::string_view root_commit) {
  return paths::Join(paths::ProjectDir(root_commit), "links.json");
}

// An invalid key, a missing file and malformed JSON all give an empty string, the same as having
// followed no commit yet.
std::string loadLinkState(std::string_view root_commit) {
  if (!validProjectKey(root_commit)) return "";
  auto content = savedFile(linkStateFile(root_commit), "links");
  if (!content) return "";
  linkState s;
  if (!base::FromJson(*content, s)) return "";
  return s.followed;
}

void saveLinkState(std::string_view root_commit, std::string_view commit) {
  if (!validProjectKey(root_commit)) return;
  saveJSON(linkStateFile(root_commit), "links", linkState{std::string(commit)});
}

// Builds the engine on the first call and hands out the same one afterwards, each time with a
// shared hold on use. Building under mu means that two first callers can't both start a helper.
base::Result<engineUse> Comments::anchorEngine() {
  linkKeeper& k = *links;
  std::lock_guard lock(k.mu);
  if (k.closed) return base::Fail(base::Error("the project is closed"));
  if (!k.made) {
    // Set before the attempt, so a failed build isn't repeated: its error is kept in err and
    // returned to later callers.
    k.made = true;
    anchors::Outliner outliner = anchors::FallbackOutliner;
    if (std::string helper = p_.app_->helperPath(); !helper.empty()) {
      auto client = std::make_shared<symbols::Client>();
      client->Helper = helper;
      if (auto parser = client->Parser(); !parser) {
        base::Log("app", "links: the helper's parser didn't start, so links use the fallback outline: %v",
                  parser.error());
        client->Close();
      } else {
        // Kept so that closeLinks can stop the helper; the outliner's lambda shares ownership.
        k.client = client;
        outliner = symbols::AnchorOutliner(
            [client](std::string_view path, std::string_view src) { return client->Outline(path, src); });
      }
    }
    auto blobs = std::make_shared<anchorBlobs>(paths::Join(paths::ProjectDir(p_.RootCommit), "anchor-blobs"));
    auto eng = anchors::Engine::New(p_.Root, blobs, outliner, {});
    if (eng) {
      k.eng = std::shared_ptr<anchors::Engine>(std::move(*eng));
    } else {
      k.err = eng.error();
    }
  }
  if (k.err) return base::Fail(*k.err);
  // The shared hold is taken while mu is still locked. closeLinks therefore either sees this use
  // and waits for it, or has already set closed and the call failed above.
  return engineUse{k.eng, std::shared_lock(k.use)};
}

void closeLinks(Project& p) {
  linkKeeper& k = *p.comments().links;
  std::shared_ptr<anchors::Engine> eng;
  std::shared_ptr<symbols::Client> client;
  {
    // Setting closed under mu stops new uses. mu is released before the wait below, so late
    // callers get their error at once instead of blocking.
    std::lock_guard lock(k.mu);
    k.closed = true;
    eng = std::move(k.eng);
    client = std::move(k.client);
  }
  // Ties and checks under way end first; their contexts ended with the project's.
  std::unique_lock wait(k.use);
  if (eng) {
    if (auto st = eng->Close(); !st) base::Log("app", "close anchor engine: %v", st.error());
  }
  // Closed after the engine, whose outliner calls into this client.
  if (client) client->Close();
}

// Runs on the worker and fills out as it goes, so an early return still leaves the counts reached
// so far. Anchors that fail singly are counted and logged, and the check still succeeds.
base::Status Comments::reanchor(const base::Context& ctx, std::string_view ref, app::LinkCheck& out) {
  // 1, 2. The commit.
  out.Commit = std::string(ref);
  // The suffix peels an annotated tag to its commit and makes a ref to a tree or blob fail.
  auto commit = gitx::RevParse(ctx, p_.Root, std::string(ref) + "^{commit}");
  if (!commit) return base::Fail(base::Errorf("no commit %s to check the links at: %w", ref, commit.error()));
  out.Commit = *commit;
  // 3, 4. The engine, and one check at a time; cached commits go after each.
  engineUse use = TRY(anchorEngine());
  // A check waiting here already holds the engine, so closing waits for it as well.
  std::lock_guard run(links->run);
  // Calls Forget on every way out. Declared after use and run, it is destroyed first, while the
  // engine is still held and no other check has begun.
  struct forget {
    anchors::Engine* e;
    ~forget() { e->Forget(); }
  } forget_after{use.eng.get()};
  // 5, 6. Every anchor of the open comments.
  store::CommentFilter filter;
  // Must list the same statuses as openForLinks, which picks the comments for the first count in
  // startLinkCheck.
  for (auto s : {model::kCommentOpen, model::kCommentSent, model::kCommentWorking, model::kCommentBlocked,
                 model::kCommentNeedsReview, model::kCommentFailed}) {
    filter.Statuses.emplace_back(s);
  }
  std::vector<model::Comment> comments = TRY(store::ListComments(ctx, *p_.st_, filter));
  // Every anchor in one read, grouped by comment in insertion order: one
  // query instead of one per comment.
  std::unordered_map<std::string, std::vector<model::Anchor>> byComment;
  for (model::Anchor& a : TRY(store::ListAnchors(ctx, *p_.st_, ""))) byComment[a.CommentID].push_back(std::move(a));
  std::vector<store::AnchorUpdate> updates;
  std::vector<base::Error> failed;
  for (const model::Comment& c : comments) {
    auto held = byComment.find(c.ID);
    if (held == byComment.end()) continue;
    const std::vector<model::Anchor>& list = held->second;
    out.Comments.push_back(c.ID);
    out.Links += static_cast<int64_t>(list.size());
    for (const model::Anchor& a : list) {
      auto found = use.eng->Reanchor(ctx, a, out.Commit);
      if (!found) {
        // Once the context has ended, the whole check fails rather than counting each remaining
        // anchor as failed. Nothing has been written yet, since updates are stored together at the
        // end.
        if (ctx.Ended()) return base::Fail(ctx.Err().error());
        ++out.Failed;
        failed.push_back(base::Errorf("%s %s: %w", c.ID, a.Origin.Path, found.error()));
        continue;
      }
      // An anchor without a current place counts as neither checked nor failed.
      if (!found->Current) continue;
      ++out.Checked;
      ++out.States[found->Current->State];
      // Updated names only the anchors that moved, but every checked place is written: with 5
      // checked and 1 moved, Updated has 1 entry and updates has 5.
      if (linkMoved(a.Current, *found->Current)) out.Updated[a.ID] = found->Current->State;
      updates.push_back({a.ID, *found->Current});
    }
  }
  // 7, 8. One write for all.
  if (!updates.empty()) {
    if (auto wrote = store::UpdateAnchors(ctx, *p_.st_, std::move(updates)); !wrote) return base::Fail(wrote.error());
  }
  // Reached only after the write, so a check that returns early has no end time.
  out.Ended = model::Now();
  if (!failed.empty()) base::Log("app", "links at %s: %v", shortRef(out.Commit), base::Join(std::move(failed)));
  return base::Ok();
}

void Comments::CheckLinks(std::string_view ref) { startLinkCheck(ref.empty() ? "HEAD" : ref, "person", nullptr); }

// Publishes a running record at once, then replaces it with the worker's result. done runs after
// failed checks too, but not for a guest, where nothing starts.
void Comments::startLinkCheck(std::string_view ref, std::string_view why, std::function<void(const app::LinkCheck&)> done) {
  p_.app_->assertUI();
  if (isGuest(p_)) return;
  // 2, 3. Running, with a first count from the snapshot.
  LinkCheck = app::LinkCheck{};
  LinkCheck.Running = true;
  LinkCheck.Commit = std::string(ref);
  LinkCheck.Why = std::string(why);
  if (p_.snap_.View && p_.snap_.Anchors) {
    for (const auto& c : p_.snap_.View->Comments) {
      auto it = p_.snap_.Anchors->find(c.ID);
      if (it == p_.snap_.Anchors->end() || !openForLinks(c.Status)) continue;
      LinkCheck.Links += static_cast<int64_t>(it->second.size());
      LinkCheck.Comments.push_back(c.ID);
    }
  }
  // 4, 5. The check on a worker; its outcome replaces the record.
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, ref = std::string(ref), why = std::string(why), done = std::move(done)] {
    // The check gets at most 300 seconds, and ends sooner if the project's context does.
    auto [limited, cancel] = base::WithTimeout(ctx, 300s);
    auto out = std::make_shared<app::LinkCheck>();
    auto got = reanchor(limited, ref, *out);
    cancel();
    out->Why = why;
    if (!got) {
      out->Ended.clear();
      out->Err = PlainError(got.error());
      base::Log("app", "links at %s: %v", shortRef(ref), got.error());
    }
    // Posted back so that LinkCheck isn't written from the worker. The new record's Running is
    // false, which lets the next check start. done comes before reload, so followMap has noted its
    // commit by the time loaded() calls it again.
    p_.post([this, out, done] {
      LinkCheck = *out;
      if (done) done(*out);
      p_.reload();
    });
  });
}

void followMap(Project& p) {
  if (p.Closed() || isGuest(p)) return;
  std::string commit = p.MapCommit();
  // Makes repeated calls cheap: a commit already followed, or a check under way, starts nothing.
  if (commit.empty() || commit == p.comments().linksFollowed_ || p.comments().LinkCheck.Running) return;
  app::Snapshot snap = p.Snapshot();
  // With no comments there is nothing to check, so the commit is recorded as followed straight
  // away.
  if (!snap.View || snap.View->Comments.empty()) {
    p.comments().linksFollowed_ = commit;
    saveLinkState(p.RootCommit, commit);
    return;
  }
  std::weak_ptr<Project> self = p.weak_from_this();
  // The commit is recorded whatever the outcome, so one whose check failed isn't tried again at
  // each load. The weak pointer keeps the callback from extending the project's life.
  p.comments().startLinkCheck(commit, "map", [self, commit](const app::LinkCheck&) {
    auto q = self.lock();
    if (!q) return;
    q->comments().linksFollowed_ = commit;
    saveLinkState(q->RootCommit, commit);
  });
}

void Comments::startedHere() { followMap(p_); }

// Each load may bring a new map commit; followMap returns early when it hasn't changed.
void Comments::loaded(bool, const MapChoices&) { followMap(p_); }

void Comments::closed() { closeLinks(p_); }

}  // namespace tandrel::app
