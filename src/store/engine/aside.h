// Setting a database file aside: a file SQLite can't read is renamed, with its
// journal files, to a name that says why, and kept; never deleted.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::store {

// Renames db and its journal files ("-wal", "-shm", "-journal") to
// "<db>.<label>-<stamp>" plus the same ends, so a new database made at db
// replays none of them. An aside of that name already there is never
// replaced: "-2", "-3", … follow the stamp. Gives the new path of db.
base::Result<std::string> SetAside(std::string_view db, std::string_view label, std::string_view stamp);
// The time now as an aside's stamp: "20060102T150405Z", UTC.
std::string AsideStamp();

}  // namespace tandrel::store
