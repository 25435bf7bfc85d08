/*
 * Works out where the web runtime lies and checks that its files can be read, returning the host
 * and bundle paths or the first failure; nothing is loaded or started.
 */
#include "ui/webembed/webembed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/error.h"
#include "base/format.h"
#include "paths/paths.h"

namespace tandrel::ui::webembed {
namespace {

// A missing file is reported as a "stat" error and an unreadable one as "open", though the file is
// never opened.
base::Status lookUp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::Fail(base::PathErrno("stat", path, errno));
  if (::access(path.c_str(), R_OK) != 0) return base::Fail(base::PathErrno("open", path, errno));
  return {};
}

}  // namespace

std::string Folder(std::string_view folder) {
  const char* env = std::getenv("TANDREL_WEBEMBED_DIR");
  // Copied into a string because a later setenv may invalidate the pointer getenv returned.
  return env && *env ? std::string(env) : paths::Join(folder, "webembed");
}

base::Result<Runtime> Paths(std::string_view folder) {
  const std::string dir = Folder(folder);
  // The names keep the layout of the bundle the runtime ships in.
  const std::string bundle = paths::Join(dir, "cef-host.app");
  const std::string host = paths::Join(bundle, "Contents", "MacOS", "cef-host");
  const std::string library = paths::Join(dir, "libtandrel-webembed.dylib");
  const std::string framework = paths::Join(bundle, "Contents", "Frameworks",
                                            "Chromium Embedded Framework.framework",
                                            "Chromium Embedded Framework");
  // The order decides which file the error names. The library and framework are only checked;
  // their paths are not returned.
  for (const std::string* p : {&host, &library, &framework}) {
    if (auto st = lookUp(*p); !st)
      return base::Fail(base::Errorf("direct web rendering needs the bundled CEF runtime: %w", st.error()));
  }
  return Runtime{host, bundle};
}

}  // namespace tandrel::ui::webembed
