// The operation code profile: representative steps, the baseline, the code
// grouped and judged per key, and the compact line texts.
#include "behavior/profile.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "store/capture/behaviour.h"

namespace tandrel::behavior {
namespace {

// Turns the recorded code of an operation's steps into ranked entries per tier, with short texts
// of the lines run. A varied sample of steps is picked first; aggregateCode then groups the
// attributions of those steps by CodeKey and compares each group with counts from other
// operations. Those counts come from LoadBaseline through countsExcluding, or straight from
// loadBaselineCounts, and the same CodeKey joins both sides. The loaders read the store, while
// aggregateCode works just on what it is handed. Entries are sorted before they are cut, so a
// limit drops the lowest ranked.
const std::vector<std::string> kLogicTiers = {"handler", "server", "state", "async"};
constexpr std::string_view kAccessor = "accessor";
constexpr std::size_t kEntryLineLimit = 260;
constexpr std::size_t kAttributionLineLimit = 300;
constexpr std::size_t kPartialLinesKept = 20;

// Source and line numbers are left out of the key, so the same symbol reported by two sources is
// one unit of code.
CodeKey keyOf(const model::Attribution& a) { return CodeKey{a.Repo, a.File, a.Symbol, a.Tier}; }

// No tiers given means the logic tiers. The accessor exclusion mirrors the skip in aggregateCode,
// so both sides of the comparison ignore the same code.
store::AttributionFilter logicFilter(const std::vector<std::string>& tiers) {
  store::AttributionFilter f;
  f.Tiers = tiers.empty() ? kLogicTiers : tiers;
  f.ExcludeFlags = {std::string(kAccessor)};
  return f;
}

// The flags can be set together, since one step may run some lines fully and others partly;
// buildCodeEntry decides which one counts.
struct stepHit {
  bool full = false;
  bool partial = false;
  bool unknown = false;
};

// Lines sit in an ordered map because formatLineRuns needs them ascending; steps are just counted,
// so their order does not matter.
struct codeAcc {
  CodeKey key;
  std::string source;
  std::unordered_map<std::string, stepHit> steps;
  std::map<int64_t, LineExec> lines;
};

// A status other than F or P, an empty one included, ranks as unknown.
int statusRank(std::string_view status) {
  if (status == "F") return 2;
  if (status == "P") return 1;
  return 0;
}

// Adds one attribution to its unit: the step's flags are merged and each distinct line raises one
// counter.
void recordAttrHit(codeAcc& acc, const std::string& step_id, int64_t of,
                   const model::Attribution& a) {
  if (acc.source.empty()) acc.source = a.Source;
  stepHit& hit = acc.steps[step_id];
  // Creates a line's record on first use with its number and the count of representative steps, so
  // later hits only raise counters.
  auto line = [&](int64_t n) -> LineExec& {
    auto [it, fresh] = acc.lines.try_emplace(n);
    if (fresh) {
      it->second.Line = n;
      it->second.Of = of;
    }
    return it->second;
  };
  // Without a line list the single Line is used, if it is a real line number. Either way the step
  // is marked as a hit of unknown extent.
  if (a.Lines.empty()) {
    if (a.Line >= 1) ++line(a.Line).Unknown;
    hit.unknown = true;
    return;
  }
  // One entry per line number, the strongest status kept (by rank, so no
  // status text is copied).
  std::vector<std::pair<int64_t, int>> lines;
  lines.reserve(a.Lines.size());
  for (const auto& l : a.Lines) {
    const int rank = statusRank(l.Status);
    auto same = std::find_if(lines.begin(), lines.end(),
                             [&](const std::pair<int64_t, int>& x) { return x.first == l.Line; });
    if (same == lines.end()) {
      lines.emplace_back(l.Line, rank);
    } else if (rank > same->second) {
      same->second = rank;
    }
  }
  for (const auto& [n, rank] : lines) {
    LineExec& exec = line(n);
    if (rank == 2) {
      ++exec.Full;
      hit.full = true;
    } else if (rank == 1) {
      ++exec.Partial;
      hit.partial = true;
    } else {
      ++exec.Unknown;
      hit.unknown = true;
    }
  }
}

int64_t countOf(const CodeCounts& counts, const CodeKey& key) {
  auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

// Here a is the number of representative steps, c the baseline count for this code and t the
// baseline total.
CodeEntry buildCodeEntry(const codeAcc& acc, int64_t a, int64_t c, int64_t t) {
  CodeEntry e;
  e.Repo = acc.key.Repo;
  e.File = acc.key.File;
  e.Symbol = acc.key.Symbol;
  e.Tier = acc.key.Tier;
  e.Source = acc.source;
  // Each step lands in exactly one counter, partial before full, so the three add up to StepsHit.
  for (const auto& [step, hit] : acc.steps) {
    if (hit.partial) {
      ++e.PartialSteps;
    } else if (hit.full) {
      ++e.FullSteps;
    } else {
      ++e.UnknownSteps;
    }
  }
  e.StepsHit = static_cast<int64_t>(acc.steps.size());
  // One partial step is enough to deny Always and set Conditional, even when all steps hit the
  // code.
  e.Always = a > 0 && e.StepsHit == a && e.PartialSteps == 0;
  e.Conditional = (a > 0 && e.StepsHit < a) || e.PartialSteps > 0;
  // Shared by at least half of a baseline of three or more: with t = 5, c = 3 qualifies (6 >= 5)
  // and c = 2 does not (4 < 5). A smaller baseline marks nothing.
  e.Plumbing = t >= 3 && 2 * c >= t;
  std::vector<lineRun> runs;
  for (const auto& [n, exec] : acc.lines) {
    bool partial = exec.Partial > 0;
    runs.push_back({n, partial});
    // The cap keeps the lowest line numbers; lines past it still go into the run text.
    if (partial && e.PartialLines.size() < kPartialLinesKept) e.PartialLines.push_back(exec);
  }
  e.Lines = formatLineRuns(runs, kEntryLineLimit);
  return e;
}

// Stable, so entries equal on every rule keep the order their code was met in.
void sortCodeEntries(std::vector<CodeEntry>& entries, const CodeCounts& counts) {
  // Smaller ranks come first and false sorts before true: code that is not plumbing, then real
  // symbols, then more steps hit, rarer in the baseline, more full steps. The minus signs turn
  // "more" into "smaller".
  auto rank = [&](const CodeEntry& e) {
    return std::make_tuple(e.Plumbing, isSyntheticSymbol(e.Symbol), -e.StepsHit,
                           countOf(counts, CodeKey{e.Repo, e.File, e.Symbol, e.Tier}),
                           -e.FullSteps);
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const CodeEntry& x, const CodeEntry& y) {
    auto rx = rank(x), ry = rank(y);
    if (rx != ry) return rx < ry;
    if (x.File != y.File) return x.File < y.File;
    return x.Symbol < y.Symbol;
  });
}

// A limit of zero or less keeps everything.
void cutTo(std::vector<CodeEntry>& entries, int64_t limit) {
  if (limit > 0 && entries.size() > static_cast<std::size_t>(limit)) entries.resize(limit);
}

}  // namespace

namespace {

// The pick over steps numbered by numberStepBuckets.
std::vector<StepRef> pickRepresentatives(std::span<const StepRef> steps,
                                         std::span<const std::uint32_t> buckets, int64_t n) {
  // Both callers have already ruled out n below 1 and n at or above the step count, so the cast
  // cannot wrap and cap is at least 1.
  const auto cap = static_cast<std::size_t>(n);
  // Each bucket's steps chained through next in the order met, for the first
  // n buckets (the first pass takes each bucket's first step in the order
  // they were met, so no pass reaches a later bucket, nor any step after the
  // first of the n-th).
  constexpr std::size_t kEnd = SIZE_MAX;
  std::vector<std::size_t> head, tail;
  head.reserve(cap);
  tail.reserve(cap);
  std::vector<std::size_t> next;  // by step, for the steps looked at
  next.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    next.push_back(kEnd);
    const std::size_t b = buckets[i];
    // Buckets are numbered from 0 in the order first met, so a number equal to the count seen so
    // far is a new bucket. Other numbering would index past tail.
    if (b == head.size()) {
      head.push_back(i);
      tail.push_back(i);
      if (head.size() == cap) break;
      continue;
    }
    next[tail[b]] = i;
    tail[b] = i;
  }
  std::vector<StepRef> out;
  out.reserve(n);
  std::vector<std::size_t> at = head;  // each bucket's next step to take
  // Takes one step per bucket in each pass. With buckets 0, 0, 1, 0 and n = 3, the first pass
  // takes steps 0 and 2 and the second takes step 1.
  for (;;) {
    bool took = false;
    for (std::size_t& i : at) {
      if (i == kEnd) continue;
      out.push_back(steps[i]);
      i = next[i];
      took = true;
      if (static_cast<int64_t>(out.size()) == n) return out;
    }
    // A pass that took nothing means all chains are used up.
    if (!took) return out;
  }
}

}  // namespace

// When no choice is needed, all steps come back in their given order and the buckets are not
// numbered.
std::vector<StepRef> selectRepresentativeSteps(std::span<const StepRef> steps, int64_t n) {
  if (n < 1 || static_cast<std::size_t>(n) >= steps.size()) return {steps.begin(), steps.end()};
  return pickRepresentatives(steps, numberStepBuckets(steps), n);
}

std::vector<StepRef> selectRepresentativeSteps(const StepList& steps, int64_t n) {
  if (n < 1 || static_cast<std::size_t>(n) >= steps.size()) return {steps.begin(), steps.end()};
  return pickRepresentatives(steps, steps.buckets(), n);
}

base::Result<Baseline> LoadBaseline(const base::Context& ctx, store::Store& store,
                                    const Index& index, int64_t n) {
  Baseline b;
  auto pairs = index.baselineOpSteps("", n);
  // Too few operations to judge by: the empty baseline has a total of 0 and the store is not
  // asked.
  if (pairs.size() < 3) return b;
  std::vector<std::string> ids;
  for (const auto& p : pairs) {
    b.opStep_.emplace(p.opID, p.stepID);
    ids.push_back(p.stepID);
  }
  auto by_step = TRY(store::StepsAttributions(ctx, store, ids, logicFilter({})));
  for (const auto& id : ids) {
    auto it = by_step.find(id);
    if (it == by_step.end()) continue;
    std::set<CodeKey>& keys = b.byStep_[id];
    for (const auto& a : it->second) {
      // Counts a unit once per step, however many attributions it has there.
      if (auto [key, fresh] = keys.insert(keyOf(a)); fresh) ++b.counts_[*key];
    }
  }
  // Steps without attributions still belong in the total, as operations that did not run the code.
  b.total_ = static_cast<int64_t>(pairs.size());
  return b;
}

// Taking out the operation's own step keeps its code from counting as shared because of itself. An
// operation outside the baseline gets the full counts.
BaselineCounts Baseline::countsExcluding(std::string_view op_id) const {
  if (total_ < 3) return {};
  auto own = opStep_.find(op_id);
  if (own == opStep_.end()) return {counts_, total_};
  // From a total of 3, removing one leaves 2, too few to judge by, so nothing is returned.
  if (total_ - 1 < 3) return {};
  // Works on a copy; the baseline stays whole for the next operation.
  BaselineCounts out{counts_, total_ - 1};
  if (auto keys = byStep_.find(own->second); keys != byStep_.end()) {
    for (const auto& key : keys->second) {
      auto it = out.Counts.find(key);
      if (it != out.Counts.end() && --it->second <= 0) out.Counts.erase(it);
    }
  }
  return out;
}

base::Result<CodeCounts> loadBaselineCounts(const base::Context& ctx, store::Store& store,
                                            const std::vector<std::string>& step_ids,
                                            const std::vector<std::string>& tiers) {
  CodeCounts counts;
  if (step_ids.size() < 3) return counts;
  auto by_step = TRY(store::StepsAttributions(ctx, store, step_ids, logicFilter(tiers)));
  for (const auto& [step, attributions] : by_step) {
    // A fresh set per step, so a count is the number of steps that ran the unit.
    std::set<CodeKey> keys;
    for (const auto& a : attributions) {
      if (auto [key, fresh] = keys.insert(keyOf(a)); fresh) ++counts[*key];
    }
  }
  return counts;
}

CodeProfile aggregateCode(
    const std::vector<StepRef>& steps,
    const std::unordered_map<std::string, std::vector<model::Attribution>>& by_step,
    const CodeCounts& baseline, int64_t baseline_total, bool ui, int64_t limit) {
  CodeProfile p;
  // Includes steps with no attributions, so code run by all the others is still Conditional.
  const auto a = static_cast<int64_t>(steps.size());
  p.StepsAnalyzed = a;
  p.TotalSteps = a;
  std::vector<codeAcc> accs;  // first met first
  // Maps to positions, not pointers, because accs may reallocate as it grows. The vector also
  // keeps the first-met order that the stable sort falls back on.
  std::map<CodeKey, std::size_t> acc_at;
  for (const auto& step : steps) {
    auto it = by_step.find(step.StepID);
    if (it == by_step.end()) continue;
    for (const auto& attr : it->second) {
      if (attr.HasFlag(kAccessor)) {
        // Counts attributions, so one accessor met in three steps adds three.
        ++p.Hidden;
        continue;
      }
      auto key = keyOf(attr);
      auto [at, fresh] = acc_at.try_emplace(key, accs.size());
      if (fresh) accs.push_back(codeAcc{key, attr.Source, {}, {}});
      recordAttrHit(accs[at->second], step.StepID, a, attr);
    }
  }
  std::vector<CodeEntry> ui_entries;
  for (const auto& acc : accs) {
    // Counts distinct units before any limit, including tiers that go into none of the lists.
    ++p.ByTier[acc.key.Tier];
    CodeEntry e = buildCodeEntry(acc, a, countOf(baseline, acc.key), baseline_total);
    const std::string& tier = acc.key.Tier;
    if (tier == "handler") {
      p.Handlers.push_back(std::move(e));
    } else if (tier == "server") {
      p.Server.push_back(std::move(e));
    } else if (tier == "state") {
      p.State.push_back(std::move(e));
    } else if (tier == "async") {
      p.Async.push_back(std::move(e));
    } else if (tier == "presenter" || tier == "composable" || tier == "shell") {
      ui_entries.push_back(std::move(e));
    }
  }
  for (auto* list : {&p.Handlers, &p.Server, &p.State, &p.Async}) {
    sortCodeEntries(*list, baseline);
    cutTo(*list, limit);
  }
  sortCodeEntries(ui_entries, baseline);
  // With ui off the entries are dropped and MoreUI holds their full number; with it on, MoreUI is
  // just what the limit cut off.
  if (ui) {
    auto all = static_cast<int64_t>(ui_entries.size());
    cutTo(ui_entries, limit);
    p.MoreUI = all - static_cast<int64_t>(ui_entries.size());
    p.UI = std::move(ui_entries);
  } else {
    p.MoreUI = static_cast<int64_t>(ui_entries.size());
  }
  return p;
}

std::string FormatLineHits(const model::Attribution& attribution) {
  if (attribution.Lines.empty())
    return attribution.Line >= 1 ? std::to_string(attribution.Line) : "";
  std::vector<lineRun> runs;
  for (const auto& l : attribution.Lines) runs.push_back({l.Line, l.Status == "P"});
  // formatLineRuns joins neighbours in the vector, so lines must be ascending first.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const lineRun& x, const lineRun& y) { return x.line < y.line; });
  return formatLineRuns(runs, kAttributionLineLimit);
}

// Joins consecutive whole lines into ranges and lets a partial line stand alone: 3, 4, 5 partial,
// 6, 7 gives 3-4,5P,6-7.
std::string formatLineRuns(const std::vector<lineRun>& lines, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t start = i;
    while (i + 1 < lines.size() && lines[i + 1].line == lines[i].line + 1 && !lines[i].partial &&
           !lines[i + 1].partial) {
      ++i;
    }
    if (!out.empty()) out += ',';
    out += std::to_string(lines[start].line);
    if (i > start) out += "-" + std::to_string(lines[i].line);
    if (lines[start].partial) out += 'P';
    // Checked after a run is added, so the text can pass the limit by that run and the ellipsis,
    // but no number is cut in half.
    if (out.size() > limit) {
      out += ",\u2026";
      break;
    }
  }
  return out;
}

bool isSyntheticSymbol(std::string_view symbol) {
  if (symbol.find("(anonymous)") != std::string_view::npos ||
      symbol.find("$lambda") != std::string_view::npos) {
    return true;
  }
  // Looks for a dollar sign followed by a digit, as in Foo$1. Writing i + 1 < size instead of size
  // - 1 keeps an empty symbol from wrapping around.
  for (std::size_t i = 0; i + 1 < symbol.size(); ++i) {
    if (symbol[i] == '$' && symbol[i + 1] >= '0' && symbol[i + 1] <= '9') return true;
  }
  return false;
}

}  // namespace tandrel::behavior
