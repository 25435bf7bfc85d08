// The Linux update engine: the feed of the Linux build, the installer staged
// in the cache folder, and a relaunch that re-verifies the staged file into
// a sealed memory copy, has a detached relauncher start exactly that copy
// with raised rights, and starts Tandrel again once the installer is done.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "updater/feed.h"
#include "updater/http.h"
#include "updater/manager.h"

namespace tandrel::updater {

// What the build decides, overridable for tests and the driver.
struct EngineOptions {
  std::string CacheDir;
  std::optional<bool> Production;  // none: the build's flag or TANDREL_ENV=production
  std::optional<std::string> Site;  // none: the build's
  std::optional<std::string> Feed;  // none: the site + "/updates/update-linux-amd64.json"
  std::optional<std::string> Key;   // none: the build's
  std::string Elevator;    // empty: none as root, else pkexec from the tool environment's PATH
  std::string Executable;  // empty: /proc/self/exe at Relaunch
  std::function<void()> Quit;
  std::optional<updater::Client> Client;  // none: a fresh default client per request
};

std::shared_ptr<Engine> NewPlatformEngine(EngineOptions opts);

// A sealed memory file (no writes, no growing or shrinking) holding a copy.
struct SealedCopy {
  int fd = -1;
  SealedCopy() = default;
  SealedCopy(const SealedCopy&) = delete;
  SealedCopy& operator=(const SealedCopy&) = delete;
  ~SealedCopy();
};

// The signature covers the installer's bytes, not the feed's label for them,
// so the installer names its own version inside those bytes: its last line is
// "#tandrel-setup-version " and the version (a comment to a shell script,
// bytes past the image to an ELF program). The release tool appends it before
// signing; the engine refuses an installer whose line differs from the label,
// so an old signed installer cannot come back under a newer version.
std::string VersionTrailer(const std::string& version);

// The version an installer's last bytes name (tail: at least its last
// kTrailerLimit bytes, or all of a shorter file).
base::Result<std::string> InstallerVersion(std::string_view tail);
inline constexpr size_t kTrailerLimit = 23 + kVersionLimit + 1;

// Copies the staged file (no links followed, a regular file only) into out,
// hashing it on the way, and checks the size and signature the installer
// entry gives and that the bytes name the release's version. A file that
// fails is reported by an error wrapping ErrStagedRejected; a system failure
// by "starting the Linux installer: %w".
base::Status CopySealed(const std::string& path, const SignedDownload& installer, const std::string& version,
                        const std::vector<uint8_t>& key, SealedCopy& out);

// The staged installer's name for a version.
std::string StagedName(const std::string& version);

}  // namespace tandrel::updater
