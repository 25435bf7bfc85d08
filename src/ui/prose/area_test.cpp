#include "ui/prose/area.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/spelling.h"

namespace tandrel::ui::prose {
namespace {

using fw::testing::Harness;

struct Fixture {
  std::string text;
  Options options;
  Harness h{[this](fw::Ui& ui) {
    fw::Style page;
    page.grow = 1;
    page.padding = fw::Edges(40);
    ui.Column("page", page, [&] { Area(ui, "area", &text, options); });
  }};
  Fixture() {
    EXPECT_TRUE(h.FocusKey("prose-input").has_value());
  }
};

TEST(Area, ListKeysThroughTheInput) {
  struct Case {
    std::string_view name, typed, chord, want;
  };
  for (const Case& c : std::vector<Case>{
           {"done task continues open", "- [x] done", "Enter", "- [x] done\n- [ ] "},
           {"ordered", "3. a", "Enter", "3. a\n4. "},
           {"plain paragraph", "hello", "Enter", "hello\n"},
           {"Shift+Enter is not list-aware", "- a", "Shift+Enter", "- a\n"},
           {"Tab indents a list line", "- a", "Tab", "  - a"},
           {"Backspace removes a bare marker", "- ", "Backspace", ""},
           {"bracket pairs", "(", "", "()"},
           {"bold shortcut", "word", "Ctrl+B", "word****"},
       }) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.h.Type(c.typed);
    if (!c.chord.empty()) {
      ASSERT_TRUE(f.h.Key(c.chord).has_value());
    }
    EXPECT_EQ(f.text, c.want);
  }
}

TEST(Area, OwnKeyHookComesFirst) {
  Fixture f;
  int seen = 0;
  f.options.OnKey = [&](const fw::KeyEvent& k, fw::TextEdit&) { return k.key == "Enter" && ++seen > 0; };
  f.h.Step();
  f.h.Type("- a");
  ASSERT_TRUE(f.h.Key("Enter").has_value());
  EXPECT_EQ(f.text, "- a");
  EXPECT_EQ(seen, 1);
}

TEST(Area, FormatBarOverASelection) {
  Fixture f;
  f.h.Type("word");
  EXPECT_FALSE(f.h.Find("prose-format-bar"));
  ASSERT_TRUE(f.h.Key("Ctrl+A").has_value());
  f.h.Step(12);  // the bar settles into place
  ASSERT_TRUE(f.h.Find("prose-fmt-bold"));
  auto r = f.h.Click("prose-fmt-bold");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->key, "prose-fmt-bold");
  EXPECT_EQ(f.text, "**word**");
  // The bar stays (the focus is still in the area) and a second click unwraps.
  f.h.Step(12);
  ASSERT_TRUE(f.h.Click("prose-fmt-bold").has_value());
  EXPECT_EQ(f.text, "word");
  f.options.DisableToolbar = true;
  f.h.Step();
  EXPECT_FALSE(f.h.Find("prose-fmt-bold"));
}

TEST(Area, SuggestionsOutsideCodeAfterThePause) {
  fw::testing::FakeSpelling service(std::map<std::string, std::vector<std::string>>{{"wrnog", {"wrong", "wring"}}});
  SpellWorker worker;
  SpellingEnv env{&service, &worker, {}};
  Fixture f;
  f.options.Spelling = &env;
  f.text = "`wrnog`\nwrnog";
  f.h.Step();
  worker.WaitIdle();
  f.h.Step(1, 400);  // the pause ends: the check starts
  worker.WaitIdle();
  f.h.Step();
  auto input = f.h.Find("prose-input");
  ASSERT_TRUE(input);
  float line = 13 * 1.5f;
  auto press = [&](float y) {
    fw::Point p{input->bounds.x + 12, input->bounds.y + y};
    f.h.Pointer({fw::PointerEvent::Down, p, 3});
    f.h.Pointer({fw::PointerEvent::Up, p, 3});
  };
  press(line / 2);  // on the word inside backticks: no menu
  EXPECT_FALSE(f.h.FindText("wrong"));
  press(line * 1.5f);  // on the plain word
  EXPECT_TRUE(f.h.FindText("wrong"));
  EXPECT_TRUE(f.h.FindText("wring"));
  EXPECT_TRUE(f.h.FindText("Learn \u201Cwrnog\u201D"));
}

}  // namespace
}  // namespace tandrel::ui::prose

// fontconfig (under pango's text measuring) keeps its caches until the
// process ends; the leak check is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so.1\n"; }
