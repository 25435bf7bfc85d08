// The names the proxy's tests use for the origin key, declared in proxy_request.h.
#pragma once

#include "browser/proxy_request.h"

namespace tandrel::browser::detail {

using browser::Origin;
using browser::proxyOrigin;

}  // namespace tandrel::browser::detail
