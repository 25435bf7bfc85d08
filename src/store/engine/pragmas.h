// The settings of a store's writer connection, set in this order once the
// file is in WAL mode; the store opener and the SQLite smoke check share them.
#pragma once

#include <array>
#include <string_view>

namespace tandrel::store {

inline constexpr std::array<std::string_view, 6> kWriterPragmas = {
    "PRAGMA synchronous=FULL",
    "PRAGMA fullfsync=ON",
    "PRAGMA temp_store=MEMORY",
    "PRAGMA cache_size=-32000",
    "PRAGMA journal_size_limit=67108864",
    "PRAGMA foreign_keys=ON",
};

}  // namespace tandrel::store
