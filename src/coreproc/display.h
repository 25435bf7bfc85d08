// Text from cores, manifests and outside programs made safe to print: the one
// escaping routine, command lines rendered for reading, and their shortening.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tandrel::coreproc {

// A letter, mark, number, punctuation character or symbol, or U+0020.
bool isPrintable(char32_t r);

// The text unchanged when every character is printable (or, with
// keep_breaks, a tab or line feed) and no byte is invalid; else each
// offending character escaped (\n \t \r, \xNN, \uNNNN) from the first on.
std::string escapeForDisplay(std::string_view text, bool keep_breaks);
// What a text report prints of a text from outside: one line, every
// break and unprintable character escaped.
inline std::string DisplayLine(std::string_view text) { return escapeForDisplay(text, false); }
// The same for messages of several lines: line feeds and tabs stay.
inline std::string DisplayText(std::string_view text) { return escapeForDisplay(text, true); }

// Arguments joined by spaces; one that is empty or holds a blank, quote,
// backslash or shell character is written in "%q" form.
std::string showArgv(std::span<const std::string> argv);
// showArgv, then escapeForDisplay without kept line breaks.
std::string DisplayArgv(std::span<const std::string> argv);

// Trimmed and escaped; past 200 characters, the first 120, "..." and the last 70.
std::string shortCommand(std::string_view text);

}  // namespace tandrel::coreproc
