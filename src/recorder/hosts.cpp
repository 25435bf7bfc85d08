/*
 * Cleans a typed host into one canonical spelling before judging it, so the checks that follow see
 * only the cleaned form while their messages still quote the input.
 */
#include "recorder/hosts.h"

#include <arpa/inet.h>
#include <re2/re2.h>

#include "base/format.h"
#include "text/unicode.h"

namespace tandrel::recorder {

base::Result<std::string> NormalizeHost(std::string_view host) {
  static const RE2 name(
      R"(^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)+$)");
  std::string h(text::TrimSpace(host));
  for (char& c : h) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (h.ends_with('.')) h.pop_back();
  if (h.empty() || h.size() >= 254) return base::Fail(base::Errorf("invalid host %q", host));
  if (h.find_first_of(":/\\*@? \t\r\n") != std::string::npos) {
    return base::Fail(
        base::Errorf("host %q must be a bare DNS name without scheme, port or wildcard", host));
  }
  in_addr v4;
  if (::inet_pton(AF_INET, h.c_str(), &v4) == 1) {
    return base::Fail(base::Errorf("host %q must be a DNS name, not an IP address", host));
  }
  if (!RE2::FullMatch(h, name)) {
    return base::Fail(base::Errorf("host %q is not a valid DNS hostname", host));
  }
  return h;
}

}  // namespace tandrel::recorder
