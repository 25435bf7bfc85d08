// The quote stages: exact copies of the anchored text in the tracked files,
// then anywhere in the repository through its line index, each copy taken
// only when vouched for and not tied with an equally good one.
#include <algorithm>

#include "anchors/internal/cascade.h"
#include "text/unicode.h"

namespace tandrel::anchors::internal {
namespace {

// line is the chosen line's index within the quote, from which places works out where a copy would
// start. seeded says that some line was long enough to look up, even if it has no postings.
struct Rarest {
  std::span<const Posting> postings;
  int line = 0;
  bool seeded = false;
};

// The quote's long line with the fewest postings; one with none ends the search.
Rarest rarestLine(const WorkQuote& q, const RepoIndex& ix, int min_seed) {
  Rarest r;
  bool have = false;
  for (size_t i = 0; i < q.trimmed.size(); ++i) {
    const std::string& t = q.trimmed[i];
    if (t.size() < static_cast<size_t>(min_seed)) continue;
    r.seeded = true;
    std::span<const Posting> p = ix.lookup(HashLine(t));
    // A full copy would contain this line too, so no postings for it means no copy anywhere in the
    // index.
    if (p.empty()) {
      r.postings = p;
      r.line = static_cast<int>(i);
      return r;
    }
    // Strictly fewer, so among equally rare lines the earliest stays.
    if (!have || p.size() < r.postings.size()) {
      r.postings = p;
      r.line = static_cast<int>(i);
      have = true;
    }
  }
  return r;
}

}  // namespace

// The same location keepingLength gives, marked stale: a fallback and not a confirmed place.
Location Cascade::guessAt(std::string_view stage, const std::string& path, int start) const {
  Location l = keepingLength(stage, path, start);
  l.state = model::kAnchorStale;
  return l;
}

// Goes through the files in the order of texts_ and returns the first pick that is vouched for and
// not tied. Copies that fail either test can only supply guess_, and the first guess made is kept,
// so the order of files matters.
Cascade::Found Cascade::stageQuoteFile(const base::Context& ctx) {
  for (const auto& fp : texts_) {
    File& f = *fp;
    std::vector<int> starts = quote_.find(f);
    if (starts.empty()) continue;
    std::vector<int> vouched_starts, others;
    TRY_STATUS(splitStarts(ctx, f, starts, vouched_starts, others));
    if (!vouched_starts.empty()) {
      const int picked = pickInFile(f, vouched_starts);
      if (!tiedInFile(f, vouched_starts, picked)) return keepingLength("quote-file", f.path(), picked);
    }
    // Vouched copies get here only when they tied; they join the rest as candidates for a guess.
    others.insert(others.end(), vouched_starts.begin(), vouched_starts.end());
    if (!guess_ && TRY(rareText(ctx))) {
      // pickInFile keeps the earlier entry when all else is equal, so sorting makes that the copy
      // nearest the top of the file.
      std::sort(others.begin(), others.end());
      guess_ = guessAt("quote-file", f.path(), pickInFile(f, others));
    }
  }
  return std::nullopt;
}

// Sorts every start into one of the two lists. One that fails the view's fresh check goes to
// others without vouched being asked. A failure of vouched ends the stage.
base::Status Cascade::splitStarts(const base::Context& ctx, File& f, const std::vector<int>& starts,
                                  std::vector<int>& vouched_starts, std::vector<int>& others) {
  for (int s : starts) {
    const View& v = view(f);
    if (v.fresh && !v.fresh->mostly(s, quote_.span)) {
      others.push_back(s);
    } else if (TRY(vouched(ctx, f, s))) {
      vouched_starts.push_back(s);
    } else {
      others.push_back(s);
    }
  }
  return base::Ok();
}

// The same symbol outranks context, and context outranks distance from the old place. starts must
// not be empty.
int Cascade::pickInFile(File& f, const std::vector<int>& starts) {
  const auto distance = [&](int s) { return std::abs(s + 1 - origin_.Range.Start); };
  int best = starts.front();
  for (size_t i = 1; i < starts.size(); ++i) {
    const int s = starts[i];
    const bool ss = sameSymbol(f, s), bs = sameSymbol(f, best);
    if (ss != bs) {
      if (ss) best = s;
      continue;
    }
    const int cs = quote_.contextScore(f, s), cb = quote_.contextScore(f, best);
    if (cs > cb || (cs == cb && distance(s) < distance(best))) best = s;
  }
  return best;
}

// A tie means that another copy has as good a claim as the pick. The early returns settle cases
// where rivals do not matter: trusted copies, a pick mostly in the view's home part, or one in its
// own function. Distance, which may have decided the pick, is no defence against a tie.
bool Cascade::tiedInFile(File& f, const std::vector<int>& starts, int picked) {
  if (cfg_.TrustCopies) return false;
  const View& v = view(f);
  if (v.home && v.home->mostly(picked, quote_.span)) return false;
  if (inOwnFunction(f, picked, quote_.span)) return false;
  const bool ps = sameSymbol(f, picked);
  const int pn = neighboursWithText(f, picked);
  for (int b : starts) {
    // At least as many, not just equally many: pickInFile ranks by contextScore, so a rival may
    // have more matching neighbours than the pick.
    if (b != picked && sameSymbol(f, b) == ps && neighboursWithText(f, b) >= pn) return true;
  }
  return false;
}

int Cascade::neighboursWithText(const File& f, int start) const {
  const auto counts = [&](int j, const std::vector<std::string>& lines) {
    std::string_view t = text::TrimSpace(f.line(j));
    return t.size() >= static_cast<size_t>(cfg_.MinSeedBytes) &&
           std::find(lines.begin(), lines.end(), t) != lines.end();
  };
  int n = 0;
  for (int j = std::max(0, start - 5); j < start && j < f.lines(); ++j) n += counts(j, quote_.prefix);
  for (int j = std::max(0, start + quote_.span); j < start + quote_.span + 5 && j < f.lines(); ++j) {
    n += counts(j, quote_.suffix);
  }
  return n;
}

// Without an outline or a stored symbol this is false for every start, which leaves the choice to
// the other criteria. Paths are compared without ordinals, so declarations sharing a path count as
// the same.
bool Cascade::sameSymbol(File& f, int start) {
  if (!e_.outline_ || !origin_.Symbol) return false;
  auto node = enclosingAt(f, start, quote_.span);
  return node && node->path == origin_.Symbol->Path;
}

// Searches the repository once and keeps the result for rareText and stageQuoteRepo. places_ is
// set only at the end, so after a failed index call the next caller tries again. A quote of white
// space alone gets an empty, unseeded result.
base::Result<const Cascade::Places*> Cascade::places(const base::Context& ctx) {
  if (places_) return &*places_;
  Places p;
  if (!quote_.norm.empty()) {
    std::shared_ptr<const RepoIndex> ix = TRY(target_->index(ctx));
    Rarest r = rarestLine(quote_, *ix, cfg_.MinSeedBytes);
    p.seeded = r.seeded;
    for (const Posting& post : r.postings) {
      const std::shared_ptr<File>& f = ix->files[post.file];
      const int start = static_cast<int>(post.line) - r.line;
      if (!quote_.linesAt(*f, start)) continue;
      // lines counts copies by trimmed text, exact only those that matchAt confirms too, so lines
      // is never the smaller.
      ++p.lines;
      if (quote_.matchAt(*f, start)) p.exact.push_back({f, start});
    }
  }
  places_ = std::move(p);
  return &*places_;
}

base::Result<bool> Cascade::rareText(const base::Context& ctx) {
  const Places* p = TRY(places(ctx));
  // Without a long enough line nothing was looked up, and a count of zero would say nothing about
  // rarity; hence the test of seeded.
  return p->seeded && p->lines <= cfg_.MaxTextCopies;
}

Cascade::Found Cascade::stageQuoteRepo(const base::Context& ctx) {
  const Places* p = TRY(places(ctx));
  if (p->exact.empty()) return std::nullopt;
  std::vector<Hit> vouched_hits, others;
  TRY_STATUS(splitHits(ctx, *p, vouched_hits, others));
  // While stillHome holds, a copy elsewhere is not taken as the new place and may at most become a
  // guess. TrustCopies skips this check.
  if (!vouched_hits.empty() && !cfg_.TrustCopies && TRY(stillHome(ctx))) {
    others.insert(others.end(), vouched_hits.begin(), vouched_hits.end());
    vouched_hits.clear();
  }
  if (!vouched_hits.empty()) {
    const Hit picked = pickInRepo(vouched_hits);
    if (!tiedInRepo(vouched_hits, picked)) {
      return keepingLength("quote-repo", picked.f->path(), picked.start);
    }
    others.insert(others.end(), vouched_hits.begin(), vouched_hits.end());
  }
  // A guess from an earlier stage stays; this one only fills the gap.
  if (!guess_ && !others.empty() && TRY(rareText(ctx))) {
    const Hit h = pickInRepo(others);
    guess_ = guessAt("quote-repo", h.f->path(), h.start);
  }
  return std::nullopt;
}

base::Status Cascade::splitHits(const base::Context& ctx, const Places& p,
                                std::vector<Hit>& vouched_hits, std::vector<Hit>& others) {
  std::vector<Hit> uncovered;
  for (const Hit& h : p.exact) {
    const View& v = view(*h.f);
    if (!v.known) {
      // Held back until the loop ends, because provenWithoutABase has to see how many such hits
      // there are.
      uncovered.push_back(h);
    } else if (v.fresh && !v.fresh->mostly(h.start, quote_.span)) {
      others.push_back(h);
    } else if (TRY(vouched(ctx, *h.f, h.start))) {
      vouched_hits.push_back(h);
    } else {
      others.push_back(h);
    }
  }
  if (!uncovered.empty()) {
    std::vector<Hit> proven = TRY(provenWithoutABase(ctx, p, uncovered));
    vouched_hits.insert(vouched_hits.end(), proven.begin(), proven.end());
    others.insert(others.end(), uncovered.begin(), uncovered.end());
  }
  return base::Ok();
}

base::Result<std::vector<Cascade::Hit>> Cascade::provenWithoutABase(const base::Context& ctx,
                                                                    const Places& p,
                                                                    const std::vector<Hit>& hits) {
  // The text must stand in one place in the whole index, looser copies that differ in indentation
  // included. With two, nothing here could tell which is the right one.
  if (p.lines != 1 || hits.size() != 1) return std::vector<Hit>{};
  const Hit& h = hits.front();
  if (TRY(neighboursAgree(ctx, *h.f, h.start, quote_.span))) return hits;
  // Second chance when the neighbours disagree: the lone copy sits in a declaration with the same
  // name as the anchor's own function.
  if (ownFunction() != nullptr) {
    auto node = enclosingAt(*h.f, h.start, quote_.span);
    if (node && node->name == ownName()) return hits;
  }
  return std::vector<Hit>{};
}

Cascade::HitScore Cascade::hitScore(const Hit& h) {
  HitScore s;
  if (e_.outline_ && origin_.Symbol) {
    auto node = enclosingAt(*h.f, h.start, quote_.span);
    // Only the name is compared, not the path as in sameSymbol, so a declaration moved under
    // another parent still counts.
    s.same_name = node && node->name == ownName();
  }
  s.context = quote_.contextScore(*h.f, h.start);
  s.affinity = PathAffinity(origin_.Path, h.f->path());
  return s;
}

// Compares name, then context, then path affinity. Path and line order settle what is left, so the
// result does not depend on the order of hits, which must not be empty.
Cascade::Hit Cascade::pickInRepo(const std::vector<Hit>& hits) {
  Hit best = hits.front();
  HitScore bs = hitScore(best);
  for (size_t i = 1; i < hits.size(); ++i) {
    const Hit& h = hits[i];
    const HitScore hs = hitScore(h);
    bool wins;
    if (hs.same_name != bs.same_name) {
      wins = hs.same_name;
    } else if (hs.context != bs.context) {
      wins = hs.context > bs.context;
    } else if (hs.affinity != bs.affinity) {
      wins = hs.affinity > bs.affinity;
    } else if (h.f->path() == best.f->path()) {
      wins = h.start < best.start;
    } else {
      wins = h.f->path() < best.f->path();
    }
    if (wins) {
      best = h;
      bs = hs;
    }
  }
  return best;
}

// Weighs name, affinity and neighbouring text but not contextScore, so a pick that won on context
// alone can still be tied. If the pick has two matching neighbours, a rival of equal name result
// and affinity ties with two or more.
bool Cascade::tiedInRepo(const std::vector<Hit>& hits, const Hit& picked) {
  if (cfg_.TrustCopies) return false;
  const HitScore ps = hitScore(picked);
  const int pn = neighboursWithText(*picked.f, picked.start);
  for (const Hit& h : hits) {
    // The pick is itself in hits and would otherwise tie with itself.
    if (h.f->path() == picked.f->path() && h.start == picked.start) continue;
    const HitScore hs = hitScore(h);
    if (hs.same_name == ps.same_name && hs.affinity == ps.affinity &&
        neighboursWithText(*h.f, h.start) >= pn) {
      return true;
    }
  }
  return false;
}

}  // namespace tandrel::anchors::internal
