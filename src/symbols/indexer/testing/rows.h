// Resolver input rows made by hand, for the resolver's tests and benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "symbols/graph.h"

namespace tandrel::symbols::indexer::testing {

// Rows are appended in call order, and each id returned serves as `parent` or `from` in later
// calls, so a parent has to be added before its children.
struct Rows {
  Graph::ForResolve g;
  int64_t next = 1;  // ids of symbols and references alike

  void file(std::string path, std::string language, std::string package = "") {
    g.files.push_back({std::move(path), std::move(language), std::move(package)});
  }
  // A `parent` of 0 makes a top-level symbol, as ids start at 1. Two symbols and then a reference
  // get 1, 2 and 3.
  int64_t sym(std::string path, std::string language, std::string name, std::string qualified,
              std::string kind, int64_t parent = 0, std::string modifiers = "",
              bool inError = false) {
    SymbolRow s;
    s.ID = next++;
    s.ParentID = parent;
    s.Path = std::move(path);
    s.Language = std::move(language);
    s.Name = std::move(name);
    s.Qualified = std::move(qualified);
    s.Kind = std::move(kind);
    s.Modifiers = std::move(modifiers);
    s.InError = inError;
    g.symbols.push_back(std::move(s));
    // The local row has been moved from, so the id is read back from the stored one.
    return g.symbols.back().ID;
  }
  int64_t ref(std::string path, std::string language, std::string kind, std::string name,
              int64_t from = 0, std::string qualifier = "", int64_t flags = 0) {
    RefRow r;
    r.ID = next++;
    r.FromID = from;
    r.Path = std::move(path);
    r.Language = std::move(language);
    r.Kind = std::move(kind);
    r.Name = std::move(name);
    r.Qualifier = std::move(qualifier);
    r.Flags = flags;
    r.Line = 1;
    g.refs.push_back(std::move(r));
    return g.refs.back().ID;
  }
};

}  // namespace tandrel::symbols::indexer::testing
