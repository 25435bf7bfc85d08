// TCP dialling for the proxy and the DevTools client: bounded by a context,
// with localhost names kept on this machine.
#pragma once

#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace tandrel::browser::detail {

// Connects to "host:port" and returns the connected, blocking socket. Names
// "localhost" and "*.localhost" go to 127.0.0.1, then ::1, with no DNS lookup;
// other names are resolved by the system. The context bounds the whole dial.
base::Result<int> DialTCP(const base::Context& ctx, std::string_view address);

}  // namespace tandrel::browser::detail
