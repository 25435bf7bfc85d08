// The store's shared error values; callers match them with base::Is through any wrapping.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace tandrel::store {

inline const base::Error ErrClosed = base::Sentinel("store: closed");
inline const base::Error ErrNotFound = base::Sentinel("store: not found");
inline const base::Error ErrNewerSchema =
    base::Sentinel("store: database was written by a newer version of Tandrel");
// The store file is no longer at the path it was opened from (moved,
// deleted or replaced while open): what is written goes where the project
// no longer looks.
inline const base::Error ErrMoved = base::Sentinel("store: the database is no longer where it was opened");
// A write to a guest's copy that does not come from the session itself.
inline const base::Error ErrHostedCopy = base::Sentinel(
    "store: this is a copy of a hosted project; it changes only through the session");

// A read-only open of a file at another schema version than this program's;
// the error carries both as a SchemaVersions payload.
inline const base::Error ErrOtherSchema = base::Sentinel("store: database is at another schema version");
struct SchemaVersions {
  int64_t file = 0;   // the version the file records
  int64_t reads = 0;  // the version this program reads
};

}  // namespace tandrel::store
