// The combined row of one comment as the row query builds it (one JSON object
// of eight keys), and its decoding. Listing thousands of comments is bound by
// this decoding, so rows in exactly the shape the query writes are read by a
// direct reader; any other row goes to the standard lenient decoder, which
// also gives every error.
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

// The direct reader alone: false, with out unspecified, for any text outside
// the shape it knows (unknown or repeated keys, other value kinds, invalid
// UTF-8, numbers it cannot hold); when true, out is what the standard decoder
// reads from the text.
bool readCombinedRow(std::string_view text, combinedRow& out);

// The direct reader, else the standard decoder ("store: bad row: %w").
base::Result<combinedRow> decodeCombinedRow(std::string_view text);

}  // namespace tandrel::store::detail
