// The device's frames during a mirror run: a long poll for newer frames, the
// picture copied into a content-named cache that outlives the run folder,
// the element tree presses are hit-tested against, and the landing.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "app/live/mirror.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/reading.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "base/sha256.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "platform/confined/root.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

// The result joined with a failure to close the root.
template <class T>
base::Result<T> closing(platform::Root& root, base::Result<T> got) {
  // The root is closed before the result is looked at, so it is released on both paths. A failed
  // close turns even a good read into an error, and two failures are reported joined.
  base::Status closed = root.Close();
  if (closed) return got;
  if (got) return base::Fail(closed.error());
  return base::Fail(base::Join({got.error(), closed.error()}));
}

// Missing parents are made first, and their error is left to the mkdir call to report. The mode
// goes to the last folder only, and a folder that exists already keeps the mode it has.
base::Status mkdirMode(const std::string& dir, mode_t mode) {
  std::error_code ec;
  std::filesystem::create_directories(paths::Dir(dir), ec);
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return base::Fail(base::PathErrno("mkdir", dir, errno));
  return base::Ok();
}

}  // namespace

std::string mirrorCache() { return paths::Join(paths::CacheDir(), "mirror"); }

void followMirror(Project& p, const base::Context& ctx, mirrorRun& run, const base::Signal& done) {
  std::shared_ptr<corehost::Session> session;
  std::shared_ptr<corejob::Job> job;
  {
    // Copies taken under the lock keep session and job alive for the whole loop, while the long
    // calls below run without holding mu.
    std::lock_guard lock(run.mu);
    session = run.session;
    job = run.job;
  }
  if (!session || !job) return;
  Clock& clock = p.app().clock();
  int64_t after = 0;
  bool shown = false;  // a frame's picture was copied
  for (;;) {
    // 1.
    if (done.Raised() || ctx.Ended()) return;
    // 2.
    coreproto::MirrorFrameParams params;
    params.JobID = job->ID();
    params.After = after;
    // The poll may last 10 s and the call 20 s, so a poll that ends without news can still answer
    // before the deadline.
    params.WaitMs = 10000;
    auto [call, cancel] = base::WithTimeout(ctx, 20s);
    auto text = base::ToJson(params);
    base::Result<base::RawJson> raw =
        text ? session->Call(call, "mirror/frame", base::RawJson{*text}) : base::Fail(text.error());
    cancel();
    coreproto::MirrorFrame f;
    base::Status read = raw ? base::FromJson(raw->text, f) : base::Status(base::Fail(raw.error()));
    // 3.
    if (!read) {
      // The pause keeps a call that fails at once from spinning. The end of the job or of the
      // context cuts it short, and after is unchanged, so the next round asks for the same frames.
      base::Signal tick = clock.After(500ms);
      base::Select({tick.Case(), done.Case(), ctx.Case()});
      continue;
    }
    // 4.
    if (f.Seq > after) {
      const bool refused = !landMirrorFrame(p, run, f);
      // Moves on after a refusal too: with frame 7 refused, the next poll asks for what follows 7
      // instead of the same picture again.
      after = f.Seq;
      // Without a first picture there is nothing to show or press on: the
      // refusal is shown, and asking again would only wait for nothing.
      if (refused && !shown) return;
      shown = shown || !refused;
    }
  }
}

std::shared_ptr<const MirrorFrame> makeMirrorFrame(const std::string& run_dir, const coreproto::MirrorFrame& f,
                                                   std::string* refused) {
  // 1.
  if (f.Image.empty()) return nullptr;
  auto copy = copyMirrorImage(run_dir, f.Image);
  if (!copy) {
    base::Log("app", "mirror frame %d: %v", f.Seq, copy.error());
    if (refused) *refused = copy.error().Message();
    return nullptr;
  }
  auto m = std::make_shared<MirrorFrame>();
  m->TextSafeOnly = f.TextSafeOnly;
  m->Seq = f.Seq;
  m->Image = *copy;
  m->SHA = f.SHA256;
  m->W = f.W;
  m->H = f.H;
  m->InputW = f.InputW;
  m->InputH = f.InputH;
  m->Step = f.Step;
  m->Nav = f.Nav;
  // 2.
  if (!f.Tree.empty()) {
    // A tree that can't be read doesn't cost the frame: it goes out with a null Tree, and a file
    // that doesn't exist isn't even logged.
    auto tree = readMirrorTree(run_dir, f.Tree);
    if (tree) {
      m->Tree = std::make_shared<const model::UITree>(std::move(*tree));
    } else if (!base::Is(tree.error(), base::ErrNotExist)) {
      base::Log("app", "mirror tree: %v", tree.error());
    }
  }
  return m;
}

bool landMirrorFrame(Project& p, mirrorRun& run, const coreproto::MirrorFrame& f) {
  std::string dir;
  {
    std::lock_guard lock(run.mu);
    dir = run.runDir;
  }
  std::string refused;
  std::shared_ptr<const MirrorFrame> frame = makeMirrorFrame(dir, f, &refused);
  // 3.
  mirrorRun* at = &run;
  p.postCapture([at, f, frame, refused](Project& q) {
    // 1.
    if (q.Closed()) return;
    mirrorView& v = mv(q);
    // The run may be gone when the post executes, so at is only compared here and dereferenced
    // once the view is known to hold that run.
    if (v.run.get() != at) return;
    MirrorState& s = v.state;
    // 2.
    s.Phase = f.Phase;
    s.Message = f.Ready ? "" : f.Message;
    // 3.
    if (frame && (!s.Frame || s.Frame->Seq < frame->Seq)) {
      // Must come before the frame is replaced, since it compares with the old picture. With A on
      // screen during an input, another A sets nothing, a following B sets shown, and a later C
      // leaves that time alone.
      if (s.Sending && s.Frame && s.Frame->SHA != frame->SHA && at->shown == WallTime{}) {
        at->shown = q.app().clock().Now();
      }
      s.Frame = frame;
    }
    // 4, 5.
    s.coreReady = f.Ready;
    // coreReady keeps the core's answer alone. Ready also needs a tree to hit-test presses against
    // and no input on its way; the tree may belong to an earlier frame when this one brought no
    // picture.
    s.Ready = f.Ready && s.Frame && s.Frame->Tree && !s.Sending;
    // 6.
    if (!f.Error.empty()) s.Err = f.Error;
    // A first picture refused leaves the panel nothing to show: it says why.
    if (!refused.empty() && !s.Frame && s.Err.empty()) s.Err = "The device's screen can't be shown: " + refused;
    // A live session's screen comes from its display from the first ready frame on.
    if (f.Ready && at->origin) startLiveDisplay(q, *at);
  });
  // A frame without an image counts as not refused. The post may not have run yet at this point.
  return refused.empty();
}

base::Result<std::string> copyMirrorImage(const std::string& run_dir, std::string_view rel) {
  // 1, 2.
  platform::Root root = TRY(platform::Root::Open(run_dir));
  base::Result<std::string> bytes = closing(root, readPlain(root, rel, kMirrorImageLimit));
  if (!bytes) return base::Fail(bytes.error());
  // 3.
  base::Sha256 sum;
  sum.Update(*bytes);
  const std::string folder = mirrorCache();
  const std::string path = paths::Join(folder, sum.HexSum() + ".png");
  // 4. A copy that is there already only says it was used now.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  // Only the modification time is set, the one pruneMirrorCopies sorts by. On failure, usually
  // because there is no copy yet, the picture is written below.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) return path;
  // 5.
  TRY_STATUS(mkdirMode(folder, 0700));
  TRY_STATUS(paths::WriteFileAtomic(path, *bytes, 0600));
  // Needed only after a write, as a reused copy adds no file.
  pruneMirrorCopies(folder);
  return path;
}

void pruneMirrorCopies(const std::string& folder) {
  namespace fs = std::filesystem;
  // 1.
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // A cheap way out that counts every name; the real limit applies to the filtered list. With 34
  // names, among them one dot file and one folder, 32 pictures remain and none is removed.
  if (ec || names.size() <= kMirrorCopies) return;
  // 2.
  struct copied {
    std::string path;
    struct timespec at;
  };
  std::vector<copied> files;
  for (const std::string& name : names) {
    if (name.starts_with('.')) continue;
    const std::string path = paths::Join(folder, name);
    struct stat st{};
    // Links, folders and files that vanished since the listing are neither counted nor removed.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files.push_back({path, st.st_mtim});
  }
  // 3.
  std::sort(files.begin(), files.end(), [](const copied& a, const copied& b) {
    if (a.at.tv_sec != b.at.tv_sec) return a.at.tv_sec > b.at.tv_sec;
    return a.at.tv_nsec > b.at.tv_nsec;
  });
  // The newest come first, so of 35 files those at 32, 33 and 34, the three oldest, go.
  for (size_t i = kMirrorCopies; i < files.size(); ++i) {
    if (::unlink(files[i].path.c_str()) != 0 && errno != ENOENT) {
      base::Log("app", "remove old mirror image %s: %v", files[i].path, base::PathErrno("remove", files[i].path, errno));
    }
  }
}

base::Result<model::UITree> readMirrorTree(const std::string& run_dir, std::string_view rel) {
  platform::Root root = TRY(platform::Root::Open(run_dir));
  base::Result<std::string> bytes = readPlain(root, rel, kMirrorTreeLimit);
  base::Result<model::UITree> tree =
      bytes ? model::ParseUITree(*bytes) : base::Result<model::UITree>(base::Fail(bytes.error()));
  return closing(root, std::move(tree));
}

}  // namespace tandrel::app
