// A text's characters as the framework's text input counts them, the one
// decoding every prose position is read in.
#pragma once

#include <string>
#include <string_view>

namespace tandrel::ui::prose {

// fw::DecodeUtf8's characters (a bad byte is one character, its stand-in),
// with a leading run of ASCII (most prose) widened directly.
std::u32string InputChars(std::string_view text);

}  // namespace tandrel::ui::prose
