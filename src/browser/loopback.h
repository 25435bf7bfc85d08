// The one test of whether a host name stays on this machine, shared by the
// proxy's admission and the driver's navigation check.
#pragma once

#include <string_view>

namespace tandrel::browser {

// True for "localhost" in any case, names ending in ".localhost", addresses in
// 127.0.0.0/8 and ::1 (IPv6 literals with or without brackets).
bool IsLoopbackHost(std::string_view host);

// True for "localhost" and its subdomains, which are dialled on 127.0.0.1 and
// ::1 without asking DNS, so an admitted name cannot resolve off the machine.
bool IsLocalhostName(std::string_view host);

}  // namespace tandrel::browser
