// Crawl results and kept flows: what a core's crawl found, kept in the
// project's data folder and read back at open, and the flows the person keeps,
// written into the core's recipe file that later sessions are told about.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tandrel::app {

inline constexpr std::string_view kDiscoverySchema = "tandrel.discovery/1";
inline constexpr std::string_view kRecipeSchema = "tandrel.recipe/1";
inline constexpr int64_t kDiscoveryReadLimit = int64_t{16} << 20;

struct FoundFlow {
  std::string ID;
  std::string Name;
  std::string Intent;
  int64_t Depth = 0;
  std::string Ends;
  std::string Picture;
  std::string Area;
  base::RawJson Taps;
  std::string Who;
  std::string Role;
};

struct CrawlBudgetOf {
  int64_t Depth = 0;
  int64_t Steps = 0;
  int64_t Seconds = 0;
};

struct CrawlUsed {
  int64_t Steps = 0;
  double Seconds = 0;
  int64_t Depth = 0;
};

// A crawl result.
struct Discovery {
  std::string Schema;
  std::string Walk;
  std::string Name;
  std::string Run;
  std::string Commit;
  std::string Home;
  std::string StoppedBy;
  std::string LoadBefore;
  std::string LoadAfter;
  std::vector<FoundFlow> Flows;
  CrawlBudgetOf Budget;
  CrawlUsed Used;
  std::vector<base::RawJson> Screens, Denied, Left, Unreached;
  std::string Core;

  // The found-flows sheet's summary line.
  std::string Words() const;
};

struct KeptRecipe {
  std::string ID;
  std::string Name;
  std::string Intent;
  std::string From;
  std::string Run;
  std::string Commit;
  std::string KeptAt;
  base::RawJson Taps;
  std::string Role;
  std::string Area;
};

// A core's recipe file.
struct Recipe {
  std::string Schema;
  std::string Core;
  std::vector<KeptRecipe> Walks;
};

TANDREL_JSON_DECLARE(FoundFlow);
TANDREL_JSON_DECLARE(CrawlBudgetOf);
TANDREL_JSON_DECLARE(CrawlUsed);
TANDREL_JSON_DECLARE(Discovery);
TANDREL_JSON_DECLARE(KeptRecipe);
TANDREL_JSON_DECLARE(Recipe);

// Plain files (no links, folders or special files, none starting with ".")
// ending in suffix, in name order; a missing folder gives none.
base::Result<std::vector<std::string>> filesEndingIn(const std::string& folder, std::string_view suffix);
// The last ".discovery.json" of a job's output folder: none, or the result and
// its bytes.
struct ReadDiscovery {
  std::shared_ptr<const Discovery> found;
  std::string raw;
};
base::Result<ReadDiscovery> readDiscovery(const std::string& folder);
base::Result<Discovery> parseDiscovery(std::string_view bytes);
// The object's members in key order, with "core" set.
base::Result<std::string> withCore(std::string_view raw, std::string_view core);
std::string discoveryDir(std::string_view key);
// The run id with "/" and ".." made "_", else the local time; and ".json".
std::string discoveryName(std::string_view run);
std::string RecipeFile(std::string_view key, std::string_view core);
// A missing file is an empty recipe; a damaged one what decoded and its error.
std::pair<Recipe, base::Status> readRecipe(const std::string& path);
// The taps as compact JSON, members sorted by bytes, numbers as written; empty
// unless a non-empty object or list.
std::string canonicalTaps(std::string_view taps);
// (walk, role, canonical taps); empty when the taps have no canonical form.
std::string pathOfFlow(std::string_view walk, std::string_view role, const base::RawJson& taps);
// The local time with its offset, to the second (RFC 3339).
std::string localStamp(std::time_t t);
class Project;
// The newest crawl result the project kept, or none; read at open.
std::shared_ptr<const Discovery> LatestDiscovery(const Project& p);
// Whole seconds in rounded words: "20 s", "3 min", "1.5 h".
std::string aboutDuration(int64_t seconds);

}  // namespace tandrel::app
