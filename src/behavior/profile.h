// What code an operation runs: a varied sample of its steps, their code by
// tier judged against a baseline of other operations, and the line texts.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "behavior/index.h"
#include "model/capture.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::behavior {

// A unit of code: attributions with equal keys are the same code.
struct CodeKey {
  std::string Repo;
  std::string File;
  std::string Symbol;
  std::string Tier;
  auto operator<=>(const CodeKey&) const = default;
};
using CodeCounts = std::map<CodeKey, int64_t>;

// One line of one unit of code over the representative steps.
struct LineExec {
  int64_t Line = 0;
  int64_t Full = 0;
  int64_t Partial = 0;
  int64_t Unknown = 0;
  int64_t Of = 0;  // the number of representative steps
  bool operator==(const LineExec&) const = default;
};

TANDREL_JSON_DECLARE(LineExec);

struct CodeEntry {
  std::string Repo;
  std::string File;
  std::string Symbol;
  std::string Tier;
  std::string Source;
  int64_t StepsHit = 0;
  int64_t FullSteps = 0;
  int64_t PartialSteps = 0;
  int64_t UnknownSteps = 0;
  bool Always = false;
  bool Conditional = false;
  bool Plumbing = false;
  std::string Lines;
  std::vector<LineExec> PartialLines;  // at most 20, ascending
};

TANDREL_JSON_DECLARE(CodeEntry);

struct CodeProfile {
  int64_t StepsAnalyzed = 0;
  int64_t TotalSteps = 0;  // the representative steps again
  int64_t Hidden = 0;      // accessor-only attributions met
  std::map<std::string, int64_t> ByTier;
  std::vector<CodeEntry> Handlers;
  std::vector<CodeEntry> Server;
  std::vector<CodeEntry> State;
  std::vector<CodeEntry> Async;
  std::vector<CodeEntry> UI;
  int64_t MoreUI = 0;
};

TANDREL_JSON_DECLARE(CodeProfile);

struct BaselineCounts {
  CodeCounts Counts;
  int64_t Total = 0;
};

// The code that one step of each of a few other operations ran.
class Baseline {
 public:
  // The baseline as one operation sees it, with its own step taken out.
  BaselineCounts countsExcluding(std::string_view op_id) const;

 private:
  friend base::Result<Baseline> LoadBaseline(const base::Context& ctx, store::Store& store,
                                             const Index& index, int64_t n);
  std::map<std::string, std::string, std::less<>> opStep_;
  std::unordered_map<std::string, std::set<CodeKey>> byStep_;
  CodeCounts counts_;
  int64_t total_ = 0;
};

// Up to n steps that cover every (screen before, screen after, status,
// platform) before repeating one; n below 1 takes all.
std::vector<StepRef> selectRepresentativeSteps(std::span<const StepRef> steps, int64_t n);
// The same pick, with the list's bucket numbers worked out once.
std::vector<StepRef> selectRepresentativeSteps(const StepList& steps, int64_t n);

base::Result<Baseline> LoadBaseline(const base::Context& ctx, store::Store& store,
                                    const Index& index, int64_t n);
// Counts of the code the steps ran, in the tiers given (the logic tiers when
// none); fewer than 3 steps count nothing.
base::Result<CodeCounts> loadBaselineCounts(const base::Context& ctx, store::Store& store,
                                            const std::vector<std::string>& step_ids,
                                            const std::vector<std::string>& tiers);

CodeProfile aggregateCode(
    const std::vector<StepRef>& steps,
    const std::unordered_map<std::string, std::vector<model::Attribution>>& by_step,
    const CodeCounts& baseline, int64_t baseline_total, bool ui, int64_t limit);

// One attribution's executed lines, such as 12-14,15P,16.
std::string FormatLineHits(const model::Attribution& attribution);

struct lineRun {
  int64_t line = 0;
  bool partial = false;
};
std::string formatLineRuns(const std::vector<lineRun>& lines, std::size_t limit);
bool isSyntheticSymbol(std::string_view symbol);

}  // namespace tandrel::behavior
