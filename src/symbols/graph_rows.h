// The rows the symbol graph takes and gives: files to write, resolved edges,
// stored states, what the resolver reads, and the report's count lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "symbols/outline.h"

namespace tandrel::symbols {

// One parsed (or skipped) file to store.
struct IndexedFile {
  FileOutline Outline;
  std::vector<RawRef> Refs;
  std::string Parser;
  int64_t Attempts = 0;
};

// How an edge was resolved; the resolver's own words.
using Provenance = std::string;

struct EdgeRow {
  int64_t RefID = 0;   // 0: none
  int64_t FromID = 0;  // 0: none
  int64_t ToID = 0;
  std::string Kind;
  symbols::Provenance Provenance;
  double Confidence = 0;
  std::string Path;
  int64_t Line = 0;
  int64_t Col = 0;
};

struct UnresolvedRow {
  int64_t RefID = 0;
  std::string Reason;
  int64_t Candidates = 0;
};

// What the graph holds about one file; all empty for a file it does not know.
struct FileState {
  std::string Blob;
  std::string Parser;
  std::string State;
  int64_t Attempts = 0;
  bool operator==(const FileState&) const = default;
};

struct FileRow {
  std::string Path;
  std::string Language;
  std::string Package;
};

struct SymbolRow {
  int64_t ID = 0;
  int64_t ParentID = 0;  // 0 when none
  std::string Path;
  std::string Language;
  std::string Name;
  std::string Qualified;
  int64_t Ordinal = 0;
  std::string Kind;
  std::string NodeType;
  std::string Modifiers;  // entries separated by line feeds
  std::string Params;
  bool InError = false;
  bool Static = false;
};

// A stored reference: the site its outline gave, in its file, from the
// symbol it stands in.
struct RefRow : RefSite {
  int64_t ID = 0;
  int64_t FromID = 0;  // 0 when none
  std::string Path;
  std::string Language;
};

struct EdgeCount {
  symbols::Provenance Provenance;
  int64_t Edges = 0;
};

struct Counts {
  int64_t Symbols = 0;
  int64_t Refs = 0;
  int64_t Edges = 0;
  int64_t Unresolved = 0;
  std::vector<EdgeCount> ByProvenance;
};

// One language's parse quality.
struct LanguageQuality {
  std::string Language;
  int64_t Files = 0;
  int64_t Clean = 0;
  int64_t WithErrors = 0;
  int64_t TimedOut = 0;
  int64_t Skipped = 0;
  int64_t Bytes = 0;
  int64_t ErrorBytes = 0;
  int64_t ErrorNodes = 0;
  int64_t MissingNodes = 0;
  int64_t Symbols = 0;
  int64_t SymbolsInErr = 0;
  int64_t Recovered = 0;
  int64_t InjectedBytes = 0;
  int64_t InjectedError = 0;
  double Score = 0;
  double WorstScore = 0;
  std::string WorstFile;
};

// One parsed file with errors.
struct FileScore {
  std::string Path;
  std::string Language;
  double Score = 0;
  int64_t ErrorNodes = 0;
  int64_t MissingNodes = 0;
  int64_t ErrorBytes = 0;
  int64_t SymbolsInErr = 0;
  int64_t Recovered = 0;
};

// A stored file without symbols.
struct SkippedFile {
  std::string Path;
  std::string State;
  std::string Reason;
  bool operator==(const SkippedFile&) const = default;
};

// A folder the source listing did not enter.
struct SkippedFolder {
  std::string Path;
  std::string Reason;
  bool Unreadable = false;
  bool operator==(const SkippedFolder&) const = default;
};

TANDREL_JSON_DECLARE(EdgeCount);
TANDREL_JSON_DECLARE(LanguageQuality);
TANDREL_JSON_DECLARE(FileScore);
TANDREL_JSON_DECLARE(SkippedFile);
TANDREL_JSON_DECLARE(SkippedFolder);

}  // namespace tandrel::symbols
