// Read-only questions about captured behaviour over many steps at once: kept
// steps with their actions and screens, a summary of every screen with its
// best frame, the attributions, hot code, files and evidence of a set of
// steps, and frames by id. The behavioural index is built from these.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "model/capture.h"
#include "store/capture/attributions.h"

namespace tandrel::store {

class Store;

struct StepAction {
  model::Step Step;
  std::optional<model::Action> Action;  // absent when the step names none
  std::string BeforeScreenID;           // "" when the frame is missing or unassigned
  std::string AfterScreenID;
};

struct ScreenSummary {
  model::Screen Screen;
  int64_t FrameCount = 0;  // frames of kept runs
  std::string BestFrameID;
  std::string BestRunID;
  std::string BestStepID;
  std::optional<model::ImageRef> BestImage;
  std::optional<model::TreeRef> BestTree;
  std::string BestNav;           // the best frame's typed navigation state
  model::ProofLevel ProofLevel;  // of the best frame's run
  model::DataSource DataSource;
  std::vector<std::string> Platforms;  // of the kept frames' runs, first-seen order
};

// One code target hit by a set of steps.
struct StepCodeStat {
  std::string Repo;
  std::string File;
  std::string Symbol;
  model::Tier Tier;
  std::string Source;      // the smallest source among the grouped rows
  int64_t StepsHit = 0;    // distinct step ids
  int64_t TotalLines = 0;  // line entries, 1 for an attribution without lines
};

// Sets of ids count each distinct non-empty id once. Only the code-target
// fields of a filter apply here.

// Every step of a kept run, in insertion order.
base::Result<std::vector<StepAction>> StepActions(const base::Context& ctx, Store& store);
// The same steps handed to fn one at a time as they are read, in one record
// that fn may move from; the first failure of fn ends the read and is
// returned. expected, when given, is first told how many steps are stored,
// a size to make room from.
base::Status EachStepAction(const base::Context& ctx, Store& store,
                           const std::function<void(std::size_t)>& expected,
                           const std::function<base::Status(StepAction&)>& fn);
// One per derived screen, in the order of ListScreens.
base::Result<std::vector<ScreenSummary>> ScreenSummaries(const base::Context& ctx, Store& store);
// Step id to its attributions in tier order; steps without any get no entry.
base::Result<std::unordered_map<std::string, std::vector<model::Attribution>>> StepsAttributions(
    const base::Context& ctx, Store& store, const std::vector<std::string>& step_ids,
    const AttributionFilter& filter);
// Most distinct steps first, then most line entries, then file and symbol;
// limit 0 or less for all.
base::Result<std::vector<StepCodeStat>> StepsHotCode(const base::Context& ctx, Store& store,
                                                     const std::vector<std::string>& step_ids,
                                                     int64_t limit,
                                                     const AttributionFilter& filter);
// Sorted file paths attributed to the steps, or with no ids to every kept run;
// repo "" for any.
base::Result<std::vector<std::string>> StepsAttributedFiles(
    const base::Context& ctx, Store& store, const std::vector<std::string>& step_ids,
    std::string_view repo);
// In insertion order; no kinds for any kind.
base::Result<std::vector<model::Evidence>> StepsEvidence(const base::Context& ctx, Store& store,
                                                         const std::vector<std::string>& step_ids,
                                                         const std::vector<std::string>& kinds);
// Each frame found, with its derived ScreenID, under its id.
base::Result<std::unordered_map<std::string, model::Frame>> FramesByID(
    const base::Context& ctx, Store& store, const std::vector<std::string>& frame_ids);

// The distinct non-empty texts in first-seen order.
std::vector<std::string> distinctIDs(const std::vector<std::string>& ids);

}  // namespace tandrel::store
