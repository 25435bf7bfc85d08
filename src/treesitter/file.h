// One decoded parse: its statistics and the declarations and references the
// parsing library found, each text copied out of the source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "treesitter/language.h"

namespace tandrel::treesitter {

struct Stats {
  int64_t SrcBytes = 0;
  int64_t Nodes = 0;
  bool HasError = false;
  int64_t ErrorNodes = 0;
  int64_t MissingNodes = 0;
  int64_t ErrorBytes = 0;
  int64_t MaxDepth = 0;
  int64_t DeclsInError = 0;
  int64_t InjectedBytes = 0;
  int64_t InjectedNodes = 0;
  int64_t InjectedErrorNodes = 0;
  int64_t InjectedMissingNodes = 0;
  int64_t InjectedErrorBytes = 0;
  int64_t ParseMicros = 0;
  int64_t WalkMicros = 0;
  int64_t PeakBytes = 0;
  bool operator==(const Stats&) const = default;
};

struct Range {
  int64_t StartByte = 0;
  int64_t EndByte = 0;
  int64_t StartRow = 0;
  int64_t StartCol = 0;
  int64_t EndRow = 0;
  int64_t EndCol = 0;
  bool operator==(const Range&) const = default;
};

struct Decl {
  std::string Kind;
  std::string NodeType;
  int64_t Parent = -1;  // index of the enclosing declaration, -1 at the top level
  treesitter::Range Range;
  std::string Name;
  int64_t NameStart = 0;
  int64_t NameEnd = 0;
  std::string Params;
  bool ParamsCut = false;
  int64_t ParamCount = -1;  // -1 when not known
  std::string Receiver;
  std::vector<std::string> Attrs;
  bool Static = false;
  bool Exported = false;
  bool DefaultExport = false;
  bool InError = false;
  bool BlockLocal = false;
  bool operator==(const Decl&) const = default;
};

struct Ref {
  std::string Kind;
  int64_t From = -1;  // index of the declaration it stands in, -1 at file level
  std::string Name;
  std::string Qualifier;
  std::string Alias;
  int64_t Row = 0;
  int64_t Col = 0;
  int64_t NameStart = 0;
  bool InError = false;
  bool Wildcard = false;
  bool Relative = false;
  bool Implicit = false;
  bool Default = false;
  bool Reexport = false;
  bool Local = false;
  bool Module = false;
  int64_t Args = -1;  // -1 when not known
  std::string Lambda;
  std::string LambdaQualifier;
  int64_t LambdaStart = 0;
  bool operator==(const Ref&) const = default;
};

struct File {
  treesitter::Language Language = treesitter::Language::kKotlin;
  treesitter::Stats Stats;
  std::vector<Decl> Decls;
  std::vector<Ref> Refs;
  bool operator==(const File&) const = default;
};

// JSON of the records, field names as above (file_json.cpp).
void WriteJson(base::JsonWriter& w, const Stats& v);
void WriteJson(base::JsonWriter& w, const Range& v);
void WriteJson(base::JsonWriter& w, const Decl& v);
void WriteJson(base::JsonWriter& w, const Ref& v);
base::Status ReadJson(const base::JsonValue& j, Stats& v);
base::Status ReadJson(const base::JsonValue& j, Range& v);
base::Status ReadJson(const base::JsonValue& j, Decl& v);
base::Status ReadJson(const base::JsonValue& j, Ref& v);
bool ReadJsonDirect(base::JsonCursor& c, Stats& v);
bool ReadJsonDirect(base::JsonCursor& c, Range& v);
bool ReadJsonDirect(base::JsonCursor& c, Decl& v);
bool ReadJsonDirect(base::JsonCursor& c, Ref& v);

// A parse that ran out of time or memory: its File carries statistics only.
inline const base::Error ErrParseTimeout = base::Sentinel("tree-sitter parse timed out");
inline const base::Error ErrMemoryLimit = base::Sentinel("tree-sitter parse passed its memory limit");

}  // namespace tandrel::treesitter
