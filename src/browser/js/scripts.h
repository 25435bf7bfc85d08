// The page scripts of the browser package, compiled in from src/browser/js/.
#pragma once

#include <string_view>

namespace tandrel::browser::js {

// boxOf, drawn, scrollerOf and reachable, as function declarations.
extern const std::string_view kHelpersScript;
// The resolution function, an arrow function of one selector.
extern const std::string_view kResolveScript;
// Bodies run with an element as `this`.
extern const std::string_view kClickScript;
extern const std::string_view kHoverScript;
extern const std::string_view kFillFocusScript;
extern const std::string_view kFillDateScript;  // wants `value` defined first
extern const std::string_view kSelectScript;    // wants `value` defined first
// Expressions.
extern const std::string_view kPrepareScreenshotScript;
extern const std::string_view kRestoreScreenshotScript;

}  // namespace tandrel::browser::js
