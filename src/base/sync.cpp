// Select, Signal and the timer cases.
#include "base/sync.h"

#include <atomic>
#include <cassert>
#include <thread>

namespace tandrel::base {

namespace {
// Rotates the order cases are tried in, so no ready case starves another.
std::atomic<unsigned> select_rotation{0};

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Handing a value between two running threads takes a microsecond or so,
// while waking a sleeping one takes tens of microseconds on an idle machine's
// virtual processors, and an unbuffered channel pays that twice per value. So
// before it sleeps a Select watches for a poke a little while; true when one
// came. (Yielding instead of pausing lost on a loaded machine: a thread that
// never sleeps gets no wake-up preference from the scheduler.)
constexpr auto kSpin = std::chrono::microseconds(20);

bool spinForPoke(const detail::Waiter& w, std::optional<Clock::time_point> deadline) {
  static const bool several_cpus = std::thread::hardware_concurrency() > 1;
  if (!several_cpus) return false;
  Clock::time_point until = Clock::now() + kSpin;
  if (deadline && *deadline < until) until = *deadline;
  for (unsigned i = 1;; ++i) {
    if (w.poked.load(std::memory_order_acquire)) return true;
    cpuRelax();
    if (i % 32 == 0 && Clock::now() >= until) return false;
  }
}
}  // namespace

int Select(std::vector<SelectCase> cases, std::optional<Clock::time_point> deadline) {
  const size_t n = cases.size();
  assert(n > 0);
  size_t sends = 0, receives = 0;
  for (const SelectCase& c : cases) {
    if (c.withdraw) ++sends;
    if (c.consuming) ++receives;
    if (c.deadline && (!deadline || *c.deadline < *deadline)) deadline = c.deadline;
  }
  assert(sends <= 1 && (sends == 0 || receives == 0));
  (void)sends;
  (void)receives;

  detail::Waiter w;
  for (SelectCase& c : cases) {
    if (c.watch) c.watch(&w);
  }
  const size_t start = select_rotation.fetch_add(1, std::memory_order_relaxed) % n;
  int fired = -1;
  for (;;) {
    {
      std::lock_guard lock(w.mu);
      w.poked.store(false, std::memory_order_relaxed);
    }
    for (size_t k = 0; k < n && fired < 0; ++k) {
      size_t i = (start + k) % n;
      if (cases[i].try_fire()) fired = static_cast<int>(i);
    }
    if (fired >= 0) break;
    if (spinForPoke(w, deadline)) continue;
    std::unique_lock lock(w.mu);
    if (deadline) {
      if (Clock::now() >= *deadline) {
        // A case's own deadline is reported by its try_fire on the next pass;
        // only the Select's own deadline ends it with -1.
        bool own = true;
        for (const SelectCase& c : cases) {
          if (c.deadline && *c.deadline <= *deadline) own = false;
        }
        if (own) break;
        continue;
      }
      w.cv.wait_until(lock, *deadline, [&] { return w.poked.load(std::memory_order_relaxed); });
    } else {
      w.cv.wait(lock, [&] { return w.poked.load(std::memory_order_relaxed); });
    }
  }
  for (SelectCase& c : cases) {
    if (c.unwatch) c.unwatch(&w);
  }
  // A send still on offer is taken back; if a receiver got it meanwhile, the
  // send is what happened (the other cases have no effect to undo).
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<int>(i) != fired && cases[i].withdraw && cases[i].withdraw()) {
      fired = static_cast<int>(i);
    }
  }
  return fired;
}

Signal::Signal() : state_(std::make_shared<State>()) {}

void Signal::Raise() const {
  std::lock_guard lock(state_->mu);
  if (state_->raised) return;
  state_->raised = true;
  state_->cv.notify_all();
  state_->waiters.PokeAll();
}

bool Signal::Raised() const {
  std::lock_guard lock(state_->mu);
  return state_->raised;
}

void Signal::Wait() const {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->raised; });
}

bool Signal::WaitUntil(Clock::time_point t) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_until(lock, t, [&] { return state_->raised; });
}

SelectCase Signal::Case() const {
  auto st = state_;
  SelectCase c;
  c.try_fire = [st]() {
    std::lock_guard lock(st->mu);
    return st->raised;
  };
  c.watch = [st](detail::Waiter* w) {
    std::lock_guard lock(st->mu);
    st->waiters.Add(w);
  };
  c.unwatch = [st](detail::Waiter* w) {
    std::lock_guard lock(st->mu);
    st->waiters.Remove(w);
  };
  return c;
}

SelectCase DeadlineCase(Clock::time_point t) {
  SelectCase c;
  c.try_fire = [t]() { return Clock::now() >= t; };
  c.deadline = t;
  return c;
}

SelectCase AfterCase(Clock::duration d) { return DeadlineCase(Clock::now() + d); }

}  // namespace tandrel::base
