// A capture pass: the newest run when a job began, the map moved to the
// captured commit at its first landing, and the removal of what its runs
// replaced (at once for a whole-app walk), then the sweep of free blobs.
#include "app/capture/capture.h"
#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/log.h"
#include "wording/wording.h"

namespace tandrel::app {

// Removes what a capture's new runs replace and then frees unused blobs. The newest run is noted
// before the job begins, and that mark bounds what each drop may remove. The first landing moves
// the map and, for a whole-app walk, starts an early drop on its own thread; end() waits for it,
// drops again, sweeps and posts the totals. Changes to the project go through postCapture, and mu_
// guards the running totals.
base::Result<std::unique_ptr<capturePass>> Capturing::newPass(const base::Context& ctx, const std::string& commit,
                                                              bool whole) {
  auto mark = store::RunMark(ctx, *p_.st_);
  if (!mark) return base::Fail(base::Errorf("note the newest run: %w", mark.error()));
  return std::make_unique<capturePass>(p_, commit, *mark, whole);
}

capturePass::~capturePass() {
  // The thread uses this object's members, so it must finish before they are destroyed.
  if (remover_.joinable()) remover_.join();
}

void capturePass::landed() {
  first_.Do([&] { first(); });
}

void capturePass::first() {
  // 1.
  p_.postCapture([commit = commit_](Project& p) {
    if (p.settings.MapCommit != commit) {
      p.settings.MapCommit = commit;
      p.saveSettings();
    }
  });
  // 2, 3.
  if (!whole_) {
    // Nothing is removed early for a partial capture, but end() waits on this signal, so it must
    // still be raised.
    early_.Raise();
    return;
  }
  // A separate thread keeps the landing from waiting for the removal. drop() only logs its
  // failures, so the signal is raised after a failed drop too.
  remover_ = std::jthread([this] {
    drop(p_.context());
    early_.Raise();
  });
}

void capturePass::end(const base::Context& ctx) {
  // 1, 2.
  first_.Do([&] { early_.Raise(); });
  // Returns at once when nothing landed, because the line above then raised the signal itself.
  early_.Wait();
  // 3.
  drop(ctx);
  // 4.
  store::Swept swept;
  if (auto s = store::Sweep(ctx, p_.store())) {
    swept = *s;
  } else {
    // A failed sweep can carry the counts it reached in its error; they still go into the totals.
    if (const store::Swept* part = base::As<store::Swept>(s.error())) swept = *part;
    base::Log("app", "sweep the blobs older captures left: %v", s.error());
  }
  if (swept.Blobs > 0) {
    base::Log("app", "swept %d blobs older captures left, %s, vacuumed %v", swept.Blobs, wording::Bytes(swept.Bytes),
              swept.Vacuumed);
  }
  // 5, 6.
  int64_t replaced = 0;
  {
    std::lock_guard lock(mu_);
    // Runs are not counted: 2 runs with 3 walks and 1 journey give 4.
    replaced = dropped_.Walks + dropped_.Journeys;
  }
  p_.postCapture([replaced, freed = swept.Bytes](Project& p) {
    p.capturing().Capture.Replaced = replaced;
    p.capturing().Capture.Freed = freed;
  });
}

std::string replacedWords(int64_t runs, int64_t walks, int64_t journeys) {
  return wording::Count(runs, "run") + ", " + wording::Count(walks, "walk") + " and " +
         wording::Count(journeys, "journey");
}

void capturePass::drop(const base::Context& ctx) {
  auto got = store::Drop(ctx, p_.store(), mark_, whole_, device);
  if (!got) {
    base::Log("app", "drop what the capture replaced: %v", got.error());
    return;
  }
  if (got->Empty()) return;
  base::Log("app", "the capture replaced %s", replacedWords(static_cast<int64_t>(got->Runs.size()), got->Walks,
                                                          got->Journeys));
  {
    std::lock_guard lock(mu_);
    dropped_.Runs.insert(dropped_.Runs.end(), got->Runs.begin(), got->Runs.end());
    dropped_.Walks += got->Walks;
    dropped_.Journeys += got->Journeys;
    dropped_.deleted = true;
  }
  const bool whole = whole_;
  p_.postCapture([runs = got->Runs, whole](Project& p) {
    p.capturing().forgetDiscoveries(runs);
    if (whole) {
      p.settings.MapPartialOf.reset();
      p.saveSettings();
    }
    p.reload();
  });
}

}  // namespace tandrel::app
