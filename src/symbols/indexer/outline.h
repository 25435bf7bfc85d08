// Turning one parse into a file outline: the symbols with their qualified
// names, the parse quality, the export marks and the raw references.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "symbols/outline.h"
#include "treesitter/file.h"
#include "treesitter/library.h"

namespace tandrel::symbols::indexer {

// The outline rules' own version, part of the parser string.
inline constexpr int kIndexerVersion = 8;
inline constexpr int64_t kMaxSource = 4 * 1024 * 1024;
inline constexpr int64_t kMaxDecls = 100000;
inline constexpr int64_t kMaxRefs = 500000;
inline constexpr size_t kBinaryProbe = 8000;

// The library's version text, ";indexer=" and the outline rules' version.
std::string ParserString(const treesitter::Library& lib);

struct Outlined {
  FileOutline Outline;
  std::vector<RawRef> Refs;
  // Set when the library can't be had or the parse failed; for "too-large",
  // "timed-out" and "over-memory" the outline still says which and why.
  base::Status Err;
};

// The outline of one file, parsed with the process's library.
Outlined OutlineFile(std::string_view path, std::string_view src);
Outlined OutlineWith(const treesitter::Library& lib, std::string_view path, std::string_view src);
// The outline of a file of `size` bytes over kMaxSource, never parsed:
// "too-large" with its reason as the error, or "ok" for a path without a language.
Outlined Oversized(std::string_view path, int64_t size);

struct Built {
  FileOutline Outline;  // without Blob
  std::vector<RawRef> Refs;
};
// The outline of a decoded parse; Kotlin is repaired first.
Built build(std::string_view path, std::string_view src, treesitter::File file);

// Why the parse holds more records than an outline takes, or "".
std::string tooManyRecords(const treesitter::File& file);
// Whether the source's first bytes hold a NUL byte.
bool looksBinary(std::string_view src);
// The git blob id of the bytes.
std::string BlobHash(std::string_view content);

// Texts cut to 512 bytes without splitting a character, and a text whose
// first bytes continue a character cut off before it.
std::string cut512(std::string_view s);
std::string trimPartialHead(std::string_view s);

}  // namespace tandrel::symbols::indexer
