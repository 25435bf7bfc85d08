// The background looks at the recent projects: one thread per folder at a
// time, results posted back and applied in the order they come, a redraw
// only when something changed and a word to the host when a folder went or
// came back.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

#include "app/root/app.h"
#include "app/root/recents.h"
#include "base/context.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/welcome.h"

namespace tandrel::ui::shell {

// Any stat failure counts as gone, not only a missing folder, and no glance is taken then.
lookResult lookAtRecent(const app::Recent& r) {
  struct stat st;
  if (::stat(r.Path.c_str(), &st) != 0) return {.gone = true, .glance = std::nullopt};
  return {.gone = false, .glance = app::GlanceOf(r)};
}

bool sameGlance(const app::Glance& a, const app::Glance& b) {
  return a.Commit == b.Commit && a.At == b.At && a.Comments == b.Comments;
}

// Held by shared_ptr from the pool and from each worker thread, so a thread that wait detached can
// still lock and notify after the pool is destroyed.
struct lookPool::shared {
  std::mutex mu;
  std::condition_variable cv;
};

lookPool::lookPool() : s_(std::make_shared<shared>()) {}

lookPool::~lookPool() {
  std::vector<worker> all;
  {
    // Only the swap happens under the lock. A finishing worker takes the same mutex to set its
    // done flag, so joining with it held would deadlock.
    std::lock_guard lock(s_->mu);
    all.swap(workers_);
  }
  for (auto& w : all)
    if (w.thread.joinable()) w.thread.join();
}

void lookPool::run(std::string path, std::function<void()> look) {
  std::lock_guard lock(s_->mu);
  reap();
  auto done = std::make_shared<bool>(false);
  std::thread t([s = s_, done, look = std::move(look)] {
    look();
    std::lock_guard l(s->mu);
    *done = true;
    s->cv.notify_all();
  });
  workers_.push_back({std::move(path), std::move(t), std::move(done)});
}

// The caller holds the mutex. A done flag seen under it means the thread has already let the mutex
// go, so the join can't deadlock.
void lookPool::reap() {
  std::erase_if(workers_, [](worker& w) {
    if (!*w.done) return false;
    w.thread.join();
    return true;
  });
}

size_t lookPool::running() {
  std::lock_guard lock(s_->mu);
  size_t n = 0;
  for (auto& w : workers_) n += !*w.done;
  return n;
}

std::vector<std::string> lookPool::wait(const base::Context& ctx) {
  // Locks before notifying, so the context can't end unnoticed between the predicate's check and
  // the sleep that follows it.
  auto reg = ctx.OnDone([s = s_] {
    std::lock_guard l(s->mu);
    s->cv.notify_all();
  });
  std::unique_lock lock(s_->mu);
  auto allDone = [&] {
    for (auto& w : workers_)
      if (!*w.done) return false;
    return true;
  };
  s_->cv.wait(lock, [&] { return allDone() || ctx.Ended(); });
  reap();
  std::vector<std::string> left;
  // Workers are left here only when the context ended first; they run on detached, and the caller
  // gets their paths.
  for (auto& w : workers_) {
    left.push_back(w.path);
    w.thread.detach();
  }
  workers_.clear();
  return left;
}

startPage::startPage(App& owner)
    : a(owner), looks_(std::make_unique<lookPool>()), lookSink_(std::make_shared<lookSink>()) {}

startPage::~startPage() = default;

void startPage::stopLooks() {
  {
    // A look that ends from now on drops its result.
    std::lock_guard lock(lookSink_->mu);
    lookSink_->open = false;
  }
  // Outside the sink's lock, since the pool's destructor joins workers that need that lock to
  // finish. looks_ is null from here on, so neither waitLooks nor lookAtRecents may follow.
  looks_.reset();
}

std::vector<std::string> startPage::waitLooks(const base::Context& ctx) { return looks_->wait(ctx); }

void startPage::lookAtRecents() {
  auto& st = state_;
  auto& looks = st.looks;
  looks.made = true;
  for (const auto& r : a.ctl().Recents()) {
    if (looks.looking.contains(r.Path)) continue;
    looks.looking.insert(r.Path);
    auto look = a.lookAt ? a.lookAt : lookAtRecent;
    looks_->run(r.Path, [this, r, look, alive = a.alive(), sink = lookSink_] {
      lookResult got = look(r);
      // Held across the post, so once stopLooks has closed the sink no look touches this page
      // again, even one that wait detached.
      std::lock_guard lock(sink->mu);
      if (!sink->open) return;
      a.post([this, path = r.Path, got = std::move(got), alive] {
        if (alive->load()) takeLook(path, got);
      });
    });
  }
}

void startPage::takeLook(const std::string& path, const lookResult& got) {
  auto& looks = state_.looks;
  looks.looking.erase(path);
  bool wasGone = looks.gone.contains(path);
  auto known = looks.glances.find(path);
  bool had = known != looks.glances.end();
  // Presence is compared apart from content, because value_or would make a missing glance equal an
  // empty one. A folder that comes back differs in gone, so it redraws and calls OnRecents; a new
  // commit alone only redraws.
  bool same = got.gone == wasGone && got.glance.has_value() == had &&
              sameGlance(got.glance.value_or(app::Glance{}), had ? known->second : app::Glance{});
  if (same) return;
  if (got.gone) looks.gone.insert(path);
  else looks.gone.erase(path);
  if (got.glance) looks.glances[path] = *got.glance;
  else looks.glances.erase(path);
  a.redraw();
  if (got.gone != wasGone && a.opts().OnRecents) a.opts().OnRecents();
}

}  // namespace tandrel::ui::shell
