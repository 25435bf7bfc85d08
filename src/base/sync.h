// Hand-over between threads: a one-shot Signal, a Chan<T> (unbuffered or
// buffered) and a Select over several of them, plus Once.
//
// An unbuffered send completes only when a receiver takes the value, which is
// what the store's writer hand-over needs: a caller knows the writer has its
// operation, or that it gave up and nothing was handed over.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tandrel::base {

using Clock = std::chrono::steady_clock;

namespace detail {

// One thread waiting in a Select; every source it watches pokes it. `poked`
// is written under `mu`; a Select may also read it without the lock while it
// spins, as a hint that a pass is worth trying.
struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  std::atomic<bool> poked{false};
  void Poke() {
    std::lock_guard lock(mu);
    poked.store(true, std::memory_order_release);
    cv.notify_one();
  }
};

// The waiters registered on one source; guarded by the source's own mutex.
struct WaiterList {
  std::vector<Waiter*> list;
  void Add(Waiter* w) { list.push_back(w); }
  void Remove(Waiter* w) { std::erase(list, w); }
  void PokeAll() const {
    for (Waiter* w : list) w->Poke();
  }
};

}  // namespace detail

// One case of a Select. Built by the helpers below, not by hand.
struct SelectCase {
  // Tries to complete the case now; true when it did.
  std::function<bool()> try_fire;
  std::function<void(detail::Waiter*)> watch;
  std::function<void(detail::Waiter*)> unwatch;
  // For a posted send: takes the offer back; true when a receiver had already
  // taken it (so this case completed after all).
  std::function<bool()> withdraw;
  // A receive consumes a value; before one fires, posted sends are withdrawn so
  // that at most one case of a Select takes effect.
  bool consuming = false;
  std::optional<Clock::time_point> deadline;
};

// Waits until one case completes and returns its index; returns -1 when the
// deadline passes first. Among cases ready at once, any may win. A Select
// holds at most one send, and not both sends and receives: that is all the
// system needs, and it keeps "exactly one case took effect" simple to hold.
int Select(std::vector<SelectCase> cases,
           std::optional<Clock::time_point> deadline = std::nullopt);

// A one-shot signal; copies share one state. Raising twice is harmless.
class Signal {
 public:
  Signal();
  void Raise() const;
  bool Raised() const;
  void Wait() const;
  // True when raised before the time passed.
  bool WaitUntil(Clock::time_point t) const;
  bool WaitFor(Clock::duration d) const { return WaitUntil(Clock::now() + d); }

  SelectCase Case() const;

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool raised = false;
    detail::WaiterList waiters;
  };
  std::shared_ptr<State> state_;
};

// A case that completes when the time comes.
SelectCase AfterCase(Clock::duration d);
SelectCase DeadlineCase(Clock::time_point t);

// A channel of T; copies share one channel. Capacity 0 is unbuffered.
template <class T>
class Chan {
 public:
  explicit Chan(size_t capacity = 0) : state_(std::make_shared<State>()) {
    state_->capacity = capacity;
  }

  // Blocks until the value is taken (unbuffered) or buffered. False when the
  // channel is closed.
  bool Send(T v) const {
    bool ok = false;
    Select({SendCase(std::move(v), &ok)});
    return ok;
  }

  // Blocks for a value; nullopt once the channel is closed and drained.
  std::optional<T> Recv() const {
    std::optional<T> out;
    Select({RecvCase(&out)});
    return out;
  }

  // A value if one is there now, without waiting.
  std::optional<T> TryRecv() const {
    std::lock_guard lock(state_->mu);
    return takeLocked();
  }

  // Buffers the value if there is room now, without waiting.
  bool TrySend(T v) const {
    std::lock_guard lock(state_->mu);
    if (state_->closed || state_->buf.size() >= state_->capacity) return false;
    state_->buf.push_back(std::move(v));
    state_->waiters.PokeAll();
    return true;
  }

  void Close() const {
    std::lock_guard lock(state_->mu);
    state_->closed = true;
    state_->waiters.PokeAll();
  }

  size_t Capacity() const { return state_->capacity; }

  // A case that sends v; *sent becomes true once it is taken or buffered.
  SelectCase SendCase(T v, bool* sent = nullptr) const {
    auto st = state_;
    auto offer = std::make_shared<Offer>();
    offer->value = std::move(v);
    SelectCase c;
    c.try_fire = [st, offer, sent]() {
      std::lock_guard lock(st->mu);
      if (offer->taken) {
        if (sent) *sent = true;
        return true;
      }
      if (st->closed) {
        offer->withdrawn = true;
        if (sent) *sent = false;
        return true;
      }
      if (!offer->posted) {
        if (st->buf.size() < st->capacity) {
          st->buf.push_back(std::move(*offer->value));
          offer->taken = true;
          st->waiters.PokeAll();
          if (sent) *sent = true;
          return true;
        }
        offer->posted = true;
        st->offers.push_back(offer);
        st->waiters.PokeAll();
      }
      return false;
    };
    c.withdraw = [st, offer, sent]() {
      std::lock_guard lock(st->mu);
      if (offer->taken) {
        if (sent) *sent = true;
        return true;
      }
      offer->withdrawn = true;
      std::erase(st->offers, offer);
      return false;
    };
    addWatch(c);
    return c;
  }

  // A case that receives into *out (nullopt when the channel is closed).
  SelectCase RecvCase(std::optional<T>* out) const {
    auto st = state_;
    SelectCase c;
    c.consuming = true;
    c.try_fire = [this_state = st, out]() {
      std::lock_guard lock(this_state->mu);
      if (auto v = takeFrom(*this_state)) {
        *out = std::move(v);
        return true;
      }
      if (this_state->closed) {
        out->reset();
        return true;
      }
      return false;
    };
    addWatch(c);
    return c;
  }

 private:
  struct Offer {
    std::optional<T> value;
    bool posted = false;
    bool taken = false;
    bool withdrawn = false;
  };
  struct State {
    std::mutex mu;
    size_t capacity = 0;
    std::deque<T> buf;
    std::deque<std::shared_ptr<Offer>> offers;
    bool closed = false;
    detail::WaiterList waiters;
  };

  static std::optional<T> takeFrom(State& st) {
    std::optional<T> v;
    if (!st.buf.empty()) {
      v = std::move(st.buf.front());
      st.buf.pop_front();
    }
    // A waiting sender moves into the freed buffer place, or hands over directly.
    while (!st.offers.empty()) {
      auto offer = st.offers.front();
      st.offers.pop_front();
      if (offer->withdrawn) continue;
      offer->taken = true;
      if (v) {
        st.buf.push_back(std::move(*offer->value));
      } else {
        v = std::move(*offer->value);
      }
      st.waiters.PokeAll();
      break;
    }
    if (v) st.waiters.PokeAll();
    return v;
  }
  std::optional<T> takeLocked() const { return takeFrom(*state_); }

  void addWatch(SelectCase& c) const {
    auto st = state_;
    c.watch = [st](detail::Waiter* w) {
      std::lock_guard lock(st->mu);
      st->waiters.Add(w);
    };
    c.unwatch = [st](detail::Waiter* w) {
      std::lock_guard lock(st->mu);
      st->waiters.Remove(w);
    };
  }

  std::shared_ptr<State> state_;
};

// Runs a function once, however many threads call Do at the same time; the
// others wait until it has returned.
class Once {
 public:
  template <class F>
  void Do(F&& f) {
    std::call_once(flag_, std::forward<F>(f));
  }

 private:
  std::once_flag flag_;
};

}  // namespace tandrel::base
