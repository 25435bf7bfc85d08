// Removal of an ingested source file: only while it is provably the very file
// that was read, since a writer may still be at work in the folder. The file
// is first renamed to a private name, looked at again there, and put back
// when it changed meanwhile.
#pragma once

#include <sys/stat.h>

#include <string>

#include "base/result.h"
#include "ingest/root.h"

namespace tandrel::ingest {

inline constexpr std::string_view kRemovingPrefix = ".tandrel-removing-";

struct removal {
  std::string rel;   // relative to the run folder, as resolved when read
  struct stat seen;  // the file as looked up when read

  // No error when the file is gone or stays because it changed; on an error
  // the path the file now has (rel or the temporary name).
  base::Status remove(const Root& root, std::string& left) const;
};

// Same file (identity), same size and same modification time.
bool unchanged(const struct stat& now, const struct stat& seen);

// ".tandrel-removing-" and 26 random base32 characters, in rel's folder.
std::string temporaryName(const std::string& rel);

}  // namespace tandrel::ingest
