// The compiled grammars the parsing library is built from, for the bare
// parses the benchmarks measure against.
#pragma once

#include "tree_sitter/api.h"
#include "treesitter/language.h"

extern "C" {
const TSLanguage* tree_sitter_kotlin(void);
const TSLanguage* tree_sitter_swift(void);
const TSLanguage* tree_sitter_ruby(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_embedded_template(void);
}

namespace tandrel::benchgrammars {

inline const TSLanguage* grammar(treesitter::Language lang) {
  switch (lang) {
    case treesitter::Language::kKotlin: return tree_sitter_kotlin();
    case treesitter::Language::kSwift: return tree_sitter_swift();
    case treesitter::Language::kRuby: return tree_sitter_ruby();
    case treesitter::Language::kTypeScript: return tree_sitter_typescript();
    case treesitter::Language::kTsx: return tree_sitter_tsx();
    case treesitter::Language::kErb: return tree_sitter_embedded_template();
  }
  return nullptr;
}

}  // namespace tandrel::benchgrammars
