// An intent: one call of the project's write interface as a room server gets
// it, the operation's name and its arguments as one JSON array, answered with
// the operation's result as JSON. The guest and the server use this one codec,
// made from the one operation list: texts as strings, whole numbers as
// numbers, flags as booleans, lists as arrays (an empty one as null), records
// as objects under their declared keys, absent optionals as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "project/write_interface.h"

namespace tandrel::rooms::intents {

// The result of an operation that answers with nothing but success.
struct NoValue {
  bool operator==(const NoValue&) const = default;
};

namespace detail {

template <class T>
using bare = std::remove_cvref_t<T>;

// What one parameter of an operation sends: a text as an owned string, the
// actor nothing (the server decides who acts).
template <class P>
struct sent {
  using type = std::conditional_t<
      std::is_same_v<bare<P>, store::Actor>, std::tuple<>,
      std::conditional_t<std::is_same_v<bare<P>, std::string_view>, std::tuple<std::string>,
                         std::tuple<bare<P>>>>;
};

template <class F>
struct call;
template <class... P>
struct call<void(P...)> {
  using sentArgs = decltype(std::tuple_cat(std::declval<typename sent<P>::type>()...));
  static constexpr bool kActor = (std::is_same_v<bare<P>, store::Actor> || ...);
};

template <class R>
struct valueOf;
template <class T>
struct valueOf<base::Result<T>> {
  using type = std::conditional_t<std::is_void_v<T>, NoValue, T>;
};

// These two send the value the guest's copy holds beside the new one, so the
// server can refuse a change made to a comment that has moved on meanwhile.
constexpr bool readsCopy(std::string_view name) {
  return name == "SetCommentType" || name == "SetCommentStatus";
}

template <class V>
auto sentValue(const V& v) {
  if constexpr (std::is_same_v<V, store::Actor>) {
    return std::tuple<>();
  } else if constexpr (std::is_same_v<V, std::string_view>) {
    return std::tuple<std::string>(v);
  } else {
    return std::tuple<V>(v);
  }
}

}  // namespace detail

// Each operation as a type: the name its intent is sent under, the values it
// sends (Args), what it answers (Value), whether the write interface passes it
// an actor and the interface's method.
namespace op {
#define TANDREL_WRITE_OP(name, result, params, args)                                        \
  struct name {                                                                             \
    static constexpr bool kReadsCopy = detail::readsCopy(#name);                            \
    static constexpr std::string_view kName = kReadsCopy ? #name "From" : #name;           \
    using Args = std::conditional_t<                                                        \
        kReadsCopy, std::tuple<std::string, std::string, std::string>,                      \
        typename detail::call<void(TANDREL_WRITE_OP_LIST params)>::sentArgs>;                   \
    using Value = typename detail::valueOf<result>::type;                                   \
    static constexpr bool kActor = detail::call<void(TANDREL_WRITE_OP_LIST params)>::kActor; \
    static constexpr auto kMethod = &project::WriteInterface::name;                         \
  };
#include "project/write_ops.def"
#undef TANDREL_WRITE_OP
}  // namespace op

// The values a call of the write interface sends, from its own parameters
// (the actor left out). The two operations that read the copy first build
// their three texts themselves.
template <class Op, class... P>
typename Op::Args ArgsOf(const P&... params) {
  static_assert(!Op::kReadsCopy);
  return std::tuple_cat(detail::sentValue(params)...);
}

// The arguments as the intent's JSON array; a value JSON cannot hold (NaN)
// fails.
template <class Op>
base::Result<std::string> EncodeArgs(const typename Op::Args& args);
// The intent's array read back: anything but an array of exactly the
// operation's values, or a value of the wrong kind, is refused as
// "<name>: ...".
template <class Op>
base::Result<typename Op::Args> DecodeArgs(std::string_view args);

// A result as the answer's value; empty for an operation without one.
template <class Op>
base::Result<std::string> EncodeValue(const typename Op::Value& value);
// An answer's value read into out; an empty value leaves out as it is and an
// operation without a result ignores it.
template <class Op>
base::Status DecodeValue(std::string_view value, typename Op::Value& out);

// Calls fn(op::X{}) for the operation whose intent is sent under `name`;
// false when no operation is.
template <class F>
bool VisitOp(std::string_view name, F&& fn) {
#define TANDREL_WRITE_OP(n, result, params, args) \
  if (name == op::n::kName) {                     \
    fn(op::n{});                                  \
    return true;                                  \
  }
#include "project/write_ops.def"
#undef TANDREL_WRITE_OP
  return false;
}

// Calls fn(op::X{}) for every operation, in the list's order.
template <class F>
void ForEachOp(F&& fn) {
#define TANDREL_WRITE_OP(n, result, params, args) fn(op::n{});
#include "project/write_ops.def"
#undef TANDREL_WRITE_OP
}

}  // namespace tandrel::rooms::intents
