// Where every process of one user keeps its files (the data and cache folders
// and the fixed layout inside them), and the lexical path rules they are built with.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::paths {

// The data folder: $TANDREL_DATA_DIR when set and non-empty (returned as it
// stands), else HOME/Library/Application Support/Tandrel, or the earlier
// ".../Ostmere" while nothing stands at "Tandrel" and "Ostmere" is a folder.
std::string DataDir();
// The cache folder: $TANDREL_CACHE_DIR when set and non-empty, else
// HOME/Library/Caches/tandrel.
std::string CacheDir();
// The user's home folder: $HOME when it is absolute, else the account's; empty
// when neither is.
std::string HomeDir();
// The path with home written "~" (a trailing "/" of home aside); an empty
// or "/" home leaves it as it is. The one-argument form reads HomeDir().
std::string TildePath(std::string_view path, std::string_view home);
std::string TildePath(std::string_view path);

std::string ProjectsDir();
// Any text is accepted as a project id; callers pass root commits.
std::string ProjectDir(std::string_view project_id);
std::string ProjectDB(std::string_view project_id);
std::string BlobDir(std::string_view project_id);
// A 64-digit hash gives blob_dir/<2 digits>/<62 digits>; under 3 bytes, blob_dir/hash.
std::string BlobPath(std::string_view blob_dir, std::string_view hash);
// 64 lower-case hexadecimal digits.
bool IsBlobHash(std::string_view text);
std::string ThumbDir(std::string_view key);

// Lexical path rules (Go's path/filepath on a "/" platform); no disk access.

// Drops empty elements, duplicate separators and trailing separators, and
// resolves "." and ".." without looking at the disk; "" becomes ".".
std::string Clean(std::string_view path);

// A path that stays below wherever it is read from, by the rule a Windows
// system gives local paths (held on every platform, so the same names pass):
// not empty, not starting with "/" or "\", no NUL, no ":" (so no drive
// letter), no element naming a reserved device (CON, NUL, COM1, ...), and not
// climbing out once "." and ".." are resolved.
bool IsLocal(std::string_view path);

std::string JoinAll(std::span<const std::string_view> elems);
// Joins the non-empty elements with "/" and cleans the result; "" when all are empty.
template <class... S>
std::string Join(const S&... elems) {
  const std::array<std::string_view, sizeof...(S)> list{std::string_view(elems)...};
  return JoinAll(list);
}

// The path that reaches target from base_path, both cleaned first. Fails when
// one is absolute and the other relative, or when base_path has ".." elements
// that cannot be walked back.
base::Result<std::string> Rel(std::string_view base_path, std::string_view target);

// All but the last element, cleaned ("." when there is none).
std::string Dir(std::string_view path);
// The last element, trailing separators dropped ("." for "", "/" for "/").
std::string Base(std::string_view path);
bool IsAbs(std::string_view path);
// The path made absolute against the working folder, cleaned.
base::Result<std::string> Abs(std::string_view path);

}  // namespace tandrel::paths
