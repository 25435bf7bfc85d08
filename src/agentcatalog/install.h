// Installing an agent from a plan the person consented to: an npx or uvx
// agent only gets its entry; a download is fetched over HTTPS with progress,
// checked against the published checksum, unpacked into a staging folder,
// its program hashed and moved into place, and only then recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agentcatalog/offers.h"
#include "agentcatalog/own.h"
#include "agentcatalog/unpack.h"
#include "base/context.h"
#include "base/result.h"
#include "httpget/get.h"
#include "platform/process/unique_fd.h"

namespace tandrel::agentcatalog {

// Bytes received so far and the declared total (-1 when none was declared).
using Progress = std::function<void(int64_t done, int64_t total)>;

inline constexpr int64_t kMaxDownloadBytes = int64_t{1} << 30;
inline constexpr int kMaxDownloadRedirects = 4;

// Bounds (the real ones by default) and test seams of one install.
struct InstallOptions {
  int64_t MaxDownload = kMaxDownloadBytes;
  UnpackBounds Unpack{};
  // Each runs at its point; an error fails the install there.
  std::function<base::Status()> BeforeMove{};
  std::function<base::Status()> BeforeRecord{};
};

// The writer in front of the downloaded file.
struct countWriter {
  std::function<base::Status(std::string_view)> next;
  int64_t done = 0;
  int64_t total = -1;
  agentcatalog::Progress progress{};

  base::Result<size_t> Write(std::string_view bytes);
};

base::Status Install(const base::Context& ctx, const std::optional<httpget::Client>& client,
                     const Progress& progress, const Plan& plan, const InstallOptions& opts = {});

// Deletes the staging folders (".install-*") that installs stopped part way,
// by a kill or a crash, left in the agents' folders below `agents_dir`
// (AgentsDir()); an agent whose install runs now, in this process or
// another, is passed over. With `dry_run` only counts. How many folders
// and bytes, or the first failure to delete one.
struct UnfinishedInstalls {
  int64_t Folders = 0;
  int64_t Bytes = 0;
};
base::Result<UnfinishedInstalls> RemoveUnfinishedInstalls(const base::Context& ctx,
                                                          const std::string& agents_dir,
                                                          bool dry_run);

// What downloadAndUnpack leaves for the recording: the program's hash, when an
// installation of the same version stood there where it was moved aside, and
// the agent's folder held for the install (see lockAgentDir).
struct unpacked {
  std::string hash;
  std::string aside;
  platform::UniqueFd held;
};
base::Result<unpacked> downloadAndUnpack(const base::Context& ctx, const httpget::Client& client,
                                         const Progress& progress, const Entry& entry,
                                         const InstallOptions& opts = {});
// The download's SHA-256.
base::Result<std::string> download(const base::Context& ctx, const httpget::Client& client,
                                   std::string_view address, const std::string& path,
                                   const Progress& progress, int64_t max_bytes = kMaxDownloadBytes);
base::Error downloadError(const base::Context& ctx, const base::Error& err);

}  // namespace tandrel::agentcatalog
