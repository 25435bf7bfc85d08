// The binding to the native parsing library libtandrel-ts.so: finding it,
// loading and checking it, its name lists, and the parse call.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "treesitter/decode.h"
#include "treesitter/file.h"
#include "treesitter/language.h"

namespace tandrel::treesitter {

inline constexpr std::string_view kLibraryFile = "libtandrel-ts.so";
inline constexpr std::string_view kLibraryAdvice =
    "name a libtandrel-ts.so for this Linux architecture with TANDREL_TS_LIBRARY";
inline constexpr uint64_t kInterfaceVersion = 6;

inline const base::Error ErrLibraryNotFound = base::Sentinel("tree-sitter library not found");

// Why finding or opening the library failed: the payload of the error that
// MakeLoadError builds; find it anywhere in a chain with base::As<LoadError>.
struct LoadError {
  std::string Path;                   // the file tried, empty when none was
  std::vector<std::string> Searched;  // the paths looked at when no path was given
  base::Error Err;                    // the cause, which the error wraps
  std::string Error() const;
};
base::Error MakeLoadError(LoadError e);

class Library {
 public:
  const std::string& Path() const { return path_; }
  const std::string& Version() const { return version_; }
  const std::string& MissingRules() const { return missing_; }
  const NameLists& Names() const { return names_; }

  // The result buffer of one parse as 32-bit words. A time-out of 0 or a
  // memory limit of 0 means the size-based default; a negative one, none.
  base::Result<std::vector<uint32_t>> ParseWords(Language lang, std::string_view src,
                                                 std::chrono::nanoseconds timeout,
                                                 int64_t memory_limit, uint64_t flag) const;
  // ParseWords, then decoding of its words.
  base::Result<Decoded> Parse(Language lang, std::string_view src, std::chrono::nanoseconds timeout,
                              int64_t memory_limit, uint64_t flag) const;
  // Decodes words from a parse worker; `src` must be the bytes parsed.
  base::Result<Decoded> Decode(Language lang, std::string_view src,
                               std::span<const uint32_t> words) const;

 private:
  friend base::Result<Library> Open(std::string_view path);
  using Fn0 = uint64_t (*)();
  using Fn1 = uint64_t (*)(uint64_t);
  using Fn2 = uint64_t (*)(uint64_t, uint64_t);
  using Fn3 = uint64_t (*)(uint64_t, uint64_t, uint64_t);
  using Fn7 = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);

  std::string path_;
  std::string version_;
  NameLists names_;
  std::string missing_;
  Fn7 parse_ = nullptr;
  Fn2 read_ = nullptr;
  Fn1 free_ = nullptr;
  Fn3 info_ = nullptr;
};

// The library file: $TANDREL_TS_LIBRARY when set, else libtandrel-ts.so one
// folder above the program's folder, then in it.
base::Result<std::string> Find();
// Loads and checks a library; it stays loaded until the process ends.
base::Result<Library> Open(std::string_view path);
// The process's one library and the error of finding or opening it, found
// once however many threads ask.
const base::Result<Library>& Default();

// The time-out and memory limit sent for `bytes` of source (0 = none), as
// ParseWords reckons them.
uint64_t TimeoutMillis(std::chrono::nanoseconds timeout, uint64_t bytes);
uint64_t MemoryLimit(int64_t limit, uint64_t bytes);

}  // namespace tandrel::treesitter
