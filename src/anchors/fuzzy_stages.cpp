// The fuzzy stages: the best window inside the origin symbol found again,
// inside symbols of the same name, and in the tracked files around lines
// seeded by the quote and its context.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "anchors/internal/cascade.h"
#include "text/unicode.h"

namespace tandrel::anchors::internal {
namespace {

// A seed text standing on more lines of a file than this casts no votes there, since it says
// little about where the quote is.
constexpr size_t kMaxSeedCopies = 16;
// Shorter quotes skip the search through whole files.
constexpr size_t kMinFuzzyRunes = 8;

// Line indices from zero, both ends included.
struct Scope {
  int first = 0, last = 0;
};

// Trimmed texts of the quote and its context, each with where it stands
// relative to the quote's first line.
std::unordered_map<std::string, std::vector<int>> seedLines(const WorkQuote& q, int min_seed) {
  std::unordered_map<std::string, std::vector<int>> seeds;
  const auto add = [&](const std::string& t, int offset) {
    // The limit is in bytes and keeps out short lines such as a lone brace. A text that occurs
    // twice in the quote or its context keeps both offsets.
    if (t.size() >= static_cast<size_t>(min_seed)) seeds[t].push_back(offset);
  };
  for (size_t i = 0; i < q.trimmed.size(); ++i) add(q.trimmed[i], static_cast<int>(i));
  // Context before the quote gets negative offsets and context after it starts at the span: with
  // two lines before a three-line quote they are -2 and -1, then 3 and up.
  const int p = static_cast<int>(q.prefix.size());
  for (int i = 0; i < p; ++i) add(q.prefix[static_cast<size_t>(i)], i - p);
  for (size_t i = 0; i < q.suffix.size(); ++i) add(q.suffix[i], q.span + static_cast<int>(i));
  return seeds;
}

// Starts voted for by seed lines found in the file, most votes first.
std::vector<int> seedStarts(const File& f, const std::unordered_map<std::string, std::vector<int>>& seeds,
                            int expected) {
  std::map<std::string_view, std::vector<int>> found;
  for (int j = 0; j < f.lines(); ++j) {
    std::string_view t = text::TrimSpace(f.line(j));
    // The key is a view of the string stored in seeds, not of the temporary made for the lookup,
    // so it stays valid while seeds does.
    if (auto it = seeds.find(std::string(t)); it != seeds.end()) found[it->first].push_back(j);
  }
  std::map<int, int> votes;
  for (const auto& [t, lines] : found) {
    if (lines.size() > kMaxSeedCopies) continue;
    const std::vector<int>& offsets = seeds.find(std::string(t))->second;
    for (int j : lines) {
      // Each hit votes for the line the quote would start on. The quote's second line found at 41
      // votes for 40, and so does the line before the quote found at 39. A start can fall outside
      // the file; scopesAround clips it.
      for (int k : offsets) ++votes[j - k];
    }
  }
  std::vector<int> starts;
  starts.reserve(votes.size());
  for (const auto& [s, n] : votes) starts.push_back(s);
  // Ties go to the start nearest the expected line and then to the lower one, so the order does
  // not depend on the sort.
  std::sort(starts.begin(), starts.end(), [&](int a, int b) {
    if (votes[a] != votes[b]) return votes[a] > votes[b];
    const int da = std::abs(a - expected), db = std::abs(b - expected);
    if (da != db) return da < db;
    return a < b;
  });
  return starts;
}

// The runs of lines around the starts, as far as the line budget allows.
std::vector<Scope> scopesAround(const std::vector<int>& starts, int line_count, int span,
                                int max_scope_lines) {
  // Room on either side of the quote for lines that were added or moved, never under 8 lines or
  // over 64.
  const int pad = std::clamp(span, 8, 64);
  const int budget = std::max(max_scope_lines, span + 2 * pad);
  std::vector<bool> marked(static_cast<size_t>(line_count));
  int total = 0;
  for (int s : starts) {
    const int lo = std::max(0, s - pad), hi = std::min(line_count - 1, s + span + pad);
    int fresh = 0;
    // Only lines not yet marked are charged, so starts close together share the cost of their
    // overlap.
    for (int j = lo; j <= hi; ++j) fresh += marked[static_cast<size_t>(j)] ? 0 : 1;
    // The first run is taken even if it exceeds the budget. After that the first one that does not
    // fit ends the loop, so a start with fewer votes cannot take its place.
    if (total > 0 && total + fresh > budget) break;
    for (int j = lo; j <= hi; ++j) marked[static_cast<size_t>(j)] = true;
    total += fresh;
  }
  std::vector<Scope> out;
  for (int j = 0; j < line_count; ++j) {
    if (!marked[static_cast<size_t>(j)]) continue;
    // Touching runs are joined, so a window may lie across the border between two starts. The
    // result is in file order, no longer in order of votes.
    if (!out.empty() && out.back().last == j - 1) {
      out.back().last = j;
    } else {
      out.push_back({j, j});
    }
  }
  return out;
}

}  // namespace

// Takes a start counted from zero and reports lines from one: start 4 and size 3 give 5-7. A score
// of at least ChangedAt is returned only if needs_none is set or corroborated agrees. Otherwise a
// score of at least StaleAt is held as a weak answer and the empty result lets the search go on.
Cascade::Found Cascade::fuzzyResult(const base::Context& ctx, std::string_view stage, File& f,
                                    int start, int size, bool needs_none, double x) {
  Location loc{"", std::string(stage), f.path(), {start + 1, start + size}, x};
  if (x >= cfg_.ChangedAt && (needs_none || TRY(corroborated(ctx, f, start, size, x)))) {
    loc.state = model::kAnchorChanged;
    return loc;
  }
  if (x >= cfg_.StaleAt) {
    loc.state = model::kAnchorStale;
    holdWeak(std::move(loc));
  }
  return std::nullopt;
}

// The first answer to reach StaleAt stays, even if a later one scores higher, so the order of the
// stages sets the preference. One held below that score gives way to the next.
void Cascade::holdWeak(Location loc) {
  if (!weak_ || weak_->similarity < cfg_.StaleAt) weak_ = std::move(loc);
}

void Cascade::weakFromOldLines(std::string_view stage, File& f, const SymbolNode& node) {
  if (cfg_.TrustCopies || bases_.empty()) return;
  // Scored without the line filter, so lines the filter would refuse can match too. The result is
  // therefore held as stale and never returned as changed.
  const Window w = scoreInSymbol(f, node, nullptr);
  if (w.start < 0 || w.similarity < cfg_.StaleAt) return;
  holdWeak({std::string(model::kAnchorStale), std::string(stage), f.path(),
            {w.start + 1, w.start + w.size}, w.similarity});
}

// The node's lines count from one and the window's from zero, hence the steps of one.
Window Cascade::scoreInSymbol(const File& f, const SymbolNode& node, const LineFilter* filter) const {
  const int s = node.first, e_line = node.last;
  const int budget = std::max(cfg_.MaxScopeLines, 3 * quote_.span);
  const int last = std::min(f.lines() - 1, e_line - 1);
  const int expected = s + (origin_.Symbol ? static_cast<int>(origin_.Symbol->LineOffset) : 0);
  int lo = s - 1, hi = last;
  if (budget < last - s + 2) {
    lo = std::min(std::max(expected - budget / 2 - 1, s - 1), last - budget + 1);
    hi = lo + budget - 1;
  }
  return BestWindow(f, lo, hi, quote_, expected - 1, filter, cfg_.StaleAt);
}

Cascade::Found Cascade::stageSymbolFuzzy(const base::Context& ctx) {
  if (!e_.outline_ || !origin_.Symbol) return std::nullopt;
  TRY_STATUS(ctx.Err());
  const bool container = IsContainer(origin_.Symbol->Kind);
  // Only the first file in which the symbol is found counts: each path after that point returns.
  for (const auto& fp : texts_) {
    File& f = *fp;
    std::optional<SymbolNode> node = findSymbol(ctx, f);
    if (!node) continue;
    // The file, the node and the score below are kept for stageNameFuzzy, which uses them to
    // decide whether to run and which candidate to leave out.
    sym_file_ = fp;
    sym_node_ = node;
    const model::LineRange whole{node->first, node->last};
    // An anchor on a whole symbol is settled by finding the symbol. The similarity is reported but
    // not held against a threshold.
    if (anchor_.Granularity == model::kGranularitySymbol) {
      return Location{std::string(model::kAnchorChanged), "symbol-fuzzy", f.path(), whole,
                      WholeSimilarity(quote_, f, node->first - 1, node->last - 1)};
    }
    const Window w = scoreInSymbol(f, *node, view(f).freshFilter());
    sym_score_ = w.similarity;
    if (w.start >= 0) {
      if (auto found = TRY(fuzzyResult(ctx, "symbol-fuzzy", f, w.start, w.size, !container, w.similarity))) {
        return found;
      }
    }
    if (!weak_) weakFromOldLines("symbol-fuzzy", f, *node);
    // With nothing better held, the whole symbol is kept as a stale answer. Its score may be under
    // StaleAt, in which case holdWeak lets a later stage replace it.
    if (!weak_) weak_ = Location{std::string(model::kAnchorStale), "symbol-fuzzy", f.path(), whole, sym_score_};
    return std::nullopt;
  }
  return std::nullopt;
}

Cascade::Found Cascade::stageNameFuzzy(const base::Context& ctx) {
  if (!e_.outline_ || !origin_.Symbol) return std::nullopt;
  const bool container = IsContainer(origin_.Symbol->Kind);
  // The symbol itself already gave a usable score in stageSymbolFuzzy, so others of the same name
  // are not asked. A container does not stop the search this way.
  if (sym_node_ && !container && sym_score_ >= cfg_.StaleAt) return std::nullopt;
  std::vector<SymbolRef> cands = TRY(nameCandidates(ctx, container));
  // With too many symbols of one name the stage gives no answer rather than choosing among them.
  if (cands.empty() || cands.size() > static_cast<size_t>(cfg_.MaxNameCandidates)) return std::nullopt;
  const SymbolRef* best = nullptr;
  Window bw;
  for (const SymbolRef& c : cands) {
    const Window w = nameScore(*c.f, c.node);
    if (w.start < 0) continue;
    // The strict comparison leaves ties with the earlier candidate.
    if (best == nullptr || w.similarity > bw.similarity) {
      best = &c;
      bw = w;
    }
  }
  if (best != nullptr) {
    if (auto found = TRY(fuzzyResult(ctx, "name-fuzzy", *best->f, bw.start, bw.size, !container,
                                     bw.similarity))) {
      return found;
    }
  }
  if (!weak_ && anchor_.Granularity != model::kGranularitySymbol) {
    for (const SymbolRef& c : cands) weakFromOldLines("name-fuzzy", *c.f, c.node);
  }
  return std::nullopt;
}

base::Result<std::vector<SymbolRef>> Cascade::nameCandidates(const base::Context& ctx, bool container) {
  Names names = TRY(target_->symbolNames(ctx));
  // Noted before the lookup, so it is recorded even when no symbol has the name.
  if (names.shortfall) names_short_ = names.shortfall;
  std::vector<SymbolRef> out;
  auto it = names.table->find(ownName());
  if (it == names.table->end()) return out;
  for (const SymbolRef& ref : it->second) {
    if (IsContainer(ref.node.kind) && !container) continue;
    // Leaves out the very symbol stageSymbolFuzzy has scored. sym_node_ is set together with
    // sym_file_, so testing the file covers both.
    if (sym_file_ && ref.f->path() == sym_file_->path() && ref.node.first == sym_node_->first &&
        ref.node.last == sym_node_->last) {
      continue;
    }
    if (ref.node.path == origin_.Symbol->Path && isOtherOverload(ctx, *ref.f, ref.node)) continue;
    out.push_back(ref);
  }
  return out;
}

// Expects a node with the origin symbol's path. In the file where that symbol was already found,
// such a node must be another overload. Elsewhere the parameters decide: differing ones rule the
// node out only if they belong to a known overload, so a symbol whose signature was edited stays a
// candidate.
bool Cascade::isOtherOverload(const base::Context& ctx, File& f, const SymbolNode& node) {
  if (sym_file_ && f.path() == sym_file_->path()) return true;
  const std::string params = ParamsOf(f, node);
  if (params == origin_.Symbol->Params) return false;
  return otherOverloads(ctx).contains(params);
}

Window Cascade::nameScore(File& f, const SymbolNode& node) {
  const View& v = view(f);
  if (anchor_.Granularity == model::kGranularitySymbol) {
    const int n = node.last - node.first + 1;
    // A whole symbol has no lines to filter one by one, so it is turned away unless most of it is
    // fresh.
    if (v.fresh && !v.fresh->mostly(node.first - 1, n)) return {};
    return {node.first - 1, n, WholeSimilarity(quote_, f, node.first - 1, node.last - 1)};
  }
  return scoreInSymbol(f, node, v.freshFilter());
}

Cascade::Found Cascade::stageFileFuzzy(const base::Context& ctx) {
  if (quote_.runes < kMinFuzzyRunes) return std::nullopt;
  TRY_STATUS(ctx.Err());
  File* best = nullptr;
  Window bw;
  for (const auto& fp : texts_) {
    const Window& w = scoreInFile(*fp);
    if (w.start < 0) continue;
    if (best == nullptr || w.similarity > bw.similarity) {
      best = fp.get();
      bw = w;
    }
  }
  if (best == nullptr) return std::nullopt;
  // No symbol backs a match found this way, so needs_none is false and corroboration is required
  // before it is returned as changed.
  return fuzzyResult(ctx, "file-fuzzy", *best, bw.start, bw.size, false, bw.similarity);
}

// The result is kept per file, including one with no match, so asking again costs only a lookup.
const Window& Cascade::scoreInFile(File& f) {
  if (auto it = scores_.find(&f); it != scores_.end()) return it->second;
  const int expected = static_cast<int>(origin_.Range.Start) - 1;
  const LineFilter* filter = view(f).freshFilter();
  Window best = f.lines() > 0 ? Reflowed(f, 0, f.lines() - 1, quote_, expected, filter) : Window{};
  // The seeded search runs only when Reflowed found nothing, and then only in the runs around
  // voted starts.
  if (best.start < 0) {
    const auto seeds = seedLines(quote_, cfg_.MinSeedBytes);
    if (!seeds.empty()) {
      const int raw = static_cast<int>(quote_.raw.size());
      for (const Scope& s : scopesAround(seedStarts(f, seeds, expected), f.lines(), quote_.span,
                                         cfg_.MaxScopeLines)) {
        const Window w = BestWindow(f, s.first, s.last, quote_, expected, filter, cfg_.StaleAt);
        if (w.start >= 0 && Better(w, best, raw, expected)) best = w;
      }
    }
  }
  return scores_.emplace(&f, best).first->second;
}

}  // namespace tandrel::anchors::internal
