// The declaration kinds that name types and those that can be called.
#pragma once

#include <string_view>

namespace tandrel::symbols {

// "enum", "actor", "class", "module", "object", "struct", "protocol",
// "extension", "interface".
bool IsTypeLike(std::string_view kind);
// "macro", "method", "function", "subscript", "constructor".
bool IsCallable(std::string_view kind);

}  // namespace tandrel::symbols
