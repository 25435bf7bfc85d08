// The element index of a frame, which node an action hit, and the search for
// the step that activated an element, over a tree at twice its picture's size.
#include "app/code/frame_elements.h"

#include <gtest/gtest.h>

#include "app/testing/views.h"

namespace tandrel::app {
namespace {

using model::TreeNode;

// File comes from the name and is set on every node, so each node of the fixture counts as one
// that names a file. A child list is taken by value and moved in, which lets the tree below be
// written as one nested expression.
TreeNode node(std::string name, std::string role, std::string label, model::Rect b, std::string id = "",
              std::vector<TreeNode> children = {}) {
  TreeNode n;
  n.Name = std::move(name);
  n.Role = std::move(role);
  n.Label = std::move(label);
  n.ID = std::move(id);
  // Reads the member, not the parameter, because name has already been moved from.
  n.File = n.Name + ".kt";
  n.Line = 1;
  n.Bounds = b;
  n.Children = std::move(children);
  return n;
}

// 1080 x 2400 in tree units; the picture is 540 x 1200.
model::UITree shopTree() {
  model::UITree t;
  t.Schema = "tandrel.tree/1";
  t.Width = 1080;
  t.Height = 2400;
  // The numbers serve the tolerance of 1.5: PayText is off its button by 1.4 on each of X, Y, W
  // and H, and Big is off Group by 1.6. Cover spans y 900 to 1300 and so lies over the centre of
  // Hidden at (250, 1050), while Hidden2 stays uncovered with the same words.
  t.Root = node("Screen", "", "", {0, 0, 1080, 2400}, "",
                {
                    node("CartRow", "row", "Cart row", {0, 300, 1080, 200}, "row",
                         {node("Total", "text", "Total", {40, 340, 300, 100}),
                          node("PayButton", "button", "Pay, 3 items", {500, 340, 400, 100}, "pay",
                               {node("PayText", "text", "Pay now", {501.4, 341.4, 398.6, 98.6}, "paytext")})}),
                    node("Hidden", "text", "Hidden  words", {0, 1000, 500, 100}),
                    node("Cover", "image", "", {0, 900, 1080, 400}),  // drawn above Hidden
                    node("Group", "group", "", {0, 1500, 1080, 400}, "group",
                         {node("Big", "group", "", {1.6, 1501.6, 1078.4, 398.4}, "big"),
                          node("Inner", "group", "", {100, 1600, 200, 100})}),
                    node("Spaced", "text", "Spaced \t words", {0, 2000, 500, 100}),
                    node("Hidden2", "text", "Hidden words", {600, 2100, 400, 100}),
                });
  return t;
}

// The picture is half the tree's size, so a pixel given in an action has to be doubled to reach
// tree units.
std::shared_ptr<const FrameElements> shop() { return NewFrameElements("f1", "r1/s0", shopTree(), 540, 1200); }

// Null when no node has the name. The pointer leads into the index's own tree, so the index must
// be kept alive while it is used.
const TreeNode* named(const FrameElements& fe, std::string_view name) {
  return fe.find([&](const TreeNode& n) { return n.Name == name; });
}

// Gives the position that Box, At, Ancestors and tappedIn take as k, or -1 for a name the index
// lacks.
int64_t indexOf(const FrameElements& fe, std::string_view name) {
  for (int64_t k = 0; k < fe.Elements.Len(); ++k) {
    if (fe.Elements.Node(k)->Name == name) return k;
  }
  return -1;
}

// This maker and the three after it each fill a single way of naming the target, so a case shows
// which one was followed.
model::Action byID(std::string id) {
  model::Action a;
  a.Kind = "tap";
  a.Target.emplace().ID = std::move(id);
  return a;
}
model::Action byLabel(std::string label) {
  model::Action a;
  a.Kind = "tap";
  a.Target.emplace().Label = std::move(label);
  return a;
}
// The point is in picture pixels, not in tree units or fractions.
model::Action atPoint(double x, double y) {
  model::Action a;
  a.Kind = "tap";
  a.Input.emplace().Point = model::Point{x, y};
  return a;
}
// Bounds are in picture pixels too: {250, 170, 200, 50} doubles to {500, 340, 400, 100}, the box
// of PayButton.
model::Action byBounds(model::Rect b) {
  model::Action a;
  a.Kind = "tap";
  a.Target.emplace().Bounds = b;
  return a;
}

TEST(FrameElements, TheIndexTakesTheTreesSizeAndAnswersBoxesPointsAndNames) {
  auto fe = shop();
  EXPECT_EQ(std::make_pair(fe->W, fe->H), std::make_pair(1080.0, 2400.0));
  EXPECT_EQ(std::make_pair(fe->imgW, fe->imgH), std::make_pair(540.0, 1200.0));
  const int64_t row = indexOf(*fe, "CartRow"), button = indexOf(*fe, "PayButton"), text = indexOf(*fe, "PayText");
  ASSERT_GE(row, 0);
  ASSERT_GE(button, 0);
  EXPECT_EQ(fe->Box(row), (model::Rect{0, 300.0 / 2400, 1, 200.0 / 2400}));
  // Over the button inside the row: the row first.
  std::vector<int64_t> at = fe->At(700.0 / 1080, 390.0 / 2400);
  // An element that is missing gets the position at.size(). The button is therefore asserted to be
  // present first; otherwise the row would seem to come before a button that At never returned.
  auto pos = [&](int64_t k) { return std::find(at.begin(), at.end(), k) - at.begin(); };
  ASSERT_LT(pos(button), static_cast<ptrdiff_t>(at.size()));
  EXPECT_LT(pos(row), pos(button));
  EXPECT_LT(pos(button), pos(text));
  EXPECT_TRUE(fe->At(1.2, 0.5).empty());  // outside the tree
  // The nearest parent comes first and the root last; the node's own name is not in the list.
  EXPECT_EQ(fe->Ancestors(text), (std::vector<std::string>{"PayButton", "CartRow", "Screen"}));

  // Without a tree: nothing under any point, no target.
  auto none = NewFrameElements("f2", "s", std::nullopt, 540, 1200);
  EXPECT_EQ(none->Elements.Len(), 0);
  EXPECT_TRUE(none->At(0.5, 0.5).empty());
  model::Action a = byID("pay");
  EXPECT_EQ(none->target(&a, true), nullptr);
}

TEST(FrameElements, TargetsFindTheNodeAnActionHit) {
  auto fe = shop();
  // With exact off, the point and the bounds cases find nothing, while the label cases still do.
  struct Case {
    std::string what;
    std::optional<model::Action> action;
    bool exact;
    std::string want;  // a node's name, or empty for none
  } cases[] = {
      // Picture (260, 195) is (520, 390) in the tree: a label in a button.
      {"a point over a label in a button", atPoint(260, 195), true, "PayButton"},
      {"a point over nested groups", atPoint(75, 825), true, "Inner"},
      {"a point without exactness", atPoint(260, 195), false, ""},
      {"an id, bounds elsewhere", [] {
         // The bounds point at the top left corner of the picture, far from the button, so the
         // case passes only if the id is preferred to them.
         model::Action a = byID("pay");
         a.Target->Bounds = model::Rect{0, 0, 10, 10};
         return a;
       }(), true, "PayButton"},
      {"bounds within 1.5, the innermost first", byBounds({250, 170, 200, 50}), true, "PayText"},
      {"bounds without exactness", byBounds({250, 170, 200, 50}), false, ""},
      {"a label with other spacing", byLabel("Spaced words"), false, "Spaced"},
      {"a button's label beginning with the words", byLabel("Pay"), false, "PayButton"},
      {"a covered label is skipped", byLabel("Hidden words"), false, "Hidden2"},
      {"an empty label", byLabel("  "), true, ""},
      {"no action", std::nullopt, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An absent action is handed over as a null pointer, which target has to answer with none.
    const TreeNode* got = fe->target(c.action ? &*c.action : nullptr, c.exact);
    EXPECT_EQ(got ? got->Name : "", c.want);
  }
}

TEST(FrameElements, AnActionActivatesTheNodeItsControlOrAnInnerNodeOfTheSameBox) {
  auto fe = shop();
  // control is the node that was hit when it differs from the element asked about. It is empty
  // both when the element itself was hit and when the answer is no.
  struct Case {
    std::string action_id, element;
    bool yes;
    std::string control;
  } cases[] = {
      {"pay", "PayButton", true, ""},          // the node itself
      {"row", "Total", true, "CartRow"},       // the element lies in the row that was tapped
      {"paytext", "PayButton", true, "PayText"},  // 1.4 apart: the same box
      {"big", "Group", false, ""},             // 1.6 apart
      {"pay", "Total", false, ""},
      {"nothing", "Total", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action_id + " " + c.element);
    model::Action a = byID(c.action_id);
    auto [control, yes] = fe->activates(&a, named(*fe, c.element), true);
    EXPECT_EQ(yes, c.yes);
    EXPECT_EQ(control ? control->Name : "", c.control);
  }
  // X, Y and W differ by exactly 1.5 here, so the limit itself still counts as the same box.
  EXPECT_TRUE(sameBounds(model::Rect{0, 0, 1, 1}, model::Rect{1.5, -1.5, 2.5, 1}));
  EXPECT_FALSE(sameBounds(model::Rect{0, 0, 1, 1}, std::nullopt));
  EXPECT_EQ(plainLabel("  Pay \n\t now  "), "Pay now");
}

TEST(FrameElements, TheStepOnThisFrameWinsOverOneOnAnotherCapture) {
  auto fe = shop();
  const int64_t button = indexOf(*fe, "PayButton");
  // other_run varies while the other step's id stays r2/s1. The third case thus expects the same
  // run although the id begins with r2, so the run can't be read off the id.
  struct Case {
    std::string what;
    bool here;             // a walk with a step on this very frame, scanned last
    std::string other_run; // the run of the other capture's step
    std::string step;
    bool elsewhere, same_run;
    std::string journey;
  } cases[] = {
      {"here", true, "r2", "r1/s2", false, false, ""},
      {"elsewhere, another run", false, "r2", "r2/s1", true, false, "j1"},
      {"elsewhere, this run", false, "r1", "r2/s1", true, true, "j1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so the journey j2 of the first case can't be found by the later
    // ones.
    testing::ViewMaker vm;
    vm.Screen("cart", "Cart");
    auto f1 = vm.Frame("f1", "cart", "r1", "r1/s0");
    // Another frame of the same screen, cart, which is what makes its step a candidate for an
    // element of f1.
    auto f0 = vm.Frame("f0", "cart", c.other_run, "r2/s0");
    store::StepView other = testing::ViewMaker::Step("r2/s1", nullptr, "", f0);
    other.RunID = c.other_run;
    // Tapped by label, the kind of target that is also matched without exactness.
    other.Action = byLabel("Pay");
    vm.Journey("j1", "One", "S", {testing::ViewMaker::Walk(c.other_run, "android", {other})});
    // j2 is added after j1, so a search that took the first match it met would return r2/s1.
    // Expecting r1/s2 shows that the frame is preferred to the order of the journeys.
    if (c.here) {
      store::StepView first = testing::ViewMaker::Step("r1/s1", f1);
      store::StepView tap = testing::ViewMaker::Step("r1/s2", nullptr);  // its before is f1
      tap.RunID = "r1";
      tap.Action = byID("pay");
      vm.Journey("j2", "Two", "S", {testing::ViewMaker::Walk("r1", "android", {first, tap})});
    }
    auto [got, found] = tappedIn(*vm.view, *fe, button);
    ASSERT_TRUE(found);
    EXPECT_EQ(got.StepID, c.step);
    EXPECT_EQ(got.Elsewhere, c.elsewhere);
    EXPECT_EQ(got.SameRun, c.same_run);
    EXPECT_EQ(got.Journey, c.journey);
    EXPECT_FALSE(got.Action.empty());
  }
  // A view with no journeys has no step to find, so only the flag of the pair is checked.
  testing::ViewMaker empty;
  EXPECT_FALSE(tappedIn(*empty.view, *fe, button).second);
}

TEST(FrameElements, HandlersAreSixDistinctAndTheRestCounted) {
  std::vector<model::Attribution> list;
  for (int i = 0; i < 8; ++i) {
    // The two copies differ in line alone, and the line is not part of what makes a handler
    // distinct: 16 entries hold 8 distinct handlers.
    for (int copy = 0; copy < 2; ++copy) {
      model::Attribution a;
      a.File = "h" + std::to_string(i) + ".kt";
      a.Symbol = "on";
      a.Line = copy + 1;
      list.push_back(a);
    }
  }
  auto [handlers, more] = distinctHandlers(list);
  ASSERT_EQ(handlers.size(), 6u);
  EXPECT_EQ(handlers[5].File, "h5.kt");
  EXPECT_EQ(handlers[5].Line, 1);  // the first of each pair
  // 8 distinct less the 6 kept; the dropped copies are not counted.
  EXPECT_EQ(more, 2);
}

}  // namespace
}  // namespace tandrel::app
