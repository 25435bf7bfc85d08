#include "platform/desktop/uri.h"

#include <cctype>
#include <cstring>

namespace tandrel::platform::desktop {

std::string PercentEncodedPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (std::isalnum(c) || (c != 0 && std::strchr("/-_.~", c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace tandrel::platform::desktop
