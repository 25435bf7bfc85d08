// The icon and name mark, and the about, help and ask sheets as the shell
// drives them.
#include "ui/sheets/about.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ui/fw/testing/harness.h"
#include "ui/fw/testing/picture.h"
#include "ui/sheets/app_icon_png.h"
#include "ui/sheets/kit.h"
#include "ui/theme/words.h"

namespace tandrel::ui::sheets {
namespace {

using fw::testing::Harness;

// Checks the name mark's geometry and colours, the embedded icon against a fresh drawing, and the
// three sheets as their users meet them. Each sheet test owns the sheet record and gives a Harness
// a build function that captures it by reference. Step runs that build, nodes are then looked up
// by key, and simulated clicks, typing and keys flow back into the record or into recording
// callbacks. A test that changes a field by hand has to Step again before the nodes show it.
TEST(NameMark, LettersFillTheDesignBox) {
  float lo = 1e9, hi = -1e9, top = -1e9, bottom = 1e9;
  const std::vector<letter>& letters = NameLetters();
  ASSERT_EQ(letters.size(), 7u);
  for (const letter& l : letters)
    for (const contour& c : l.contours)
      for (const outlineOp& op : c) {
        // Only end points are measured; the control points cx, cy are left out, since a quadratic
        // curve need not reach its control point. The letter's offset moves x alone, because all
        // letters share one baseline.
        lo = std::min(lo, op.x + l.x), hi = std::max(hi, op.x + l.x);
        top = std::max(top, op.y), bottom = std::min(bottom, op.y);
      }
  EXPECT_NEAR(lo, 0, 0.01);
  EXPECT_NEAR(hi, kNameWidth, 0.01);
  EXPECT_NEAR(bottom, 0, 0.01);
  // The capital T reaches the capital height; ascenders may pass it a little.
  float t_top = 0;
  // Letter 0 is measured by itself, as a maximum over the whole word would also take in ascenders
  // taller than a capital.
  for (const contour& c : letters[0].contours)
    for (const outlineOp& op : c) t_top = std::max(t_top, op.y);
  EXPECT_FLOAT_EQ(t_top, kNameCap);
}

// Uses made-up letters with an offset of 10, x 4, baseline 50 and scale 0.5, so that each term of
// the mapping changes the result and can be checked by hand.
TEST(NameMark, LetteredMapsClosesAndSkips) {
  const std::vector<letter> letters = {
      {10, {{{'M', 0, 0, 0, 0}, {'L', 0, 0, 100, 0}, {'X', 0, 0, 5, 5}, {'Q', 50, 200, 0, 100}}}},
      {0, {{{'Z', 0, 0, 1, 1}}}},  // nothing known: no contour at all
  };
  const fw::Path p = lettered(letters, 4, 50, 0.5f);
  const std::vector<fw::PathOp>& ops = p.ops();
  // Four operations are the move, line and quad of the first letter plus one close. The unknown X
  // adds nothing, and the contour holding only Z yields not even a close.
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].kind, fw::PathOp::Move);
  EXPECT_EQ(ops[1].kind, fw::PathOp::Line);
  EXPECT_EQ(ops[2].kind, fw::PathOp::Quad);
  EXPECT_EQ(ops[3].kind, fw::PathOp::Close);
  // (x + (px + offset) × scale, baseline − py × scale)
  EXPECT_FLOAT_EQ(ops[0].p[0].x, 9);
  // The baseline is 50 and the point's y is 0, so it stays at 50. For x, 4 + (0 + 10) × 0.5 = 9.
  EXPECT_FLOAT_EQ(ops[0].p[0].y, 50);
  EXPECT_FLOAT_EQ(ops[1].p[0].x, 59);
  // A quad keeps its control point in p[0] and its end point in p[1]. Control (50, 200) becomes x
  // 4 + 60 × 0.5 = 34 and y 50 − 100 = −50, while the end's y of 100 lands on 0.
  EXPECT_FLOAT_EQ(ops[2].p[0].x, 34);
  EXPECT_FLOAT_EQ(ops[2].p[0].y, -50);
  EXPECT_FLOAT_EQ(ops[2].p[1].y, 0);
}

TEST(NameMark, ColoursPerAppearance) {
  using theme::SetName;
  // Glass and high-contrast variants are listed too, because the colour must follow the set's Dark
  // flag and nothing else about it.
  for (SetName n : {SetName::Dark, SetName::DarkGlass, SetName::Light, SetName::LightGlass, SetName::DarkHC,
                    SetName::DarkHCGlass, SetName::LightHC, SetName::LightHCGlass}) {
    const theme::Tokens& t = theme::Set(n);
    SCOPED_TRACE(static_cast<int>(n));
    EXPECT_EQ(nameSolid(t), t.Dark ? t.Text : fw::Color::Rgb(0x1F2547));
  }
  const fw::Gradient& g = nameGradient();
  EXPECT_EQ(g.angle, 90);
  ASSERT_EQ(g.stops.size(), 2u);
  EXPECT_EQ(g.stops[0].color, fw::Color::Rgb(0xA558F6));
  EXPECT_EQ(g.stops[1].color, fw::Color::Rgb(0x5766FF));
}

TEST(NameMark, BoxAndReading) {
  Harness h([](fw::Ui& ui) { AppName(ui, theme::Set(theme::SetName::Light), 22); });
  h.Step(1);
  auto n = h.Find("app-name");
  ASSERT_TRUE(n);
  // At size 22 the width is 22 × 3151 / 1000 = 69.322 and the height 1.2 × 22 = 26.4.
  EXPECT_NEAR(n->bounds.w, 22 * 3.151f, 0.01);
  EXPECT_NEAR(n->bounds.h, 26.4f, 0.01);
  // The mark is drawn from outlines, so role and label are what let it be read as a word.
  EXPECT_EQ(n->role, fw::Role::Text);
  EXPECT_EQ(n->label, "Tandrel");
}

// The embedded icon is the paw on its tile as PaintAppIcon draws it;
// TANDREL_UPDATE_PICTURES=1 writes it afresh into the source folder.
TEST(AppIcon, IsThePawOnItsTile) {
  fw::Painter p;
  PaintAppIcon(p);
  fw::Renderer r(1);
  const fw::Picture drawn = r.Render(p.list(), 128, 128, 1, {0, 0, 0, 0});
  const char* data = std::getenv("TANDREL_TESTDATA");
  const char* update = std::getenv("TANDREL_UPDATE_PICTURES");
  // Writing needs both variables, and the update one must be exactly "1"; otherwise the comparison
  // below runs. After writing, the test skips, because this run still carries the icon it was
  // built with.
  if (update && std::string(update) == "1" && data) {
    ASSERT_TRUE(drawn.WritePng(std::string(data) + "/../src/ui/sheets/app-icon.png").has_value());
    GTEST_SKIP() << "icon written";
  }
  const std::filesystem::path tmp = std::filesystem::path(::testing::TempDir()) / "app-icon.png";
  {
    // The inner block closes the stream, so the bytes are flushed to disk before ReadPng opens the
    // file.
    std::ofstream out(tmp, std::ios::binary);
    std::span<const uint8_t> png = AppIconPng();
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  auto embedded = fw::Picture::ReadPng(tmp.string());
  ASSERT_TRUE(embedded.has_value());
  // The sizes are asserted before the two pictures are compared, so a wrong size is reported as
  // such.
  ASSERT_EQ(embedded->width, 128);
  ASSERT_EQ(embedded->height, 128);
  EXPECT_EQ(fw::testing::Compare(*embedded, drawn, 2).differing, 0u);
  // AppIcon gives an empty element when this bitmap is null, so a decoding failure is caught here
  // and not as a missing node below.
  ASSERT_TRUE(AppIconBitmap());

  Harness h([](fw::Ui& ui) { AppIcon(ui, 64); });
  h.Step(1);
  auto n = h.FindRole(fw::Role::Image, "Tandrel's icon");
  ASSERT_TRUE(n);
  EXPECT_FLOAT_EQ(n->bounds.w, 64);
  EXPECT_FLOAT_EQ(n->bounds.h, 64);
}

// The data folder card needs both a folder and a way to reveal it; with either one missing,
// neither the card nor its row may appear.
TEST(AboutSheet, DataFolderCard) {
  struct Case {
    std::string name, dir;
    bool reveal;
    bool card;
  };
  const std::vector<Case> cases = {
      {"no folder", "", true, false},
      {"no reveal", "/home/ann/.local/share/tandrel", false, false},
      {"both", "/home/ann/.local/share/tandrel", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> shown;
    AboutSheet s;
    s.Open = true;
    s.Version = "1.4.2";
    s.DataDir = c.dir;
    // Setting Home keeps the shortened path independent of the $HOME of whoever runs the test.
    s.Home = "/home/ann";
    // Without reveal, ShowFolder stays an empty std::function, which is how the sheet learns that
    // nothing can be revealed.
    if (c.reveal) s.ShowFolder = [&shown](const std::string& p) { shown.push_back(p); };
    Harness h([&s](fw::Ui& ui) { s.View(ui); }, {900, 700});
    h.Step(2);
    EXPECT_EQ(h.Find("about-version")->text, "Version 1.4.2");
    EXPECT_TRUE(h.Find("app-name"));
    EXPECT_EQ(static_cast<bool>(h.Find("about-facts")), c.card);
    EXPECT_EQ(static_cast<bool>(h.Find("about-data")), c.card);
    if (c.card) {
      EXPECT_EQ(h.Find("about-data-title")->text, "Data folder");
      EXPECT_EQ(h.Find("about-data-path")->text, shortPath(c.dir, "/home/ann"));
      auto b = h.Find("about-data-folder");
      EXPECT_EQ(b->tooltip, "~/.local/share/tandrel");
      EXPECT_EQ(b->label, "Show data folder");
      ASSERT_TRUE(h.Click("about-data-folder"));
      // The tooltip shows the shortened path, but the callback must receive the full one, since
      // "~" would not name a folder to it.
      EXPECT_EQ(shown, std::vector<std::string>{c.dir});
    }
    ASSERT_TRUE(h.Click("about-done"));
    EXPECT_FALSE(s.Open);
  }
}

// An empty Version drops its line altogether, while the head above it stays.
TEST(AboutSheet, WithoutVersionShowsNone) {
  AboutSheet s;
  s.Open = true;
  Harness h([&s](fw::Ui& ui) { s.View(ui); }, {900, 700});
  h.Step(2);
  EXPECT_FALSE(h.Find("about-version"));
  EXPECT_TRUE(h.Find("about-head"));
}

TEST(HelpSheet, StepsAndBothShortcutColumns) {
  HelpSheet s;
  s.Open = true;
  Harness h([&s](fw::Ui& ui) { s.View(ui); }, {1000, 1200});
  h.Step(2);
  EXPECT_EQ(h.Find("sheet-title")->text, "Tandrel Help");
  const std::vector<helpStep>& steps = HelpSteps();
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[4].text, "Use Give To to run an agent directly, or Write Task to export a Markdown task file.");
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(h.Find("help-step-row-" + std::to_string(i)));
    EXPECT_EQ(h.Find("help-step-" + std::to_string(i))->text, steps[i].text);
  }
  auto map = h.Find("help-keys-map"), window = h.Find("help-keys-window");
  ASSERT_TRUE(map && window);
  EXPECT_NEAR(map->bounds.w, window->bounds.w, 0.5);
  EXPECT_LT(map->bounds.x + map->bounds.w, window->bounds.x);
  ASSERT_EQ(theme::MapKeys().size(), 10u);
  ASSERT_EQ(theme::WindowKeys().size(), 12u);
  // The pairs hold copies of the node and of the key table, so both columns go through the same
  // checks.
  for (const auto& [column, rows] : {std::pair{*map, theme::MapKeys()}, std::pair{*window, theme::WindowKeys()}}) {
    // Starting from the column's top edge means even the first row has to sit strictly below it;
    // from then on each row must start below the one before.
    float y = column.bounds.y;
    for (const theme::Shortcut& k : rows) {
      SCOPED_TRACE(k.Does);
      // Rows are keyed by their description, so two shortcuts described alike would collide on one
      // key.
      auto r = h.Find("help-key-" + k.Does);
      ASSERT_TRUE(r);
      EXPECT_GE(r->bounds.h, 20);
      EXPECT_GT(r->bounds.y, y);  // in table order
      EXPECT_GE(r->bounds.x, column.bounds.x - 0.5);
      EXPECT_LE(r->bounds.x + r->bounds.w, column.bounds.x + column.bounds.w + 0.5);
      y = r->bounds.y;
    }
  }
  // Two keys read in table order.
  const theme::Shortcut& zoom = theme::MapKeys()[5];
  // Asserted first because both keys are indexed on the next line.
  ASSERT_EQ(zoom.Keys.size(), 2u);
  EXPECT_LT(h.FindText(zoom.Keys[0])->bounds.x, h.FindText(zoom.Keys[1])->bounds.x);
  ASSERT_TRUE(h.Click("help-done"));
  EXPECT_FALSE(s.Open);
}

TEST(HelpSheet, ClosedDrawsNothing) {
  HelpSheet s;
  Harness h([&s](fw::Ui& ui) { s.View(ui); });
  h.Step(1);
  EXPECT_FALSE(h.Find("help-sheet"));
  EXPECT_FALSE(h.Find("sheet-title"));
}

// Plays the shell: it holds the pending question and records what the sheet reports, without ever
// clearing the question itself.
struct AskShell {
  std::shared_ptr<const AskQuestion> q;
  std::vector<std::string> answers;
  int stops = 0;
};

AskShell askOf(std::string prompt) {
  AskShell s;
  s.q = std::make_shared<AskQuestion>(AskQuestion{std::move(prompt)});
  return s;
}

// Both arguments are captured by reference and must outlive the harness. shell.q is read anew on
// each build, so replacing it takes effect at the next Step.
Harness askHarness(AskSheet& s, AskShell& shell) {
  return Harness(
      [&s, &shell](fw::Ui& ui) {
        s.View(
            ui, shell.q, [&shell](const std::string& a) { shell.answers.push_back(a); }, [&shell] { ++shell.stops; });
      },
      {900, 700});
}

TEST(AskSheet, DismissingDeclinesAndSendsNothing) {
  AskSheet s;
  AskShell shell = askOf("One-time code");
  Harness h = askHarness(s, shell);
  h.Step(2);
  EXPECT_EQ(h.Find("sheet-title")->text, "Capture needs your input");
  EXPECT_EQ(h.Find("ask-prompt")->text, "One-time code");
  ASSERT_TRUE(h.FocusKey("ask-value").has_value());
  h.Type("123456");
  EXPECT_EQ(s.Value, "123456");
  ASSERT_TRUE(h.Key("Escape"));
  // The decline comes from the build that follows the dismissal, hence this extra Step. Typing
  // alone filled Value but sent no answer.
  h.Step(1);
  EXPECT_TRUE(shell.answers.empty());
  EXPECT_EQ(shell.stops, 1);
}

TEST(AskSheet, EmptyAnswerCannotBeSent) {
  AskSheet s;
  AskShell shell = askOf("Name");
  Harness h = askHarness(s, shell);
  h.Step(2);
  EXPECT_FALSE(h.Find("ask-answer")->enabled);
  ASSERT_TRUE(h.FocusKey("ask-value").has_value());
  // Return takes another way to submit than the button, so the empty value has to be refused there
  // as well.
  ASSERT_TRUE(h.Key("Return"));
  EXPECT_TRUE(shell.answers.empty());
  h.Type("Ann");
  EXPECT_TRUE(h.Find("ask-answer")->enabled);
  ASSERT_TRUE(h.Click("ask-answer"));
  EXPECT_EQ(shell.answers, std::vector<std::string>{"Ann"});
  // Sending clears the field, so an answer is not left behind for whatever is asked next.
  EXPECT_EQ(s.Value, "");
  EXPECT_EQ(shell.stops, 0);
}

TEST(AskSheet, ReturnSubmitsAndStopDeclines) {
  AskSheet s;
  AskShell shell = askOf("Name");
  Harness h = askHarness(s, shell);
  h.Step(2);
  ASSERT_TRUE(h.FocusKey("ask-value").has_value());
  h.Type("Bo");
  ASSERT_TRUE(h.Key("Return"));
  EXPECT_EQ(shell.answers, std::vector<std::string>{"Bo"});
  // The shell still holds the question after the answer, so the sheet is still drawn and its
  // decline button can be clicked.
  ASSERT_TRUE(h.Click("ask-decline"));
  EXPECT_EQ(shell.stops, 1);
  EXPECT_EQ(shell.answers.size(), 1u);
}

TEST(AskSheet, FollowsThePendingQuestion) {
  AskSheet s;
  AskShell shell = askOf("First");
  Harness h = askHarness(s, shell);
  h.Step(1);
  // Written straight into the record to show that a rebuild alone does not reset it.
  s.Value = "typed";
  h.Step(1);
  EXPECT_EQ(s.Value, "typed");  // the same question keeps what was typed
  // The sheet remembers the last drawn question by weak pointer, so a new object counts as a new
  // question.
  shell.q = std::make_shared<AskQuestion>(AskQuestion{"Second"});
  h.Step(1);
  EXPECT_EQ(s.Value, "");  // a different question starts empty
  EXPECT_EQ(h.Find("ask-prompt")->text, "Second");
  // U+202E makes the text after it display right to left, so "oc.lim" would read as "mil.co". The
  // prompt must show a visible marker in its place.
  shell.q = std::make_shared<AskQuestion>(AskQuestion{"Pay \u202Eoc.lim"});
  h.Step(1);
  EXPECT_EQ(h.Find("ask-prompt")->text, "Pay ⟦U+202E⟧oc.lim");
  EXPECT_NE(h.Find("ask-prompt")->text, "Pay \u202Eoc.lim");
  // A question withdrawn by the shell closes the sheet without counting as a decline, so stops
  // remains 0.
  shell.q.reset();
  h.Step(1);
  EXPECT_FALSE(h.Find("ask-sheet"));
  EXPECT_FALSE(h.Find("ask-prompt"));
  EXPECT_EQ(shell.stops, 0);
}

}  // namespace
}  // namespace tandrel::ui::sheets
