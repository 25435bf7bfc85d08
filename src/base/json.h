// The system's one JSON codec, light half: the writer, RawJson, the writers of
// the standard types, the direct decoder's readers of the scalars and the
// front doors ToJson / FromJson / ParseJson. It writes what Go's encoding/json
// writes and reads as leniently as it reads. Record field lists and the
// container readers live in json_codec.h, which only the .cpp files that
// define records include.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json_cursor.h"
#include "base/result.h"

namespace tandrel::base {

// A parsed JSON value; object members keep their document order.
using JsonValue = nlohmann::ordered_json;

// Options of one field in TANDREL_JSON_DEFINE.
enum JsonFieldOption : unsigned {
  kOmitEmpty = 1,     // left out when "", 0, false, an empty list or map, an absent optional
  kEmptyAsArray = 2,  // an empty list writes [] and an empty map {} where Go's nil writes
                      // null; an empty byte list writes ""
};

// The payload of a wrong-kind error (base::As<JsonTypeError>), which reads
// "meta.size: want a whole number, got 5.5", or without a path at the top level.
struct JsonTypeError {
  std::string got;    // what came: "5.5", "a string", "true", "a list", "an object", "null"
  std::string want;   // what the reader takes: "a whole number", "a list", "an object"
  std::string field;  // the path from the outermost value ("meta.size", "items[2].name")
};

// Go's SyntaxError: the payload of a parse error; `offset` counts the bytes read.
struct JsonSyntaxError {
  int64_t offset = 0;
};

// Appends JSON text to a string. Commas come by themselves; the caller keeps the
// nesting right. The first error met (a NaN, a bad raw text) is kept for Finish().
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(&out) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);

  void String(std::string_view s);
  void Int(int64_t v);
  void Uint(uint64_t v);
  void Double(double v);
  void Float(float v);  // shortest digits of the float32, as Go writes float32
  void Bool(bool v);
  void Null();
  void Bytes(std::span<const uint8_t> v);  // standard base64, as Go writes []byte
  // A pre-encoded JSON text; checked and compacted, as Go does with a json.RawMessage.
  void Raw(std::string_view json);

  // An empty list or map: null, or []/{} while SetEmptyAsArray(true) holds.
  void EmptyList();
  void EmptyMap();
  bool EmptyAsArray() const { return empty_as_array_; }
  void SetEmptyAsArray(bool on) { empty_as_array_ = on; }

  // Keeps the first error; ToJson returns it instead of the text.
  void Fail(Error err);
  const Status& Finish() const { return status_; }

 private:
  void beforeValue();

  std::string* out_;
  bool need_comma_ = false;
  bool empty_as_array_ = false;
  Status status_;
};

// A field that holds JSON kept as it is (Go's json.RawMessage): read as the exact
// source text of the value, written compacted; empty writes null.
struct RawJson {
  std::string text;
  bool operator==(const RawJson&) const = default;
};

template <class T>
concept JsonInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                      !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                      !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

// Writers of the standard types. Records get theirs from TANDREL_JSON_DEFINE;
// any other type joins by declaring WriteJson/ReadJson in its own namespace.
void WriteJson(JsonWriter& w, std::string_view v);
inline void WriteJson(JsonWriter& w, const std::string& v) { w.String(v); }
inline void WriteJson(JsonWriter& w, const char* v) { w.String(v); }
template <std::same_as<bool> B>
void WriteJson(JsonWriter& w, B v) {
  w.Bool(v);
}
template <JsonInteger T>
void WriteJson(JsonWriter& w, T v) {
  if constexpr (std::is_signed_v<T>) {
    w.Int(v);
  } else {
    w.Uint(v);
  }
}
inline void WriteJson(JsonWriter& w, double v) { w.Double(v); }
inline void WriteJson(JsonWriter& w, float v) { w.Float(v); }
void WriteJson(JsonWriter& w, const std::vector<uint8_t>& v);
void WriteJson(JsonWriter& w, const RawJson& v);
// Objects are written with their keys sorted, as Go writes a map[string]any.
template <std::same_as<JsonValue> J>
void WriteJson(JsonWriter& w, const J& v);
template <class T>
void WriteJson(JsonWriter& w, const std::optional<T>& v);
template <class T, class A>
void WriteJson(JsonWriter& w, const std::vector<T, A>& v);
template <class K, class V, class C, class A>
void WriteJson(JsonWriter& w, const std::map<K, V, C, A>& v);
template <class K, class V, class H, class E, class A>
void WriteJson(JsonWriter& w, const std::unordered_map<K, V, H, E, A>& v);

// Readers of the standard types. The scalar ones are defined in json.cpp; the
// container templates in json_codec.h.
Status ReadJson(const JsonValue& j, std::string& out);
Status ReadJson(const JsonValue& j, bool& out);
template <JsonInteger T>
Status ReadJson(const JsonValue& j, T& out);
Status ReadJson(const JsonValue& j, double& out);
Status ReadJson(const JsonValue& j, float& out);
Status ReadJson(const JsonValue& j, std::vector<uint8_t>& out);
Status ReadJson(const JsonValue& j, RawJson& out);
Status ReadJson(const JsonValue& j, JsonValue& out);
template <class T>
Status ReadJson(const JsonValue& j, std::optional<T>& out);
template <class T, class A>
Status ReadJson(const JsonValue& j, std::vector<T, A>& out);
template <class K, class V, class C, class A>
Status ReadJson(const JsonValue& j, std::map<K, V, C, A>& out);
template <class K, class V, class H, class E, class A>
Status ReadJson(const JsonValue& j, std::unordered_map<K, V, H, E, A>& out);

// The direct decoder: each reader takes the next value straight from the text,
// or gives up (false) on anything it does not take, leaving `out` partly
// written. Records get theirs from TANDREL_JSON_DEFINE; a type without one
// falls to this catch-all, and a text holding it goes to the general decoder.
struct JsonNoDirect {
  constexpr operator bool() const { return false; }
};
template <class T>
JsonNoDirect ReadJsonDirect(JsonCursor&, T&) {
  return {};
}
template <class T>
bool ReadJsonDirect(JsonCursor& c, std::optional<T>& out);
template <class T, class A>
bool ReadJsonDirect(JsonCursor& c, std::vector<T, A>& out);
template <class K, class V, class C, class A>
bool ReadJsonDirect(JsonCursor& c, std::map<K, V, C, A>& out);
template <class K, class V, class H, class E, class A>
bool ReadJsonDirect(JsonCursor& c, std::unordered_map<K, V, H, E, A>& out);
// Base64 text, kept source text and untyped values: the general decoder's.
inline JsonNoDirect ReadJsonDirect(JsonCursor&, std::vector<uint8_t>&) { return {}; }
inline JsonNoDirect ReadJsonDirect(JsonCursor&, RawJson&) { return {}; }
inline JsonNoDirect ReadJsonDirect(JsonCursor&, JsonValue&) { return {}; }

// The scalars, with the null rules of their ReadJson.
inline bool ReadJsonDirect(JsonCursor& c, std::string& out) {
  switch (c.Peek()) {
    case JsonCursor::kString:
      return c.String(out);
    case JsonCursor::kNull:
      return c.Null();
    default:
      return false;
  }
}

inline bool ReadJsonDirect(JsonCursor& c, bool& out) {
  switch (c.Peek()) {
    case JsonCursor::kTrue:
    case JsonCursor::kFalse:
      return c.Bool(out);
    case JsonCursor::kNull:
      return c.Null();
    default:
      return false;
  }
}

template <JsonInteger T>
bool ReadJsonDirect(JsonCursor& c, T& out) {
  switch (c.Peek()) {
    case JsonCursor::kNull:
      return c.Null();
    case JsonCursor::kNumber: {
      uint64_t magnitude;
      bool negative;
      if (!c.Integer(magnitude, negative)) return false;
      if (negative) {
        const auto n = static_cast<int64_t>(0 - magnitude);
        if (!std::in_range<T>(n)) return false;
        out = static_cast<T>(n);
      } else {
        if (!std::in_range<T>(magnitude)) return false;
        out = static_cast<T>(magnitude);
      }
      return true;
    }
    default:
      return false;
  }
}

inline bool ReadJsonDirect(JsonCursor& c, double& out) {
  switch (c.Peek()) {
    case JsonCursor::kNumber: {
      std::string_view text;
      bool integral;
      return c.Number(text, integral) && JsonCursor::ToDouble(text, integral, out);
    }
    case JsonCursor::kNull:
      return c.Null();
    default:
      return false;
  }
}

inline bool ReadJsonDirect(JsonCursor& c, float& out) {
  switch (c.Peek()) {
    case JsonCursor::kNumber: {
      std::string_view text;
      bool integral;
      double d;
      if (!c.Number(text, integral) || !JsonCursor::ToDouble(text, integral, d)) return false;
      auto f = static_cast<float>(d);
      if (std::isinf(f)) return false;  // past float32: the general decoder's error
      out = f;
      return true;
    }
    case JsonCursor::kNull:
      return c.Null();
    default:
      return false;
  }
}

// Nil when `text` is one JSON value, else Go's syntax error ("unexpected end of
// JSON input", "invalid character 'x' looking for beginning of value").
Status ValidateJson(std::string_view text);
// Go's json.Indent: each element on its own line after `prefix` and one `indent`
// per level; empty objects and arrays stay {} and [].
Result<std::string> IndentJson(std::string_view text, std::string_view prefix,
                               std::string_view indent);

namespace json_detail {
inline void AppendMapKey(std::string& out, std::string_view key) { out.append(key); }
template <JsonInteger K>
void AppendMapKey(std::string& out, K key) {
  out += std::to_string(key);
}

// Writes a map's entries in the byte order of their keys, as Go does.
template <class M>
void WriteMap(JsonWriter& w, const M& m) {
  if (m.empty()) return w.EmptyMap();
  w.BeginObject();
  if constexpr (std::same_as<M, std::map<std::string, typename M::mapped_type>> ||
                std::same_as<M, std::map<std::string, typename M::mapped_type, std::less<>>>) {
    // Already in byte order: std::string compares as unsigned char.
    for (const auto& [k, v] : m) {
      w.Key(k);
      WriteJson(w, v);
    }
  } else {
    std::vector<std::pair<std::string, const typename M::mapped_type*>> entries;
    entries.reserve(m.size());
    for (const auto& [k, v] : m) {
      entries.emplace_back();
      AppendMapKey(entries.back().first, k);
      entries.back().second = &v;
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [k, v] : entries) {
      w.Key(k);
      WriteJson(w, *v);
    }
  }
  w.EndObject();
}

// Parses `text` (invalid UTF-8 replaced first) and hands the value to `read`.
Status Decode(std::string_view text, Status (*read)(const JsonValue&, void*), void* out);
// Runs `read` over a cursor on `text`; true when it took the text whole.
bool DecodeDirect(std::string_view text, bool (*read)(JsonCursor&, void*), void* out);

template <class T>
concept HasDirectReader =
    !std::same_as<decltype(ReadJsonDirect(std::declval<JsonCursor&>(), std::declval<T&>())),
                  JsonNoDirect>;
}  // namespace json_detail

template <class T>
void WriteJson(JsonWriter& w, const std::optional<T>& v) {
  if (!v) return w.Null();
  WriteJson(w, *v);
}

template <class T, class A>
void WriteJson(JsonWriter& w, const std::vector<T, A>& v) {
  if (v.empty()) return w.EmptyList();
  w.BeginArray();
  for (const auto& e : v) WriteJson(w, static_cast<const T&>(e));
  w.EndArray();
}

template <class K, class V, class C, class A>
void WriteJson(JsonWriter& w, const std::map<K, V, C, A>& v) {
  json_detail::WriteMap(w, v);
}

template <class K, class V, class H, class E, class A>
void WriteJson(JsonWriter& w, const std::unordered_map<K, V, H, E, A>& v) {
  json_detail::WriteMap(w, v);
}

// The JSON text of `v`, or the first error met writing it.
template <class T>
Result<std::string> ToJson(const T& v) {
  std::string out;
  JsonWriter w(out);
  WriteJson(w, v);
  TRY_STATUS(w.Finish());
  return out;
}

// As Go's json.MarshalIndent.
template <class T>
Result<std::string> ToJsonIndent(const T& v, std::string_view prefix, std::string_view indent) {
  std::string compact = TRY(ToJson(v));
  return IndentJson(compact, prefix, indent);
}

// Reads `text` into `out` by the direct decoder alone: true when it took the
// whole text; false when it gave up, with `out` partly written (read the text
// again with FromJson into a fresh value).
template <class T>
bool FromJsonDirect(std::string_view text, T& out) {
  return json_detail::DecodeDirect(
      text, [](JsonCursor& c, void* p) -> bool { return ReadJsonDirect(c, *static_cast<T*>(p)); },
      &out);
}

// Reads `text` into `out` as Go's json.Unmarshal does: a syntax error leaves `out`
// untouched; a value of the wrong kind is skipped and the first such error returned.
// The direct decoder reads what it can; any text it gives up on, the general
// decoder reads, so both give the same for every text.
// Reading a standard container needs json_codec.h in the calling file, where its
// reader templates are defined.
template <class T>
Status FromJson(std::string_view text, T& out) {
  if constexpr (json_detail::HasDirectReader<T> && std::is_copy_constructible_v<T> &&
                std::is_move_assignable_v<T>) {
    T direct = out;
    if (FromJsonDirect(text, direct)) {
      out = std::move(direct);
      return Ok();
    }
  }
  return json_detail::Decode(
      text, [](const JsonValue& j, void* p) { return ReadJson(j, *static_cast<T*>(p)); }, &out);
}

template <class T>
Result<T> ParseJson(std::string_view text) {
  T v{};
  TRY_STATUS(FromJson(text, v));
  return v;
}

}  // namespace tandrel::base

// Declares the two functions a record's JSON goes through; use it in the record's
// namespace, beside the record: `TANDREL_JSON_DECLARE(Blob);`
// A record whose ReadJson is written by hand also defines ReadJsonDirect (one
// that returns false leaves every text holding it to the general decoder).
#define TANDREL_JSON_DECLARE(Type)                                                \
  void WriteJson(::tandrel::base::JsonWriter& w, const Type& v);                  \
  ::tandrel::base::Status ReadJson(const ::tandrel::base::JsonValue& j, Type& v); \
  bool ReadJsonDirect(::tandrel::base::JsonCursor& c, Type& v)
