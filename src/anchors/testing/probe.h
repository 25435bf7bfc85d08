// Entry points to the engine's inner steps for benchmarks: one snapshot
// question answered afresh, and the whole-block similarity of two texts.
#pragma once

#include <string>
#include <string_view>

#include "anchors/engine.h"
#include "anchors/internal/quote.h"
#include "anchors/internal/similarity.h"
#include "anchors/internal/snapshot.h"

namespace tandrel::anchors::testing {

struct IndexSize {
  size_t files = 0, postings = 0;
};

// The repository index of a commit, built by a fresh snapshot.
inline base::Result<IndexSize> BuildIndex(Engine& e, const std::string& commit) {
  internal::Snapshot snap(e, commit);
  auto ix = TRY(snap.index(base::Background()));
  return IndexSize{ix->files.size(), ix->postings.size()};
}

// The number of changed files in the line map from base, made by a fresh snapshot.
inline base::Result<size_t> FirstLineMap(Engine& e, const std::string& target, const std::string& base) {
  internal::Snapshot snap(e, target);
  auto lm = TRY(snap.lineMap(base::Background(), base));
  return lm->Files.size();
}

// wholeSimilarity of text a, as a quote, against all lines of text b.
inline double WholeSimilarityOf(std::string_view a, std::string_view b) {
  auto fa = internal::File::Make("a", "a", a);
  auto fb = internal::File::Make("b", "b", b);
  model::AnchorOrigin o;
  o.Range = {1, fa->lines()};
  internal::WorkQuote q(o, std::string(a), true);
  return internal::WholeSimilarity(q, *fb, 0, fb->lines() - 1);
}

}  // namespace tandrel::anchors::testing
