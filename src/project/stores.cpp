// The lazy store holder: one background opening at a time, waited for by
// each caller only as long as its own context allows; the lock is never held
// while opening or waiting.
#include "project/stores.h"

#include <sys/stat.h>

#include "base/duration.h"
#include "base/format.h"
#include "store/engine/errors.h"
#include "store/store.h"

namespace tandrel::project {

// Nothing is opened here; the first Get does that. The condition on open is evaluated before
// either branch, so open is moved from only after it was found to be set.
Stores::Stores(Project project, base::Clock::duration timeout, StoreOpener open,
               bool allow_create)
    : project_(std::move(project)),
      timeout_(timeout),
      open_(open ? std::move(open)
                 : StoreOpener([](const base::Context& ctx, std::string_view key) {
                     return store::Store::Open(ctx, key);
                   })),
      allowCreate_(allow_create) {}

Stores::~Stores() {
  std::vector<std::jthread> tasks;
  {
    std::lock_guard lock(mu_);
    // The threads are taken out under the lock but joined after it is released, since run needs
    // mu_ to finish and would otherwise wait for ever. They are joined at the end of this body,
    // while the members that run uses still exist.
    tasks.swap(tasks_);
  }
  // jthread joins here; an attempt that finishes now closes what it opened.
}

std::unique_ptr<Stores> NewStores(Project project, base::Clock::duration timeout,
                                  StoreOpener open) {
  return std::make_unique<Stores>(std::move(project), timeout, std::move(open), false);
}

base::Status Stores::check() const {
  // With creation allowed the file is not looked at, so a missing or empty store goes on to the
  // opener.
  if (allowCreate_) return base::Ok();
  struct stat st;
  if (::stat(project_.DBPath.c_str(), &st) != 0) {
    // Kept at once, because building the message may change errno.
    int e = errno;
    // ENOTDIR means that a part of the path is not a folder, so the store cannot be there either.
    // Other errors, such as a denied permission, do not prove that it is missing and are reported
    // without ErrNoProject.
    if (e == ENOENT || e == ENOTDIR) {
      return base::Fail(base::Errorf(
          "%w: %s (root commit %s). Tandrel keeps it at %s once the project is opened in the "
          "app. Ask the person to open this repository in Tandrel; nothing was created",
          ErrNoProject, project_.Repo, project_.RootCommit, project_.DBPath));
    }
    return base::Fail(base::Errorf("the Tandrel store at %s: %w", project_.DBPath,
                                   base::PathErrno("stat", project_.DBPath, e)));
  }
  if (st.st_size == 0) {
    return base::Fail(base::Errorf(
        "%w: the store for %s (root commit %s) at %s is empty, as if Tandrel stopped while "
        "creating it. Ask the person to open this repository in Tandrel again; nothing was "
        "changed",
        ErrNoProject, project_.Repo, project_.RootCommit, project_.DBPath));
  }
  return base::Ok();
}

base::Result<std::shared_ptr<store::Store>> Stores::Get(const base::Context& ctx) {
  std::shared_ptr<openAttempt> attempt;
  {
    std::lock_guard lock(mu_);
    if (st_) return st_;
    // st_ and closed_ are not set together: Close empties st_ when it sets closed_, and run leaves
    // st_ empty once closed_ is set.
    if (closed_) return base::Fail(store::ErrClosed);
    // Checking and starting happen under one lock, so two callers cannot both start an opening. An
    // empty opening_ also means that the last run has released mu_ for good, so joining its thread
    // below cannot deadlock.
    if (!opening_) {
      TRY_STATUS(check());
      opening_ = std::make_shared<openAttempt>();
      // Earlier attempts have finished their work; joining them is brief.
      tasks_.clear();
      tasks_.emplace_back([this, a = opening_] { run(a); });
    }
    // The caller needs its own reference, as run clears opening_ before it raises done.
    attempt = opening_;
  }

  int which = base::Select({attempt->done.Case(), ctx.Case()});
  // When the opening and the caller's context end together, the opening's result wins, whichever
  // case Select reported.
  if (which == 0 || attempt->done.Raised()) {
    if (attempt->err) return base::Fail(*attempt->err);
    std::lock_guard lock(mu_);
    // Close may have come between the signal and this lock; st_ is then empty and the answer is
    // ErrClosed.
    if (st_) return st_;
    return base::Fail(store::ErrClosed);
  }
  base::Status why = ctx.Err();
  if (!why && base::Is(why.error(), base::ErrDeadlineExceeded)) {
    return base::Fail(base::Errorf(
        "%w: opening %s took longer than this call could wait. The Tandrel app or an import "
        "may be holding it; try again in a moment",
        ErrStoreBusy, project_.DBPath));
  }
  return base::Fail(why ? base::ErrCanceled : why.error());
}

void Stores::run(std::shared_ptr<openAttempt> attempt) {
  // No caller's context governs the opening: it outlives a caller that gives up.
  auto [octx, cancel] = base::WithTimeout(base::Background(), timeout_);
  auto opened = open_(octx, project_.RootCommit);

  std::unique_lock lock(mu_);
  // Cleared after success and failure alike, so the Get after a failed attempt starts a new one.
  opening_.reset();
  if (opened) {
    // Close came during the opening and found no store to close, so the new one is closed here and
    // never handed out.
    if (closed_) {
      std::vector<base::Error> errs{store::ErrClosed};
      if (base::Status s = (*opened)->Close(); !s) errs.push_back(s.error());
      attempt->err = base::Join(std::move(errs));
    } else {
      st_ = *opened;
    }
  } else if (base::Is(opened.error(), store::ErrNewerSchema)) {
    attempt->err = base::Errorf(
        "the Tandrel store at %s was written by a newer Tandrel than this helper; use the "
        "helper inside that app: %w",
        project_.DBPath, opened.error());
  } else if (octx.Ended()) {
    // Once the time is up, whatever other error the opener gave is replaced by the busy error.
    attempt->err = base::Errorf(
        "%w: opening %s took over %s. The Tandrel app or an import may be holding it; try "
        "again in a moment",
        ErrStoreBusy, project_.DBPath,
        base::FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout_)));
  } else {
    attempt->err =
        base::Errorf("opening the Tandrel store at %s: %w", project_.DBPath, opened.error());
  }
  attempt->done.Raise();
  lock.unlock();
  cancel();
}

base::Status Stores::Close() {
  std::shared_ptr<store::Store> st;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    st.swap(st_);
  }
  // Closed outside the lock, so a slow close does not hold up Get. A second Close finds st_ empty
  // and succeeds.
  if (st) return st->Close();
  return base::Ok();
}

}  // namespace tandrel::project
