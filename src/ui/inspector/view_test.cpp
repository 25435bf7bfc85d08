// The inspector's views in the headless harness: what shows when, the
// callbacks they fire, the shared Details flag and the element tree's
// folding, picking and keyboard.
#include <gtest/gtest.h>

#include <memory>

#include "ui/fw/testing/harness.h"
#include "ui/inspector/inspector.h"
#include "ui/inspector/testing/pages.h"

namespace tandrel::ui::inspector {
namespace {

using fw::testing::Harness;
namespace fx = testing;

std::string textOf(const Harness& h, std::string_view key) {
  auto f = h.Find(key);
  return f ? f->text : "<none>";
}

// Keeps the state and facts beside the harness that draws them, so a test can change either and
// see it after the next step. The view holds this object's address, so a Column must not be moved
// once built.
struct Column {
  State state;
  Facts facts;
  std::unique_ptr<Harness> h;
  explicit Column(Facts f) : facts(std::move(f)) {
    h = std::make_unique<Harness>([this](fw::Ui& ui) { View(ui, state, facts); }, fw::Size{460, 700});
    h->Step(2);
  }
  void Click(std::string_view key) {
    // A failed assertion leaves Click only; the calling test goes on, with the failure recorded.
    ASSERT_TRUE(h->Click(key)) << key;
    h->Step(1);
  }
};

// Covers the closed column for the failed fixture: what it shows at first and which optional parts
// stay out.
TEST(View, ShowsTheFailedStep) {
  Column c(fx::FailedStep());
  // The screen is named as the route, so the route is not repeated.
  EXPECT_EQ(textOf(*c.h, "inspector-step"), "Tap \"Pay now…\"");
  // The tooltip holds what the cut headline leaves out: the whole action, the store action and the
  // route, one to a line.
  EXPECT_EQ(c.h->Find("inspector-step")->tooltip, "Tap \"Pay now, and keep the receipt\"\ncart/pay\nCart → Checkout (card)");
  // Shown because the fixture has two platforms and is not paired.
  EXPECT_TRUE(c.h->Find("inspector-platform"));
  EXPECT_EQ(c.h->Find("inspector-proof")->tooltip,
            "How much this capture proves about the screen: what drew it, and whether a real tap or fixture data "
            "caused it.");
  EXPECT_EQ(textOf(*c.h, "inspector-ran"), "7 symbols ran · 3 on api · 2 on billing");
  EXPECT_TRUE(c.h->Find("inspector-compare"));
  // The fixture has no editors, so the row is left out and not drawn empty.
  EXPECT_FALSE(c.h->Find("inspector-open-row"));
  EXPECT_FALSE(c.h->Find("inspector-show-first"));
  EXPECT_TRUE(c.h->FindText("Step failed: expected the receipt to show"));
  EXPECT_TRUE(c.h->FindText("Differs between 2 captures"));
  EXPECT_FALSE(c.h->Find("inspector-details-grid"));
}

// Opens the grid from a problem line, checks its rows, then closes it with the control in the row
// above. Both work on the same flag.
TEST(View, DetailsOpenFromAProblemAndTheButtonsLeave) {
  Column c(fx::FailedStep());
  // "details" is the button on a problem line, while "inspector-details" is the standing control.
  c.Click("details");
  EXPECT_TRUE(c.state.Details);
  EXPECT_TRUE(c.h->Find("inspector-details-grid"));
  // The problem's button goes away once the grid is open.
  EXPECT_FALSE(c.h->Find("details"));
  // The grid: the whole error, the route, the conditions, the requests.
  EXPECT_EQ(textOf(*c.h, "inspector-detail-error"), "expected the receipt to show\nat checkout.tsx:41");
  EXPECT_EQ(textOf(*c.h, "inspector-detail-route"), "Cart → Checkout (card)");
  EXPECT_EQ(textOf(*c.h, "inspector-detail-store-action"), "cart/pay");
  // The fixture's locale pt_BR is shown as a language name.
  EXPECT_EQ(textOf(*c.h, "inspector-detail-run"), "Portuguese ·");
  EXPECT_TRUE(c.h->FindText("Language · theme"));
  EXPECT_EQ(textOf(*c.h, "inspector-detail-captures"), "Differs between 2 captures");
  EXPECT_EQ(textOf(*c.h, "inspector-drawn"), "React DOM");
  EXPECT_EQ(textOf(*c.h, "inspector-drawn-id"), "react-dom");
  EXPECT_TRUE(c.h->FindText("/api/cart ×2"));
  EXPECT_EQ(textOf(*c.h, "inspector-detail-assets"), "12 files loaded");
  // The 1234 events of the fixture's Ran, written with a thousands separator.
  EXPECT_EQ(textOf(*c.h, "inspector-detail-trace-events"), "1,234");
  // The platform mark shows, so the Platform row does not.
  EXPECT_FALSE(c.h->Find("inspector-detail-platform"));
  c.Click("inspector-details");
  EXPECT_FALSE(c.state.Details);
  // Closing the grid brings the problem's button back.
  EXPECT_TRUE(c.h->Find("details"));
}

// Covers a passed step with counted code, where the editor buttons show and no problem line does.
TEST(View, CountedStepWithEditors) {
  Column c(fx::CountedStep());
  int zed = 0, code = 0;
  // The callbacks are swapped after the column was built. The step below is needed so that the
  // buttons are rebuilt with the new ones before the clicks.
  c.facts.OpenIn[0].Open = [&] { ++zed; };
  c.facts.OpenIn[1].Open = [&] { ++code; };
  c.h->Step(1);
  EXPECT_EQ(textOf(*c.h, "inspector-step"), "Open the app · same screen");
  EXPECT_EQ(textOf(*c.h, "inspector-ran"), "42 methods · 310 lines ran");
  EXPECT_TRUE(c.h->Find("inspector-platform"));  // Always, with one platform
  EXPECT_FALSE(c.h->Find("inspector-compare"));
  EXPECT_FALSE(c.h->Find("inspector-problem-0"));
  EXPECT_EQ(c.h->Find("inspector-open-1")->tooltip, "Open executed code in VS Code, starting with the handler.");
  c.Click("inspector-open-0");
  c.Click("inspector-open-1");
  // One call each shows that a button fires its own editor's callback and not its neighbour's.
  EXPECT_EQ(zed, 1);
  EXPECT_EQ(code, 1);
}

// Checks which texts hand over their full content on copy, line break included.
TEST(View, DetailTextsCanBeSelectedAndCopied) {
  Column c(fx::FailedStep());
  // The texts under test sit in the details grid, so it has to be open first.
  c.Click("details");
  struct Case {
    std::string_view element, copied;
  };
  const Case cases[] = {
      {"inspector-detail-error", "expected the receipt to show\nat checkout.tsx:41"},
      {"inspector-drawn-id", "react-dom"},
      {"inspector-detail-run", "Portuguese ·"},
      {"/api/cart ×2", "/api/cart ×2"},
      {"inspector-drawn", "<none>"},  // the renderer's name is a plain text
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.element);
    EXPECT_EQ(c.h->CopyAll(k.element), k.copied);
  }
}

// Each row gives the five flags and the platform count, then the three results expected. Paired
// hides the mark even with Always set and three platforms, and Reference without OnFirst gives no
// button.
TEST(View, MarksAndButtonsByCondition) {
  struct Case {
    std::string name;
    bool paired, always, reference, first, compare;
    int platforms;
    bool mark, show_first, show_compare;
  } cases[] = {
      {"one platform", false, false, false, false, true, 1, false, false, false},
      {"two platforms", false, false, true, true, true, 2, true, true, true},
      {"paired hides the mark", true, true, true, false, false, 3, false, false, false},
      {"reference without OnFirst", false, true, true, false, false, 1, true, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Facts f;
    f.Action = "Open";
    f.Platform = {"ios", "", k.always};
    f.Paired = k.paired;
    f.Platforms = k.platforms;
    f.Reference = k.reference;
    // Declared before the column, so the counters outlive the callbacks that refer to them.
    int firsts = 0, compares = 0;
    if (k.first) f.OnFirst = [&] { ++firsts; };
    if (k.compare) f.OnCompare = [&] { ++compares; };
    Column c(f);
    EXPECT_EQ(bool(c.h->Find("inspector-platform")), k.mark);
    EXPECT_EQ(bool(c.h->Find("inspector-show-first")), k.show_first);
    EXPECT_EQ(bool(c.h->Find("inspector-compare")), k.show_compare);
    // Set directly, as the caller would; the next step draws from it.
    c.state.Details = true;
    c.h->Step(1);
    // The Platform row and the mark never show together.
    EXPECT_EQ(bool(c.h->Find("inspector-detail-platform")), !k.mark && !k.paired);
    // A click is tried only where the button is expected, so the counts below must stay 0 in the
    // other rows.
    if (k.show_first) c.Click("inspector-show-first");
    if (k.show_compare) c.Click("inspector-compare");
    EXPECT_EQ(firsts, k.show_first ? 1 : 0);
    EXPECT_EQ(compares, k.show_compare ? 1 : 0);
  }
}

// The same arrangement as Column, for the call card: it stays where it was built, and changes to
// state or facts show after a step.
struct Calls {
  State state;
  CallFacts facts;
  std::unique_ptr<Harness> h;
  explicit Calls(CallFacts f) : facts(std::move(f)) {
    h = std::make_unique<Harness>([this](fw::Ui& ui) { CallView(ui, state, facts); }, fw::Size{460, 500});
    h->Step(2);
  }
};

// Each case edits a copy of the full fixture and lists the keys that must and must not be found.
TEST(CallView, WhatShowsWhen) {
  struct Case {
    std::string name;
    std::function<void(CallFacts&)> change;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {"full", [](CallFacts&) {},
       {"inspector-call-title", "inspector-call-kind", "inspector-call-note", "inspector-call-step",
        "inspector-call-to-step", "inspector-call-details", "inspector-call-code-1", "inspector-call-wrote"},
       {"inspector-call-details-grid"}},
      {"no step", [](CallFacts& c) { c.Step.clear(); }, {"inspector-call-step-row"},
       {"inspector-call-step", "inspector-call-to-step"}},
      {"no rows", [](CallFacts& c) { c.Rows.clear(); }, {}, {"inspector-call-details"}},
      {"bare", [](CallFacts& c) { c = {}; }, {"inspector-call-title"},
       {"inspector-call-kind", "inspector-call-note", "inspector-call-code-0", "inspector-call-wrote"}},
  };
  // Details starts out false, so even the full case hides the grid. Clearing Step removes its text
  // and button but not the row, and an empty record still has a title node.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallFacts f = fx::ServerCalls();
    c.change(f);
    Calls v(f);
    for (const std::string& k : c.shown) EXPECT_TRUE(v.h->Find(k)) << k;
    for (const std::string& k : c.hidden) EXPECT_FALSE(v.h->Find(k)) << k;
  }
}

// Follows the card's words, its two callbacks and the shared flag through one harness, changing
// the facts on the way.
TEST(CallView, WordsAndCallbacks) {
  CallFacts f = fx::ServerCalls();
  std::vector<int> opened;
  int steps = 0;
  f.OnCode = [&](int i) { opened.push_back(i); };
  f.OnStep = [&] { ++steps; };
  Calls v(f);
  EXPECT_EQ(textOf(*v.h, "inspector-call-step"), "Tap \"Pay now\" · Checkout");
  EXPECT_EQ(textOf(*v.h, "inspector-call-wrote"), "2 tables");
  EXPECT_EQ(v.h->Find("inspector-call-wrote")->tooltip, "payments\nreceipts");
  // The first code place has a By, which adds the "Found from" sentence; the second has none and
  // shows its reason alone.
  EXPECT_EQ(v.h->Find("inspector-call-code-0")->tooltip, "Answered the payment. Found from the route table.");
  EXPECT_EQ(v.h->Find("inspector-call-code-1")->tooltip, "Read the cart");
  EXPECT_EQ(v.h->Find("inspector-call-code-1")->label, "Open GET /cart  Cart · cart.go:12");
  ASSERT_TRUE(v.h->Click("inspector-call-code-1"));
  v.h->Step(1);
  ASSERT_TRUE(v.h->Click("inspector-call-to-step"));
  v.h->Step(1);
  // OnCode receives the position in Code, so the second link reports 1.
  EXPECT_EQ(opened, (std::vector<int>{1}));
  EXPECT_EQ(steps, 1);
  // The Details flag is the fact column's too.
  v.state.Details = true;
  v.h->Step(1);
  // The row labelled "Endpoint" is found under a key made from that label in lower case.
  EXPECT_EQ(textOf(*v.h, "inspector-detail-endpoint"), "/pay");
  EXPECT_EQ(v.h->Find("inspector-detail-service")->tooltip, "The server repository");
  // One table in place of two, to check the singular wording.
  v.facts.Wrote = {"payments"};
  v.h->Step(1);
  EXPECT_EQ(textOf(*v.h, "inspector-call-wrote"), "1 table");
  EXPECT_EQ(v.h->CopyAll("inspector-call-title"), textOf(*v.h, "inspector-call-title"));
  EXPECT_EQ(v.h->CopyAll("inspector-detail-endpoint"), "/pay");
}

// Keeps the facts beside the harness that draws them. It has its own copy, so a test can go on
// editing its record without touching a view already built.
struct Element {
  ElementFacts facts;
  std::unique_ptr<Harness> h;
  explicit Element(ElementFacts f) : facts(std::move(f)) {
    h = std::make_unique<Harness>([this](fw::Ui& ui) { ElementView(ui, facts); }, fw::Size{460, 400});
    h->Step(2);
  }
};

// Follows the limit of three links and the sum behind the "+N more" line. Five handlers leave 2
// over; three handlers with More 4 leave 4; two or none leave no such line.
TEST(ElementView, HandlerLines) {
  struct Case {
    int handlers, more;
    int links;
    std::string more_line;
  } cases[] = {{5, 0, 3, "+2 more"}, {3, 4, 3, "+4 more"}, {2, 0, 2, ""}, {0, 0, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handlers);
    ElementFacts f = fx::TappedButton();
    // Shrinking keeps the first handlers of the fixture, and 0 empties the list.
    f.Tap.Handlers.resize(c.handlers);
    f.Tap.More = c.more;
    Element e(f);
    // Goes one past the limit, so a fourth link would be caught.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(bool(e.h->Find("inspector-element-handler-" + std::to_string(i))), i < c.links) << i;
    EXPECT_EQ(c.more_line.empty() ? "<none>" : c.more_line, textOf(*e.h, "inspector-element-more"));
    EXPECT_EQ(bool(e.h->Find("inspector-element-nohandler")), c.handlers == 0);
  }
}

// Builds four views from one record edited step by step, from everything present to a bare element
// with a long label.
TEST(ElementView, WhatShowsWhen) {
  ElementFacts f = fx::TappedButton();
  Element full(f);
  EXPECT_EQ(full.h->Find("inspector-element-name")->tooltip, "In CheckoutForm › CheckoutPage");
  EXPECT_EQ(textOf(*full.h, "inspector-element-label"), "“Pay now”");
  EXPECT_TRUE(full.h->Find("inspector-element-drawn"));
  EXPECT_EQ(textOf(*full.h, "inspector-element-used"), "3 places on 2 screens");
  EXPECT_EQ(textOf(*full.h, "inspector-element-where"), "Next step");

  // From here the optional parts are taken away one by one; each should remove its own row or
  // button.
  f.OnParent = nullptr;
  f.File.clear();
  f.OnComponents = nullptr;
  f.Label = "   ";
  // Tapped and the handlers are still set, so this shows that Loading by itself holds the handler
  // lines back.
  f.Tap.Loading = true;
  Element bare(f);
  EXPECT_FALSE(bare.h->Find("inspector-element-parent"));
  EXPECT_FALSE(bare.h->Find("inspector-element-drawn"));
  EXPECT_FALSE(bare.h->Find("inspector-element-used"));
  EXPECT_FALSE(bare.h->Find("inspector-element-components"));
  EXPECT_FALSE(bare.h->Find("inspector-element-label"));
  EXPECT_TRUE(bare.h->FindText("Loading…"));
  EXPECT_FALSE(bare.h->Find("inspector-element-handler-0"));

  f.Tap = {};
  Element untapped(f);
  EXPECT_TRUE(untapped.h->Find("inspector-element-untapped"));
  // An element never tapped gets no handler lines at all, not even the one saying that none was
  // recorded.
  EXPECT_FALSE(untapped.h->Find("inspector-element-nohandler"));

  f.Label = std::string(100, 'w');
  Element longLabel(f);
  EXPECT_EQ(longLabel.h->Find("inspector-element-label")->tooltip, f.Label);
  // The size is in bytes, and the two curly quotes take six of them, so the limit leaves room for
  // the shortened label but not for its 100 letters.
  EXPECT_LT(textOf(*longLabel.h, "inspector-element-label").size(), 80u);
}

// Clicks each of five controls once and checks that each reached its own callback.
TEST(ElementView, CallbacksFire) {
  ElementFacts f = fx::TappedButton();
  int parent = 0, close = 0, open = 0, components = 0, handler = 0;
  f.OnParent = [&] { ++parent; };
  f.OnClose = [&] { ++close; };
  f.Open = [&] { ++open; };
  f.OnComponents = [&] { ++components; };
  // The second handler is used, so a link wired to the wrong position would show.
  f.Tap.Handlers[1].Open = [&] { ++handler; };
  Element e(f);
  for (std::string_view key : {"inspector-element-parent", "inspector-element-close", "inspector-element-drawn",
                               "inspector-element-components", "inspector-element-handler-1"}) {
    ASSERT_TRUE(e.h->Click(key)) << key;
    e.h->Step(1);
  }
  EXPECT_EQ(parent + close + open + components + handler, 5);
  // The counts cannot be negative, so a product of 1 means each is exactly 1. The sum alone would
  // also hold if one fired twice and another not at all.
  EXPECT_EQ(parent * close * open * components * handler, 1);
}

// Makes a new TreeFacts for every build, so changes to fixture.chosen or frame take effect at the
// next step. Both the view and the fixture's callbacks hold addresses inside this object, which
// must therefore stay in place.
struct Tree {
  fx::FixtureTree fixture;
  TreeState state;
  std::string frame = "f1";
  std::unique_ptr<Harness> h;
  explicit Tree(fx::FixtureTree t) : fixture(std::move(t)) {
    h = std::make_unique<Harness>([this](fw::Ui& ui) { TreeView(ui, &state, fixture.Facts(frame)); },
                                  fw::Size{400, 300});
    h->Step(3);
  }
  // The outline's open rows from top to bottom as element numbers, including those scrolled out of
  // view.
  std::vector<int> rows() const {
    std::vector<int> out;
    for (const auto& r : state.outline.Rows()) out.push_back(static_cast<int>(r.item));
    return out;
  }
};

// Checks which ancestors are opened and which row is selected on the first build. For 13 these are
// 4, 1 and 0, giving the rows 0, 1, 4, 13 and so row 3. A choice outside 0 to len - 1 opens
// nothing and selects no row.
TEST(TreeView, RevealsTheChosenElement) {
  struct Case {
    std::string name;
    int len, chosen;
    std::vector<int> rows;
    int row;
  } cases[] = {
      // 0 → 1,2,3; 1 → 4,5,6; 4 → 13,14,15.
      {"deep", 20, 13, {0, 1, 4, 13, 14, 15, 5, 6, 2, 3}, 3},
      {"root", 20, 0, {0}, 0},
      {"out of range", 20, 20, {0}, -1},
      {"negative", 20, -1, {0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t({c.len, 3, c.chosen});
    EXPECT_EQ(t.rows(), c.rows);
    EXPECT_EQ(t.state.row, c.row);
    // Revealing a choice the caller made must not be reported back as a pick.
    EXPECT_TRUE(t.fixture.picks.empty());
  }
}

// A new choice in the same frame adds to what is open, while a new frame closes everything before
// opening the way to the choice.
TEST(TreeView, AnotherFrameFoldsAndAnotherChoiceKeepsWhatIsOpen) {
  Tree t({40, 3, 13});
  t.fixture.chosen = 7;  // under 2: 0 → 2 → 7
  t.h->Step(2);
  EXPECT_EQ(t.rows(), (std::vector<int>{0, 1, 4, 13, 14, 15, 5, 6, 2, 7, 8, 9, 3}));
  // Elements 1 and 4 are still open and put eight rows before element 2, so 7 lands on row 9.
  EXPECT_EQ(t.state.row, 9);
  t.frame = "f2";
  t.h->Step(2);
  EXPECT_EQ(t.rows(), (std::vector<int>{0, 1, 2, 7, 8, 9, 3}));
  // With the old folds gone, only 0, 1 and 2 come before 7.
  EXPECT_EQ(t.state.row, 3);
}

// Drives the tree by keys alone and checks that each move reports one pick.
TEST(TreeView, KeyboardPicksOnceAndTypeToFind) {
  Tree t({40, 3, 1});
  ASSERT_TRUE(t.h->FocusKey("inspector-tree-outline"));
  t.h->Step(1);
  ASSERT_TRUE(t.h->Key("Down"));
  t.h->Step(2);
  EXPECT_EQ(t.fixture.picks, (std::vector<int>{2}));
  // The pick is noted as already revealed, so the next build, where it comes back as Chosen, does
  // not scroll to it again.
  EXPECT_EQ(t.state.revealed, 2);
  ASSERT_TRUE(t.h->Key("Right"));  // opens 2
  t.h->Step(2);
  ASSERT_TRUE(t.h->Key("Right"));  // to its first child
  t.h->Step(2);
  // Opening element 2 added no pick; only the move to its first child did.
  EXPECT_EQ(t.fixture.picks, (std::vector<int>{2, 7}));
  EXPECT_EQ(t.rows(), (std::vector<int>{0, 1, 2, 7, 8, 9, 3}));
  t.h->Type("node 3");
  t.h->Step(2);
  // Guards the call to back, which is undefined on an empty vector.
  ASSERT_FALSE(t.fixture.picks.empty());
  // Typing may pass through other rows on the way, so only the last pick is checked.
  EXPECT_EQ(t.fixture.picks.back(), 3);
  EXPECT_EQ(t.fixture.chosen, 3);
  ASSERT_TRUE(t.h->Click("inspector-tree-close"));
  t.h->Step(1);
  EXPECT_EQ(t.fixture.closes, 1);
}

// One tree is large and bushy, the other a single chain where element 999 has 999 ancestors to
// open. Both must reveal their last element while building few rows.
TEST(TreeView, HugeAndDeepTreesStayVirtual) {
  struct Case {
    int len, fanout, chosen;
  } cases[] = {{100000, 4, 99999}, {1000, 1, 999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    Tree t({c.len, c.fanout, c.chosen});
    // Must hold before the row is used as an index on the next line.
    ASSERT_GE(t.state.row, 0);
    EXPECT_EQ(static_cast<int>(t.state.outline.Rows()[t.state.row].item), c.chosen);
    // Only the rows in view are built.
    int built = 0;
    // The row builder gives the name text the key "name", so counting those nodes counts the rows
    // built.
    t.h->tree().ForEach([&](const fw::Node& n, int) { built += n.key.text() == "name" ? 1 : 0; });
    EXPECT_LT(built, 40);
    EXPECT_GT(built, 0);
    // Found only if its row was built, so the tree must have scrolled to the choice.
    EXPECT_TRUE(t.h->FindText("Node " + std::to_string(c.chosen)));
  }
}

}  // namespace
}  // namespace tandrel::ui::inspector
