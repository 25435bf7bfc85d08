// The codec's four directions, instantiated for every operation of the list.
#include "rooms/intents/intents.h"

#include "base/format.h"
#include "base/json.h"
#include "base/json_codec.h"

namespace tandrel::rooms::intents {

namespace {

// Reads the values in order and stops at the first that does not fit; failed
// counts it from 1.
template <class Args, size_t... I>
base::Status readArgs(const base::JsonValue& list, Args& out, size_t& failed,
                      std::index_sequence<I...>) {
  using base::ReadJson;  // beside the records' own, found by their namespace
  // The fold joins its steps with &&, so values are read left to right and the first failure skips
  // the rest. For ["col_1",1.5] sent to MoveColumn, index 1 fails, failed becomes 2 and st keeps
  // that error.
  base::Status st;
  (void)((st = ReadJson(list[I], std::get<I>(out)), st ? true : (failed = I + 1, false)) &&
         ...);
  return st;
}

}  // namespace

// These templates are defined here and not in the header, so callers can link only the
// instantiations made by the macro at the end.
template <class Op>
base::Result<std::string> EncodeArgs(const typename Op::Args& args) {
  std::string out;
  base::JsonWriter w(out);
  w.BeginArray();
  using base::WriteJson;  // beside the records' own, found by their namespace
  std::apply([&](const auto&... v) { (WriteJson(w, v), ...); }, args);
  w.EndArray();
  // Finish is where a value JSON cannot hold comes out as an error, so out is returned only after
  // it succeeds.
  TRY_STATUS(w.Finish());
  return out;
}

template <class Op>
base::Result<typename Op::Args> DecodeArgs(std::string_view args) {
  constexpr size_t n = std::tuple_size_v<typename Op::Args>;
  auto parsed = base::ParseJson<base::JsonValue>(args);
  if (!parsed) return base::Fail(base::Errorf("%s: the arguments: %w", Op::kName, parsed.error()));
  const base::JsonValue& list = *parsed;
  if (!list.is_array()) {
    return base::Fail(base::Errorf("%s: the arguments must be a JSON array, not %s", Op::kName,
                                   base::json_detail::ValueKind(list)));
  }
  // readArgs indexes list[0] to list[n-1] without looking at the size, so the count must match
  // before it runs.
  if (list.size() != n) {
    return base::Fail(base::Errorf("%s: the arguments must be %d values, not %d", Op::kName,
                                   static_cast<int64_t>(n), static_cast<int64_t>(list.size())));
  }
  typename Op::Args out;
  size_t failed = 0;
  base::Status st = readArgs(list, out, failed, std::make_index_sequence<n>());
  if (!st) return base::Fail(base::Errorf("%s: argument %d: %w", Op::kName, static_cast<int64_t>(failed), st.error()));
  return out;
}

template <class Op>
base::Result<std::string> EncodeValue(const typename Op::Value& value) {
  if constexpr (std::is_same_v<typename Op::Value, NoValue>) {
    (void)value;
    // The empty text is not JSON; DecodeValue never parses it for such an operation.
    return std::string();
  } else {
    return base::ToJson(value);
  }
}

template <class Op>
base::Status DecodeValue(std::string_view value, typename Op::Value& out) {
  if constexpr (std::is_same_v<typename Op::Value, NoValue>) {
    (void)value;
    (void)out;
    return base::Ok();
  } else {
    if (value.empty()) return base::Ok();
    // Reading into a separate value keeps out untouched when the text is bad halfway through.
    typename Op::Value read{};
    TRY_STATUS(base::FromJson(value, read));
    out = std::move(read);
    return base::Ok();
  }
}

// One line in the operation list yields all four functions, so a new operation needs no edit here
// as long as its types have ReadJson and WriteJson.
#define TANDREL_WRITE_OP(name, result, params, args)                                            \
  template base::Result<std::string> EncodeArgs<op::name>(const op::name::Args&);              \
  template base::Result<op::name::Args> DecodeArgs<op::name>(std::string_view);                \
  template base::Result<std::string> EncodeValue<op::name>(const op::name::Value&);            \
  template base::Status DecodeValue<op::name>(std::string_view, op::name::Value&);
#include "project/write_ops.def"
#undef TANDREL_WRITE_OP

}  // namespace tandrel::rooms::intents
