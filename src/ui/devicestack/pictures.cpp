// The picture loader: two decode slots, tasks that give up when the picture
// left the screen or the loader closed, and results kept only while wanted.
#include "ui/devicestack/pictures.h"

#include "base/log.h"

namespace tandrel::ui::devicestack {

pictures::pictures(Decoder decode) : s_(std::make_shared<shared>()) {
  s_->decode = std::move(decode);
}

pictures::~pictures() {
  close();
  std::vector<running> threads;
  {
    std::lock_guard l(s_->mu);
    // Moved out under the lock but joined outside it: a task needs the same lock to finish, so
    // joining while holding it could wait forever.
    threads = std::move(threads_);
  }
  threads.clear();  // joins: tasks past their decode find the loader closed
}

std::shared_ptr<const fw::Bitmap> pictures::get(int tier, const DeviceEntry& e) {
  if (e.Image.empty() || e.Path.empty()) return nullptr;
  std::unique_lock l(s_->mu);
  // The bitmap is made here, on the UI thread, from the task's pixels.
  auto take = [&](const picKey& k) -> std::shared_ptr<const fw::Bitmap> {
    auto it = s_->ready.find(k);
    if (it == s_->ready.end()) return nullptr;
    slot& sl = it->second;
    if (!sl.bitmap && sl.image) {
      auto b = fw::Bitmap::FromRgba(static_cast<int>(sl.image->Width),
                                    static_cast<int>(sl.image->Height), sl.image->Pix, false);
      sl.image.reset();
      if (!b) {
        base::Log("devicestack", "picture %s: %v", k.blob, b.error());
        // Filed like a failed decode, so the same pixels aren't tried again in the next frame.
        s_->ready.erase(it);
        s_->failed.insert(k);
        return nullptr;
      }
      sl.bitmap = std::move(*b);
    }
    return sl.bitmap;
  };
  const picKey key{e.Image, tier};
  s_->asked.insert(key);
  if (auto b = take(key)) return b;
  ask(key, e);
  for (int d : {1, -1, 2, -2, 3, -3}) {
    const int t = tier + d;
    if (t < 0 || t > 3) continue;
    const picKey near{e.Image, t};
    if (auto b = take(near)) {
      s_->asked.insert(near);
      return b;
    }
  }
  return nullptr;
}

// The caller's lock is held throughout, so the new task can't get past its own first lock until
// get lets go. The busy entry made here keeps the next frame from starting the same picture again.
void pictures::ask(const picKey& key, const DeviceEntry& e) {
  if (s_->busy.contains(key) || s_->failed.contains(key) || s_->closed) return;
  s_->busy.insert(key);
  // Joins the finished threads. done is set after the task's last use of the lock, so these joins
  // don't wait for the lock held here.
  std::erase_if(threads_, [](const running& r) { return r.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  threads_.push_back({done, std::jthread([s = s_, key, path = pathOf(key.tier, e), done] {
                        task(s, key, path);
                        done->store(true);
                      })});
}

void pictures::task(std::shared_ptr<shared> s, picKey key, std::string path) {
  std::unique_lock l(s->mu);
  s->cv.wait(l, [&] { return s->free > 0 || s->closed; });
  if (s->closed) return;
  if (!s->want.contains(key) && !s->asked.contains(key)) {
    s->busy.erase(key);
    l.unlock();
    s->cv.notify_all();
    return;
  }
  --s->free;
  l.unlock();
  // Decodes without the lock, so two calls can run at once and the decoder must allow for that.
  auto img = s->decode(path);
  if (!img) base::Log("devicestack", "picture %s: %v", key.blob, img.error());
  l.lock();
  s->busy.erase(key);
  bool stored = false;
  if (!img) {
    if (!s->closed) s->failed.insert(key);
  } else if (!s->closed && (s->want.contains(key) || s->asked.contains(key))) {
    s->ready[key] = slot{std::make_shared<uiscene::Image>(std::move(*img)), nullptr};
    stored = true;
  }
  // Copied under the lock but called after its release, so the callback may call back into the
  // loader.
  std::function<void()> wake = s->wake;
  ++s->free;
  l.unlock();
  s->cv.notify_all();
  if (stored && wake) wake();
}

// A failure is forgotten once its picture isn't asked for, which lets the picture be tried again
// when it returns.
void pictures::settle() {
  std::lock_guard l(s_->mu);
  std::swap(s_->want, s_->asked);
  s_->asked.clear();
  std::erase_if(s_->ready, [&](const auto& kv) { return !s_->want.contains(kv.first); });
  std::erase_if(s_->failed, [&](const picKey& k) { return !s_->want.contains(k); });
}

// Doesn't wait for decodes that are running; the destructor does. Clearing busy lets waitIdle
// return, and the notify ends the tasks still waiting for a slot.
void pictures::close() {
  {
    std::lock_guard l(s_->mu);
    if (s_->closed) return;
    s_->closed = true;
    s_->ready.clear();
    s_->busy.clear();
    s_->failed.clear();
    s_->asked.clear();
    s_->want.clear();
  }
  s_->cv.notify_all();
}

void pictures::wakeWith(std::function<void()> wake) {
  std::lock_guard l(s_->mu);
  if (!s_->wake) s_->wake = std::move(wake);
}

// The last task's wake call may still be running when this returns.
void pictures::waitIdle() {
  std::unique_lock l(s_->mu);
  s_->cv.wait(l, [&] { return s_->busy.empty(); });
}

pictures::Counts pictures::counts() const {
  std::lock_guard l(s_->mu);
  return {s_->ready.size(), s_->busy.size(), s_->failed.size()};
}

}  // namespace tandrel::ui::devicestack
