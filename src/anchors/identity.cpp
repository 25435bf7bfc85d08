// Whether a place is the anchor's own code: file views against the first
// usable base, the own function found again, and the rarity of the text and
// of its neighbouring lines.
#include "anchors/internal/cascade.h"

#include <cstdlib>

#include "text/unicode.h"

namespace tandrel::anchors::internal {
namespace {

// Judges whether a stretch of a file is the anchored code or only a lookalike. makeView maps lines
// back to a base and records them as line filters, which view caches; vouched and corroborated
// consult those filters before text rarity and neighbouring lines. findSymbol, helped by
// otherOverloads, locates the origin's function again for stillHome and ownFunctionMoved. Start
// positions are 0-based indexes, while ranges, hunks and symbol nodes count from 1, hence the many
// conversions by one.
constexpr size_t kRareNeighbourPostings = 3;
constexpr size_t kCorroboratingRunes = 64;

// Walks one change's hunks in order of their new lines.
class HunkCursor {
 public:
  explicit HunkCursor(const std::vector<gitx::Hunk>& hunks) : hunks_(hunks) {}
  int shift() const { return shift_; }
  // Call with n never decreasing, since next_ and shift_ only move forward. After a null result, n
  // + shift() is the old line number; inside a hunk that sum names no particular old line.
  const gitx::Hunk* at(int n) {
    while (next_ < hunks_.size()) {
      const gitx::Hunk& h = hunks_[next_];
      if (h.NewCount > 0 && h.NewStart + h.NewCount - 1 < n) {
        shift_ += h.OldCount - h.NewCount;
      } else if (h.NewCount == 0 && h.NewStart < n) {
        // A pure deletion names the new line before the gap, so the shift applies only from the
        // following line on.
        shift_ += h.OldCount;
      } else {
        break;
      }
      ++next_;
    }
    if (next_ < hunks_.size()) {
      const gitx::Hunk& h = hunks_[next_];
      if (h.NewCount > 0 && n >= h.NewStart) return &h;
    }
    return nullptr;
  }

 private:
  const std::vector<gitx::Hunk>& hunks_;
  size_t next_ = 0;
  int shift_ = 0;
};

std::string lastSegment(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Cascade::View& Cascade::view(const File& f) {
  auto it = views_.find(&f);
  // Keyed by the object's address, so two File objects for one path get separate views.
  if (it == views_.end()) it = views_.emplace(&f, makeView(f)).first;
  return it->second;
}

Cascade::View Cascade::makeView(const File& f) const {
  View v;
  if (cfg_.TrustCopies) {
    v.known = true;
    return v;
  }
  const Base* base = nullptr;
  for (const Base& b : bases_) {
    // A base with blob set counts only if its map lists this path. Any other base is taken at
    // once, and a path its map lacks is treated as unchanged.
    if (!b.blob || b.lm->FileAt(f.path()) != nullptr) {
      base = &b;
      break;
    }
  }
  if (base == nullptr) return v;
  static const std::vector<gitx::Hunk> kNoHunks;
  const std::vector<gitx::Hunk>* hunks = &kNoHunks;
  std::string old_path = f.path();
  bool all_fresh = false;
  if (const gitx::FileChange* c = base->lm->FileAt(f.path())) {
    hunks = &c->Hunks;
    old_path = c->OldPath;
    all_fresh = c->Status == gitx::FileStatus::kAdded || c->Binary;
  }
  const bool home_file = old_path == base->path;
  const auto bs = base->rng.Start, be = base->rng.End;
  HunkCursor cur(*hunks);
  const auto n_lines = static_cast<size_t>(f.lines());
  std::vector<bool> fresh(n_lines), home(n_lines), in_place(n_lines);
  for (size_t j = 0; j < n_lines; ++j) {
    const int n = static_cast<int>(j) + 1;
    const gitx::Hunk* h = cur.at(n);
    const int g = n + cur.shift();
    const bool in_range = home_file && bs <= g && g <= be;
    bool touches = false;
    if (home_file && h != nullptr) {
      touches = h->OldCount > 0 ? (h->OldStart <= be && h->OldStart + h->OldCount - 1 >= bs)
                                : (bs <= h->OldStart && h->OldStart < be);
    }
    fresh[j] = all_fresh || h != nullptr || in_range;
    home[j] = (in_range && h == nullptr) || touches;
    // Unchanged lines shorter than MinSeedBytes still count as home, but give no evidence for
    // in_place or kept.
    const bool long_kept = in_range && h == nullptr &&
                           text::TrimSpace(f.line(static_cast<int>(j))).size() >=
                               static_cast<size_t>(cfg_.MinSeedBytes);
    in_place[j] = touches || long_kept;
    if (long_kept) ++v.kept;
  }
  v.known = true;
  v.fresh = LineFilter(fresh);
  v.home = LineFilter(home);
  v.in_place = LineFilter(in_place);
  return v;
}

const model::SymbolPath* Cascade::ownFunction() const {
  if (!e_.outline_ || !origin_.Symbol || IsContainer(origin_.Symbol->Kind)) return nullptr;
  return &*origin_.Symbol;
}

std::string Cascade::ownName() const {
  return origin_.Symbol ? lastSegment(origin_.Symbol->Path) : std::string();
}

std::optional<SymbolNode> Cascade::enclosingAt(File& f, int start, int size) {
  const SymbolNode* best = nullptr;
  for (const SymbolNode& n : symbols(f)) {
    if (n.first <= start + 1 && n.last >= start + size &&
        (best == nullptr || n.last - n.first <= best->last - best->first)) {
      best = &n;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

bool Cascade::inOwnFunction(File& f, int start, int size) {
  const model::SymbolPath* own = ownFunction();
  if (own == nullptr) return false;
  auto node = enclosingAt(f, start, size);
  return node && node->path == own->Path;
}

bool Cascade::inOtherOldFunction(File& f, int start, int size) {
  if (ownFunction() == nullptr) return false;
  auto node = enclosingAt(f, start, size);
  if (!node || IsContainer(node->kind) || node->name == ownName()) return false;
  const View& v = view(f);
  if (!v.known || !v.fresh) return false;
  // Old means fewer than half of its lines are fresh: 4 of 10 is old, 5 of 10 is not.
  return !v.fresh->mostly(node->first - 1, node->last - node->first + 1);
}

base::Result<bool> Cascade::rareHere(const base::Context& ctx, File& f, int start, int size) {
  // rareText is not told the place, so a hit inside a different old function has to be refused
  // first.
  if (inOtherOldFunction(f, start, size)) return false;
  return rareText(ctx);
}

base::Result<bool> Cascade::neighboursAgree(const base::Context& ctx, const File& f, int start,
                                            int size) {
  if (quote_.prefix.empty() && quote_.suffix.empty()) return false;
  std::shared_ptr<const RepoIndex> ix = TRY(target_->index(ctx));
  auto agrees = [&](int j, const std::vector<std::string>& lines) {
    std::string_view t = text::TrimSpace(f.line(j));
    if (t.size() < static_cast<size_t>(cfg_.MinSeedBytes)) return false;
    if (std::find(lines.begin(), lines.end(), t) == lines.end()) return false;
    // At most two postings may share the hash, so a line repeated across the repository proves
    // nothing.
    return ix->lookup(HashLine(t)).size() < kRareNeighbourPostings;
  };
  // With start 20 and size 4, indexes 15 to 19 and 24 to 28 are tried; their order does not
  // matter.
  for (int j = std::max(0, start - 5); j < start; ++j) {
    if (agrees(j, quote_.prefix)) return true;
  }
  for (int j = start + size; j < start + size + 5 && j < f.lines(); ++j) {
    if (j >= 0 && agrees(j, quote_.suffix)) return true;
  }
  return false;
}

base::Result<bool> Cascade::vouched(const base::Context& ctx, File& f, int start) {
  if (cfg_.TrustCopies) return true;
  if (f.path() == origin_.Path && start + 1 == origin_.Range.Start) return true;
  const View& v = view(f);
  if (v.home && v.home->mostly(start, quote_.span)) return true;
  if (inOwnFunction(f, start, quote_.span)) return true;
  if (TRY(rareHere(ctx, f, start, quote_.span))) return true;
  return neighboursAgree(ctx, f, start, quote_.span);
}

base::Result<bool> Cascade::corroborated(const base::Context& ctx, File& f, int start, int size,
                                         double x) {
  if (cfg_.TrustCopies) return true;
  const View& v = view(f);
  if (v.in_place && v.in_place->any(start, size)) return true;
  // An inexact match is not tested for rarity: a long enough quote stands by itself, a shorter one
  // needs a neighbour.
  if (x != 1) {
    if (quote_.runes >= kCorroboratingRunes) return true;
  } else if (!(size == quote_.span && quote_.matchAt(f, start))) {
    if (TRY(rareHere(ctx, f, start, size))) return true;
  } else {
    // A verbatim match of the whole span that is not in place is refused here without asking the
    // neighbours.
    return false;
  }
  return neighboursAgree(ctx, f, start, size);
}

base::Result<bool> Cascade::stillHome(const base::Context& ctx) {
  int k = 0;
  for (const std::string& t : quote_.trimmed) {
    if (t.size() >= static_cast<size_t>(cfg_.MinSeedBytes)) ++k;
  }
  for (const auto& f : texts_) {
    // With 5 long quote lines, 3 kept ones settle it, but 2 do not.
    if (view(*f).kept * 2 >= k) return true;
    if (ownFunction() != nullptr) {
      if (auto node = findSymbol(ctx, *f)) {
        if (scoreInSymbol(*f, *node, view(*f).freshFilter()).similarity >=
            cfg_.StaleAt) {
          return true;
        }
      }
    }
    TRY_STATUS(ctx.Err());
    if (scoreInFile(*f).similarity >= cfg_.ChangedAt) return true;
  }
  return false;
}

std::optional<int> Cascade::ownFunctionMoved(const base::Context& ctx, File& f, int start) {
  const model::SymbolPath* own = ownFunction();
  if (own == nullptr || inOwnFunction(f, start, quote_.span)) return std::nullopt;
  auto node = findSymbol(ctx, f);
  if (!node) return std::nullopt;
  // A node whose first line is 40, with LineOffset 5, gives index 44.
  const int want = node->first - 1 + static_cast<int>(own->LineOffset);
  std::optional<int> best;
  for (int s : quote_.find(f)) {
    if (s < node->first - 1 || s + quote_.span > node->last) continue;
    if (!best || std::abs(s - want) < std::abs(*best - want)) best = s;
  }
  return best;
}

// Tries equal parameters first, nearest ordinal winning; then removes the other known overloads
// and takes a sole survivor, or else the node most like the quote. origin_.Symbol is read
// unchecked, so a caller must first know it is set, as ownFunction tells.
std::optional<SymbolNode> Cascade::findSymbol(const base::Context& ctx, File& f) {
  const model::SymbolPath& own = *origin_.Symbol;
  std::vector<SymbolNode> same;
  for (const SymbolNode& n : symbols(f)) {
    if (n.path == own.Path) same.push_back(n);
  }
  if (same.empty()) return std::nullopt;
  const SymbolNode* best = nullptr;
  for (const SymbolNode& n : same) {
    if (ParamsOf(f, n) != own.Params) continue;
    if (best == nullptr || std::abs(n.ordinal - own.Ordinal) < std::abs(best->ordinal - own.Ordinal)) {
      best = &n;
    }
  }
  if (best != nullptr) return *best;
  const std::set<std::string>& others = otherOverloads(ctx);
  // If f(int) became f(long) beside an older f(string), dropping f(string) leaves the changed one
  // alone.
  std::erase_if(same, [&](const SymbolNode& n) { return others.contains(ParamsOf(f, n)); });
  if (same.size() <= 1) {
    if (same.empty()) return std::nullopt;
    return same.front();
  }
  double best_sim = -1;
  for (const SymbolNode& n : same) {
    const double s = WholeSimilarity(quote_, f, n.first - 1, n.last - 1);
    if (best == nullptr || s > best_sim ||
        (s == best_sim && std::abs(n.ordinal - own.Ordinal) < std::abs(best->ordinal - own.Ordinal))) {
      best = &n;
      best_sim = s;
    }
  }
  return *best;
}

const std::set<std::string>& Cascade::otherOverloads(const base::Context& ctx) {
  if (overloads_) return *overloads_;
  // Set before reading, so a failed read leaves an empty set that is kept, and the read is not
  // retried.
  overloads_.emplace();
  auto content = e_.OriginFile(ctx, anchor_);
  if (!content) {
    if (!base::Is(content.error(), ErrOriginBlobNotFound) && !outline_err_) {
      outline_err_ = content.error();
    }
    return *overloads_;
  }
  auto of = File::Make(origin_.Blob, origin_.Path, *content);
  const model::SymbolPath& own = *origin_.Symbol;
  for (const SymbolNode& n : symbols(*of)) {
    if (n.path == own.Path && n.ordinal != own.Ordinal) overloads_->insert(ParamsOf(*of, n));
  }
  // A second declaration with the origin's own parameter text must not mark that text as another
  // overload's.
  overloads_->erase(own.Params);
  return *overloads_;
}

}  // namespace tandrel::anchors::internal
