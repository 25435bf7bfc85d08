// The pinned headless Chromium in the user's cache folder: finding it, and
// installing it on first use from a download whose SHA-256 is checked
// before anything of it is unpacked.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace tandrel::browser {

inline constexpr std::string_view kChromiumVersion = "157.0.8103.78";
inline constexpr std::string_view kChromiumPlatform = "linux64";
inline constexpr int64_t kDownloadCap = 536870912;   // 512 MiB
inline constexpr int64_t kUnpackedCap = 1073741824;  // 1 GiB, over all entries

// Where the archive comes from and the digest it must have. The default is
// the pinned build; on Linux no digest is pinned, so the default downloads nothing.
struct InstallSource {
  std::string URL;
  std::string SHA256;  // lower-case hex

  static InstallSource Pinned();
};

// The absolute path of the override, or of the pinned install in the cache
// folder (Debian's chromium on PATH when that is missing), if it is usable.
base::Result<std::string> Installed(std::string_view cache, std::string_view override_path);

// Installed, installing the pinned build first when nothing is found; an
// explicit override is never replaced by a download. A source other than the
// pinned one looks only at the cache folder's install before downloading.
base::Result<std::string> Ensure(const base::Context& ctx, std::string_view cache, std::string_view override_path,
                                 const std::function<void(std::string_view)>& progress,
                                 const InstallSource& source = InstallSource::Pinned());

namespace detail {

// The executable of the pinned build under the cache folder.
std::string installPath(std::string_view cache);
// Go's path.Clean of a slash-separated name.
std::string cleanSlash(std::string_view name);
// Whether a cleaned name stays inside its folder on every platform: not
// empty, not rooted, no colon, no reserved device name, no ".." escape.
bool isLocal(std::string_view name);

}  // namespace detail
}  // namespace tandrel::browser
