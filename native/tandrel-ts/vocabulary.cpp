// Published name lists and the per-grammar symbol-to-tag tables.
#include "vocabulary.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string_view>

#include "tags.h"

extern "C" {
const TSLanguage* tree_sitter_kotlin(void);
const TSLanguage* tree_sitter_swift(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_embedded_template(void);
}

namespace tandrel::ts {
namespace {

// Indexed by language number, so the order must follow the Language enum: kRuby is 2 and finds
// "ruby".
constexpr const char* kLanguageNames[] = {"kotlin", "swift", "ruby", "typescript", "tsx", "erb"};

const TSLanguage* languageFor(Language lang) {
  switch (lang) {
    case kKotlin: return tree_sitter_kotlin();
    case kSwift: return tree_sitter_swift();
    case kRuby: return tree_sitter_ruby();
    case kTypeScript: return tree_sitter_typescript();
    case kTsx: return tree_sitter_tsx();
    case kErb: return tree_sitter_embedded_template();
    default: return nullptr;
  }
}

// Ends every entry with a newline, the last one too: {"call", "new"} gives "call\nnew\n". An entry
// without text still takes a line, so a line's position matches its index.
std::string lines(std::span<const char* const> names) {
  std::string out;
  for (const char* n : names) {
    out += n;
    out += '\n';
  }
  return out;
}

// Resolves names to numbers once per grammar, so that a walk finds a node's tag by array index
// instead of comparing strings.
Grammar build(Language lang) {
  Grammar g;
  g.language = languageFor(lang);
  const uint32_t n = ts_language_symbol_count(g.language);
  g.tag_of_symbol.assign(n, kOther);
  for (uint32_t s = 0; s < n; ++s) {
    // Only regular symbols, the named nodes, can carry a tag. A keyword token spelled like a node
    // type keeps kOther.
    if (ts_language_symbol_type(g.language, static_cast<TSSymbol>(s)) != TSSymbolTypeRegular) continue;
    const Tag t = TagOf(ts_language_symbol_name(g.language, static_cast<TSSymbol>(s)));
    // Grammars can share node type names, so the tag counts only when its mask has this language's
    // bit. For kRuby that is 1u << 2, or 4.
    if (t != kOther && (kTags[t].grammars & (1u << lang)) != 0) g.tag_of_symbol[s] = t;
  }
  static constexpr const char* kFieldNames[] = {
#define TANDREL_TS_FIELD_NAME(id, name) name,
      TANDREL_TS_FIELDS(TANDREL_TS_FIELD_NAME)
#undef TANDREL_TS_FIELD_NAME
  };
  // A field the grammar lacks gets id 0, which Walker::Field turns into a null node.
  for (std::size_t f = 0; f < std::size(kFieldNames); ++f) {
    g.field_ids[f] = ts_language_field_id_for_name(g.language, kFieldNames[f],
                                                   static_cast<uint32_t>(std::strlen(kFieldNames[f])));
  }
  return g;
}

}  // namespace

static_assert(std::size(kDeclKindNames) == kDeclKindCount);
static_assert(std::size(kRefKindNames) == kRefKindCount);

std::span<const char* const> TagNames() {
  // Built on the first call and kept until the process ends, so the returned span stays valid.
  static const auto names = [] {
    std::array<const char*, std::size(kTags)> a{};
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = kTags[i].name;
    return a;
  }();
  return names;
}

const Grammar& GrammarOf(Language lang) {
  // The first call builds the tables of all languages, whichever one is asked for, and concurrent
  // first callers wait for it. lang must be below kLanguageCount because it indexes the array
  // directly.
  static const auto grammars = [] {
    std::array<Grammar, kLanguageCount> a;
    for (uint32_t l = 0; l < kLanguageCount; ++l) a[l] = build(static_cast<Language>(l));
    return a;
  }();
  return grammars[lang];
}

std::string DeclKindText() { return lines(kDeclKindNames); }
std::string RefKindText() { return lines(kRefKindNames); }
std::string NodeTypeText() { return lines(TagNames()); }

std::string MissingRulesText() {
  std::string out;
  for (uint32_t l = 0; l < kLanguageCount; ++l) {
    const TSLanguage* language = GrammarOf(static_cast<Language>(l)).language;
    // Starts at 1 because tag 0 stands for any other node and has no rule behind it.
    for (std::size_t t = 1; t < std::size(kTags); ++t) {
      if ((kTags[t].grammars & (1u << l)) == 0) continue;
      const char* name = kTags[t].name;
      // Passing true looks up named symbols only, in line with the filter in build; 0 means the
      // grammar has no such node type.
      if (ts_language_symbol_for_name(language, name, static_cast<uint32_t>(std::strlen(name)), true) == 0) {
        out += kLanguageNames[l];
        out += ": ";
        out += name;
        out += '\n';
      }
    }
  }
  return out;
}

const char* LanguageName(Language lang) {
  return lang < kLanguageCount ? kLanguageNames[lang] : "unknown";
}

}  // namespace tandrel::ts
