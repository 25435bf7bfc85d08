/*
 * Turns a name known at run time into a typed call by trying it against the compile-time list of
 * room intents. The matching entry decodes the JSON, calls its member of the write interface and
 * encodes the answer. Listing and lookup share one naming rule, so a listed name is one that can
 * be applied.
 */
#include "app/testing/write_op.h"

#include "base/format.h"
#include "base/json.h"
#include "base/json_codec.h"
#include "rooms/intents/intents.h"

namespace tandrel::app::testing {
namespace {

namespace intents = rooms::intents;

// Gives the interface's name for an operation. One that reads a copy drops its last four letters:
// SetCommentStatusFrom becomes SetCommentStatus. The cut goes by length alone, so such a kName
// must end in From.
template <class Op>
std::string nameOf() {
  std::string name(Op::kName);
  if (Op::kReadsCopy) name.resize(name.size() - std::string_view("From").size());
  return name;
}

// The two comment moves send the value the sender saw beside the new one; a
// caller of the interface gives only the new one: [id, to].
base::Result<std::pair<std::string, std::string>> idAndValue(std::string_view op, std::string_view args) {
  auto parsed = base::ParseJson<base::JsonValue>(args);
  if (!parsed) return base::Fail(base::Errorf("%s: the arguments: %w", op, parsed.error()));
  const base::JsonValue& list = *parsed;
  if (!list.is_array() || list.size() != 2 || !list[0].is_string() || !list[1].is_string()) {
    return base::Fail(base::Errorf("%s: the arguments must be a JSON array of two texts", op));
  }
  return std::pair{list[0].get<std::string>(), list[1].get<std::string>()};
}

// An operation that reads a copy bypasses the intents' decoder, which would expect the seen value
// as well. The others spread the decoded tuple over the member's parameters, with the actor last
// where kActor asks for it.
template <class Op>
base::Result<std::string> apply(const base::Context& ctx, project::WriteInterface& writes, std::string_view args,
                                const store::Actor& actor) {
  if constexpr (Op::kReadsCopy) {
    auto [id, to] = TRY(idAndValue(nameOf<Op>(), args));
    TRY_STATUS((writes.*Op::kMethod)(ctx, id, to, actor));
    return std::string();
  } else {
    auto decoded = TRY(intents::DecodeArgs<Op>(args));
    auto result = std::apply(
        [&](auto&... a) {
          if constexpr (Op::kActor) {
            return (writes.*Op::kMethod)(ctx, a..., actor);
          } else {
            return (writes.*Op::kMethod)(ctx, a...);
          }
        },
        decoded);
    if (!result) return base::Fail(result.error());
    if constexpr (std::is_same_v<typename Op::Value, intents::NoValue>) {
      return std::string();
    } else {
      return intents::EncodeValue<Op>(*result);
    }
  }
}

}  // namespace

base::Result<std::string> ApplyWrite(const base::Context& ctx, project::WriteInterface& writes, std::string_view op,
                                     std::string_view args, const store::Actor& actor) {
  // This failure stands unless an entry matches. The walk does not stop at a match, so two
  // operations sharing a name would both run.
  base::Result<std::string> out = base::Fail(base::Errorf("unknown write operation %q", op));
  intents::ForEachOp([&](auto o) {
    using Op = decltype(o);
    if (nameOf<Op>() == op) out = apply<Op>(ctx, writes, args, actor);
  });
  return out;
}

std::vector<std::string> WriteOps() {
  std::vector<std::string> names;
  intents::ForEachOp([&](auto o) { names.push_back(nameOf<decltype(o)>()); });
  return names;
}

}  // namespace tandrel::app::testing
