// The pure pieces of lenses and hovers: names, declarations, counts.
#include "lspserver/features.h"

#include <gtest/gtest.h>

#include "components/index.h"

namespace tandrel::lspserver {
namespace {

// Each pair is a symbol and the name expected from it. Owners and paths before the last dot or
// hash go, as does a suffix opened by a dollar sign or dash; a constructor falls back to its
// class, and Companion.invoke gives no name at all.
TEST(DeclaredName, Symbols) {
  const std::pair<std::string, std::string> cases[] = {
      {"CartViewModel.checkout$lambda-2", "checkout"},
      {"app/models/order.rb:Order#total", "total"},
      {"Companion.invoke", ""},
      {"Screen.render-x1y2", "render"},
      {"-x", "-x"},
      {"Outer$1.<init>", "Outer"},
      {"lambda$12.run", "run"},
      {"", ""},
  };
  for (const auto& [symbol, want] : cases) {
    SCOPED_TRACE(symbol);
    EXPECT_EQ(declaredName(symbol), want);
  }
}

TEST(FunctionsOf, NewestCommitOnly) {
  // The line defaults to 0, which stands for a row that carries no line of its own.
  auto row = [](std::string commit, std::string symbol, std::vector<model::LineHit> lines,
                int64_t line = 0) {
    model::Attribution a;
    a.Commit = std::move(commit);
    a.Symbol = std::move(symbol);
    a.Lines = std::move(lines);
    a.Line = line;
    return a;
  };
  // The old row must vanish, while the last row, with an empty commit, still adds its function.
  auto [commit, fns] = functionsOf({row("old", "A.gone", {{1, "F"}}),
                                    row("new", "A.pay", {{10, "F"}, {12, "P"}}),
                                    row("new", "B.pay", {{30, "F"}}),
                                    row("new", "A.ship", {}, 5),
                                    row("", "A.late", {{40, "F"}})});
  EXPECT_EQ(commit, "new");
  EXPECT_EQ(fns, (std::vector<function>{{"ship", 5, 5}, {"pay", 10, 30}, {"late", 40, 40}}));
  EXPECT_EQ(functionsOf({}).first, "");

  // Rows are read from the last: a symbol first seen without lines still
  // counts once it has some, and two symbols naming one function share it.
  auto [c2, merged] = functionsOf({row("c", "A.pay", {{7, "F"}, {3, "P"}}),
                                   row("c", "Companion.invoke", {{1, "F"}}),
                                   row("c", "A$pay-1", {{20, "F"}}),
                                   row("c", "A.pay", {}, 9),
                                   row("c", "A.pay", {})});
  EXPECT_EQ(c2, "c");
  EXPECT_EQ(merged, (std::vector<function>{{"pay", 3, 20}}));
}

TEST(Declares, Lines) {
  struct Case {
    std::string line, name;
    bool want;
  };
  // Spaces between the name and the following sign are skipped, so "total = 3" declares total. In
  // the last case the first checkout is followed by a semicolon and refused, and the search goes
  // on to the second. The test is on text alone, so that call counts as a declaration too.
  const Case cases[] = {
      {"function checkout() {", "checkout", true},
      {"  val total = 3", "total", true},
      {"  total: number;", "total", true},
      {"fun <T> map<T>(x: T)", "map", true},
      {"  def render", "render", true},
      {"  cart.checkout.then()", "checkout", false},
      {"  precheckout()", "checkout", false},
      {"  checkout_now()", "checkout", false},
      {"x = 1", "", false},
      {"a.checkout; checkout (1)", "checkout", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(declares(c.line, c.name), c.want);
  }
}

TEST(LensFunctions, GroupsOnTheDeclaration) {
  // Positions in this list count from 0, while the function ranges below count captured lines from
  // 1.
  const std::vector<std::string_view> lines = {"class A {", "  pay() {", "    x()", "  }",
                                               "  ship = () =>", "    y()"};
  // Equal texts map each line to itself, so only their count of six matters, not their letters.
  const lineMap same = newLineMap("a\nb\nc\nd\ne\nf\n", "a\nb\nc\nd\ne\nf\n");
  EXPECT_EQ(lensFunctions({{"pay", 3, 3}, {"ship", 6, 6}, {"gone", 9, 9}}, same, lines),
            (std::vector<lensFunction>{{1, 3, 3, {"pay"}}, {4, 6, 6, {"ship"}}}));
  // Two functions declared nowhere near share the line they ran on.
  EXPECT_EQ(lensFunctions({{"p", 3, 3}, {"q", 3, 4}}, same, lines),
            (std::vector<lensFunction>{{2, 3, 4, {"p", "q"}}}));
}

TEST(ScreensSaid, Counts) {
  // Only the sizes count here; the entries stay default-made.
  auto impact = [](size_t screens, size_t journeys) {
    store::Impact i;
    i.Screens.resize(screens);
    i.Journeys.resize(journeys);
    return i;
  };
  // Each noun takes its plural on its own number, and zero is plural.
  EXPECT_EQ(screensSaid(impact(1, 1)), "Ran on 1 screen on 1 journey");
  EXPECT_EQ(screensSaid(impact(12, 3)), "Ran on 12 screens on 3 journeys");
  EXPECT_EQ(screensSaid(impact(1024, 0)), "Ran on 1,024 screens on 0 journeys");
  EXPECT_EQ(screensSaid(impact(1234567, 2)), "Ran on 1,234,567 screens on 2 journeys");

  store::Impact named = impact(6, 1);
  const char* names[] = {"Cart", "", "Pay\tnow", "Home", "Done", "Six"};
  for (size_t i = 0; i < 6; ++i) named.Screens[i].Name = names[i];
  // The blank name is never printed, but the remainder is taken from all six screens: 6 less the 4
  // shown is 2.
  EXPECT_EQ(screenNames(4, named), "Cart, Pay now, Home, Done, 2 more");
  EXPECT_EQ(screenNames(9, named), "Cart, Pay now, Home, Done, Six");
}

TEST(Words, StepAndComment) {
  stepCode step;
  step.root = "r";
  step.label = "Sign_in › *Go*";
  step.focus.FrameID = "f 1";
  // The label is escaped for Markdown and the frame id is percent-encoded for the link, so the
  // same step needs two kinds of quoting.
  EXPECT_EQ(stepWords(step, "P"),
            "**Ran in part** in the step chosen in Tandrel: Sign\\_in › \\*Go\\* · "
            "[Show](tandrel://frame/f%201?project=r)");
  // An empty step drops both the label and the link, and a status of "?" reads as a plain "Ran".
  EXPECT_EQ(stepWords(stepCode{}, "?"), "**Ran** in the step chosen in Tandrel");
  commentMark m;
  m.text = "too\nwide";
  m.kind = "bug";
  m.state = "stale";
  EXPECT_EQ(commentWords(m), "bug: too wide (the code has changed since)");
  // Without a kind the "type: " prefix goes as well, and a moved anchor earns no warning about
  // changed code.
  m.kind = "";
  m.state = "moved";
  EXPECT_EQ(commentWords(m), "too wide");
}

TEST(Components, Said) {
  // A count of 0 states drops that part entirely, whereas 0 screens is still said.
  const std::pair<component, std::string> cases[] = {
      {{"Save", "button", 3, 12, 2, true}, "Button made in place · called at 3 places on 12 screens · 2 states"},
      {{"Save", "chip", 1, 1, 1, false}, "Chip · called at 1 place on 1 screen · 1 state"},
      {{"Save", "row", 1000, 0, 0, false}, "Row · called at 1,000 places on 0 screens"},
      {{"Save", "", 2, 2, 0, true}, " made in place · called at 2 places on 2 screens"},
  };
  for (const auto& [c, want] : cases) EXPECT_EQ(c.said(), want);
}

// Only names that are one safe code token are kept; each file's calls by
// line, index order among calls on one line; two kinds of one name both kept.
TEST(Components, CallsOfAnIndex) {
  // Every component made here has 2 screens and 1 state, which is where those numbers in the
  // expected values come from.
  auto make = [](std::string name, std::string kind, std::vector<components::Place> places) {
    components::Component c;
    c.Name = std::move(name);
    c.Kind = std::move(kind);
    c.Places = std::move(places);
    c.Screens = 2;
    c.States.resize(1);
    return c;
  };
  components::Index index;
  index.Components = {make("Pay", "button", {{"a.kt", 9, 2}, {"b.kt", 1, 1}}),
                      make("Pay", "text", {{"a.kt", 3, 1}}),
                      make("Pay now", "button", {{"a.kt", 3, 1}}),
                      make("Pay<T>", "row", {{"a.kt", 9, 1}}),
                      make(std::string(201, 'x'), "row", {{"a.kt", 1, 1}}),
                      make(std::string(200, 'y'), "row", {{"c.kt", 1, 1}})};
  calls c;
  addCalls(c, index);
  // The button's first 2 is its number of places, one in a.kt and one in b.kt, not the sum of the
  // places' last fields, which would be 3.
  const component button{"Pay", "button", 2, 2, 1, false}, text{"Pay", "text", 1, 2, 1, false},
      generic{"Pay<T>", "row", 1, 2, 1, false};
  // Pay, Pay<T> and the 200-byte name remain; the name with a space and the 201-byte one are
  // refused.
  EXPECT_EQ(c.byName.size(), 3u);
  EXPECT_EQ(c.byName["Pay"], (std::vector<component>{button, text}));
  EXPECT_EQ(c.byFile["a.kt"], (std::vector<called>{{3, text}, {9, button}, {9, generic}}));
  EXPECT_EQ(c.byFile["b.kt"], (std::vector<called>{{1, button}}));
  EXPECT_EQ(c.byFile.count("c.kt"), 1u) << "200 bytes are still a name";

  // Missing adds nothing and Pay adds two lenses, one for each kind, in the order byName holds
  // them.
  const std::vector<codeLens> lenses = componentLenses(&c, "r", 7, {"Missing", "Pay", "Pay<T>"});
  // This must stop the test on a wrong count, since the lines below index up to the third lens.
  ASSERT_EQ(lenses.size(), 3u);
  EXPECT_EQ(lenses[0].Command.Title, button.said());
  EXPECT_EQ(lenses[1].Command.Title, text.said());
  // The angle brackets are percent-encoded in the link, while the ampersand is escaped by the JSON
  // writer.
  EXPECT_EQ(*base::ToJson(lenses[2]),
            R"({"range":{"start":{"line":7,"character":0},"end":{"line":7,"character":0}},)"
            R"("command":{"title":"Row · called at 1 place on 2 screens · 1 state","command":"tandrel.open",)"
            R"("arguments":["tandrel://component?name=Pay%3CT%3E\u0026project=r"]}})");
  // A null index is allowed and gives no lenses.
  EXPECT_TRUE(componentLenses(nullptr, "r", 7, {"Pay"}).empty());
}

}  // namespace
}  // namespace tandrel::lspserver
