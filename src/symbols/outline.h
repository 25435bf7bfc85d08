// What the system knows of one source file: its symbols, its parse quality
// and the raw references it makes, and the keys that name a symbol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tandrel::symbols {

// Lines count from 1, columns from 0, bytes are offsets in the source.
struct Range {
  int64_t StartLine = 0;
  int64_t EndLine = 0;
  int64_t StartCol = 0;
  int64_t EndCol = 0;
  int64_t StartByte = 0;
  int64_t EndByte = 0;
  bool operator==(const Range&) const = default;
};

struct Symbol {
  std::string Name;
  std::string Kind;
  symbols::Range Range;
  std::string Parent;  // the qualified name of the enclosing symbol
  int64_t ParentIndex = -1;
  std::string Qualified;
  int64_t Ordinal = 0;  // earlier symbols of the file with the same qualified name
  std::string NodeType;
  std::string Language;
  int64_t NameStart = 0;
  int64_t NameEnd = 0;
  std::string Params;
  int64_t ParamCount = -1;
  std::string Receiver;
  std::vector<std::string> Modifiers;
  bool Static = false;
  bool Exported = false;
  bool InError = false;

  bool HasModifier(std::string_view modifier) const;
  // MakeKey of path, Qualified and Ordinal.
  std::string Key(std::string_view path) const;
  bool operator==(const Symbol&) const = default;
};

struct Quality {
  std::string State;  // "ok", "too-large", "binary", "timed-out", "over-memory",
                      // "unreadable", "crashed", "parse-error"
  std::string Reason;
  double Score = 0;
  int64_t Bytes = 0;
  int64_t Nodes = 0;
  bool HasError = false;
  int64_t ErrorNodes = 0;
  int64_t MissingNodes = 0;
  int64_t ErrorBytes = 0;
  int64_t SymbolsInErr = 0;
  int64_t Recovered = 0;
  int64_t InjectedBytes = 0;
  int64_t InjectedErrorNodes = 0;
  int64_t InjectedMissingNodes = 0;
  int64_t InjectedErrorBytes = 0;
  bool operator==(const Quality&) const = default;
};

struct FileOutline {
  std::string Path;
  std::string Language;  // empty when the path has no language
  std::string Blob;      // the git blob id, for parsed and binary files
  std::string Package;
  // Empty for a parsed file without declarations; absent when not parsed.
  std::optional<std::vector<Symbol>> Symbols;
  symbols::Quality Quality;
  bool operator==(const FileOutline&) const = default;
};

// One call whose lambda or block argument encloses a reference.
struct LambdaCall {
  std::string Name;
  std::string Qualifier;
  bool operator==(const LambdaCall&) const = default;
};

// Bits of RefSite::Flags.
inline constexpr int64_t kRefInError = 1;
inline constexpr int64_t kRefWildcard = 2;
inline constexpr int64_t kRefRelative = 4;
inline constexpr int64_t kRefImplicit = 8;
inline constexpr int64_t kRefDefault = 16;
inline constexpr int64_t kRefReexport = 32;
inline constexpr int64_t kRefLocal = 64;
inline constexpr int64_t kRefModule = 128;

// A reference as its file writes it: its kind, the name, qualifier and alias
// written, where it stands, and the call and lambdas it is inside. The
// outline gives it and the graph keeps it as it is.
struct RefSite {
  std::string Kind;
  std::string Name;
  std::string Qualifier;
  std::string Alias;
  int64_t Line = 0;
  int64_t Col = 0;
  int64_t Flags = 0;
  int64_t Args = -1;
  std::string Lambda;
  std::string LambdaQualifier;
  std::vector<LambdaCall> OuterLambdas;  // innermost first
  bool operator==(const RefSite&) const = default;
};

// A reference before resolution.
struct RawRef : RefSite {
  int64_t FromIndex = -1;  // the symbol it stands in, -1 at file level
  bool operator==(const RawRef&) const = default;
};

// The path, "#" and the qualified name; then "#" and the ordinal when it is
// above 0 or the qualified name is all digits.
std::string MakeKey(std::string_view path, std::string_view qualified, int64_t ordinal);

TANDREL_JSON_DECLARE(Range);
TANDREL_JSON_DECLARE(Symbol);
TANDREL_JSON_DECLARE(Quality);
TANDREL_JSON_DECLARE(FileOutline);

}  // namespace tandrel::symbols
