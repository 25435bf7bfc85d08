// The trace package's error values, matched by identity through any wrapping
// (base::Is), so callers can record a fault by its kind.
#pragma once

#include "base/error.h"

namespace tandrel::trace {

// End of data: for a Reader the trace is done; for a Follower no complete line
// is there yet and the caller asks again later.
inline const base::Error ErrEOF = base::Sentinel("EOF");

// Faults of one line; the line is consumed and reading may go on after it.
inline const base::Error ErrUnsupportedSchema = base::Sentinel("trace: unsupported schema");
inline const base::Error ErrSecondMeta =
    base::Sentinel("trace: a second meta record; the first stands");
inline const base::Error ErrLineTooLong = base::Sentinel("trace: line over 64 MB");

// Record order of a whole trace: one meta record first, one end record last,
// with a status. Writer refuses to break it; ReadAll reports where a file does.
inline const base::Error ErrNoMeta = base::Sentinel("trace: no meta record");
inline const base::Error ErrMetaNotFirst = base::Sentinel("trace: the meta record must come first");
inline const base::Error ErrSecondEnd = base::Sentinel("trace: a second end record");
inline const base::Error ErrAfterEnd = base::Sentinel("trace: a record after the end record");
inline const base::Error ErrEndWithoutStatus =
    base::Sentinel("trace: the end record has no status");

// Artifact paths that a run folder refuses to open; the words are those an
// ingest records after the path.
inline const base::Error ErrLeavesRunFolder = base::Sentinel("path leaves the run folder");
inline const base::Error ErrNotPlainFile = base::Sentinel("not a plain file");
inline const base::Error ErrNamesTrace = base::Sentinel("names the trace itself");

}  // namespace tandrel::trace
