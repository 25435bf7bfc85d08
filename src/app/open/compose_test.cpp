/*
 * Checks that default options, which carry no Post, give an error naming it.
 */
#include "app/open/compose.h"

#include <gtest/gtest.h>

namespace tandrel::app {
namespace {

TEST(AppNew, RequiresPost) {
  auto a = NewApp(Options{});
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().Message(), "app: Options.Post is required");
}

}  // namespace
}  // namespace tandrel::app
