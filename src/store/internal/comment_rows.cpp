// The combined comment row's field list, its decoding and the comment it gives.
#include "store/internal/comment_rows.h"

#include <utility>

#include "base/format.h"
#include "base/json_codec.h"

namespace tandrel::store::detail {

TANDREL_JSON_DEFINE(combinedRow, (d, "d"), (n, "n"), (s, "s"), (f, "f"), (p, "p"), (j, "j"),
                    (t, "t"), (a, "a"))

model::Comment& withColumns(combinedRow& r) {
  model::Comment& c = r.d;
  c.Status = std::move(r.s);
  c.ScreenID = std::move(r.f);
  c.StepID = std::move(r.p);
  c.JourneyID = std::move(r.j);
  c.Thread = std::move(r.t);
  return c;
}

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
