// The rules of each language, which turn its syntax tree into records.
#pragma once

#include <vector>

#include "tree_sitter/api.h"
#include "vocabulary.h"
#include "walk.h"

namespace tandrel::ts {

const Rules* KotlinRules();
const Rules* SwiftRules();
const Rules* RubyRules();
const Rules* TypeScriptRules();
const Rules* ErbRules();

inline const Rules* RulesFor(Language lang) {
  switch (lang) {
    case kKotlin: return KotlinRules();
    case kSwift: return SwiftRules();
    case kRuby: return RubyRules();
    case kTypeScript:
    case kTsx: return TypeScriptRules();
    case kErb: return ErbRules();
    default: return nullptr;
  }
}

// The byte ranges of a template's Ruby code, in order.
void CodeRanges(const Walker& w, TSNode root, std::vector<TSRange>& out);

}  // namespace tandrel::ts
