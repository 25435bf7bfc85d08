// SharedText reads as the text it was made from, and copies share one buffer.
#include "app/map/shared_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tandrel::app {
namespace {

TEST(SharedTextTest, ReadsAsItsTextAndCopiesShareIt) {
  const std::string nul("a\0b", 3);
  struct Case {
    SharedText made;
    std::string_view want;
  } cases[] = {
      {SharedText(), ""},
      {SharedText(std::string()), ""},
      {SharedText(""), ""},
      {SharedText(std::string("Real tap")), "Real tap"},
      {SharedText(std::string_view("Seen before")), "Seen before"},
      {SharedText("Fixture data"), "Fixture data"},
      {SharedText(nul), std::string_view(nul)},  // a NUL does not end it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.want));
    EXPECT_EQ(c.made.str(), c.want);
    EXPECT_EQ(c.made.empty(), c.want.empty());
    EXPECT_EQ(c.made.size(), c.want.size());
    EXPECT_TRUE(c.made == c.want);
    EXPECT_FALSE(c.made == std::string(c.want) + "x");
    const std::string as_string = c.made;
    EXPECT_EQ(as_string, c.want);
    SharedText copy = c.made;
    EXPECT_EQ(&copy.str(), &c.made.str());  // one buffer, not a fresh one a copy
    copy = SharedText("other");
    EXPECT_EQ(c.made.str(), c.want);  // giving the copy new words leaves the first
  }
}

}  // namespace
}  // namespace tandrel::app
