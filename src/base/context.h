// Context: cancellation, an optional deadline and request-scoped values,
// taken first by every blocking operation.
//
// A deadline is noticed by whoever looks (Err(), a Select with the context's
// Case(), WaitDone): no timer thread runs per context. Code that must react
// to a deadline while it blocks elsewhere (an SQLite statement) polls Err().
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"
#include "base/result.h"
#include "base/sync.h"

namespace tandrel::base {

inline const Error ErrCanceled = Sentinel("context canceled");
inline const Error ErrDeadlineExceeded = Sentinel("context deadline exceeded");

namespace detail {
struct CancelState;
struct ContextNode;
struct ContextAccess;
}  // namespace detail

using CancelFunc = std::function<void()>;

class Context {
 public:
  // The empty context: never ends, holds no values. Same as Background().
  Context();

  // No error while the context runs; ErrCanceled or ErrDeadlineExceeded once it ended.
  Status Err() const;
  bool Ended() const { return !Err().has_value(); }
  std::optional<Clock::time_point> Deadline() const;

  // A case for Select that completes when the context ends.
  SelectCase Case() const;
  // Waits up to d; true when the context ended meanwhile.
  bool WaitDone(Clock::duration d) const;
  // Waits until the context ends.
  void Wait() const;

  // The value stored under key by WithValue here or in an ancestor, or null.
  const std::any* Value(const void* key) const;

  // Runs fn once when the context is cancelled (at once when it already ended).
  // The callback stops being wanted when the returned registration is dropped.
  // A deadline that passes unnoticed does not run it until someone calls Err().
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept;
    ~Registration();

   private:
    friend class Context;
    std::weak_ptr<detail::CancelState> state_;
    uint64_t id_ = 0;
  };
  [[nodiscard]] Registration OnDone(std::function<void()> fn) const;

 private:
  friend struct detail::ContextAccess;
  explicit Context(std::shared_ptr<const detail::ContextNode> node) : node_(std::move(node)) {}
  std::shared_ptr<const detail::ContextNode> node_;
};

Context Background();
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);
Context WithValue(const Context& parent, const void* key, std::any value);
// Keeps the parent's values but not its cancellation or deadline.
Context WithoutCancel(const Context& parent);

// Sleeps for d unless the context ends first; then returns its error.
Status Sleep(const Context& ctx, Clock::duration d);

}  // namespace tandrel::base
