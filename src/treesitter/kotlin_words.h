// The words of Kotlin declaration records: their kinds and node types, used
// alike by the parsing library's rules and by the program's own Kotlin scanner,
// so that the repair can compare the two.
#pragma once

#include <string_view>

namespace tandrel::treesitter::kotlin {

// Kinds.
inline constexpr std::string_view kFunction = "function";
inline constexpr std::string_view kMethod = "method";
inline constexpr std::string_view kProperty = "property";
inline constexpr std::string_view kClass = "class";
inline constexpr std::string_view kInterface = "interface";
inline constexpr std::string_view kEnum = "enum";
inline constexpr std::string_view kObject = "object";
inline constexpr std::string_view kTypeAlias = "type_alias";
inline constexpr std::string_view kInitializer = "initializer";
inline constexpr std::string_view kConstructor = "constructor";

// Node types.
inline constexpr std::string_view kFunctionDeclaration = "function_declaration";
inline constexpr std::string_view kPropertyDeclaration = "property_declaration";
inline constexpr std::string_view kClassDeclaration = "class_declaration";
inline constexpr std::string_view kObjectDeclaration = "object_declaration";
inline constexpr std::string_view kCompanionObject = "companion_object";
inline constexpr std::string_view kTypeAliasNode = "type_alias";
inline constexpr std::string_view kAnonymousInitializer = "anonymous_initializer";
inline constexpr std::string_view kSecondaryConstructor = "secondary_constructor";

}  // namespace tandrel::treesitter::kotlin
