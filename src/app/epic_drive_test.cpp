// An epic's work through tandrel-appdrive on a run landed by the built
// tandrel: its task comments, its path board and its giveable cards.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/testing/drive_test.h"
#include "base/json.h"
#include "base/testing/programs.h"

namespace tandrel::app {
namespace {

using base::JsonValue;
// Quotes an argument for the shell, so that JSON with spaces and double quotes arrives as one
// word.
auto q = base::testing::ShellQuote;

class EpicDrive : public DriveTest {
 protected:
  // The base fixture is set up first, since landing the comments builds on it.
  void SetUp() override {
    DriveTest::SetUp();
    LandComments();
  }
  std::vector<JsonValue> Drive(const std::string& actions) { return DriveAs("Dana", actions); }
};

TEST_F(EpicDrive, AnEpicWithoutPlannedScreensMakesNothing) {
  auto got = Drive("-- plan-do new-epic " +
                   q(JsonValue{{"name", "Faster pay"}, {"area", "Payments"}, {"horizon", "now"}}.dump()));
  // One action gives two answers, so the answer to the nth action stands at index n; the five
  // actions below likewise give six.
  ASSERT_EQ(got.size(), 2u);
  ASSERT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  const std::string epic = got[1]["id"];
  // The epic exists but has no planned screens, while "ep_gone" names no epic, which separates an
  // empty list from an error.
  got = Drive("-- cards-from-plan " + epic + " -- board-from-path " + epic + " -- epic-giveable " + epic +
              " -- cards-from-plan ep_gone -- give-epic " + epic + " nobody");
  ASSERT_EQ(got.size(), 6u);
  EXPECT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  EXPECT_EQ(got[1]["ids"], JsonValue::array());
  EXPECT_EQ(got[2]["error"], "This epic has no planned screens yet.");
  EXPECT_EQ(got[3]["ids"], JsonValue::array());
  EXPECT_EQ(got[4]["error"], "That epic isn't in the project anymore.");
  EXPECT_EQ(got[5]["ok"], false);
  // The refused board-from-path must not leave an empty board behind.
  EXPECT_EQ(Sqlite("SELECT count(*) FROM boards"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace tandrel::app
