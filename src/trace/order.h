// The record order of a finished trace: the meta record first and once, the
// end record last and once, with a status. The Writer keeps to it; ReadAll
// checks a file against it.
#pragma once

#include <string_view>

#include "base/result.h"
#include "trace/records.h"

namespace tandrel::trace {

class RecordOrder {
 public:
  // `started`: records were written before this check began (a writer
  // appending to a trace that already has lines), so the meta is taken as seen.
  explicit RecordOrder(bool started = false) : meta_seen_(started) {}

  // Takes the next record, or says which rule it breaks: ErrMetaNotFirst,
  // ErrSecondMeta, ErrSecondEnd, ErrAfterEnd, ErrEndWithoutStatus. A refused
  // record leaves the order as it was.
  base::Status Admit(const Record& r);
  // The same for a record known by its type word (and an end's status).
  base::Status Admit(std::string_view type, std::string_view end_status = {});

  bool MetaSeen() const { return meta_seen_; }
  bool Ended() const { return ended_; }

 private:
  bool meta_seen_;
  bool ended_ = false;
};

}  // namespace tandrel::trace
