// Code queries and the editor focus through tandrel-appdrive, over the shop's
// runs landed with the code their steps ran.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/testing/drive_test.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"
#include "editorfocus/focus.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

using base::JsonValue;

class CodeDrive : public DriveTest {
 protected:
  void SetUp() override {
    DriveTest::SetUp();
    Land("code", {"and1", "and2", "web1"});
  }
};

std::vector<std::string> texts(const JsonValue& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v.get<std::string>());
  return out;
}

TEST_F(CodeDrive, ASearchForCodeShowsWhatRanItOrWhatIsNear) {
  auto got = Drive(
      "-- search 'ran: app/models/user.rb : 10 - 20 # save' -- ran -- map"
      " -- search ran:app/models/usr.rb#save -- ran"
      " -- search 'ran:#sav' -- ran -- search plain -- map");
  ASSERT_EQ(got.size(), 10u);
  for (const auto& g : got) ASSERT_TRUE(g["ok"].get<bool>()) << g.dump();

  const JsonValue& ran = got[2];
  EXPECT_EQ(ran["query"], "ran: app/models/user.rb : 10 - 20 # save");
  EXPECT_EQ(ran["file"], "app/models/user.rb");
  EXPECT_EQ(std::make_pair(ran["from"].get<int64_t>(), ran["to"].get<int64_t>()), std::make_pair(10L, 20L));
  EXPECT_EQ(ran["err"], "");
  EXPECT_TRUE(ran["near"].empty());
  const auto want_steps = Sqlite(
      "SELECT DISTINCT s.step_id FROM attributions a JOIN attr_steps s ON s.no = a.step_no"
      " JOIN attr_targets t ON t.no = a.target_no WHERE t.file = 'app/models/user.rb' AND t.symbol = 'save'"
      " AND a.line BETWEEN 10 AND 20 ORDER BY 1");
  ASSERT_FALSE(want_steps.empty());
  EXPECT_EQ(texts(ran["steps"]), want_steps);
  EXPECT_TRUE(ran["wholeScreens"].empty());
  // The map marks exactly the frames of those steps and shows only journeys
  // that ran the code.
  for (const std::string& m : texts(ran["marked"])) {
    EXPECT_NE(std::find(want_steps.begin(), want_steps.end(), m), want_steps.end()) << m;
  }
  EXPECT_FALSE(ran["marked"].empty());
  const auto ran_journeys = texts(ran["journeyIds"]);
  EXPECT_EQ(static_cast<size_t>(ran["journeys"].get<int64_t>()), ran_journeys.size());
  ASSERT_FALSE(got[3]["map"]["journeys"].empty());
  for (const auto& j : got[3]["map"]["journeys"]) {
    EXPECT_NE(std::find(ran_journeys.begin(), ran_journeys.end(), j["id"].get<std::string>()), ran_journeys.end())
        << j.dump();
  }

  // Nothing ran these: nearby queries of the project's own repository.
  EXPECT_EQ(got[5]["screens"], 0);
  EXPECT_EQ(texts(got[5]["near"]),
            (std::vector<std::string>{"ran:app/models/user.rb#save", "ran:app/models/cart.rb#save"}));
  EXPECT_EQ(texts(got[7]["near"]), (std::vector<std::string>{"ran:app/models/user.rb#save"}));
  // A plain search drops the answer and the marks.
  EXPECT_FALSE(got[8]["view"]["ran"].get<bool>());
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CodeDrive, ChoosingAStepTellsTheEditorsUntilTheClose) {
  const std::string file = editorfocus::File(root_);
  auto got = Drive(
      "-- repo-folder api /src/api -- choose-step and1/and1-c1 and1/and1-c1/after -- choose-step and1/and1-c1 "
      "and1/and1-c1/after -- close");
  ASSERT_EQ(got.size(), 5u);
  for (const auto& g : got) ASSERT_TRUE(g["ok"].get<bool>()) << g.dump();
  EXPECT_EQ(got[2]["chosen"], *editorfocus::Encode({"and1/and1-c1", "and1/and1-c1/after", {{"api", "/src/api"}}}));
  EXPECT_EQ(got[3]["chosen"], got[2]["chosen"]);
  EXPECT_EQ(readFile(file), "{}");  // the close says no step
}

TEST_F(CodeDrive, AnElementOfTheCartLeadsToTheStepThatTappedItAndItsHandlers) {
  auto got = Drive(
      "-- frame-elements and1/and1-c1/after 0.5 0.7 -- activation and1/and1-c1/after 2"
      " -- frame-elements and1/and1-h1/after 0.5 0.5 -- activation and1/and1-h1/after 0"
      " -- activation and1/and1-c1/after 9 -- frame-elements no-such-frame 0 0");
  ASSERT_EQ(got.size(), 7u);
  // The tree is twice the picture's size: the point lands on the label in
  // the pay button, outermost first.
  std::vector<std::string> names;
  for (const auto& e : got[1]["elements"]) names.push_back(e["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"CartScreen", "PayButton", "PayLabel"}));
  EXPECT_EQ(texts(got[1]["ancestors"]), (std::vector<std::string>{"PayButton", "CartScreen"}));
  ASSERT_EQ(got[1]["elements"][2]["element"], 2);
  EXPECT_EQ(got[1]["elements"][1]["box"], JsonValue::parse("[0.1111111111111111,0.6410256410256411,0.7777777777777778,"
                                                           "0.1282051282051282]"));

  // Paying tapped "Pay" on the cart: the label lies in the button it hit.
  const JsonValue& a = got[2];
  ASSERT_TRUE(a["ok"].get<bool>()) << a.dump();
  EXPECT_EQ(a["step"], "and1/and1-y1");
  EXPECT_FALSE(a["elsewhere"].get<bool>());
  EXPECT_EQ(a["control"], "PayButton");
  std::set<std::string> handlers;
  for (const auto& h : a["handlers"]) handlers.insert(h["file"].get<std::string>() + "#" + h["symbol"].get<std::string>());
  EXPECT_EQ(handlers, (std::set<std::string>{"app/models/user.rb#save", "app/models/cart.rb#total"}));
  EXPECT_EQ(a["more"], 0);

  // A frame without a tree has no index; an element out of range, no
  // such element; a frame not stored, the store's error.
  EXPECT_TRUE(got[3]["ok"].get<bool>());
  EXPECT_FALSE(got[3]["indexed"].get<bool>());
  EXPECT_EQ(got[4]["error"], "no such element");
  EXPECT_EQ(got[5]["error"], "no such element");
  EXPECT_FALSE(got[6]["ok"].get<bool>());
}

TEST_F(CodeDrive, ThePersonsKindsAndMeantFindingsAreKeptOrRefused) {
  auto got = Drive(
      "-- set-kind PayButton row -- set-kind PayButton link -- set-intended 'alike: button/A, button/B' 'on purpose'"
      " -- set-kind PayButton ''");
  ASSERT_EQ(got.size(), 5u);
  EXPECT_TRUE(got[1]["ok"].get<bool>()) << got[1].dump();
  EXPECT_EQ(got[2]["error"], "Unknown component kind \"link\".");
  EXPECT_TRUE(got[3]["ok"].get<bool>()) << got[3].dump();
  EXPECT_TRUE(got[4]["ok"].get<bool>()) << got[4].dump();
}

}  // namespace
}  // namespace tandrel::app
