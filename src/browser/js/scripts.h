// The page scripts of the browser package, compiled in from src/browser/js/.
#pragma once

#include <string_view>

namespace tandrel::browser::js {

// boxOf, drawn, scrollerOf and reachable, as function declarations.
extern const std::string_view kHelpersScript;
// The resolution function, an arrow function of one selector.
extern const std::string_view kResolveScript;

}  // namespace tandrel::browser::js
