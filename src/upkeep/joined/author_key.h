// The author key's file: moving it out of the older joined folder and placing
// a key file without ever overwriting one. The key itself is never shown.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "rooms/links/links.h"

namespace tandrel::upkeep::joined {

// Puts joined/.author-key of the data folder at author.key when no
// author.key exists; true when it did. A key not 32 bytes long is
// "invalid author key in %s". The older file stays.
base::Result<bool> MigrateAuthorKey(std::string_view data_dir);

// Writes bytes to a new 0600 file in folder and hard-links it at path, so a
// key file is absent or whole; an existing file at path is the ErrExist error.
base::Status InstallAuthorKeyBytes(std::string_view folder, std::string_view path,
                                   std::span<const uint8_t> bytes);

// The 32-byte author token for the invite's server and room: HMAC-SHA256,
// keyed with the author key, of "<fingerprint>/<room>". The key is
// author.key in key_dir (after MigrateAuthorKey), or .author-key in
// joined_dir when key_dir is empty; it is made when missing, and whichever
// process links its key first wins. A key not 32 bytes long is
// "invalid author key in %s".
base::Result<std::vector<uint8_t>> authorToken(std::string_view key_dir, std::string_view joined_dir,
                                               const rooms::links::Invite& invite);

}  // namespace tandrel::upkeep::joined
