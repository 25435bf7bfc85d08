// What the page actions build on: the wait for an element, scripts run with
// an element as `this`, and releasing an element's handle.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "browser/elements.h"

namespace tandrel::browser {

// An action's answer that the element exists but cannot take the action yet.
inline const base::Error errNotReady = base::Sentinel("element is not ready");

// Resolves the selector afresh every 50 ms and runs the action on what it
// finds, releasing the handle after each run, until the action succeeds or
// fails with anything but errNotReady, or ctx ends.
base::Status withElement(const base::Context& ctx, const Page& page, const Selector& sel,
                         const std::function<base::Status(const ElementHandle&)>& action);

// Runs body as a function with the element as `this` (the page helpers
// defined first; a returned promise is awaited) and returns the JSON text of
// its value, empty when it returned none.
base::Result<std::string> callElementRaw(const base::Context& ctx, const Page& page, const ElementHandle& el,
                                         std::string_view body);

// callElementRaw with the value decoded into T (T's zero value when none).
template <class T>
base::Result<T> callElement(const base::Context& ctx, const Page& page, const ElementHandle& el,
                            std::string_view body) {
  std::string text = TRY(callElementRaw(ctx, page, el, body));
  T out{};
  if (!text.empty()) TRY_STATUS(base::FromJson(text, out));
  return out;
}

// Runtime.releaseObject; the page having left the handle's context counts as done.
base::Status releaseObject(const base::Context& ctx, const Page& page, std::string_view object_id);

}  // namespace tandrel::browser
