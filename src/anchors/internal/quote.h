// The quote of an anchor: the stored form kept in the origin, and the working
// form the re-anchoring stages search with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "anchors/internal/source_file.h"
#include "model/collab.h"

namespace tandrel::anchors::internal {

// The stored quote of lines first to last (0-based) of a file.
model::Quote BuildQuote(const File& f, int first, int last);
// The stored text is the whole range and still hashes to the stored hash.
bool QuoteComplete(const model::AnchorOrigin& o);

class WorkQuote {
 public:
  WorkQuote() = default;
  WorkQuote(const model::AnchorOrigin& o, std::string text, bool complete);

  std::string text;
  bool complete = false;
  int span = 0;
  std::vector<std::string> raw;
  std::vector<std::string> trimmed;
  std::string norm;
  size_t runes = 0;
  std::vector<std::string> prefix;
  std::vector<std::string> suffix;
  std::vector<std::string> hashes;
  std::string norm_hash;

  bool matchAt(const File& f, int i) const;
  bool linesAt(const File& f, int i) const;
  std::vector<int> find(const File& f) const;
  int contextScore(const File& f, int i) const;
};

}  // namespace tandrel::anchors::internal
