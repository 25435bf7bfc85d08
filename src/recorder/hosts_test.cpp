// Host names are normalised as typed, and refused with the sentence that says why.
#include "recorder/config.h"

#include <gtest/gtest.h>

namespace tandrel::recorder {
namespace {

TEST(NormalizeHost, NormalisesOrRefuses) {
  struct Case {
    std::string_view in;
    std::string want;  // the host, or the error's message
    bool ok;
  };
  const Case cases[] = {
      {"  API.Example.COM. ", "api.example.com", true},
      {"a-b.example.org", "a-b.example.org", true},
      {"", "invalid host \"\"", false},
      {"https://example.com", "host \"https://example.com\" must be a bare DNS name without scheme, port or wildcard", false},
      {"example.com:8080", "host \"example.com:8080\" must be a bare DNS name without scheme, port or wildcard", false},
      {"*.example.com", "host \"*.example.com\" must be a bare DNS name without scheme, port or wildcard", false},
      {"10.0.0.1", "host \"10.0.0.1\" must be a DNS name, not an IP address", false},
      {"localhost", "host \"localhost\" is not a valid DNS hostname", false},
      {"-bad.example.com", "host \"-bad.example.com\" is not a valid DNS hostname", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = NormalizeHost(c.in);
    // Stops the test on a mismatch, because the next line reads the value or the error according
    // to c.ok, and the one it reads must exist.
    ASSERT_EQ(got.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *got : got.error().Message(), c.want);
  }
  // 250 letters plus ".com" make 254 bytes, the shortest length the size check refuses.
  EXPECT_FALSE(NormalizeHost(std::string(250, 'a') + ".com").has_value());
}

}  // namespace
}  // namespace tandrel::recorder
