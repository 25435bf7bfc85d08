/*
 * Applies one encoded change to a hosted store and turns the outcome into an IntentAnswer.
 * ApplyIntent builds the Member from the call's name and token, VisitOp picks the operation type
 * by name, and apply decodes the arguments and hands ApplySessionEdit a callback. That callback
 * calls run inside the edit's transaction and encodes what it returns. A failure at any of these
 * steps comes back as one error, which ApplyIntent splits into words and kind.
 */
#include "roomserver/intent_handler.h"

#include "base/format.h"
#include "base/hex.h"
#include "rooms/intents/intents.h"
#include "rooms/intents/refusal.h"
#include "project/write_interface.h"
#include "store/collab/comment_status.h"
#include "store/collab/comments.h"
#include "store/session/edits.h"

namespace tandrel::roomtest {

namespace {

namespace intents = rooms::intents;
namespace op = rooms::intents::op;

std::string hex(std::string_view bytes) {
  return base::LowerHex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

struct Member {
  store::Actor actor;
  std::string author_id;
};

// Authorship is the server's to say, never the arguments'.
template <class Args>
void stamp(const Member&, Args&) {}
// Overload resolution prefers this to the empty template only when the argument tuple is exactly
// one Comment. An operation carrying a comment in another tuple shape would keep the Author its
// sender wrote.
void stamp(const Member& m, std::tuple<model::Comment>& args) {
  std::get<0>(args).Author = m.actor.Name;
  std::get<0>(args).AuthorID = m.author_id;
}
void stamp(const Member& m, std::tuple<std::string, model::ThreadEntry>& args) {
  std::get<1>(args).Author = m.actor.Name;
  std::get<1>(args).AuthorID = m.author_id;
}

// The operation on the store's write implementation; ctx carries the edit's
// transaction.
template <class Op>
base::Result<typename Op::Value> run(const base::Context& ctx, store::Store& hosted,
                                     project::WriteInterface& writes, const Member& m,
                                     typename Op::Args args) {
  using Value = typename Op::Value;
  if constexpr (std::is_same_v<Op, op::SetCommentStatus>) {
    const auto& [id, from, to] = args;
    // The store compares and moves the status in one call, so this branch needs no read of its
    // own.
    TRY_STATUS(store::SetCommentStatusFrom(ctx, hosted, id, from, to, m.actor));
    return Value{};
  } else if constexpr (std::is_same_v<Op, op::SetCommentType>) {
    // The store has no type move from a given type: the read and the check run
    // in the edit's transaction, so nothing changes the comment in between.
    const auto& [id, from, to] = args;
    const model::Comment stored = TRY(store::GetComment(ctx, hosted, id));
    if (stored.Type != from) {
      return base::Fail(base::Errorf("%w: comment %s is of type %q, not %q", store::ErrBadComment,
                                     id, stored.Type, from));
    }
    TRY_STATUS(writes.SetCommentType(ctx, id, to, m.actor));
    return Value{};
  } else {
    // Works on run's own copy of the arguments, so the decoded tuple in apply stays as it was
    // sent.
    stamp(m, args);
    auto result = std::apply(
        [&](auto&... a) {
          // Operations with kActor take the actor as the last parameter of their store method,
          // after the decoded arguments.
          if constexpr (Op::kActor) {
            return (writes.*Op::kMethod)(ctx, a..., m.actor);
          } else {
            return (writes.*Op::kMethod)(ctx, a...);
          }
        },
        args);
    if (!result) return base::Fail(result.error());
    if constexpr (std::is_same_v<Value, intents::NoValue>) {
      return Value{};
    } else {
      return std::move(*result);
    }
  }
}

template <class Op>
base::Result<std::string> apply(const IntentCall& call, const Member& m) {
  // Decoding comes before the session edit, so arguments that do not decode never reach the store.
  typename Op::Args args = TRY(intents::DecodeArgs<Op>(call.args));
  project::StoreWrites writes(call.store);
  return store::ApplySessionEdit(
      base::Background(), *call.store, m.author_id, call.edit_key, call.op, call.args,
      [&](const base::Context& ctx) -> base::Result<std::string> {
        typename Op::Value value = TRY(run<Op>(ctx, *call.store, writes, m, args));
        return intents::EncodeValue<Op>(value);
      });
}

}  // namespace

IntentAnswer ApplyIntent(const IntentCall& call) {
  const Member m{{std::string(store::kActorPerson), call.name}, hex(call.author_token)};
  // Stands as the answer unless VisitOp finds the name and calls the lambda, which overwrites it.
  base::Result<std::string> value =
      base::Fail(base::Errorf("This room does not know the change %q.", call.op));
  intents::VisitOp(call.op, [&](auto o) { value = apply<decltype(o)>(call, m); });
  IntentAnswer answer;
  if (value) {
    answer.value = std::move(*value);
  } else {
    answer.refused = value.error().Message();
    answer.kind = intents::KindText(value.error());
  }
  return answer;
}

}  // namespace tandrel::roomtest
