// Errors whose words reach the agent unchanged: the server's own refusals,
// recognised anywhere in a chain of wrapped or joined errors.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/format.h"

namespace tandrel::mcpserver {

// The payload that marks a plain error.
struct PlainMark {};

inline base::Error plainError(std::string msg) {
  return base::WithPayload(std::move(msg), PlainMark{});
}

template <class... A>
base::Error plainErrorf(std::string_view format, const A&... args) {
  return plainError(base::Sprintf(format, args...));
}

inline bool isPlain(const base::Error& err) { return base::As<PlainMark>(err) != nullptr; }

}  // namespace tandrel::mcpserver
