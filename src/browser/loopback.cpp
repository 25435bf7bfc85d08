// Loopback host names and addresses.
#include "browser/loopback.h"

#include <arpa/inet.h>

#include <string>

namespace tandrel::browser {
namespace {

// Judges a host by its text alone, with no DNS lookup. Names are tried first, folding ASCII case
// only; then one pair of brackets is dropped and the rest is parsed as IPv4, then IPv6. Text that
// fits none of these is not loopback.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool IsLocalhostName(std::string_view host) {
  constexpr std::string_view kSuffix = ".localhost";
  if (equalFold(host, "localhost")) return true;
  // Strictly longer, so a bare ".localhost" fails and the substr offset cannot wrap below zero.
  return host.size() > kSuffix.size() &&
         equalFold(host.substr(host.size() - kSuffix.size()), kSuffix);
}

bool IsLoopbackHost(std::string_view host) {
  if (IsLocalhostName(host)) return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // inet_pton needs a terminated string, which a view does not promise.
  std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // An IPv4 address written in IPv6 form is judged as the IPv4 address.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace tandrel::browser
