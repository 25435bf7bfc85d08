// The names the library publishes (declaration kinds, node types, reference
// kinds) and, per grammar, the node types its rules look for.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <iterator>
#include <vector>

#include "tags.h"
#include "tree_sitter/api.h"

namespace tandrel::ts {

enum Language : uint32_t { kKotlin = 0, kSwift, kRuby, kTypeScript, kTsx, kErb, kLanguageCount };

#define TANDREL_TS_DECL_KINDS(X)                                                               \
  X(kEnum, "enum") X(kActor, "actor") X(kClass, "class") X(kModule, "module")                   \
  X(kObject, "object") X(kStruct, "struct") X(kProtocol, "protocol") X(kExtension, "extension") \
  X(kInterface, "interface") X(kMacro, "macro") X(kMethod, "method") X(kFunction, "function")   \
  X(kSubscript, "subscript") X(kConstructor, "constructor") X(kProperty, "property")            \
  X(kVariable, "variable") X(kEnumCase, "enum_case") X(kTypeAlias, "type_alias")                \
  X(kTemplate, "template") X(kConstant, "constant") X(kInitializer, "initializer")

#define TANDREL_TS_REF_KINDS(X)                                                              \
  X(kCall, "call") X(kNew, "new") X(kReference, "reference") X(kType, "type")                 \
  X(kInherit, "inherit") X(kAnnotation, "annotation") X(kConstantRef, "constant")            \
  X(kRender, "render") X(kExport, "export") X(kImport, "import") X(kLocal, "local")          \
  X(kPackage, "package")

#define TANDREL_TS_ENUM(id, name) id,
enum DeclKind : uint32_t { TANDREL_TS_DECL_KINDS(TANDREL_TS_ENUM) kDeclKindCount };
enum RefKind : uint32_t { TANDREL_TS_REF_KINDS(TANDREL_TS_ENUM) kRefKindCount };
#undef TANDREL_TS_ENUM

// Node types the rules name, as tags. Tag 0 is "any other node". A
// declaration's node type number is its tag.
using Tag = uint16_t;
inline constexpr Tag kOther = 0;
namespace tag {
#define TANDREL_TS_TAG_ENUM(id, name, mask) id,
enum : Tag { kNone = 0, TANDREL_TS_TAGS(TANDREL_TS_TAG_ENUM) };
#undef TANDREL_TS_TAG_ENUM
}  // namespace tag

struct TagInfo {
  const char* name;
  uint32_t grammars;  // bit per language number
};
#define TANDREL_TS_TAG_INFO(id, name, mask) TagInfo{name, mask},
inline constexpr TagInfo kTags[] = {TagInfo{"", 0}, TANDREL_TS_TAGS(TANDREL_TS_TAG_INFO)};
#undef TANDREL_TS_TAG_INFO

#define TANDREL_TS_NAME(id, name) name,
inline constexpr const char* kDeclKindNames[] = {TANDREL_TS_DECL_KINDS(TANDREL_TS_NAME)};
inline constexpr const char* kRefKindNames[] = {TANDREL_TS_REF_KINDS(TANDREL_TS_NAME)};
#undef TANDREL_TS_NAME

// All tag names, tag order; index 0 is the empty "other" name.
std::span<const char* const> TagNames();
// The tag of a name, or kOther.
constexpr Tag TagOf(std::string_view name) {
  for (std::size_t i = 1; i < std::size(kTags); ++i) {
    if (name == kTags[i].name) return static_cast<Tag>(i);
  }
  return kOther;
}
// The declaration kind of a name; kDeclKindCount when there is none.
constexpr DeclKind KindOf(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kDeclKindNames); ++i) {
    if (name == kDeclKindNames[i]) return static_cast<DeclKind>(i);
  }
  return kDeclKindCount;
}

#define TANDREL_TS_FIELDS(X) X(kAlias, "alias") X(kArguments, "arguments") X(kBlock, "block") X(kBoundIdentifier, "bound_identifier") X(kConstructor, "constructor") X(kDeclaration, "declaration") X(kDeclarationKind, "declaration_kind") X(kFunction, "function") X(kKey, "key") X(kLeft, "left") X(kMethod, "method") X(kModule, "module") X(kName, "name") X(kObject, "object") X(kParameters, "parameters") X(kPattern, "pattern") X(kProperty, "property") X(kReceiver, "receiver") X(kScope, "scope") X(kSource, "source") X(kSuffix, "suffix") X(kSuperclass, "superclass") X(kTarget, "target") X(kValue, "value")

// Field names the rules read children by, looked up once per grammar.
namespace field {
#define TANDREL_TS_FIELD_ENUM(id, name) id,
enum Name : uint8_t { TANDREL_TS_FIELDS(TANDREL_TS_FIELD_ENUM) kCount };
#undef TANDREL_TS_FIELD_ENUM
}  // namespace field

// One grammar with the tag of every symbol it has.
struct Grammar {
  const TSLanguage* language = nullptr;
  std::vector<Tag> tag_of_symbol;
  std::array<TSFieldId, field::kCount> field_ids{};
  Tag Of(TSNode node) const { return OfSymbol(ts_node_symbol(node)); }
  Tag OfSymbol(TSSymbol s) const { return s < tag_of_symbol.size() ? tag_of_symbol[s] : kOther; }
};

// The grammar of a language number (kErb's is the template grammar); built
// once per process.
const Grammar& GrammarOf(Language lang);

// Item texts: names one per line, and the node types the rules name that
// their grammar lacks ("kotlin: companion_object"), one per line.
std::string DeclKindText();
std::string NodeTypeText();
std::string RefKindText();
std::string MissingRulesText();

const char* LanguageName(Language lang);

}  // namespace tandrel::ts
