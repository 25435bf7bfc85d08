// The one loopback test, which the proxy and the navigation check share.
#include "browser/loopback.h"

#include <gtest/gtest.h>

namespace tandrel::browser {
namespace {

TEST(IsLoopbackHost, NamesAndAddresses) {
  struct Case {
    std::string_view host;
    bool loopback;
  };
  const Case cases[] = {
      {"localhost", true},       {"LocalHost", true},        {"tenant.localhost", true},
      {"a.b.LOCALHOST", true},   {"127.0.0.1", true},        {"127.255.3.4", true},
      {"::1", true},             {"[::1]", true},            {"::ffff:127.0.0.1", true},
      {".localhost", false},     {"localhost.example", false}, {"notlocalhost", false},
      {"128.0.0.1", false},      {"10.0.0.1", false},        {"::2", false},
      {"0.0.0.0", false},        {"", false},                {"127.0.0.01", false},
  };
  for (const Case& c : cases) {
    // Names the host in a failure; EXPECT_EQ does not stop the loop, so later rows still run.
    SCOPED_TRACE(c.host);
    EXPECT_EQ(IsLoopbackHost(c.host), c.loopback);
  }
}

}  // namespace
}  // namespace tandrel::browser
