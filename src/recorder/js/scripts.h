// The recorder's page scripts, compiled in from src/recorder/js/.
#pragma once

#include <string_view>

namespace tandrel::recorder::js {

// Installed in every document: masks password fields and registered secrets
// while a screenshot is taken (begin, end, register).
extern const std::string_view kPrivacyScript;
// An expression whose value is the page's "tandrel.tree/1" document.
extern const std::string_view kTreeScript;

}  // namespace tandrel::recorder::js
