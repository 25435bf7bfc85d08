// A quick read-only look at a project's folder (where it is, its stack, its
// end-to-end flows and its test data), and the two bounded readers of one
// file inside a confined folder that the model shares.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "platform/confined/root.h"

namespace tandrel::app {

struct Reading {
  std::string Path;
  std::string Branch;  // empty on a detached head
  std::string Commit;
  std::string Stack;  // "Next.js · TypeScript · pnpm"
  std::string StackFrom;
  std::string Flows;  // "1,204 Cypress tests"
  std::string FlowsFrom;  // with a trailing "/"
  std::string Data;
  std::string DataFrom;
  bool operator==(const Reading&) const = default;

  // The folder ("~" for home), the branch and the short commit, joined by " · ".
  std::string Where() const;
};

// Never fails: whatever cannot be read stays empty. Every file read is
// capped at 1 MiB and every flow walk at 5,000 entries; nothing outside the
// folder is read and no link is followed out of it.
Reading ReadFolder(const base::Context& ctx, std::string_view folder);

inline constexpr int64_t kReadingFileLimit = 1 << 20;

struct PlainRead {
  std::string Bytes;  // at most the limit
  int64_t Size = 0;
  timespec ModTime{};
  bool Whole = false;
};

// A regular file inside root, no final link followed; "%s is not a regular
// file", "%s is over %d bytes".
base::Result<std::string> readPlain(const platform::Root& root, std::string_view name, int64_t limit);
// At most limit bytes and whether the whole file fit.
base::Result<PlainRead> readPlainUpTo(const platform::Root& root, std::string_view name,
                                      int64_t limit);

}  // namespace tandrel::app
