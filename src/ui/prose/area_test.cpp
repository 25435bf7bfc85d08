#include "ui/prose/area.h"

#include <gtest/gtest.h>

#include "ui/fw/overlay/popover.h"
#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/spelling.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::prose {
namespace {

using fw::testing::Harness;

struct AreaFixture {
  std::string text;
  Options options;
  Harness h{[this](fw::Ui& ui) {
    fw::Style page;
    page.grow = 1;
    page.padding = fw::Edges(40);
    // The application's look, whose fields draw hidden characters as marks.
    theme::PushUiTheme(ui, theme::DefaultLightTheme());
    ui.Column("page", page, [&] { Area(ui, "area", &text, options); });
    theme::PopUiTheme(ui);
  }};
  AreaFixture() {
    EXPECT_TRUE(h.FocusKey("prose-input").has_value());
  }
};

TEST(Area, ListKeysThroughTheInput) {
  struct Case {
    std::string_view name, typed, chord, want;
    bool no_spelling = false;
  };
  for (const Case& c : std::vector<Case>{
           {"without spelling Tab still indents", "- a", "Tab", "  - a", true},
           {"without spelling Shift+Tab outdents", "  - a", "Shift+Tab", "- a", true},
           {"Ctrl+Enter is not list-aware", "- a", "Ctrl+Enter", "- a"},
           {"italic shortcut on a selection-less caret", "a", "Ctrl+I", "a**"},
           {"strike shortcut", "a", "Ctrl+Shift+X", "a~~~~"},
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
    AreaFixture f;
    f.options.DisableSpellcheck = c.no_spelling;
    f.h.Step();
    f.h.Type(c.typed);
    if (!c.chord.empty()) {
      ASSERT_TRUE(f.h.Key(c.chord).has_value());
    }
    EXPECT_EQ(f.text, c.want);
  }
}

// Under the application's look every area draws the characters
// theme::ShowHidden marks as those marks, whether the text was stored or
// pasted, and keeps them byte for byte while the person types; a joiner
// inside an emoji sequence is no hidden character.
TEST(Area, DrawsHiddenCharactersAsMarksAndKeepsThem) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view name, stored, pasted, drawn;
  };
  const Case cases[] = {
      {"a NUL", "Before\0after"sv, "", "Before\u27e6U+0000\u27e7after"},
      {"a bell", "Before\aafter", "", "Before\u27e6U+0007\u27e7after"},
      {"a zero-width space", "a\u200bb", "", "a\u27e6U+200B\u27e7b"},
      {"a literal open mark", "\u27e6U+202E\u27e7", "", "\u27e6U+27E6\u27e7U+202E\u27e7"},
      {"an emoji's joiner", "\U0001F468\u200d\U0001F469", "", ""},
      {"a pasted override", "Reply ", "\u202eevil\u202c", "Reply \u27e6U+202E\u27e7evil\u27e6U+202C\u27e7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaFixture f;
    f.options.DisableSpellcheck = true;
    f.text = std::string(c.stored);
    f.h.Step(2);
    if (!c.pasted.empty()) {
      f.h.clipboard().SetText(std::string(c.pasted));
      ASSERT_TRUE(f.h.Key("End").has_value());
      ASSERT_TRUE(f.h.Key("Ctrl+V").has_value());
    }
    const std::string before = f.text;
    EXPECT_EQ(before, std::string(c.stored) + std::string(c.pasted));
    auto drawn = [&] {
      std::string out;
      f.h.tree().ForEach([&](const fw::Node& n, int) {
        if (n.key.text() == "prose-input") out = n.text;
      });
      return out;
    };
    EXPECT_EQ(drawn(), c.drawn);  // empty: drawn as it is
    ASSERT_TRUE(f.h.Key("End").has_value());
    f.h.Type(" x");
    EXPECT_EQ(f.text, before + " x");
    if (!c.drawn.empty()) {
      EXPECT_EQ(drawn(), std::string(c.drawn) + " x");
    }
  }
}

TEST(Area, OwnKeyHookComesFirst) {
  AreaFixture f;
  int seen = 0;
  f.options.OnKey = [&](const fw::KeyEvent& k, fw::TextEdit&) { return k.key == "Enter" && ++seen > 0; };
  f.h.Step();
  f.h.Type("- a");
  ASSERT_TRUE(f.h.Key("Enter").has_value());
  EXPECT_EQ(f.text, "- a");
  EXPECT_EQ(seen, 1);
}

TEST(Area, FormatBarOverASelection) {
  AreaFixture f;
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

// The bar is one row of buttons above the area, in the menu surface's look:
// left to right, 2 points apart, the bar's bottom 6 points over the area.
TEST(Area, FormatBarIsARowAboveTheSelection) {
  std::string text;
  Harness h([&](fw::Ui& ui) {
    fw::Style page;
    page.padding = fw::Edges(120, 40, 40, 40);
    ui.Column("page", page, [&] { Area(ui, "area", &text, {}); });
  });
  ASSERT_TRUE(h.FocusKey("prose-input").has_value());
  h.Type("word");
  ASSERT_TRUE(h.Key("Ctrl+A").has_value());
  h.Step(14);
  auto bar = h.Find("prose-format-bar"), area = h.Find("area");
  ASSERT_TRUE(bar && area);
  std::optional<fw::testing::Found> last;
  for (const char* id : {"prose-fmt-bold", "prose-fmt-italic", "prose-fmt-code", "prose-fmt-strike", "prose-fmt-list"}) {
    SCOPED_TRACE(id);
    auto b = h.Find(id);
    ASSERT_TRUE(b);
    EXPECT_FLOAT_EQ(b->bounds.h, 22);
    EXPECT_NEAR(b->bounds.Center().y, bar->bounds.Center().y, 0.01f);
    if (last) {
      EXPECT_GE(b->bounds.x, last->bounds.Right() + 2 - 0.01f);
    }
    last = b;
  }
  EXPECT_NEAR(bar->bounds.h, 22 + 2 * 3 + 2 * 0.5f, 0.01f);  // padding and the surface's edge
  EXPECT_NEAR(bar->bounds.Bottom(), area->bounds.y - 6, 0.2f);
  EXPECT_NEAR(bar->bounds.x, area->bounds.x, 0.01f);
  const fw::Node* panel = h.tree().Find("prose-format-bar");
  ASSERT_TRUE(panel);
  EXPECT_FLOAT_EQ(panel->style.radius, 10);  // the menu surface is the bar's own
  EXPECT_TRUE(panel->style.background.Visible());
}

// The bar rises in from 6 points lower over 180 ms and, once the selection
// is gone, fades out over 120 ms without answering the pointer.
TEST(Area, FormatBarRisesInAndFadesOut) {
  AreaFixture f;
  f.h.Type("word");
  ASSERT_TRUE(f.h.Key("Ctrl+A").has_value());
  f.h.Step();  // measured unseen
  ASSERT_TRUE(f.h.Find("prose-format-bar"));
  std::vector<float> tops;
  for (int i = 0; i < 14; ++i) {
    f.h.Step();
    tops.push_back(f.h.Find("prose-format-bar")->bounds.y);
  }
  const float settled = tops.back();
  EXPECT_GT(tops.front(), settled + 2);  // starts lower
  EXPECT_LE(tops.front(), settled + 6);
  for (size_t i = 1; i < tops.size(); ++i) EXPECT_LE(tops[i], tops[i - 1] + 0.01f) << i;
  EXPECT_NEAR(tops[11], settled, 0.2f);  // about 180 ms in

  ASSERT_TRUE(f.h.Key("End").has_value());  // the selection collapses
  f.h.Step();
  ASSERT_TRUE(f.h.Find("prose-fmt-bold"));  // still fading
  EXPECT_EQ(f.h.Click("prose-fmt-bold")->key, "");
  EXPECT_EQ(f.text, "word");
  f.h.Step(8);  // 128 ms
  EXPECT_FALSE(f.h.Find("prose-format-bar"));
}

TEST(Area, PredictionPainting) {
  struct Case {
    std::string_view name;
    float width;  // of the element; the caret is at x 100, the ghost starts at 102
    std::string_view text;
    size_t ops;  // 0 nothing, else the ghost text, the key cap's fill, edge and word
  };
  // The ghost text is laid out within its room, which keeps 34 points for
  // the gap and the key cap, so the cap follows wherever the text shows.
  for (const Case& c : std::vector<Case>{{"room for both", 400, "lo", 4},
                                         {"a long prediction is cut to its room", 160, "lo and many more words", 4},
                                         {"exactly 46 points after the ghost start", 102 + 46, "lo", 4},
                                         {"under 46 points after the ghost start", 102 + 45, "lo", 0}}) {
    SCOPED_TRACE(c.name);
    fw::LabelCache labels;
    fw::Painter p(&labels);
    paintPrediction(p, {0, 0, c.width, 40}, {100, 2, 1, 18}, c.text, 13, theme::Set(theme::SetName::Light));
    EXPECT_EQ(p.list().size(), c.ops);
  }
}

// A spelling service that offers completions, answered by the test.
class Completer final : public fw::SpellingService {
 public:
  bool Present() const override { return true; }
  std::vector<fw::SpellFinding> Check(std::string_view) override { return {}; }
  void RequestCheck(std::string, std::function<void(std::vector<fw::SpellFinding>)>) override {}
  std::vector<std::string> Suggestions(std::string_view, int, int) override { return {}; }
  base::Status Learn(std::string_view) override { return {}; }
  bool OffersCompletion() const override { return true; }
  void RequestCompletion(std::string, int, std::function<void(std::string)> answer) override {
    answers.push_back(std::move(answer));
  }
  std::vector<std::function<void(std::string)>> answers;
};

TEST(Area, TabAcceptsAPrediction) {
  Completer service;
  SpellWorker worker;
  SpellingEnv env{&service, &worker, {}};
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "dismissed" : "accepted");
    AreaFixture f;
    f.options.Spelling = &env;
    service.answers.clear();
    f.h.Type("hel");
    f.h.Step(1, 250);
    ASSERT_EQ(service.answers.size(), 1u);
    service.answers[0]("lo");
    f.h.Step();
    if (escape) {
      ASSERT_TRUE(f.h.Key("Escape").has_value());
      ASSERT_TRUE(f.h.Key("Tab").has_value());
      EXPECT_EQ(f.text, "hel");  // nothing to accept, and not a list line
    } else {
      ASSERT_TRUE(f.h.Key("Tab").has_value());
      EXPECT_EQ(f.text, "hello");
    }
  }
}

TEST(Area, SuggestionsOutsideCodeAfterThePause) {
  fw::testing::FakeSpelling service(std::map<std::string, std::vector<std::string>>{{"wrnog", {"wrong", "wring"}}});
  SpellWorker worker;
  SpellingEnv env{&service, &worker, {}};
  AreaFixture f;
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

// A suggestion chosen by the pointer or walked to by the keys replaces the
// word and leaves the area focused, typing on into it, also where the area
// sits in a popover that a press outside it would close (a board's note).
TEST(Area, AChosenSuggestionReplacesTheWordAndKeepsTheKeys) {
  fw::testing::FakeSpelling service(std::map<std::string, std::vector<std::string>>{{"wrnog", {"wrong", "wring"}}});
  SpellWorker worker;
  SpellingEnv env{&service, &worker, {}};
  struct Case {
    const char* name;
    bool in_popover, by_keys;
  };
  for (const Case c : {Case{"pointer", false, false}, Case{"keys", false, true}, Case{"pointer in a popover", true, false},
                       Case{"keys in a popover", true, true}}) {
    SCOPED_TRACE(c.name);
    std::string text = "it is wrnog";
    Options options;
    options.Spelling = &env;
    options.AutoFocus = true;
    bool open = true;
    int dismissed = 0;
    Harness h([&](fw::Ui& ui) {
      fw::Style page;
      page.grow = 1;
      page.padding = fw::Edges(40);
      theme::PushUiTheme(ui, theme::DefaultLightTheme());
      ui.Column("page", page, [&] {
        fw::Node& anchor = ui.Box("anchor", {});
        if (!c.in_popover) {
          Area(ui, "area", &text, options);
          return;
        }
        fw::PopoverOptions po;
        po.open = &open;
        po.anchor = ui.Handle(anchor);
        po.on_dismiss = [&](fw::DismissReason) { ++dismissed; };
        fw::Popover(ui, "note", po, [&] {
          fw::Style box;
          box.width = 300;
          ui.Box("box", box, [&] { Area(ui, "area", &text, options); });
        });
      });
      theme::PopUiTheme(ui);
    });
    h.Step(2);
    ASSERT_TRUE(h.FocusKey("prose-input").has_value());
    h.Step();
    worker.WaitIdle();
    h.Step(1, 400);
    worker.WaitIdle();
    h.Step(2);
    auto input = h.Find("prose-input");
    ASSERT_TRUE(input);
    // On "wrnog", the last word of the one line.
    const fw::Point p{input->bounds.x + 48, input->bounds.y + 13 * 1.5f / 2};
    h.Pointer({fw::PointerEvent::Down, p, 3});
    h.Pointer({fw::PointerEvent::Up, p, 3});
    h.Step(2);
    auto row = h.FindText("wrong");
    ASSERT_TRUE(row);
    if (c.by_keys) {
      ASSERT_TRUE(h.Key("Down").has_value());
      ASSERT_TRUE(h.Key("Enter").has_value());
    } else {
      h.ClickAt(row->bounds.Center());
    }
    h.Step(3);
    EXPECT_EQ(text, "it is wrong");
    EXPECT_TRUE(open);
    EXPECT_EQ(dismissed, 0);
    h.Type("!");
    h.Step();
    EXPECT_EQ(text, "it is wrong!");
  }
}

}  // namespace
}  // namespace tandrel::ui::prose

// fontconfig (under pango's text measuring) keeps its caches until the
// process ends; the leak check is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so.1\n"; }
