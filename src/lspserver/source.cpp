// Building the chosen step's code from its attributions.
#include "lspserver/source.h"

#include <algorithm>

#include "base/format.h"
#include "store/capture/attributions.h"
#include "store/capture/runs.h"
#include "store/store.h"

namespace tandrel::lspserver {

model::LineStatus strongerStatus(const model::LineStatus& a, const model::LineStatus& b) {
  if (a == model::kLinePartial || b == model::kLinePartial) return model::LineStatus(model::kLinePartial);
  if (a == model::kLineFull || b == model::kLineFull) return model::LineStatus(model::kLineFull);
  return model::LineStatus(model::kLineRan);
}

std::vector<model::LineHit> mergeHits(std::vector<model::LineHit> sorted,
                                      const std::vector<model::LineHit>& more) {
  for (const model::LineHit& h : more) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), h.Line,
                               [](const model::LineHit& x, int64_t line) { return x.Line < line; });
    if (it != sorted.end() && it->Line == h.Line) {
      it->Status = strongerStatus(it->Status, h.Status);
    } else {
      sorted.insert(it, h);
    }
  }
  return sorted;
}

std::shared_ptr<const stepCode> stepOf(const std::vector<model::Attribution>& rows,
                                       std::string root, std::string_view repo,
                                       std::string label, editorfocus::Focus focus) {
  auto code = std::make_shared<stepCode>();
  code->root = std::move(root);
  code->focus = std::move(focus);
  code->label = std::move(label);
  for (const model::Attribution& row : rows) {
    if (row.Repo != repo || row.File.empty()) continue;
    stepFile& f = code->files[row.File];
    if (f.commit.empty()) f.commit = row.Commit;
    std::vector<model::LineHit> hits;
    if (!row.Lines.empty()) {
      hits = row.Lines;
      f.covered = true;
    } else if (row.Line > 0) {
      hits.push_back(model::LineHit{row.Line, model::LineStatus(model::kLineRan)});
    }
    f.lines = mergeHits(std::move(f.lines), hits);
  }
  return code;
}

std::string stepLabel(const base::Context& ctx, store::Store& st, std::string_view step_id) {
  auto step = store::GetStep(ctx, st, step_id);
  if (!step) return "";
  std::vector<std::string> groups;
  if (!step->JourneyID.empty()) {
    auto journey = store::GetJourney(ctx, st, step->JourneyID);
    if (journey && !journey->Name.empty()) groups.push_back(journey->Name);
  }
  if (!step->ActionID.empty()) {
    if (auto action = store::GetAction(ctx, st, step->ActionID)) {
      std::string words;
      if (action->Target && !action->Target->Label.empty()) {
        words = action->Target->Label;
      } else if (!action->Semantic.TypedAction.empty()) {
        words = action->Semantic.TypedAction;
      } else {
        words = action->Kind;
      }
      if (!words.empty()) groups.push_back(std::move(words));
    }
  }
  std::string out;
  for (const std::string& g : groups) {
    if (!out.empty()) out += " \u203A ";
    out += g;
  }
  return out;
}

bool source::pollVersion(const base::Context& ctx) {
  auto st = stores_->Get(ctx);
  if (!st) return false;
  auto version = (*st)->DataVersion(ctx);
  if (!version) return false;
  std::lock_guard lock(mu_);
  if (version_ == *version) return false;
  version_ = *version;
  return true;
}

base::Status source::loadStep(const base::Context& ctx) {
  const editorfocus::Focus f = focus();
  if (f.StepID.empty()) {
    setStep(nullptr);
    return base::Ok();
  }
  auto st = stores_->Get(ctx);
  if (!st) {
    setStep(nullptr);
    return base::Ok();
  }
  auto rows = store::StepAttributions(ctx, **st, f.StepID, {});
  if (!rows) return base::Fail(base::Errorf("read the step's code: %w", rows.error()));
  std::string label = stepLabel(ctx, **st, f.StepID);
  setStep(stepOf(*rows, root_, repo_, std::move(label), f));
  return base::Ok();
}

editorfocus::Focus source::focus() {
  std::lock_guard lock(mu_);
  return focus_;
}

void source::setFocus(editorfocus::Focus f) {
  std::lock_guard lock(mu_);
  focus_ = std::move(f);
}

void source::setStep(std::shared_ptr<const stepCode> step) {
  std::lock_guard lock(mu_);
  step_ = std::move(step);
}

std::shared_ptr<const stepCode> source::chosenStep() {
  std::lock_guard lock(mu_);
  return step_;
}

}  // namespace tandrel::lspserver
