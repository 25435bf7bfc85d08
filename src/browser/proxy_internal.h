// What the proxy's tests reach past its interface for: the origin key.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::browser::detail {

// An origin in normal form: "scheme://host:port" with a lower-case host (an
// IPv6 address in brackets) and the port always written; host is without brackets.
struct Origin {
  std::string key;
  std::string host;
};

base::Result<Origin> proxyOrigin(std::string_view text);

}  // namespace tandrel::browser::detail
