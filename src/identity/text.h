// Normalising the texts identity compares: roles and labels lower-cased and
// spaced the one way, digit runs masked, so that like screens compare equal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::identity {

// "XCUIElementTypeButton" and "android.widget.Button" both become "button".
std::string NormalizeRole(std::string_view role);
// Lower case, fields joined by one space, digit runs as "#"; empty when over
// 200 characters.
std::string NormalizeLabel(std::string_view label);

// Inside the package:

// Every maximal run of decimal digits (ASCII, or any Unicode Nd above U+00FF)
// as one "#"; a text without digits unchanged.
std::string maskDigits(std::string_view s);

}  // namespace tandrel::identity
