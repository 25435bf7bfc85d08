// How a tool's handler is bound: the arguments checked against the input
// schema (a failure begins "validating"), decoded into the input record, the
// handler run, and its output record sent as structured content and as the
// same JSON in one text item. Included by the tools' .cpp files only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.h"
#include "mcpserver/schema.h"
#include "mcpserver/server.h"
#include "mcpserver/tools.h"

namespace tandrel::mcpserver {

// A listed tool without schemas or handler yet.
Tool toolOf(const ToolRow& row);

// Null when the arguments fit the schema; else the words of the first misfit.
std::optional<std::string> ValidateArguments(const base::JsonValue& schema,
                                             const base::JsonValue& arguments);

// The arguments without their null members: a null argument counts as absent.
base::JsonValue withoutNulls(const base::JsonValue& arguments);

template <class In, class Out>
using TypedHandler =
    std::function<base::Status(Server& server, const base::Context& ctx, const In& in, Out& out)>;

template <class In, class Out>
Tool bindTool(Server& server, const ToolRow& row, TypedHandler<In, Out> fn) {
  Tool t = toolOf(row);
  auto input = std::make_shared<const base::JsonValue>(
      base::JsonValue::parse(SchemaText<In>(SchemaUse::kInput)));
  t.inputSchema = input;
  t.outputSchema = std::make_shared<const base::JsonValue>(
      base::JsonValue::parse(SchemaText<Out>(SchemaUse::kOutput)));
  Server* s = &server;
  t.handler = [s, input, fn = std::move(fn)](const base::Context& ctx,
                                             const base::JsonValue& arguments) {
    base::JsonValue args = withoutNulls(arguments);
    if (auto misfit = ValidateArguments(*input, args)) return ToolResult{true, *misfit, ""};
    In in{};
    if (auto st = ReadJson(args, in); !st) {
      return ToolResult{true, "validating \"arguments\": " + st.error().Message(), ""};
    }
    Out out{};
    if (auto st = fn(*s, ctx, in, out); !st) return ToolResult{true, st.error().Message(), ""};
    auto json = base::ToJson(out);
    if (!json) return ToolResult{true, json.error().Message(), ""};
    return ToolResult{false, *json, *json};
  };
  return t;
}

}  // namespace tandrel::mcpserver
