// The heavy half of the JSON codec: nlohmann's value type, the readers of the
// standard containers and the field-list macro records are defined with.
// Include it only from the .cpp file that defines a record's codec.
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "base/json.h"

namespace tandrel::base {

namespace json_detail {

// What came, as type errors say it: a number as written ("5.5"), "a string",
// "true", "false", "a list", "an object" or "null".
std::string ValueKind(const JsonValue& j);
// "want <want>, got <got>": a value of the wrong kind at the top level.
Error TypeError(std::string got, std::string want);
// `err` as met inside field `key`: its path gains `key` in front ("meta.size: want ...").
Error InField(const Error& err, std::string_view key);
// `err` as met in element `index` of a list ("items[2].name: want ...").
Error InElement(const Error& err, size_t index);
// A map key that is not the whole number its map is keyed by.
Error KeyError(std::string_view key);
// A map key read into an integer; false when it does not parse or fit.
bool ParseIntKey(std::string_view key, int64_t& out);
bool ParseUintKey(std::string_view key, uint64_t& out);
// Go's field match: `key` equals `name` under Unicode simple case folding
// (field names are ASCII; K and ſ fold onto k and s).
bool FoldEqual(std::string_view key, std::string_view name);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Keeps the first failure; decoding goes on past a wrong-kind value, as Go's does.
inline void Keep(Status& first, Status s) {
  if (!s && first) first = std::move(s);
}

}  // namespace json_detail

// What a reader of T wants, as type errors say it: "a whole number", "a list".
template <class T>
std::string JsonWant() {
  if constexpr (std::same_as<T, std::string>) {
    return "a string";
  } else if constexpr (std::same_as<T, bool>) {
    return "true or false";
  } else if constexpr (JsonInteger<T>) {
    return "a whole number";
  } else if constexpr (std::is_floating_point_v<T>) {
    return "a number";
  } else if constexpr (std::same_as<T, std::vector<uint8_t>>) {
    return "a base64 string";
  } else if constexpr (std::same_as<T, RawJson> || std::same_as<T, JsonValue>) {
    return "a JSON value";
  } else if constexpr (json_detail::IsOptional<T>::value) {
    return JsonWant<typename T::value_type>();
  } else if constexpr (requires { typename T::mapped_type; }) {
    return "an object";
  } else if constexpr (requires { typename T::value_type; }) {
    return "a list";
  } else if constexpr (std::is_enum_v<T>) {
    return "a string";  // our enums are written by name
  } else {
    return "an object";
  }
}

// The error a hand-written ReadJson returns for a value of the wrong kind:
// "want a string, got 5"; a record reading it as a field puts the field's path first.
template <class T>
Error JsonWrongKind(const JsonValue& j) {
  return json_detail::TypeError(json_detail::ValueKind(j), JsonWant<T>());
}
inline Error JsonWrongKind(const JsonValue& j, std::string want) {
  return json_detail::TypeError(json_detail::ValueKind(j), std::move(want));
}

template <class T>
Status ReadJson(const JsonValue& j, std::optional<T>& out) {
  // Go: null sets a pointer to nil; anything else is read into a new or the present value.
  if (j.is_null()) {
    out.reset();
    return Ok();
  }
  if (!out) out.emplace();
  return ReadJson(j, *out);
}

template <class T, class A>
Status ReadJson(const JsonValue& j, std::vector<T, A>& out) {
  if (j.is_null()) {
    out.clear();
    return Ok();
  }
  if (!j.is_array()) return Fail(JsonWrongKind<std::vector<T, A>>(j));
  // As Go: elements already there are read into, not replaced.
  out.resize(j.size());
  Status first;
  for (size_t i = 0; i < j.size(); ++i) {
    Status s;
    if constexpr (std::same_as<T, bool>) {
      bool b = out[i];
      s = ReadJson(j[i], b);
      out[i] = b;
    } else {
      s = ReadJson(j[i], out[i]);
    }
    if (!s) json_detail::Keep(first, Fail(json_detail::InElement(s.error(), i)));
  }
  return first;
}

namespace json_detail {

// A map key from its JSON text: the text itself, or an integer in range.
template <class K>
bool MapKey(std::string_view text, K& key) {
  if constexpr (std::same_as<K, std::string>) {
    key = text;
    return true;
  } else {
    static_assert(JsonInteger<K>, "map keys are strings or integers");
    if constexpr (std::is_signed_v<K>) {
      int64_t n;
      if (!ParseIntKey(text, n) || !std::in_range<K>(n)) return false;
      key = static_cast<K>(n);
    } else {
      uint64_t n;
      if (!ParseUintKey(text, n) || !std::in_range<K>(n)) return false;
      key = static_cast<K>(n);
    }
    return true;
  }
}

// Go merges an object into a map: each entry read into a fresh value and stored.
template <class M>
Status ReadMap(const JsonValue& j, M& out) {
  using K = typename M::key_type;
  if (j.is_null()) {
    out.clear();
    return Ok();
  }
  if (!j.is_object()) return Fail(JsonWrongKind<M>(j));
  Status first;
  for (const auto& [text, value] : j.template get_ref<const JsonValue::object_t&>()) {
    K key{};
    if (!MapKey(text, key)) {
      Keep(first, Fail(KeyError(text)));
      continue;
    }
    typename M::mapped_type elem{};
    if (Status s = ReadJson(value, elem); !s) Keep(first, Fail(InField(s.error(), text)));
    out.insert_or_assign(std::move(key), std::move(elem));
  }
  return first;
}

}  // namespace json_detail

template <class K, class V, class C, class A>
Status ReadJson(const JsonValue& j, std::map<K, V, C, A>& out) {
  return json_detail::ReadMap(j, out);
}

template <class K, class V, class H, class E, class A>
Status ReadJson(const JsonValue& j, std::unordered_map<K, V, H, E, A>& out) {
  return json_detail::ReadMap(j, out);
}

// The direct readers of the containers do what the ones above do, with the
// same null rules; anything those would refuse, they give up on.
template <class T>
bool ReadJsonDirect(JsonCursor& c, std::optional<T>& out) {
  if (c.Peek() == JsonCursor::kNull) {
    out.reset();
    return c.Null();
  }
  if (!out) out.emplace();
  return ReadJsonDirect(c, *out);
}

namespace json_detail {

// How a container's direct read begins: a JSON null (read), its opening
// bracket (entered), or anything else (given up on).
enum class Opening { kNull, kEntered, kNo };
inline Opening OpenDirect(JsonCursor& c, JsonCursor::Kind kind, char bracket) {
  const JsonCursor::Kind k = c.Peek();
  if (k == JsonCursor::kNull) return c.Null() ? Opening::kNull : Opening::kNo;
  return k == kind && c.Enter(bracket) ? Opening::kEntered : Opening::kNo;
}

}  // namespace json_detail

template <class T, class A>
bool ReadJsonDirect(JsonCursor& c, std::vector<T, A>& out) {
  switch (json_detail::OpenDirect(c, JsonCursor::kArray, '[')) {
    case json_detail::Opening::kNull:
      out.clear();
      return true;
    case json_detail::Opening::kNo:
      return false;
    case json_detail::Opening::kEntered:
      break;
  }
  size_t n = 0;
  if (!c.Close(']')) {
    do {
      // Elements already there are read into, as the general reader does.
      if (n == out.size()) out.emplace_back();
      bool ok;
      if constexpr (std::same_as<T, bool>) {
        bool b = out[n];
        ok = ReadJsonDirect(c, b);
        out[n] = b;
      } else {
        ok = ReadJsonDirect(c, out[n]);
      }
      if (!ok) return false;
      ++n;
    } while (c.Comma());
    if (!c.Close(']')) return false;
  }
  out.resize(n);
  return true;
}

namespace json_detail {

template <class M>
bool ReadMapDirect(JsonCursor& c, M& out) {
  using K = typename M::key_type;
  switch (OpenDirect(c, JsonCursor::kObject, '{')) {
    case Opening::kNull:
      out.clear();
      return true;
    case Opening::kNo:
      return false;
    case Opening::kEntered:
      break;
  }
  if (c.Close('}')) return true;
  std::string_view text;
  do {
    if (!c.Key(text)) return false;
    K key{};
    if (!MapKey(text, key)) return false;
    typename M::mapped_type elem{};
    if (!ReadJsonDirect(c, elem)) return false;
    out.insert_or_assign(std::move(key), std::move(elem));
  } while (c.Comma());
  return c.Close('}');
}

}  // namespace json_detail

template <class K, class V, class C, class A>
bool ReadJsonDirect(JsonCursor& c, std::map<K, V, C, A>& out) {
  return json_detail::ReadMapDirect(c, out);
}

template <class K, class V, class H, class E, class A>
bool ReadJsonDirect(JsonCursor& c, std::unordered_map<K, V, H, E, A>& out) {
  return json_detail::ReadMapDirect(c, out);
}

namespace json_detail {

// One entry of a record's field list.
template <class C, class M>
struct Field {
  M C::*member;
  std::string_view key;
  unsigned options = 0;
};

template <class C, class M>
constexpr Field<C, M> MakeField(M C::*member, std::string_view key, unsigned options = 0) {
  return {member, key, options};
}

// Go's omitempty: false, 0, "", empty lists and maps, absent optionals. A record
// is never empty; a type of our own may say by `bool IsEmptyJson(const T&)` beside it.
template <class T>
bool IsEmpty(const T& v) {
  if constexpr (requires { IsEmptyJson(v); }) {
    return IsEmptyJson(v);
  } else if constexpr (std::same_as<T, bool>) {
    return !v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return v == 0;
  } else if constexpr (IsOptional<T>::value) {
    return !v.has_value();
  } else if constexpr (std::same_as<T, RawJson>) {
    return v.text.empty();
  } else if constexpr (std::same_as<T, JsonValue>) {
    return v.is_null();
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

// R is the record, or a record over C that writes C's members as its own.
template <class R, class C, class M>
void WriteField(JsonWriter& w, const R& v, const Field<C, M>& f) {
  const M& m = v.*f.member;
  if ((f.options & kOmitEmpty) && IsEmpty(m)) return;
  w.Key(f.key);
  bool saved = w.EmptyAsArray();
  w.SetEmptyAsArray(f.options & kEmptyAsArray);
  WriteJson(w, m);
  w.SetEmptyAsArray(saved);
}

template <class C, class... F>
void WriteRecord(JsonWriter& w, const C& v, const std::tuple<F...>& fields) {
  w.BeginObject();
  std::apply([&](const auto&... f) { (WriteField(w, v, f), ...); }, fields);
  w.EndObject();
}

// The field a key names: an exact match first, else the first that folds equal.
template <size_t N>
size_t MatchField(std::string_view key, const std::array<std::string_view, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == key) return i;
  }
  for (size_t i = 0; i < N; ++i) {
    if (FoldEqual(key, names[i])) return i;
  }
  return N;
}

template <class C, class... F>
Status ReadRecord(const JsonValue& j, C& v, const std::tuple<F...>& fields) {
  if (j.is_null()) return Ok();
  if (!j.is_object()) return Fail(JsonWrongKind<C>(j));
  const std::array<std::string_view, sizeof...(F)> names = std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(F)>{f.key...}; },
      fields);
  Status first;
  for (const auto& member : j.get_ref<const JsonValue::object_t&>()) {
    // Not a structured binding: clang before 16 cannot capture one in the lambda.
    const JsonValue& value = member.second;
    size_t i = MatchField(member.first, names);
    if (i == names.size()) continue;
    Status s;
    std::apply(
        [&](const auto&... f) {
          size_t k = 0;
          (void)((k++ == i ? (s = ReadJson(value, v.*f.member), true) : false) || ...);
        },
        fields);
    if (!s) Keep(first, Fail(InField(s.error(), names[i])));
  }
  return first;
}

// A record's keys as the direct reader looks for them. Keys mostly come in the
// order the fields are declared, so the key after the last one met is looked
// for first; only when the keys are distinct and plain, else MatchField alone
// decides.
template <size_t N>
struct DirectKeys {
  std::array<std::string_view, N> names;
  bool in_order = false;
};

template <class... F>
constexpr DirectKeys<sizeof...(F)> MakeDirectKeys(const std::tuple<F...>& fields) {
  DirectKeys<sizeof...(F)> k;
  k.names = std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(F)>{f.key...}; },
      fields);
  k.in_order = true;
  for (size_t a = 0; a < k.names.size(); ++a) {
    for (char ch : k.names[a]) {
      const auto u = static_cast<unsigned char>(ch);
      if (u < 0x20 || u >= 0x80 || ch == '"' || ch == '\\') k.in_order = false;
    }
    for (size_t b = a + 1; b < k.names.size(); ++b) {
      if (k.names[a] == k.names[b]) k.in_order = false;
    }
  }
  return k;
}

// ReadRecord's direct twin. A field met twice (under one key or two that
// fold alike) gives up: the general decoder keeps one value per key.
template <class C, class... F>
bool ReadRecordDirect(JsonCursor& c, C& v, const std::tuple<F...>& fields,
                      const DirectKeys<sizeof...(F)>& keys) {
  switch (OpenDirect(c, JsonCursor::kObject, '{')) {
    case Opening::kNull:
      return true;
    case Opening::kNo:
      return false;
    case Opening::kEntered:
      break;
  }
  if (c.Close('}')) return true;
  const std::array<std::string_view, sizeof...(F)>& names = keys.names;
  std::array<bool, sizeof...(F)> seen{};
  size_t next = 0;
  std::string_view key;
  do {
    size_t i;
    if (keys.in_order && next < names.size() && c.KeyIs(names[next])) {
      i = next;
    } else {
      if (!c.Key(key)) return false;
      i = MatchField(key, names);
    }
    if (i == names.size()) {
      if (!c.Skip()) return false;
      continue;
    }
    next = i + 1;
    if (seen[i]) return false;
    seen[i] = true;
    bool ok = false;
    std::apply(
        [&](const auto&... f) {
          size_t k = 0;
          (void)((k++ == i ? (ok = ReadJsonDirect(c, v.*f.member), true) : false) || ...);
        },
        fields);
    if (!ok) return false;
  } while (c.Comma());
  return c.Close('}');
}

}  // namespace json_detail
}  // namespace tandrel::base

// Defines a record's JSON codec from its field list, written once in declaration
// order, in the record's namespace (in its .cpp):
//   TANDREL_JSON_DEFINE(Blob,
//     (hash, "hash"),
//     (mime, "mime", kOmitEmpty),
//     (tags, "tags", kOmitEmpty | kEmptyAsArray))
// Members must be accessible from the namespace; unknown keys are ignored when read.
#define TANDREL_JSON_DEFINE(Type, ...)                                                  \
  void WriteJson(::tandrel::base::JsonWriter& w, const Type& v) {                       \
    static constexpr auto fields = std::tuple{TANDREL_JSON_FIELDS_(Type, __VA_ARGS__)}; \
    ::tandrel::base::json_detail::WriteRecord(w, v, fields);                            \
  }                                                                                     \
  ::tandrel::base::Status ReadJson(const ::tandrel::base::JsonValue& j, Type& v) {      \
    static constexpr auto fields = std::tuple{TANDREL_JSON_FIELDS_(Type, __VA_ARGS__)}; \
    return ::tandrel::base::json_detail::ReadRecord(j, v, fields);                      \
  }                                                                                     \
  bool ReadJsonDirect(::tandrel::base::JsonCursor& c, Type& v) {                        \
    static constexpr auto fields = std::tuple{TANDREL_JSON_FIELDS_(Type, __VA_ARGS__)}; \
    static constexpr auto keys = ::tandrel::base::json_detail::MakeDirectKeys(fields);  \
    return ::tandrel::base::json_detail::ReadRecordDirect(c, v, fields, keys);          \
  }

// clang-format off
// The field list becomes a tuple of Field descriptors: each "(member, key[, options])"
// is unpacked; the options expression sees kOmitEmpty and kEmptyAsArray unqualified.
#define TANDREL_JSON_FIELDS_(Type, ...) \
  __VA_OPT__(TANDREL_JSON_EXPAND_(TANDREL_JSON_EACH_(Type, __VA_ARGS__)))
#define TANDREL_JSON_EACH_(Type, entry, ...) \
  TANDREL_JSON_FIELD_(Type, entry)          \
  __VA_OPT__(, TANDREL_JSON_AGAIN_ TANDREL_JSON_PARENS_(Type, __VA_ARGS__))
#define TANDREL_JSON_AGAIN_() TANDREL_JSON_EACH_
#define TANDREL_JSON_PARENS_ ()
#define TANDREL_JSON_FIELD_(Type, entry) \
  TANDREL_JSON_CALL_(TANDREL_JSON_MAKE_, Type, TANDREL_JSON_UNPAREN_ entry)
#define TANDREL_JSON_UNPAREN_(...) __VA_ARGS__
#define TANDREL_JSON_CALL_(m, ...) m(__VA_ARGS__)
#define TANDREL_JSON_MAKE_(Type, member, key, ...)                    \
  ::tandrel::base::json_detail::MakeField(&Type::member, key         \
    __VA_OPT__(, [] {                                                 \
      using namespace ::tandrel::base;                                \
      return static_cast<unsigned>(__VA_ARGS__);                      \
    }()))
// Each level rescans four times: 4^4 passes, enough for 256 fields.
#define TANDREL_JSON_EXPAND_(...) TANDREL_JSON_EXPAND3_(TANDREL_JSON_EXPAND3_( \
  TANDREL_JSON_EXPAND3_(TANDREL_JSON_EXPAND3_(__VA_ARGS__))))
#define TANDREL_JSON_EXPAND3_(...) TANDREL_JSON_EXPAND2_(TANDREL_JSON_EXPAND2_( \
  TANDREL_JSON_EXPAND2_(TANDREL_JSON_EXPAND2_(__VA_ARGS__))))
#define TANDREL_JSON_EXPAND2_(...) TANDREL_JSON_EXPAND1_(TANDREL_JSON_EXPAND1_( \
  TANDREL_JSON_EXPAND1_(TANDREL_JSON_EXPAND1_(__VA_ARGS__))))
#define TANDREL_JSON_EXPAND1_(...) TANDREL_JSON_EXPAND0_(TANDREL_JSON_EXPAND0_( \
  TANDREL_JSON_EXPAND0_(TANDREL_JSON_EXPAND0_(__VA_ARGS__))))
#define TANDREL_JSON_EXPAND0_(...) __VA_ARGS__
// clang-format on
