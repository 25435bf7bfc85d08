// Turning URIs into local paths, for both path flavours.
#include "lspserver/uri.h"

#include <vector>

#include "paths/paths.h"
#include "weburl/url.h"

namespace tandrel::lspserver {

namespace {

// Turns a "file" URI into a cleaned local path, or nothing when the URI is of another kind or
// names a remote host. fileOf parses the URI, then either hands the path to the Linux cleaner or
// rewrites it for Windows and cleans it there. For Windows, "/C:/a/../b" loses its first slash,
// becomes "C:\a\..\b" and ends as "C:\b".
bool driveLetter(std::string_view p) {
  return p.size() >= 3 && p[0] == '/' &&
         ((p[1] >= 'a' && p[1] <= 'z') || (p[1] >= 'A' && p[1] <= 'Z')) && p[2] == ':';
}

// Windows cleaning: "\" separators, repeated ones and "." dropped, ".."
// resolved, never above the drive or the root.
std::string cleanWindows(std::string_view p) {
  std::string prefix;
  if (p.size() >= 2 && p[1] == ':') {
    prefix = std::string(p.substr(0, 2));
    p.remove_prefix(2);
  }
  // Read after the drive is cut off, so "C:\a" is rooted and "C:a" is relative to the drive's
  // current folder.
  const bool rooted = !p.empty() && p.front() == '\\';
  std::vector<std::string_view> parts;
  while (!p.empty()) {
    const size_t cut = p.find('\\');
    std::string_view part = p.substr(0, cut);
    p = cut == std::string_view::npos ? std::string_view() : p.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A kept ".." can't be cancelled by another one: the relative "..\..\a" stays as it is,
      // while "\..\a" becomes "\a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = prefix;
  if (rooted) out += '\\';
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '\\';
    out += parts[i];
  }
  // Nothing left of a relative path means the current folder: "a\.." gives "." and "C:" gives
  // "C:.".
  if (out.empty() || out == prefix) out += rooted ? "" : ".";
  return out;
}

}  // namespace

std::optional<std::string> fileOf(std::string_view uri, pathFlavour flavour) {
  auto u = weburl::Parse(uri);
  if (!u || u->scheme != "file" || u->path.empty()) return std::nullopt;
  if (!u->host.empty() && u->host != "localhost") return std::nullopt;
  std::string p = u->path;
  if (flavour == pathFlavour::kLinux) return paths::Clean(p);
  // Must come before the separators change, because driveLetter looks for a leading "/".
  if (driveLetter(p)) p.erase(0, 1);
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  return cleanWindows(p);
}

}  // namespace tandrel::lspserver
