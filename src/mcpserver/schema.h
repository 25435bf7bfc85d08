// Tool records of the MCP server: one field list per record gives its JSON
// codec (base's writer and readers) and the JSON Schema the tool lists, so the
// schema says exactly what is written: a key left out when empty is not
// required in an output schema, and an input key is required only when marked.
// Include this header only from .cpp files; headers declare records with
// TANDREL_MCP_DECLARE.
#pragma once

#include <string_view>
#include <tuple>

#include "base/json.h"
#include "base/json_codec.h"
#include "mcpserver/schema_decl.h"

namespace tandrel::mcpserver {

// Field options: base's two, and the mark of an input key the caller must give.
inline constexpr unsigned kOmit = ::tandrel::base::kOmitEmpty;
inline constexpr unsigned kArray = ::tandrel::base::kEmptyAsArray;
inline constexpr unsigned kRequired = 0x100;

namespace schema_detail {

struct Opts {
  unsigned options = 0;
  std::string_view description;
};

constexpr Opts MakeOpts(unsigned options = 0, std::string_view description = {}) {
  return {options, description};
}

template <class C, class M>
struct SchemaField {
  M C::*member;
  std::string_view key;
  Opts opts;
};

template <class C, class M>
constexpr SchemaField<C, M> MakeField(M C::*member, std::string_view key, Opts opts) {
  return {member, key, opts};
}

template <class... F>
constexpr auto CodecFields(const std::tuple<F...>& fields) {
  return std::apply(
      [](const auto&... f) {
        return std::tuple{base::json_detail::MakeField(f.member, f.key, f.opts.options & 3u)...};
      },
      fields);
}

template <class T>
struct isVector : std::false_type {};
template <class T, class A>
struct isVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct isMap : std::false_type {};
template <class K, class V, class C, class A>
struct isMap<std::map<K, V, C, A>> : std::true_type {};

// The schema of a value of type T; `nullable` when an empty one writes null.
template <class T>
base::JsonValue TypeSchema(SchemaUse use, bool nullable);

template <class T>
base::JsonValue typed(std::string_view type, bool nullable) {
  base::JsonValue s = base::JsonValue::object();
  if (nullable) {
    s["type"] = base::JsonValue::array({type, "null"});
  } else {
    s["type"] = type;
  }
  return s;
}

template <class T>
base::JsonValue TypeSchema(SchemaUse use, bool nullable) {
  if constexpr (std::same_as<T, std::string>) {
    return typed<T>("string", false);
  } else if constexpr (std::same_as<T, bool>) {
    return typed<T>("boolean", false);
  } else if constexpr (base::JsonInteger<T>) {
    return typed<T>("integer", false);
  } else if constexpr (std::is_floating_point_v<T>) {
    return typed<T>("number", false);
  } else if constexpr (base::json_detail::IsOptional<T>::value) {
    base::JsonValue s = TypeSchema<typename T::value_type>(use, false);
    if (nullable && s.contains("type") && s["type"].is_string()) {
      s["type"] = base::JsonValue::array({s["type"], "null"});
    }
    return s;
  } else if constexpr (isVector<T>::value) {
    base::JsonValue s = typed<T>("array", nullable);
    s["items"] = TypeSchema<typename T::value_type>(use, false);
    return s;
  } else if constexpr (isMap<T>::value) {
    base::JsonValue s = typed<T>("object", nullable);
    s["additionalProperties"] = TypeSchema<typename T::mapped_type>(use, false);
    return s;
  } else if constexpr (requires(base::JsonValue& out, const T* p) { JsonSchemaOf(out, p, use); }) {
    base::JsonValue s;
    JsonSchemaOf(s, static_cast<const T*>(nullptr), use);
    return s;
  } else {
    return base::JsonValue::object();  // any value
  }
}

template <class C, class... F>
void RecordSchema(base::JsonValue& out, const std::tuple<F...>& fields, SchemaUse use) {
  out = base::JsonValue::object();
  out["type"] = "object";
  base::JsonValue props = base::JsonValue::object();
  base::JsonValue required = base::JsonValue::array();
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using M = std::remove_cvref_t<decltype(std::declval<C>().*(f.member))>;
              const unsigned o = f.opts.options;
              const bool omitted = o & kOmit;
              const bool nullable = use == SchemaUse::kOutput && !omitted && !(o & kArray);
              base::JsonValue s = TypeSchema<M>(use, nullable);
              if (!f.opts.description.empty()) s["description"] = f.opts.description;
              props[std::string(f.key)] = std::move(s);
              if (use == SchemaUse::kInput ? (o & kRequired) : !omitted) {
                required.push_back(f.key);
              }
            }(),
            ...);
      },
      fields);
  out["properties"] = std::move(props);
  if (!required.empty()) out["required"] = std::move(required);
}

}  // namespace schema_detail

// The schema of a record type, as a JSON text.
template <class T>
std::string SchemaText(SchemaUse use) {
  base::JsonValue s = schema_detail::TypeSchema<T>(use, false);
  return s.dump();
}

}  // namespace tandrel::mcpserver

// Defines them from one field list, each entry (member, "key"[, options[, "description"]]),
// written in the record's namespace inside tandrel::mcpserver so kOmit,
// kArray and kRequired read unqualified.
#define TANDREL_MCP_DEFINE(Type, ...)                                                          \
  namespace {                                                                                  \
  constexpr auto Type##SchemaFields() { return std::tuple{TANDREL_MCP_FIELDS_(Type, __VA_ARGS__)}; } \
  }                                                                                            \
  void WriteJson(::tandrel::base::JsonWriter& w, const Type& v) {                              \
    static constexpr auto fields = ::tandrel::mcpserver::schema_detail::CodecFields(Type##SchemaFields()); \
    ::tandrel::base::json_detail::WriteRecord(w, v, fields);                                   \
  }                                                                                            \
  ::tandrel::base::Status ReadJson(const ::tandrel::base::JsonValue& j, Type& v) {             \
    static constexpr auto fields = ::tandrel::mcpserver::schema_detail::CodecFields(Type##SchemaFields()); \
    return ::tandrel::base::json_detail::ReadRecord(j, v, fields);                             \
  }                                                                                            \
  bool ReadJsonDirect(::tandrel::base::JsonCursor& c, Type& v) {                               \
    static constexpr auto fields = ::tandrel::mcpserver::schema_detail::CodecFields(Type##SchemaFields()); \
    static constexpr auto keys = ::tandrel::base::json_detail::MakeDirectKeys(fields);         \
    return ::tandrel::base::json_detail::ReadRecordDirect(c, v, fields, keys);                 \
  }                                                                                            \
  void JsonSchemaOf(::tandrel::base::JsonValue& out, const Type*,                              \
                    ::tandrel::mcpserver::SchemaUse use) {                                     \
    ::tandrel::mcpserver::schema_detail::RecordSchema<Type>(out, Type##SchemaFields(), use);   \
  }

// clang-format off
#define TANDREL_MCP_FIELDS_(Type, ...) \
  __VA_OPT__(TANDREL_JSON_EXPAND_(TANDREL_MCP_EACH_(Type, __VA_ARGS__)))
#define TANDREL_MCP_EACH_(Type, entry, ...) \
  TANDREL_MCP_FIELD_(Type, entry)          \
  __VA_OPT__(, TANDREL_MCP_AGAIN_ TANDREL_JSON_PARENS_(Type, __VA_ARGS__))
#define TANDREL_MCP_AGAIN_() TANDREL_MCP_EACH_
#define TANDREL_MCP_FIELD_(Type, entry) \
  TANDREL_JSON_CALL_(TANDREL_MCP_MAKE_, Type, TANDREL_JSON_UNPAREN_ entry)
#define TANDREL_MCP_MAKE_(Type, member, key, ...) \
  ::tandrel::mcpserver::schema_detail::MakeField(&Type::member, key, \
      ::tandrel::mcpserver::schema_detail::MakeOpts(__VA_ARGS__))
// clang-format on
