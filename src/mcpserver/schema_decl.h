// The light half of the tool records' codec: what a header needs to declare a
// record whose field list and schema are defined in its .cpp (schema.h).
#pragma once

#include "base/json.h"

namespace tandrel::mcpserver {
enum class SchemaUse { kInput, kOutput };
}  // namespace tandrel::mcpserver

// Declares a record's codec and schema, in the record's namespace.
#define TANDREL_MCP_DECLARE(Type) \
  TANDREL_JSON_DECLARE(Type);     \
  void JsonSchemaOf(::tandrel::base::JsonValue& out, const Type*, ::tandrel::mcpserver::SchemaUse use)
