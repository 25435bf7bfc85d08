// The record order rules.
#include "trace/order.h"

#include "trace/errors.h"

namespace tandrel::trace {

// An empty record passes an empty type, which is still held to the order.
base::Status RecordOrder::Admit(const Record& r) {
  if (r.Meta) return Admit(kTypeMeta);
  if (r.Journey) return Admit(kTypeJourney);
  if (r.Step) return Admit(kTypeStep);
  if (r.Attribution) return Admit(kTypeAttribution);
  if (r.End) return Admit(kTypeEnd, r.End->Status);
  return Admit(r.Unknown);
}

base::Status RecordOrder::Admit(std::string_view type, std::string_view end_status) {
  // Checked first, so a meta after the end gives ErrAfterEnd, not ErrSecondMeta.
  if (ended_) return base::Fail(type == kTypeEnd ? ErrSecondEnd : ErrAfterEnd);
  if (type == kTypeMeta) {
    if (meta_seen_) return base::Fail(ErrSecondMeta);
    meta_seen_ = true;
    return base::Ok();
  }
  if (!meta_seen_) return base::Fail(ErrMetaNotFirst);
  if (type == kTypeEnd) {
    // Refused before `ended_` is set, so an end with a status can still follow.
    if (end_status.empty()) return base::Fail(ErrEndWithoutStatus);
    ended_ = true;
  }
  return base::Ok();
}

}  // namespace tandrel::trace
