// The combined row of one comment as the row query builds it (one JSON object
// of eight keys), and its decoding. Listing thousands of comments is bound by
// this decoding, so rows go to base's direct decoder first, which reads them
// straight into the records; any row it gives up on goes to the standard
// lenient decoder, which also gives every error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "model/collab.h"

namespace tandrel::store::detail {

struct combinedRow {
  model::Comment d;  // the document
  int64_t n = 0;     // the number
  std::string s;     // the status column
  std::string f;     // the screen of the comment's frame
  std::string p;     // the step column
  std::string j;     // the journey column
  std::vector<model::ThreadEntry> t;
  std::vector<std::string> a;  // anchor states
  bool operator==(const combinedRow&) const = default;
};
TANDREL_JSON_DECLARE(combinedRow);

// The comment of a row, made in its document: what the columns hold replaces
// the document's own fields, which the row gives up.
model::Comment& withColumns(combinedRow& r);

// Reads text into out, a freshly made row: the direct decoder, else the
// standard one ("store: bad row: %w").
base::Status decodeCombinedRow(std::string_view text, combinedRow& out);
base::Result<combinedRow> decodeCombinedRow(std::string_view text);

}  // namespace tandrel::store::detail
