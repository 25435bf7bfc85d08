#include "platform/desktop/open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/error.h"
#include "base/format.h"
#include "platform/desktop/bus/bus.h"
#include "platform/desktop/chooser.h"
#include "platform/desktop/uri.h"
#include "platform/process/detached.h"

extern char** environ;

namespace tandrel::platform::desktop {
namespace {

namespace fs = std::filesystem;

// xdg-open as PATH finds it, for execve.
base::Result<std::string> xdgOpen() {
  std::string found = FindOnPath("xdg-open");
  if (found.empty()) return base::Fail(base::Error("xdg-open is not installed"));
  return found;
}

base::Status start(const std::string& arg) {
  DetachedSpec launch;
  launch.path = TRY(xdgOpen());
  launch.argv = {"xdg-open", arg};
  for (char** e = environ; e && *e; ++e) launch.env.emplace_back(*e);
  TRY(StartDetached(launch));
  return {};
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

base::Result<std::string> existing(const std::string& path) {
  if (path.empty()) return base::Fail(base::Error("no path"));
  std::error_code ec;
  fs::path abs = fs::absolute(path, ec).lexically_normal();
  if (ec) return base::Fail(base::Errorf("%s: %s", path, ec.message()));
  struct stat st {};
  if (::lstat(abs.c_str(), &st) != 0) return base::Fail(base::Errorf("%s: %s", abs.string(), std::strerror(errno)));
  return abs.string();
}

}  // namespace

base::Status OpenURL(const std::string& url) {
  if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://"))
    return base::Fail(base::Error("not a web link"));
  return start(url);
}

base::Status OpenPath(const std::string& path) {
  const std::string abs = TRY(existing(path));
  return start(abs);
}

base::Status Reveal(bus::Connection* session, const std::string& path) {
  const std::string abs = TRY(existing(path));
  if (session) {
    auto shown = session->Call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems",
                               {bus::Strings{FileURI(abs)}, std::string()});
    if (shown) return {};
  }
  return start(fs::path(abs).parent_path().string());
}

}  // namespace tandrel::platform::desktop
