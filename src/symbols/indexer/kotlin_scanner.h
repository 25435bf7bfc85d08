// The Kotlin declaration scanner: over the lexer's tokens it pairs brackets,
// finds declarations by their keywords and records each one's kind, extent,
// name, receiver, parameters and modifiers, without a grammar. Its step
// budget bounds the work on any input.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "symbols/indexer/kotlin_lexer.h"

namespace tandrel::symbols::indexer {

struct lexDecl {
  std::string_view kind;      // a word of treesitter/kotlin_words.h
  std::string_view nodeType;  // likewise
  int64_t start = 0, end = 0;
  int64_t nameStart = -1, nameEnd = 0;
  int64_t paramsStart = -1, paramsEnd = 0;
  int64_t paramCount = -1;
  int64_t recvStart = -1, recvEnd = 0;
  std::vector<std::pair<uint32_t, uint32_t>> attrs;  // modifier and annotation ranges, in source order
  bool typeLike = false;
  bool operator==(const lexDecl&) const = default;
};

struct ktBlock {
  int32_t from = 0, to = 0;  // token indices, `to` not included
  bool memberLevel = false;
  bool typeLike = false;
};

class ktScanner {
 public:
  ktScanner(std::string_view src, std::vector<ktToken> toks, int64_t budget);

  std::string_view src;
  std::vector<ktToken> toks;
  std::vector<int32_t> match, angle, chain;
  bool balanced = true;
  std::vector<lexDecl> decls;  // in the order of discovery
  int64_t steps = 0;
  int64_t budget = 0;

  void pairBrackets();
  void pairAngles();
  void chainEnds();
  void scan();
  bool spent() const { return steps > budget; }

 private:
  struct Found {
    bool isDecl = false;
    lexDecl decl;
    int32_t next = 0;
    int32_t bodyOpen = -1;
  };
  struct Header {
    int32_t bodyOpen = -1;  // the "{" of the body, or -1
    int32_t stop = 0;       // without a body: where the declaration stopped
  };
  struct Name {
    bool found = false;
    int32_t stop = 0;
    int32_t name = -1;
    int64_t recvStart = -1, recvEnd = 0;
  };

  int32_t n() const { return static_cast<int32_t>(toks.size()); }
  std::string_view text(int32_t i) const;
  bool is(int32_t i, std::string_view t) const;
  char punct(int32_t i) const;
  bool wordIs(int32_t i, std::string_view w) const;
  bool step() { return ++steps <= budget; }

  bool isModifier(int32_t i) const;
  int32_t annotationEnd(int32_t at) const;
  bool declKeyword(int32_t i, bool before) const;
  bool isMemberStart(int32_t i) const;
  int32_t annotationStart(int32_t i, int32_t lo) const;
  int32_t modifiersBefore(int32_t k, int32_t lo, std::vector<std::pair<uint32_t, uint32_t>>& attrs);
  bool continues(int32_t i, bool prop) const;
  int32_t statementEnd(int32_t first, int32_t limit, bool prop);
  Header header(int32_t from, int32_t end, bool allow_ctor);
  Name name(int32_t i, int32_t end);
  int32_t skipAngles(int32_t i) const;
  void params(int32_t open, lexDecl& d);
  Found declAt(int32_t i, const ktBlock& b);
  Found property(int32_t i, const ktBlock& b);
};

// The default budget: 64 steps per token plus 65,536.
int64_t repairBudget(std::size_t tokens);

// Scans `src` with `budget` steps (0: the default). The flag is false when
// the brackets do not pair up or the budget ran out; the scanner must then
// not be used.
std::pair<ktScanner, bool> scanKotlin(std::string_view src, int64_t budget);

}  // namespace tandrel::symbols::indexer
