// The combined comment row's field list and its decoding.
#include "store/comment_rows.h"

#include "base/format.h"
#include "base/json_codec.h"

namespace tandrel::store::detail {

TANDREL_JSON_DEFINE(combinedRow, (d, "d"), (n, "n"), (s, "s"), (f, "f"), (p, "p"), (j, "j"),
                    (t, "t"), (a, "a"))

base::Status decodeCombinedRow(std::string_view text, combinedRow& out) {
  // FromJson would copy the row to try the direct decoder on; it is fresh here.
  if (base::FromJsonDirect(text, out)) return base::Ok();
  out = combinedRow{};
  if (auto st = base::FromJson(text, out); !st) {
    return base::Fail(base::Errorf("store: bad row: %w", st.error()));
  }
  return base::Ok();
}

base::Result<combinedRow> decodeCombinedRow(std::string_view text) {
  combinedRow row;
  TRY_STATUS(decodeCombinedRow(text, row));
  return row;
}

}  // namespace tandrel::store::detail
