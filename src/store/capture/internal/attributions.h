// The write half of attributions, run inside an ingest batch's transaction,
// and the row and filter helpers the behaviour queries share. Not for use
// outside src/store.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/capture/attributions.h"

namespace tandrel::store {

base::Status insertAttributionsTx(Store& store, Tx& tx,
                                  const std::vector<model::Attribution>& attributions);

// The read half, shared with the behaviour queries and code impact.

// The select list and joins every read of attribution rows uses; conditions
// follow as " WHERE ...", then " ORDER BY a.no".
// The SELECT of attribution rows with their targets and lines, before any
// condition; readAttributions reads its rows.
const std::string& attributionSelect();

// ListAttributions' read: attributionSelect with the filter's conditions.
base::Result<Statement> listAttributionsStatement(const AttributionFilter& filter);

// The rows of a statement made from attributionSelect, as records added to
// out with their commits as stored; fillRunCommits then gives an absent
// commit the run's (a read inside the row loop would wait on the reader the
// loop holds).
base::Status readAttributions(const base::Context& ctx, Store& store, const Statement& read,
                             std::vector<model::Attribution>& out);
// The same rows, each decoded into the record slot names for its step id.
base::Status readAttributions(const base::Context& ctx, Store& store, const Statement& read,
                             const std::function<model::Attribution&(std::string_view)>& slot);
base::Status fillRunCommits(const base::Context& ctx, Store& store,
                            std::vector<model::Attribution>& list);
// fillRunCommits over several lists, each run's commit read once.
class runCommits {
 public:
  base::Status fill(const base::Context& ctx, Store& store, std::span<model::Attribution> list);

 private:
  std::unordered_map<std::string, std::string> commits_;
};
// The code-target condition of the filter's Tiers, File, Symbol, Repo, Source,
// Flags and ExcludeFlags, or "" with no parameters when none is set. With
// exact_repo an empty Repo is a condition too: no repository named. On the
// joined target it tests the row's own target t: cheaper than listing every
// matching target first when another condition picks few rows.
base::Result<std::pair<std::string, std::vector<Arg>>> targetFilterClause(
    const AttributionFilter& filter, bool exact_repo = false, bool on_joined = false);

// The flags list as one text, and back.
std::string joinFlags(const std::vector<std::string>& flags);
std::vector<std::string> splitFlags(std::string_view text);
// A lines text read leniently: the entries of pieces that do not parse are skipped.
std::vector<model::LineHit> storedLines(std::string_view text);
// A JSON string of text: plain printable ASCII copied, anything else encoded.
void appendJSONString(std::string& buf, std::string_view text);
// One attribution row as a 7-element array.
void appendAttrTuple(std::string& buf, int64_t step_no, int64_t target_no, int64_t lines_no,
                     const model::Attribution& a, std::string_view commit);

}  // namespace tandrel::store
