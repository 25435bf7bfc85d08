// Canonical operation keys: one recorded step's action becomes a short readable
// key with instance ids masked out, its category and its "op_" id.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/capture.h"

namespace tandrel::behavior {

// "action", "navigation", "form", "read" or "system".
using Category = std::string;

// What a step's server window says of the admin action it ran.
struct ServerHint {
  std::string Path;
  std::string Resource;
  std::string ActionID;  // action_id, or id when that is empty
  bool operator==(const ServerHint&) const = default;
};

struct CanonicalOp {
  std::string ID;
  std::string Key;
  behavior::Category Category;
  bool operator==(const CanonicalOp&) const = default;
};

// "op_" and the first 12 lower-case hex digits of the key's SHA-256.
std::string OperationID(std::string_view key);

// The operation one step performed, from its action (may be absent), the route
// the app showed after it and the server hint of the step (may be absent).
CanonicalOp Canonicalize(const model::Action* action, std::string_view route_after,
                         const ServerHint* hint);
// The same with the id left empty, for callers that keep ids by key.
CanonicalOp canonicalWithoutID(const model::Action* action, std::string_view route_after,
                               const ServerHint* hint);

// The slot trimmed, with [n] and (n) positions written [*] and (*).
std::string NormalizeSlot(std::string_view slot);

// The helpers the index and its views share.
std::string cleanRoute(std::string_view route);
std::string routeHead(std::string_view route);
std::string maskPathIDs(std::string_view path);
std::string maskIDSegments(std::string_view text);
bool isInstanceToken(std::string_view text);
std::string compactLabel(std::string_view label);
// Unicode lower case, character by character; invalid bytes are kept.
std::string lowerText(std::string_view text);
// Whether the text matches the admin action path anywhere, with its groups.
bool matchAdminAction(std::string_view text, std::string* resource, std::string* action);

// The call grammar, open to tests.
struct TypedCall {
  std::string Name;
  std::string Args;
  bool HasArgs = false;
};
std::optional<TypedCall> cutTypedCall(std::string_view text);
bool isIdentifier(std::string_view text);
std::string maskFormKey(std::string_view key);

}  // namespace tandrel::behavior
