// The file lists of the clipboard (text/uri-list), written and read: plain
// functions over bytes, apart from the X11 connection, so the reader of what
// any selection owner sends has a fuzz target of its own.
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/sdl/x11_clipboard.h"

namespace tandrel::ui::fw {

std::string UriListOf(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& p : paths) {
    list += "file://";
    // Percent-encode what a URI may not hold as it is.
    for (unsigned char c : p) {
      if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c)) {
        list += static_cast<char>(c);
      } else {
        static const char* kHex = "0123456789ABCDEF";
        list += '%';
        list += kHex[c >> 4];
        list += kHex[c & 15];
      }
    }
    list += "\r\n";
  }
  return list;
}

namespace {

// A local file:// address's path, percent-decoded; none for anything else.
std::optional<std::string> FilePathOf(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  const size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  uri.remove_prefix(slash);
  std::string path;
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < uri.size(); ++i) {
    // A NUL as it is ends the path where the file is opened: another file.
    if (uri[i] == '\0') return std::nullopt;
    if (uri[i] != '%') {
      path += uri[i];
      continue;
    }
    if (i + 2 >= uri.size()) return std::nullopt;
    const int hi = hex(uri[i + 1]), lo = hex(uri[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return path;
}

}  // namespace

std::vector<std::string> FilesOfUriList(std::string_view list) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find('\n', at);
    if (end == std::string_view::npos) end = list.size();
    std::string_view line = list.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto path = FilePathOf(line);
    if (!path || out.size() == kMaxUriEntries) return {};
    out.push_back(std::move(*path));
  }
  return out;
}

}  // namespace tandrel::ui::fw
