// The author key's file: moving it out of the older joined folder and placing
// a key file without ever overwriting one. The key itself is never shown.
#pragma once

#include <span>
#include <string_view>

#include "base/result.h"

namespace tandrel::storage::joined {

// Puts joined/.author-key of the data folder at author.key when no
// author.key exists; true when it did. A key not 32 bytes long is
// "invalid author key in %s". The older file stays.
base::Result<bool> MigrateAuthorKey(std::string_view data_dir);

// Writes bytes to a new 0600 file in folder and hard-links it at path, so a
// key file is absent or whole; an existing file at path is the ErrExist error.
base::Status InstallAuthorKeyBytes(std::string_view folder, std::string_view path,
                                   std::span<const uint8_t> bytes);

}  // namespace tandrel::storage::joined
