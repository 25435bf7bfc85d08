/*
 * Implements the write interface by expanding one macro over the operation list. Each method goes
 * through call, which hands the arguments to ask, or first to fromCopy when the operation needs a
 * value from the guest's copy. ask encodes, sends and decodes, and resultOf fits the outcome to
 * the method's declared return type.
 */
#include "rooms/intents/writes.h"

#include "base/format.h"
#include "rooms/intents/intents.h"
#include "rooms/intents/refusal.h"

namespace tandrel::rooms::intents {

namespace {

// The common path of every operation: send, then a refusal or the result.
template <class Op>
base::Result<typename Op::Value> ask(const base::Context& ctx, const Sender& send,
                                     const typename Op::Args& args) {
  std::string encoded = TRY(EncodeArgs<Op>(args));
  Answer answer = TRY(send(ctx, Op::kName, std::move(encoded)));
  // The words alone decide a refusal: a kind that arrives with empty words is ignored and the
  // value is read.
  if (!answer.refused.empty()) return base::Fail(Refused(std::move(answer.refused), answer.kind));
  typename Op::Value value{};
  base::Status read = DecodeValue<Op>(answer.value, value);
  if (!read) return base::Fail(base::Errorf("%s: the server's answer: %w", Op::kName, read.error()));
  return value;
}

// The two moves of a comment send the value the copy holds beside the new one.
template <class Op>
base::Result<NoValue> fromCopy(const base::Context& ctx, const Sender& send,
                               const CommentReader& read, std::string_view id,
                               std::string_view to, const store::Actor&) {
  model::Comment comment = TRY(read(ctx, id));
  // Any operation other than SetCommentType that comes here sends the comment's Status.
  std::string from = std::is_same_v<Op, op::SetCommentType> ? comment.Type : comment.Status;
  return ask<Op>(ctx, send, {std::string(id), std::move(from), std::string(to)});
}

template <class Op, class... P>
base::Result<typename Op::Value> call(const base::Context& ctx, const Sender& send,
                                      const CommentReader& read, const P&... params) {
  // A compile-time choice: fromCopy takes exactly an id, a new value and an actor, so it must not
  // be instantiated for operations with other parameters.
  if constexpr (Op::kReadsCopy) {
    return fromCopy<Op>(ctx, send, read, params...);
  } else {
    return ask<Op>(ctx, send, ArgsOf<Op>(params...));
  }
}

template <class R, class V>
R resultOf(base::Result<V> r) {
  // A Status has no room for a value, so a success drops it and keeps just the outcome.
  if constexpr (std::is_same_v<R, base::Status>) {
    if (!r) return base::Fail(r.error());
    return base::Ok();
  } else {
    return r;
  }
}

}  // namespace

#define TANDREL_WRITE_OP(name, result, params, args)                                         \
  result IntentWrites::name(const base::Context& ctx, TANDREL_WRITE_OP_LIST params) {        \
    return resultOf<result>(call<op::name>(ctx, send_, read_, TANDREL_WRITE_OP_LIST args));  \
  }
#include "project/write_ops.def"
#undef TANDREL_WRITE_OP

}  // namespace tandrel::rooms::intents
