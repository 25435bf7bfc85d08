#include "ui/prose/assistant.h"

#include <gtest/gtest.h>

#include <atomic>

#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/spelling.h"

namespace tandrel::ui::prose {
namespace {

using fw::testing::Harness;

// The fake spelling service, counting checks and offering completions whose
// answers the test sends by hand.
class Service final : public fw::SpellingService {
 public:
  Service() : fake_(std::map<std::string, std::vector<std::string>>{{"wrnog", {"wrong"}}}) {}
  bool Present() const override { return true; }
  std::vector<fw::SpellFinding> Check(std::string_view text) override {
    ++checks;
    return fake_.Check(text);
  }
  void RequestCheck(std::string text, std::function<void(std::vector<fw::SpellFinding>)> answer) override {
    fake_.RequestCheck(std::move(text), std::move(answer));
  }
  std::vector<std::string> Suggestions(std::string_view text, int start, int end) override {
    return fake_.Suggestions(text, start, end);
  }
  base::Status Learn(std::string_view word) override { return fake_.Learn(word); }
  bool OffersCompletion() const override { return true; }
  void RequestCompletion(std::string text, int byte_offset, std::function<void(std::string)> answer) override {
    completions.push_back({std::move(text), byte_offset, std::move(answer)});
  }

  struct Asked {
    std::string text;
    int offset;
    std::function<void(std::string)> answer;
  };
  std::atomic<int> checks{0};
  std::vector<Asked> completions;

 private:
  fw::testing::FakeSpelling fake_;
};

struct Fixture {
  Service service;
  SpellWorker worker;
  std::atomic<int> redraws{0};
  SpellingEnv env{&service, &worker, [this] { ++redraws; }};
  std::string text;
  int caret = 0;
  bool focused = false;
  std::shared_ptr<assistant> a;
  Harness h{[this](fw::Ui& ui) {
    fw::Node& n = ui.Box("area", {});
    a = AssistantOf(ui, n);
    a->sync(ui, env, text, caret, caret, focused, false, true);
  }};

  // Sets the text (caret at its end), builds one frame ms later, lets the worker finish.
  void Type(std::string t, double ms) {
    text = std::move(t);
    caret = static_cast<int>(fw::DecodeUtf8(text).size());
    Step(ms);
  }
  void Step(double ms) {
    h.Step(1, ms);
    worker.WaitIdle();
  }
};

TEST(Assistant, ChecksOnlyAfterQuiet) {
  Fixture f;
  std::string typed;
  for (char c : std::string("hello wrnog there")) {
    typed += c;
    f.Type(typed, 300);
    ASSERT_EQ(f.service.checks, 0) << typed;
  }
  // The area asks for its own frame when the pause ends.
  ASSERT_TRUE(f.h.tree().RebuildAfterMs());
  EXPECT_DOUBLE_EQ(*f.h.tree().RebuildAfterMs(), 350);
  f.Step(349);
  EXPECT_EQ(f.service.checks, 0);
  f.Step(1);
  EXPECT_EQ(f.service.checks, 1);
  // One check per text: later frames of the same text start none.
  f.Step(400);
  f.Step(400);
  EXPECT_EQ(f.service.checks, 1);
  EXPECT_GT(f.redraws, 0);
  auto ranges = f.a->spellRanges(f.text, theme::Set(theme::SetName::Light));
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0].start, 6);
  EXPECT_EQ(ranges[0].end, 11);
  EXPECT_EQ(ranges[0].wavy_underline, theme::Set(theme::SetName::Light).Tone(5).Mark);
  // Another text hides the findings at once.
  f.Type(f.text + "!", 16);
  EXPECT_TRUE(f.a->spellRanges(f.text, theme::Set(theme::SetName::Light)).empty());
}

TEST(Assistant, UnderlinesOnlyOutsideCode) {
  struct Case {
    std::string_view name, text;
    std::vector<std::pair<int, int>> underlined;  // characters
    int in_code = -1;                             // a character inside code
  };
  for (const Case& c : std::vector<Case>{
           {"backticks", "a `wrnog` wrnog", {{10, 15}}, 4},
           {"fenced block", "```\nwrnog\n```\nwrnog", {{14, 19}}, 5},
           {"after non-ASCII", "é ü wrnog", {{4, 9}}},
       }) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Type(std::string(c.text), 16);
    f.Step(400);
    ASSERT_EQ(f.service.checks, 1);
    std::vector<std::pair<int, int>> got;
    for (const auto& r : f.a->spellRanges(f.text, theme::Set(theme::SetName::Dark))) got.emplace_back(r.start, r.end);
    EXPECT_EQ(got, c.underlined);
    // The menu finds nothing inside code and the finding right after its last letter.
    if (c.in_code >= 0) {
      EXPECT_FALSE(f.a->issueAt(f.text, c.in_code).has_value());
    }
    EXPECT_TRUE(f.a->issueAt(f.text, c.underlined[0].second).has_value());
    EXPECT_TRUE(f.a->issueAt(f.text, c.underlined[0].first).has_value());
  }
}

TEST(Assistant, EmptyingAndInvalidating) {
  Fixture f;
  f.Type("wrnog", 16);
  f.Step(400);
  ASSERT_EQ(f.a->spellRanges(f.text, theme::Set(theme::SetName::Dark)).size(), 1u);
  f.Type("", 16);
  f.Type("wrnog", 16);
  // The same text again is not shown: the findings went with the empty text.
  EXPECT_TRUE(f.a->spellRanges(f.text, theme::Set(theme::SetName::Dark)).empty());
  f.Step(400);
  EXPECT_EQ(f.service.checks, 2);
  // After Learn the text is checked again at once, as it has been still.
  f.a->invalidateSpell();
  f.Step(16);
  EXPECT_EQ(f.service.checks, 3);
}

TEST(Assistant, StaleCompletionIsNeverShown) {
  Fixture f;
  f.focused = true;
  f.Type("hel", 16);
  f.Step(219);
  EXPECT_TRUE(f.service.completions.empty());
  f.Step(1);
  ASSERT_EQ(f.service.completions.size(), 1u);
  EXPECT_EQ(f.service.completions[0].offset, 3);
  // Another key before the answer: the old answer is dropped for both texts.
  f.Type("hell", 16);
  f.service.completions[0].answer("lo");
  EXPECT_EQ(f.a->activePrediction("hel", 3), "");
  EXPECT_EQ(f.a->activePrediction("hell", 4), "");
  f.Step(220);
  ASSERT_EQ(f.service.completions.size(), 2u);
  f.service.completions[1].answer("o");
  EXPECT_EQ(f.a->activePrediction("hell", 4), "o");
  EXPECT_EQ(f.a->activePrediction("hell", 3), "");
  // Escape: gone, and not asked for again until the text or caret changes.
  f.a->clearPrediction();
  f.Step(300);
  EXPECT_EQ(f.a->activePrediction("hell", 4), "");
  EXPECT_EQ(f.service.completions.size(), 2u);
  // Mid-line, after a digit, or without focus nothing is asked for.
  for (auto [text, caret, focused] : std::vector<std::tuple<std::string, int, bool>>{
           {"ab cd", 2, true}, {"ab 1", 4, true}, {"ab", 2, false}}) {
    f.text = text, f.caret = caret, f.focused = focused;
    f.Step(300);
    f.Step(300);
  }
  EXPECT_EQ(f.service.completions.size(), 2u);
}

TEST(Assistant, Readers) {
  struct Case {
    std::string_view text;
    int caret;
    bool at_end;
  };
  for (const Case& c : std::vector<Case>{{"ab", 2, true},
                                         {"ab\ncd", 2, true},
                                         {"ab ", 3, true},
                                         {"ab\t", 3, false},
                                         {"a1", 2, false},
                                         {"ab", 1, false},
                                         {"ab", 0, false},
                                         {"ab", 3, false},
                                         {"é", 1, true}}) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.caret));
    EXPECT_EQ(atLineEndForPrediction(c.text, c.caret), c.at_end);
  }
  std::string_view t = "aé\xff€b";  // 1 + 2 + 1 (bad byte) + 3 + 1 bytes
  std::vector<int> bytes = {0, 1, 3, 4, 7, 8};
  for (int i = 0; i < static_cast<int>(bytes.size()); ++i) {
    EXPECT_EQ(runeToByteOffset(t, i), bytes[i]) << i;
    EXPECT_EQ(byteToRuneIndex(t, bytes[i]), i) << i;
  }
  EXPECT_EQ(runeToByteOffset(t, -2), 0);
  EXPECT_EQ(runeToByteOffset(t, 99), 8);
  EXPECT_TRUE(overlapsAny({{2, 5}}, 4, 9));
  EXPECT_FALSE(overlapsAny({{2, 5}}, 5, 9));
}

}  // namespace
}  // namespace tandrel::ui::prose
