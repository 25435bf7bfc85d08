// One message from the browser, as the connection's reading loop routes it:
// a reply to a command, an event of a session, or neither. The bytes are read
// here, apart from the socket, so every message a browser can send is read
// the same way wherever it came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tandrel::browser::cdp {

struct Message {
  nlohmann::json body;                // the whole message, parsed
  std::optional<int64_t> id;          // set: a reply to that command
  std::string method;                 // an event's method (empty: neither kind)
  std::string session;                // an event's session (empty: the browser's)
};

// Parses a message; "cdp: malformed message" when it is not a JSON object.
base::Result<Message> ReadMessage(std::string_view text);
// A reply's outcome: its result (an empty object when it has none), or its
// error as a ProtocolError reading "message (code)".
base::Result<nlohmann::json> TakeReply(Message& m);
// An event's parameters as JSON text ("{}" when it has none).
std::string EventParams(const Message& m);

}  // namespace tandrel::browser::cdp
