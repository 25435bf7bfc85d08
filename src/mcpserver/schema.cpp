// The argument check against a tool's input schema: the subset the records
// use (object, properties, required, items, and the scalar types).
#include "mcpserver/schema.h"

#include <cmath>

#include "base/format.h"
#include "mcpserver/tool_binding.h"

namespace tandrel::mcpserver {

namespace {

// Names a value's JSON type as the schemas spell it. Integers are tested before numbers because
// is_number is true for them as well.
std::string kindOf(const base::JsonValue& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  if (v.is_number_integer() || v.is_number_unsigned()) return "integer";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "array";
  return "object";
}

// An integer may arrive as a float with no fraction: 3.0 fits and 3.5 does not. The finite test is
// needed because infinity equals its own floor.
bool fits(const base::JsonValue& v, std::string_view type) {
  if (type == "integer") {
    if (v.is_number_integer() || v.is_number_unsigned()) return true;
    if (!v.is_number_float()) return false;
    const double d = v.get<double>();
    return std::isfinite(d) && d == std::floor(d);
  }
  // Handled apart from the comparison below, where kindOf would call 3 an integer and so refuse it
  // as a number.
  if (type == "number") return v.is_number();
  return kindOf(v) == type;
}

// Walks schema and value together and returns the first error, with the path to it in where, such
// as root/properties/routes/items/0. The type is checked first, so the object and array parts run
// on values that passed it.
std::optional<std::string> check(const base::JsonValue& schema, const base::JsonValue& v,
                                 const std::string& where) {
  if (auto type = schema.find("type"); type != schema.end()) {
    bool ok = false;
    std::string want;
    if (type->is_array()) {
      for (const auto& t : *type) {
        ok = ok || fits(v, t.get<std::string>());
        want += (want.empty() ? "" : " or ") + t.get<std::string>();
      }
    } else {
      want = type->get<std::string>();
      ok = fits(v, want);
    }
    if (!ok) {
      // Bytes that are not valid UTF-8 are replaced, since dump would otherwise throw on them, and
      // the quoted value is cut to 80 bytes.
      return base::Sprintf("validating %s: type: %s has type %q, want %q", where,
                           v.dump(-1, ' ', false, base::JsonValue::error_handler_t::replace).substr(0, 80),
                           kindOf(v), want);
    }
  }
  if (v.is_object()) {
    if (auto req = schema.find("required"); req != schema.end()) {
      // Gathers every missing key of this object into one message, so the caller can add them
      // together.
      std::vector<std::string> missing;
      for (const auto& k : *req) {
        if (!v.contains(k.get<std::string>())) missing.push_back(base::Sprintf("%q", k.get<std::string>()));
      }
      if (!missing.empty()) {
        std::string list;
        for (const auto& m : missing) list += (list.empty() ? "" : ",") + m;
        return base::Sprintf("validating %s: required: missing properties: [%s]", where, list);
      }
    }
    if (auto props = schema.find("properties"); props != schema.end()) {
      // Goes through the schema's keys, not the value's, so an argument the schema does not list
      // is ignored.
      for (const auto& [key, sub] : props->items()) {
        if (auto it = v.find(key); it != v.end()) {
          if (auto err = check(sub, *it, where + "/properties/" + key)) return err;
        }
      }
    }
  }
  if (v.is_array()) {
    if (auto items = schema.find("items"); items != schema.end()) {
      for (size_t i = 0; i < v.size(); ++i) {
        if (auto err = check(*items, v[i], where + "/items/" + std::to_string(i))) return err;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ValidateArguments(const base::JsonValue& schema,
                                             const base::JsonValue& arguments) {
  if (auto err = check(schema, arguments, "root")) return "validating \"arguments\": " + *err;
  return std::nullopt;
}

// Drops keys set to null at the top level, so they count as not given; nulls further down stay.
// Null arguments as a whole become an empty object.
base::JsonValue withoutNulls(const base::JsonValue& arguments) {
  if (!arguments.is_object()) return arguments.is_null() ? base::JsonValue::object() : arguments;
  base::JsonValue out = base::JsonValue::object();
  for (const auto& [k, v] : arguments.items()) {
    if (!v.is_null()) out[k] = v;
  }
  return out;
}

// Copies just the descriptive fields; schemas are not set here.
Tool toolOf(const ToolRow& row) {
  Tool t;
  t.name = row.name;
  t.title = row.title;
  t.description = row.description;
  t.annotations = row.annotations;
  return t;
}

}  // namespace tandrel::mcpserver
