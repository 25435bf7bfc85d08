// Code impact: which captured screens ran a piece of code, and how fully.
// Attributions naming the code become the steps that ran it, placed on the
// screen their frame shows and grouped by screen, most fully run first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "model/capture.h"

namespace tandrel::store {

class Store;

// A code query that names neither a file nor a symbol.
inline const base::Error ErrNoCodeNamed = base::Sentinel("name a file or a symbol");

// An empty text matches any; From and To 0 for no range, To 0 for no upper end.
struct CodeQuery {
  std::string Repo;
  std::string File;
  std::string Symbol;
  int64_t From = 0;
  int64_t To = 0;
  bool Accessors = false;  // also count attributions flagged "accessor"
};

struct ImpactStep {
  std::string StepID;
  std::string RunID;
  std::string JourneyID;
  std::string FrameID;
  model::LineStatus How;
  model::Tier Tier;
  std::string Repo;
  std::string File;
  std::string Commit;
  bool operator==(const ImpactStep&) const = default;
};

struct ImpactScreen {
  std::string ScreenID;
  std::string Name;
  std::string FrameID;  // from the best-proved step
  std::optional<model::ImageRef> Image;
  model::ProofLevel Proof;
  model::DataSource DataSource;
  std::string Platform;
  int64_t Full = 0;    // steps that ran the code fully ("F")
  int64_t Partly = 0;  // partly ("P")
  int64_t Ran = 0;     // with no coverage mark ("?")
  model::Tier Tier;    // the earliest tier among its steps
  std::vector<std::string> Journeys;
  std::vector<std::string> Repos;
  std::vector<ImpactStep> Steps;  // the first 10
  int64_t StepCount = 0;
  bool operator==(const ImpactScreen&) const = default;
};

struct Impact {
  std::vector<ImpactScreen> Screens;
  std::vector<std::string> Journeys;   // first-seen order
  std::vector<std::string> Unreached;  // routes no capture reached
  int64_t More = 0;                    // screens the limit cut off
  bool operator==(const Impact&) const = default;
};

TANDREL_JSON_DECLARE(ImpactStep);
TANDREL_JSON_DECLARE(ImpactScreen);
TANDREL_JSON_DECLARE(Impact);

// "N" or "N-M" with 1 <= N <= M <= 10,000,000, white space around each part
// allowed: (N, M, true); anything else (0, 0, false).
std::tuple<int64_t, int64_t, bool> ParseLines(std::string_view text);

// The whole answer: at most limit screens (0 for all) and the routes no
// capture reached.
base::Result<Impact> ScreensRunning(const base::Context& ctx, Store& store, int64_t limit,
                                    const CodeQuery& query);
// The same without the unreached routes, which read every frame: for a caller
// that asks about many pieces of code in turn.
base::Result<Impact> ScreensRunningOnly(const base::Context& ctx, Store& store, int64_t limit,
                                        const CodeQuery& query);
// The answer from the given attributions, without limit or unreached routes.
base::Result<Impact> ScreensRunningAmong(const base::Context& ctx, Store& store,
                                         const std::vector<model::Attribution>& attributions,
                                         const CodeQuery& query);

}  // namespace tandrel::store
