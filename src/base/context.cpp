// Cancellation trees, lazily noticed deadlines and context values.
#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace tandrel::base {
namespace detail {

// The state behind one cancellable context, shared with the value contexts made from it. Children
// are held weakly, so a parent does not keep abandoned ones alive. Locks are released before
// callbacks run or another state is cancelled.
struct CancelState {
  std::mutex mu;
  // Set once and never cleared; the first reason to end wins.
  std::optional<Error> err;
  std::optional<Clock::time_point> deadline;
  Signal done;
  std::vector<std::weak_ptr<CancelState>> children;
  std::map<uint64_t, std::function<void()>> callbacks;
  // Starts at 1, because 0 stands for "no registration" and "nothing running".
  uint64_t next_id = 1;
  // The callback Cancel runs now (0: none) and the thread running it: a
  // registration dropped meanwhile on another thread waits for it to end, so
  // what the callback touches may be freed once the drop returns.
  uint64_t running = 0;
  std::thread::id runner;
  std::condition_variable ran;

  void Cancel(const Error& why) {
    std::vector<std::weak_ptr<CancelState>> kids;
    {
      std::lock_guard lock(mu);
      // Err is tested and set under the lock that AddChild and OnDone also take. Whatever they
      // added earlier is in the lists; whatever comes later sees err and ends or runs at once.
      if (err) return;
      err = why;
      runner = std::this_thread::get_id();
      kids.swap(children);
    }
    done.Raise();
    // One at a time, each taken under the lock: a registration dropped
    // before its turn is simply not run.
    while (true) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mu);
        if (callbacks.empty()) break;
        auto first = callbacks.begin();
        running = first->first;
        fn = std::move(first->second);
        callbacks.erase(first);
      }
      // Runs without the lock, so the callback may call Err() or drop registrations on this same
      // context.
      fn();
      // Destroys the captures before running is cleared, so that a drop waiting for this callback
      // also outlasts them.
      fn = nullptr;
      {
        std::lock_guard lock(mu);
        running = 0;
      }
      ran.notify_all();
    }
    for (auto& k : kids) {
      if (auto child = k.lock()) child->Cancel(why);
    }
  }

  // Turns a passed deadline into a real cancel. The lock is let go first, because Cancel takes the
  // same non-recursive mutex.
  Status Check() {
    {
      std::lock_guard lock(mu);
      if (err) return Fail(*err);
      if (!deadline || Clock::now() < *deadline) return Ok();
    }
    Cancel(ErrDeadlineExceeded);
    std::lock_guard lock(mu);
    // Reads err again: another thread may have cancelled first, and then its reason stands.
    return Fail(*err);
  }

  void AddChild(const std::shared_ptr<CancelState>& child) {
    std::optional<Error> ended;
    {
      std::lock_guard lock(mu);
      if (err) {
        ended = err;
      } else {
        // Clears out dead children on each add, so a long-lived parent's list does not grow
        // without end.
        std::erase_if(children, [](const auto& w) { return w.expired(); });
        children.push_back(child);
      }
    }
    if (ended) child->Cancel(*ended);
  }
};

// One link in a context's chain, const once shared. Each link keeps its ancestors alive.
struct ContextNode {
  std::shared_ptr<const ContextNode> parent;
  const void* key = nullptr;
  std::any value;
  std::shared_ptr<CancelState> cancel;  // null: never ends
};

// Lets the free functions below reach Context's private constructor and node.
struct ContextAccess {
  static Context Make(std::shared_ptr<const ContextNode> node) { return Context(std::move(node)); }
  static const std::shared_ptr<const ContextNode>& Node(const Context& c) { return c.node_; }
};

}  // namespace detail

using detail::ContextAccess;

Context::Context() = default;

Context Background() { return Context(); }

Status Context::Err() const {
  if (!node_ || !node_->cancel) return Ok();
  return node_->cancel->Check();
}

std::optional<Clock::time_point> Context::Deadline() const {
  if (!node_ || !node_->cancel) return std::nullopt;
  std::lock_guard lock(node_->cancel->mu);
  return node_->cancel->deadline;
}

SelectCase Context::Case() const {
  if (!node_ || !node_->cancel) {
    SelectCase never;
    never.try_fire = [] { return false; };
    return never;
  }
  auto st = node_->cancel;
  SelectCase c = st->done.Case();
  c.try_fire = [st] { return !st->Check().has_value(); };
  // Nothing raises done when the deadline passes, so Select gets the time too; Check in try_fire
  // then does the cancelling.
  c.deadline = Deadline();
  return c;
}

// Index 0 is the context's own case, so a plain timeout gives false.
bool Context::WaitDone(Clock::duration d) const { return Select({Case(), AfterCase(d)}) == 0; }

void Context::Wait() const { Select({Case()}); }

const std::any* Context::Value(const void* key) const {
  // Goes from the newest link outwards, so an inner value hides an outer one under the same key.
  // The pointer returned is into a link and lasts as long as the chain.
  for (const detail::ContextNode* n = node_.get(); n != nullptr; n = n->parent.get()) {
    if (n->key == key && n->value.has_value()) return &n->value;
  }
  return nullptr;
}

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // The old registration moves to a local whose destructor drops it at the end of this block,
    // which may wait for a running callback.
    Registration dropped(std::move(*this));
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Context::Registration::~Registration() {
  if (auto st = state_.lock(); st && id_ != 0) {
    std::unique_lock lock(st->mu);
    // Still in the map means not started: it will not run, and there is nothing to wait for.
    if (st->callbacks.erase(id_) != 0) return;
    // Its callback runs now: wait for it, unless it is the callback itself
    // that drops its registration.
    if (st->runner != std::this_thread::get_id()) st->ran.wait(lock, [&] { return st->running != id_; });
  }
}

Context::Registration Context::OnDone(std::function<void()> fn) const {
  Registration reg;
  if (!node_ || !node_->cancel) return reg;
  auto st = node_->cancel;
  if (!st->Check().has_value()) {
    fn();
    return reg;
  }
  {
    std::lock_guard lock(st->mu);
    if (!st->err) {
      // Ids grow and the map is ordered, so callbacks run in the order they were registered.
      reg.id_ = st->next_id++;
      reg.state_ = st;
      st->callbacks.emplace(reg.id_, std::move(fn));
      return reg;
    }
  }
  // Ended between the check and the lock: Cancel has run the others already.
  fn();
  return reg;
}

namespace {

std::pair<Context, CancelFunc> derive(const Context& parent,
                                      const std::shared_ptr<const detail::ContextNode>& parent_node,
                                      std::optional<Clock::time_point> deadline) {
  auto st = std::make_shared<detail::CancelState>();
  if (parent_node && parent_node->cancel) {
    auto pd = parent.Deadline();
    // The earlier deadline wins: with a parent due in 1h, a child asking for 2h gets the parent's.
    if (pd && (!deadline || *pd < *deadline)) deadline = pd;
  }
  st->deadline = deadline;
  auto node = std::make_shared<detail::ContextNode>();
  node->parent = parent_node;
  node->cancel = st;
  // Comes after the state is filled in, because an ended parent cancels the child right here.
  if (parent_node && parent_node->cancel) parent_node->cancel->AddChild(st);
  // Held weakly, so a cancel function kept for long does not keep the state alive; calling it then
  // does nothing.
  CancelFunc cancel = [weak = std::weak_ptr<detail::CancelState>(st)] {
    if (auto s = weak.lock()) s->Cancel(ErrCanceled);
  };
  return {ContextAccess::Make(std::move(node)), std::move(cancel)};
}

}  // namespace

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  return derive(parent, ContextAccess::Node(parent), std::nullopt);
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline) {
  return derive(parent, ContextAccess::Node(parent), deadline);
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

Context WithValue(const Context& parent, const void* key, std::any value) {
  auto node = std::make_shared<detail::ContextNode>();
  const auto& parent_node = ContextAccess::Node(parent);
  node->parent = parent_node;
  node->key = key;
  node->value = std::move(value);
  // Shares the parent's state, so both end together; null below Background().
  node->cancel = parent_node ? parent_node->cancel : nullptr;
  return ContextAccess::Make(std::move(node));
}

Context WithoutCancel(const Context& parent) {
  auto node = std::make_shared<detail::ContextNode>();
  node->parent = ContextAccess::Node(parent);
  // The parent link stays for Value, while the null state cuts off cancellation and deadline.
  node->cancel = nullptr;
  return ContextAccess::Make(std::move(node));
}

Status Sleep(const Context& ctx, Clock::duration d) {
  if (ctx.WaitDone(d)) return ctx.Err();
  return Ok();
}

}  // namespace tandrel::base
