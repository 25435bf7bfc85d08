// The steps of code impact, which its tests call too. Not for use outside
// src/store.
#pragma once

#include "store/capture/attributions.h"
#include "store/capture/impact.h"

namespace tandrel::store {

// One distinct (step, repo, file) among the matching attributions.
struct ranCode {
  std::string step;
  std::string repo;
  std::string file;
  model::LineStatus how;
  model::Tier tier;
  std::string commit;
};

// Where a step shows.
struct stepSite {
  std::string journey;
  std::string run;
  std::string frame;
  std::string screen;
  std::string name;  // the screen's
  std::string platform;
  std::optional<model::ImageRef> image;
  model::ProofLevel proof;
  model::DataSource dataSource;
};

// The attributions a code query reads.
AttributionFilter codeFilter(const CodeQuery& query);
// Where steps show: ?1 the step ids as a JSON array, one row per step found.
const std::string& stepSitesSQL();

// "P" over "F" over "?".
model::LineStatus mergeStatus(std::string_view a, std::string_view b);
// The attribution's status within the query's range, and whether it counts.
std::pair<model::LineStatus, bool> howRan(const model::Attribution& a, const CodeQuery& query);
std::vector<ranCode> stepsOf(const std::vector<model::Attribution>& attributions,
                             const CodeQuery& query);
base::Result<std::unordered_map<std::string, stepSite>> stepSites(const base::Context& ctx,
                                                                  Store& store,
                                                                  const std::vector<ranCode>& ran);
Impact screensOf(const std::vector<ranCode>& ran,
                 const std::unordered_map<std::string, stepSite>& sites);

}  // namespace tandrel::store
