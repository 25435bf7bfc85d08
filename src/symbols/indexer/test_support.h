// What the indexer's tests share: the parsing library this build makes, and
// the sqlite3 shell's answer about a graph file.
#pragma once

#include <stdexcept>
#include <string>

#include "base/testing/programs.h"
#include "treesitter/library.h"

namespace tandrel::symbols::indexer::testing {

inline const treesitter::Library& realLibrary() {
  static const treesitter::Library lib = [] {
    auto l = treesitter::Open(TANDREL_TS_REAL_LIBRARY);
    if (!l) throw std::runtime_error(l.error().Message());
    return *l;
  }();
  return lib;
}

// Trailing line feeds dropped.
inline std::string shell(const std::string& db, const std::string& sql) {
  auto out = base::testing::Output("sqlite3 " + base::testing::ShellQuote(db) + " " +
                                   base::testing::ShellQuote(sql) + " 2>&1");
  if (!out) return "<sqlite3 failed>";
  while (!out->empty() && out->back() == '\n') out->pop_back();
  return *out;
}

}  // namespace tandrel::symbols::indexer::testing
