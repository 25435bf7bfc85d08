// Record ids and the not-found rule of writes; the document templates are in docs.h.
#include "store/engine/docs.h"

#include "base/random.h"

namespace tandrel::store {

// The prefix is kept as given, separator included: "b_" yields 22 characters, two plus 20 digits.
std::string newID(std::string_view prefix) { return std::string(prefix) + base::RandomHex(10); }

std::string NewAgentRunID() { return newID("run_"); }
std::string NewBoardID() { return newID("b_"); }
std::string NewBoardItemID() { return newID("bi_"); }
std::string NewColumnID() { return newID("col_"); }
std::string NewEpicID() { return newID("ep_"); }
std::string NewEpicScreenID() { return newID("es_"); }
std::string NewSignalID() { return newID("sg_"); }

base::Status errIfMissing(const base::Result<std::vector<Result>>& written, std::string_view kind,
                          std::string_view id) {
  // Must come first, so a failed write is not reported as a missing record.
  if (!written) return base::Fail(written.error());
  // Put the statement that targets the record last: change counts of 1 then 0 end in ErrNotFound,
  // as does an empty result list. Nothing is rolled back here.
  if (!written->empty() && written->back().Changes > 0) return base::Ok();
  return base::Fail(base::Errorf("%w: %s %s", ErrNotFound, kind, id));
}

}  // namespace tandrel::store
