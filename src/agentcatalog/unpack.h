// Unpacking an agent download (zip, tar.gz, tar.bz2 or the bare program)
// into an empty staging folder that no entry can leave: names pass the local
// path rule, hard links point only at files already unpacked, and symbolic
// links are made last and only where both they and their targets stay inside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace tandrel::agentcatalog {

// Bounds of one unpacking; the defaults are the real ones, tests pass smaller.
struct UnpackBounds {
  int64_t MaxEntries = 100000;
  int64_t MaxBytes = int64_t{2} << 30;
  size_t MaxZipLinkTarget = 4096;
};

// "tar.gz", "tar.bz2", "zip" or "raw", by the address's last path element.
std::string archiveKind(std::string_view address);
// The entry's relative path, or empty for an entry without a name of its own.
base::Result<std::string> entryName(std::string_view name);
// Whether the nearest existing thing at or above `path` really lies inside `real_root`.
bool standsWithin(std::string_view real_root, std::string_view path);

base::Status unpack(const base::Context& ctx, std::string_view kind, std::string_view download,
                    std::string_view dest, std::string_view program, const UnpackBounds& bounds = {});

}  // namespace tandrel::agentcatalog
