/*
 * Runs the latest asked job on a thread of its own and posts its answer, and uses that to refresh
 * the looks the menus offer. askOfferedLooks takes a snapshot on the UI thread, the worker walks
 * it, and the posted closure installs the result only if the project has not moved on.
 */
#include "ui/shell/window/version_records.h"

#include <atomic>
#include <cstdint>
#include <cxxabi.h>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/map/looks.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/menus.h"

namespace tandrel::ui::shell {

recordWorker::recordWorker(std::function<void(app::Closure)> post)
    : post_(std::move(post)), thread_([this](std::stop_token stop) { run(stop); }) {}

recordWorker::~recordWorker() {
  {
    std::lock_guard lock(mu_);
    // Needed before the stop: the wait returns its predicate's value even when stopped, so a job
    // left here would still be run.
    next_.reset();
  }
  thread_.request_stop();
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void recordWorker::Ask(Job job) {
  {
    std::lock_guard lock(mu_);
    next_ = std::move(job);
  }
  cv_.notify_all();
}

void recordWorker::run(std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      // False only when stopped with nothing waiting. The job then runs outside the lock, so Ask
      // never waits for it.
      if (!cv_.wait(lock, stop, [this] { return next_.has_value(); })) return;
      job = std::move(*next_);
      next_.reset();
    }
    if (app::Closure done = job(); done && !stop.stop_requested()) post_(std::move(done));
  }
}

// The offered looks: the walk over every frame runs on the worker; the core's
// devices, which the UI thread owns, are added when the result is installed.
void App::askOfferedLooks(app::Project& p) {
  if (!records_) records_ = std::make_unique<recordWorker>([this](app::Closure f) { post(std::move(f)); });
  const int64_t asked = ++looksAsked_;
  const menuLoad load = facts_.load;
  const app::Snapshot snap = p.Snapshot();
  records_->Ask([this, asked, load, view = snap.View, hidden = snap.Hidden, alive = alive_]() -> app::Closure {
    std::vector<app::Look> captured = app::capturedLooks(view.get(), hidden.get());
    return [this, asked, load, view, captured = std::move(captured), alive] {
      // Checked before any member is touched, as the closure may run after the App is gone.
      if (!alive->load()) return;
      // Set even if the answer is dropped below, so that this request no longer counts as pending.
      looksDone_ = asked;
      auto& cur = ctl_->Project();
      // A newer version or another project asks again: this one is dropped.
      if (!cur || cur.get() != load.p || cur->Version != load.version || facts_.load != load ||
          cur->Snapshot().View != view)
        return;
      facts_.offered = app::offeredLooks(captured, cur->Core);
      int count = 0;
      for (const auto& o : facts_.offered) count += o.Captured;
      // Folds both counts into one number: three looks, two of them captured, give 2003.
      facts_.looksKey = int(facts_.offered.size()) + 1000 * count;
      redraw();
    };
  });
}

}  // namespace tandrel::ui::shell
