// Differences between two revisions as file changes and hunks (never the
// changed text), and the line map that carries a line range of a file at the
// base revision to the same lines at the target, or says it was touched.
// Also git's quoting of paths, which other code uses on its own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "gitx/reading.h"

namespace tandrel::gitx {

// A change's kind, stored as git's status letter.
enum class FileStatus : uint8_t {
  kModified = 'M',  // also the start value, and a change of mode only
  kAdded = 'A',
  kDeleted = 'D',
  kRenamed = 'R',
  kCopied = 'C',
};

// One hunk header's numbers exactly as git gives them. OldCount 0 inserts
// after old line OldStart; NewCount 0 removes lines.
struct Hunk {
  int OldStart = 0;
  int OldCount = 0;
  int NewStart = 0;
  int NewCount = 0;
  bool operator==(const Hunk&) const = default;
};

struct FileChange {
  FileStatus Status = FileStatus::kModified;
  std::string OldPath;      // empty for an added file
  std::string NewPath;      // empty for a deleted file
  int Similarity = 0;       // percentage of a rename or copy
  bool Binary = false;      // binary content: no hunks
  std::vector<Hunk> Hunks;  // ascending old lines
};

// Where a line range of the base lies in the target.
struct MappedRange {
  std::string Path;  // the file's path in the target ("" for a deleted file)
  int First = 0;     // 0 when not carried
  int Last = 0;
  bool Carried = false;
};

struct MappedLine {
  std::string Path;
  int Line = 0;
  bool Carried = false;
};

// The changes between two revisions, indexed by old and new path. Built once,
// then only read, so readers may share it.
class LineMap {
 public:
  LineMap() = default;

  std::string Base, Target;       // the revisions as the caller gave them
  std::vector<FileChange> Files;  // in the order of git's output

  // The change of an old path (a copy only when nothing else names the
  // source), or null.
  const FileChange* File(std::string_view old_path) const;
  // The change that produced a new path, or null.
  const FileChange* FileAt(std::string_view new_path) const;
  // The path in the target; nullopt when the file was deleted.
  std::optional<std::string> Path(std::string_view old_path) const;
  MappedRange MapRange(std::string_view old_path, int first, int last) const;
  MappedLine MapLine(std::string_view old_path, int line) const;

 private:
  friend LineMap NewLineMap(std::string base, std::string target, std::vector<FileChange> files);
  std::map<std::string, size_t, std::less<>> by_old_, by_new_;
};

// Indexes changes: a later change of a new path replaces an earlier one; an
// old path keeps its first change that is not a copy.
LineMap NewLineMap(std::string base, std::string target, std::vector<FileChange> files);

// Asks git for the differences from base to target with fixed options
// (renames found, no context, Myers, no outside programs) and maps them.
base::Result<LineMap> Diff(const base::Context& ctx, std::string_view dir, std::string_view base,
                           std::string_view target);

// Parses git's diff output as it streams: hunk bodies are skipped by count,
// so nothing of the changed text is kept. A BufferedReader of at least
// 65536 bytes is read directly; anything else is buffered first.
base::Result<std::vector<FileChange>> ParseDiff(ByteSource& in);

// A path in git's quoted form (always in double quotes).
std::string QuotePath(std::string_view path);
// The plain path for a path as git prints it; unquoted text is returned as it stands.
std::string UnquotePath(std::string_view path);

}  // namespace tandrel::gitx
