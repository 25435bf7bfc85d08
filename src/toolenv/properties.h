// The reader of Java-style properties files (an Android project's
// local.properties, a JDK's release file, an SDK package's source.properties).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace tandrel::toolenv {

// The value of key in the file, read with a limit of 1 MiB; empty when absent.
// A missing file's error stays recognisable (base::ErrNotExist).
base::Result<std::string> lookupProperty(std::string_view file, std::string_view key);
// The value of key in the text: continuation lines joined, escapes undone; a
// later line wins. A broken \u escape in the matching value is an error.
base::Result<std::string> parseProperty(std::string_view text, std::string_view key);
// One logical line split into its raw (still escaped) key and value.
std::pair<std::string, std::string> splitProperty(std::string_view line);
// \t \n \r \f, \uXXXX (surrogate pairs joined, a lone one U+FFFD), \x → x.
base::Result<std::string> unescapeProperty(std::string_view text);

}  // namespace tandrel::toolenv
