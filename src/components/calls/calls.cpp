/*
 * Finds where a commit's files call and declare a name, then tells which of the declaring lines
 * ran for each state of a component. Inspect fills an Info from git's tree, and Against marks its
 * call places as drawn or not. StateCode goes from the states' frames to the steps reaching them,
 * and walkedTo turns those steps into lines. Declarations must be filled before StateCode is
 * asked, and their line numbers are compared directly with the recorded ones.
 */
#include "components/calls/calls.h"

#include <algorithm>

#include "base/format.h"
#include "base/scope_exit.h"
#include "gitx/reader.h"
#include "gitx/repo.h"
#include "store/capture/attributions.h"
#include "store/capture/runs.h"
#include "symbols/indexer/outline.h"
#include "treesitter/language.h"
#include "treesitter/library.h"

namespace tandrel::components::calls {

namespace {

constexpr int64_t kMaxFile = 4 * 1024 * 1024;

bool declares(std::string_view kind) {
  return kind == "class" || kind == "function" || kind == "method" || kind == "struct";
}

}  // namespace

base::Result<Info> Inspect(const base::Context& ctx, std::string_view repo, std::string_view commit,
                           std::string_view name) {
  // Asked first, so a missing parsing library fails before git is run.
  if (const auto& lib = treesitter::Default(); !lib) return base::Fail(lib.error());
  const std::vector<gitx::TreeEntry> entries = TRY(gitx::LsTree(ctx, repo, commit));
  gitx::Reader reader{std::string(repo)};
  // Runs on each way out, including the early returns inside TRY.
  base::ScopeExit close_at_end([&] { (void)reader.Close(); });
  Info info;
  for (const gitx::TreeEntry& e : entries) {
    // These tests need only the tree entry, so git reads no blob that would be dropped anyway.
    if (e.Type != "blob" || e.Size > kMaxFile || !treesitter::LanguageForPath(e.Path)) continue;
    const gitx::Object blob = TRY(reader.Read(ctx, e.ID));
    // A cheap byte search that spares parsing. It also lets through a file that merely mentions
    // the name, so the exact comparisons below are still needed.
    if (!blob.Data || blob.Data->find(name) == std::string::npos) continue;
    const symbols::indexer::Outlined o = symbols::indexer::OutlineFile(e.Path, *blob.Data);
    if (!o.Err) continue;
    for (const symbols::RawRef& r : o.Refs) {
      if (r.Kind == "call" && r.Name == name) info.Calls.push_back({e.Path, r.Line});
    }
    for (const symbols::Symbol& s : o.Outline.Symbols.value_or(std::vector<symbols::Symbol>{})) {
      if (declares(s.Kind) && s.Name == name) info.Declarations.push_back({e.Path, s.Range.StartLine, s.Range.EndLine});
    }
  }
  return info;
}

std::vector<Declared> Info::Against(const std::set<std::pair<std::string, int64_t>>& drawn) const {
  std::vector<Declared> out;
  out.reserve(Calls.size());
  for (const Place& p : Calls) out.push_back({p, drawn.contains({p.File, p.Line})});
  return out;
}

base::Result<std::map<std::string, std::set<Line>>> walkedTo(
    const base::Context& ctx, store::Store& s, const std::map<std::string, std::vector<std::string>>& steps_by_frame,
    const std::vector<Span>& spans) {
  // A step can be reached from several frames; the set makes the store answer for it once.
  std::set<std::string> wanted;
  for (const auto& [frame, steps] : steps_by_frame) wanted.insert(steps.begin(), steps.end());
  std::set<std::string> runs;
  for (const std::string& id : wanted) {
    auto step = store::GetStep(ctx, s, id);
    if (!step) return base::Fail(base::Errorf("the step %s: %w", id, step.error()));
    runs.insert(step->RunID);
  }
  std::map<std::string, std::set<Line>> out;
  // Whole runs are walked, not just the wanted steps, because an earlier step may supply the lines
  // of a wanted one.
  for (const std::string& run : runs) {
    auto steps = store::ListSteps(ctx, s, store::StepFilter{.RunID = run, .JourneyID = ""});
    if (!steps) return base::Fail(base::Errorf("the steps of %s: %w", run, steps.error()));
    std::map<std::string, std::set<Line>> own;
    for (const Span& span : spans) {
      store::AttributionFilter filter;
      filter.RunID = run;
      filter.File = span.File;
      auto ran = store::ListAttributions(ctx, s, filter);
      if (!ran) return base::Fail(base::Errorf("the code %s ran: %w", run, ran.error()));
      for (const model::Attribution& a : *ran) {
        auto add = [&](int64_t line) {
          if (line >= span.From && line <= span.To) own[a.StepID].insert({span.File, line});
        };
        if (a.Lines.empty()) add(a.Line);
        for (const model::LineHit& h : a.Lines) add(h.Line);
      }
    }
    // A step where none of the declarations ran is credited with the lines
    // that ran last before it in the same run.
    const std::set<Line>* carried = nullptr;
    for (const model::Step& step : *steps) {
      if (auto lines = own.find(step.ID); lines != own.end() && !lines->second.empty()) carried = &lines->second;
      if (carried && wanted.contains(step.ID)) out[step.ID] = *carried;
    }
  }
  return out;
}

base::Result<std::vector<std::vector<Line>>> Info::StateCode(const base::Context& ctx, store::Store& s,
                                                             const Component& c) const {
  // The answer still holds one empty list per state, so callers can index it by state.
  if (c.States.size() < 2 || Declarations.empty()) return std::vector<std::vector<Line>>(c.States.size());
  std::vector<std::string> frames;
  for (const State& st : c.States) frames.insert(frames.end(), st.Frames.begin(), st.Frames.end());
  auto reaching = TRY(store::StepsReaching(ctx, s, frames));
  const std::map<std::string, std::vector<std::string>> by_frame(reaching.begin(), reaching.end());
  const std::map<std::string, std::set<Line>> lines = TRY(walkedTo(ctx, s, by_frame, Declarations));
  return components::StateCode(c.States, by_frame, lines);
}

}  // namespace tandrel::components::calls
