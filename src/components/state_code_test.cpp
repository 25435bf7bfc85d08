// Choosing the lines behind each state, and writing lines compactly.
#include "components/state_code.h"

#include <gtest/gtest.h>

namespace tandrel::components {
namespace {

State stateOf(std::vector<std::string> frames) {
  State s;
  s.Frames = std::move(frames);
  return s;
}

// State 0 shows in frame f0, reached by `in` steps; state 1 in frame f1,
// reached by `other` steps. The line ran in `ran_in` and `ran_out` of them.
std::vector<Line> chosen(int in, int ran_in, int other, int ran_out) {
  std::map<std::string, std::vector<std::string>> steps;
  std::map<std::string, std::set<Line>> lines;
  const Line line{"a.kt", 7};
  for (int i = 0; i < in; ++i) {
    steps["f0"].push_back("in" + std::to_string(i));
    if (i < ran_in) lines["in" + std::to_string(i)] = {line};
  }
  for (int i = 0; i < other; ++i) {
    steps["f1"].push_back("out" + std::to_string(i));
    if (i < ran_out) lines["out" + std::to_string(i)] = {line};
  }
  return StateCode({stateOf({"f0"}), stateOf({"f1"})}, steps, lines)[0];
}

TEST(StateCodeTest, ThreeQuartersInAndATenthOut) {
  struct Case {
    const char* name;
    int in, ran_in, other, ran_out;
    bool kept;
  };
  const Case cases[] = {
      {"3 of 4 steps", 4, 3, 0, 0, true},
      {"2 of 4 steps", 4, 2, 0, 0, false},
      {"2 of 20 other steps", 4, 4, 20, 2, true},
      {"3 of 20 other steps", 4, 4, 20, 3, false},
      {"no steps of other states", 1, 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!chosen(c.in, c.ran_in, c.other, c.ran_out).empty(), c.kept) << c.name;
  }
}

TEST(StateCodeTest, AStepIsTakenOnceAndLinesComeSorted) {
  // s1 reaches both frames of state 0 and counts once: 1 of 2 steps would fail.
  const std::map<std::string, std::vector<std::string>> steps = {{"f0", {"s1"}}, {"f2", {"s1", "s2"}}};
  const std::map<std::string, std::set<Line>> lines = {{"s1", {{"b.kt", 2}, {"a.kt", 9}}},
                                                       {"s2", {{"b.kt", 2}, {"a.kt", 9}}}};
  const auto code = StateCode({stateOf({"f0", "f2"}), stateOf({"f9"})}, steps, lines);
  ASSERT_EQ(code.size(), 2u);
  EXPECT_EQ(code[0], (std::vector<Line>{{"a.kt", 9}, {"b.kt", 2}}));
  EXPECT_TRUE(code[1].empty());
}

TEST(StateCodeTest, Spans) {
  EXPECT_EQ(Spans({{"a", 3}, {"a", 4}, {"a", 5}, {"b", 5}, {"a", 7}}),
            (std::vector<std::string>{"a:3-5", "b:5", "a:7"}));
  EXPECT_EQ(Spans({{"a", 1}, {"a", 3}}), (std::vector<std::string>{"a:1", "a:3"}));
  EXPECT_TRUE(Spans({}).empty());
}

}  // namespace
}  // namespace tandrel::components
