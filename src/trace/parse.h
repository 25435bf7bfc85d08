// Parsing one trace line into a Record, and the per-file line parser that
// numbers lines and keeps the first meta record standing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "trace/records.h"

namespace tandrel::trace {

// A line holds at most 64 MiB before its line feed; a longer one is one faulty line.
inline constexpr size_t kMaxLineBytes = size_t{64} << 20;

// Decodes one line by its `type`. White space only, JSON null or an object
// without a type give the empty record. Failures: "trace: bad record: %w"
// when not even the type reads, "trace: %s record: %w" when the record of
// that type does not decode or (meta) names an unsupported schema.
base::Result<Record> ParseLine(std::string_view line);
// The same decode into `out`, which must be an empty record, so that a caller
// keeping the record in a block of its own builds it there without a move.
// On failure `out` holds whatever was decoded before the fault.
base::Status ParseLineInto(std::string_view line, Record& out);

// Numbers every line handed to it (from 1, blank and faulty ones included)
// and refuses a second meta record. Shared by Reader and Follower.
class LineParser {
 public:
  // "line %d: %w" around ParseLine's failure, or around ErrSecondMeta with
  // "(it names run %.200q)".
  base::Result<Record> Parse(std::string_view line);
  // Counts an over-long line and gives its fault.
  base::Error OverLong();

  int64_t Line() const { return line_; }

 private:
  int64_t line_ = 0;
  bool meta_seen_ = false;
};

}  // namespace tandrel::trace
