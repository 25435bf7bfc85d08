#include "platform/host/load_average.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "base/testing/temp_dir.h"

namespace tandrel::platform {
namespace {

TEST(LoadAverage, TakesTheFirstThreeNumbers) {
  base::testing::TempDir dir;
  struct Case {
    std::string_view name;
    std::string_view text;  // empty: no file at all
    std::string_view want;
  };
  const Case cases[] = {
      {"the kernel's line", "0.52 0.58 0.59 1/234 5678\n", "0.52 0.58 0.59"},
      {"short", "0.52 0.58\n", ""},
      {"empty", "\n", ""},
      {"no file", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir / std::string(c.name);
    if (!c.text.empty()) std::ofstream(path) << c.text;
    EXPECT_EQ(LoadAverage(path), c.want);
  }
}

TEST(LoadAverage, ThisMachineHasOne) {
  const std::string got = LoadAverage();
  double a, b, c;
  char rest;
  EXPECT_EQ(std::sscanf(got.c_str(), "%lf %lf %lf%c", &a, &b, &c, &rest), 3) << got;
}

}  // namespace
}  // namespace tandrel::platform
