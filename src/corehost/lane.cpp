// The delivery lane: a bounded ring of notes from the reading thread to the
// lane's thread, each side keeping to its own counter, with sleeps on
// futex-backed atomics that the other side wakes only when asked to.
#include "corehost/lane.h"

#include <utility>

namespace tandrel::corehost {

namespace {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

deliveryLane::deliveryLane(corejob::RecordBlocks& blocks, StepFn step)
    : blocks_(blocks), step_(std::move(step)), slots_(std::make_unique<slot[]>(kSlots)) {
  thread_ = std::thread([this] { run(); });
}

deliveryLane::~deliveryLane() { close(); }

void deliveryLane::wakeIfSleeping() {
  unwoken_ = 0;
  if (sleeping_.load()) {
    bell_.fetch_add(1);
    bell_.notify_one();
  }
}

void deliveryLane::waitForRoom(uint64_t bytes) {
  const uint32_t t = tail_.load(std::memory_order_relaxed);
  // A note larger than the budget still goes, alone.
  auto full = [&] {
    const bool slots = t - seen_head_ >= kSlots;
    const bool over = t != seen_head_ && bytes_in_ + bytes - seen_bytes_out_ > kMaxBytes;
    return slots || over;
  };
  while (full()) {
    uint32_t h = head_.load(std::memory_order_acquire);
    seen_head_ = h;
    seen_bytes_out_ = bytes_out_.load(std::memory_order_acquire);
    if (!full()) break;
    // Woken once a quarter of the lane is free (or all of it), not per note.
    waitForHead(h + kSlots / 4);
  }
}

void deliveryLane::waitForHead(uint32_t at) {
  const uint32_t t = tail_.load(std::memory_order_relaxed);
  auto reached = [&](uint32_t h) { return static_cast<int32_t>(h - at) >= 0 || h == t; };
  uint32_t h = head_.load();
  if (reached(h)) return;
  wakeIfSleeping();
  resume_at_.store(at, std::memory_order_relaxed);
  producer_waiting_.store(true);
  for (h = head_.load(); !reached(h); h = head_.load()) head_.wait(h);
  producer_waiting_.store(false);
}

deliveryLane::slot& deliveryLane::claim(uint64_t bytes) {
  waitForRoom(bytes);
  bytes_in_ += bytes;
  return slots_[tail_.load(std::memory_order_relaxed) % kSlots];
}

void deliveryLane::publish() {
  tail_.fetch_add(1);
  if (++unwoken_ >= kWakeEvery) wakeIfSleeping();
}

void deliveryLane::postStep(std::shared_ptr<corejob::Job> job, std::string& params, int64_t weight,
                            bool attribute) {
  slot& s = claim(params.size());
  s.job = job.get();
  if (s.job != held_) {
    held_ = s.job;
    s.hold = std::move(job);
  }
  s.params.swap(params);
  s.weight = weight;
  s.attribute = attribute;
  publish();
}

void deliveryLane::post(std::function<void()> fn) {
  slot& s = claim(0);
  s.fn = std::move(fn);
  publish();
}

void deliveryLane::release() {
  if (held_ == nullptr) return;
  held_ = nullptr;
  claim(0).job = nullptr;
  publish();
}

void deliveryLane::flush() {
  // Between reads the hold goes too: a job that has ended is not kept by the
  // lane until the next note.
  release();
  if (unwoken_ > 0) wakeIfSleeping();
}

void deliveryLane::drain() {
  release();
  const uint32_t t = tail_.load(std::memory_order_relaxed);
  waitForHead(t);
  seen_head_ = t;
  seen_bytes_out_ = bytes_out_.load(std::memory_order_acquire);
}

void deliveryLane::close() {
  if (closed_) return;
  closed_ = true;
  drain();
  ending_.store(true);
  bell_.fetch_add(1);
  bell_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void deliveryLane::run() {
  blocks_.own();
  uint32_t h = head_.load(std::memory_order_relaxed);
  uint32_t seen_tail = h;
  uint64_t out = 0;
  std::shared_ptr<corejob::Job> held;
  for (;;) {
    if (h == seen_tail) {
      // Empty: look again for a little while before sleeping, since the
      // next line is usually a moment away.
      for (int spin = 0; spin < 64 && h == seen_tail; ++spin) {
        cpuRelax();
        seen_tail = tail_.load(std::memory_order_acquire);
      }
      if (h == seen_tail) {
        const uint32_t bell = bell_.load();
        sleeping_.store(true);
        seen_tail = tail_.load();
        if (h == seen_tail) {
          if (ending_.load()) break;
          bell_.wait(bell);
        }
        sleeping_.store(false);
        seen_tail = tail_.load(std::memory_order_acquire);
        continue;
      }
    }
    slot& s = slots_[h % kSlots];
    if (s.fn) {
      std::function<void()> fn = std::move(s.fn);
      s.fn = nullptr;
      fn();
      ++h;
    } else if (s.job == nullptr) {
      held.reset();
      ++h;
    } else {
      if (s.hold) held = std::move(s.hold);
      // The steps posted after it for the same job go with it.
      stepNote notes[kGroupSteps];
      size_t n = 0;
      for (; n < kGroupSteps && h + n != seen_tail; ++n) {
        slot& x = slots_[(h + n) % kSlots];
        if (n > 0 && (x.fn || x.job != s.job || x.hold)) break;
        notes[n] = stepNote{x.params, x.weight, x.attribute};
      }
      step_(*s.job, std::span<const stepNote>(notes, n));
      for (size_t i = 0; i < n; ++i) {
        slot& x = slots_[(h + i) % kSlots];
        out += x.params.size();
        if (x.params.capacity() > kKeptParams) std::string().swap(x.params);
      }
      h += static_cast<uint32_t>(n);
    }
    bytes_out_.store(out, std::memory_order_release);
    head_.store(h);
    if (producer_waiting_.load() &&
        (static_cast<int32_t>(h - resume_at_.load(std::memory_order_relaxed)) >= 0 || h == seen_tail)) {
      head_.notify_one();
    }
  }
  blocks_.disown();
}

}  // namespace tandrel::corehost
