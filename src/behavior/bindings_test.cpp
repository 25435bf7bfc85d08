// Finding the element an action acted on, and the operations components and
// elements trigger.
#include "behavior/bindings.h"

#include <gtest/gtest.h>

#include <memory>

namespace tandrel::behavior {
namespace {

components::Element element(std::string name, model::Rect box, std::string role = "", std::string label = "") {
  components::Element e;
  e.Name = std::move(name);
  e.File = "src/" + e.Name + ".kt";
  e.Line = 7;
  e.Role = std::move(role);
  e.Label = std::move(label);
  e.Bounds = box;
  e.Calls = {{e.Name, e.File, e.Line}};
  return e;
}

// A document of 100 × 200 units: a screen, a card in it, a title in the
// card, a buy button and an icon over the button with the same box.
components::Seen document() {
  components::Seen doc;
  doc.W = 100;
  doc.H = 200;
  // The title's label mixes outer spaces, a tab and a no-break space to exercise normWords, and
  // the button's role has a leading space and a capital to exercise trimming and lowering. Order
  // matters, as the tests refer to elements by index, 0 to 4.
  doc.Elements = {element("Screen", {0, 0, 100, 200}), element("Card", {10, 10, 80, 60}),
                  element("Title", {12, 12, 50, 20}, "", " Hello \t\u00a0world "),
                  element("BuyButton", {20, 40, 40, 20}, " Button", "Buy now, 3 items"),
                  element("Icon", {20, 40, 40, 20})};
  // The card hangs under the screen, and the title, button and icon all hang under the card.
  for (size_t i = 1; i < doc.Elements.size(); ++i) doc.Elements[i].Up = i == 1 ? 0 : 1;
  return doc;
}

// With target false, the bounds and label arguments are ignored, leaving an action that has at
// most a point.
model::Action tapAt(std::optional<model::Rect> bounds, std::optional<model::Point> point, std::string label = "",
                    bool target = true) {
  model::Action a;
  if (target) {
    a.Target.emplace();
    a.Target->Bounds = bounds;
    a.Target->Label = std::move(label);
  }
  if (point) {
    a.Input.emplace();
    a.Input->Point = point;
  }
  return a;
}

TEST(BindingsTest, MatchActionElement) {
  const components::Seen doc = document();
  struct Case {
    const char* name;
    model::Action action;
    int64_t w = 0, h = 0;  // the picture's size
    // Index of the expected element, where -1 stands for nothing found.
    int64_t want = -1;
  };
  // In the first case the icon, index 4, is met first and is just as near, but it has no role, so
  // the button at 3 wins. A picture size of 0 × 0 leaves coordinates unscaled; 200 × 400 halves
  // them, so the pixel point (26, 26) lands on (13, 13) in the title.
  const Case cases[] = {
      {"bounds: the actionable of two near elements", tapAt(model::Rect{21, 38, 41, 22}, std::nullopt), 0, 0, 3},
      {"bounds: the one near element", tapAt(model::Rect{11, 9, 81, 61}, std::nullopt), 0, 0, 1},
      {"bounds near nothing: the centre's hit", tapAt(model::Rect{25, 45, 2, 2}, std::nullopt), 0, 0, 3},
      {"bounds in pixels, scaled", tapAt(model::Rect{40, 80, 80, 40}, std::nullopt), 200, 400, 3},
      {"point: the smallest holder", tapAt(std::nullopt, model::Point{13, 13}), 0, 0, 2},
      {"point in pixels, scaled", tapAt(std::nullopt, model::Point{26, 26}), 200, 400, 2},
      {"point: only the screen", tapAt(std::nullopt, model::Point{95, 195}), 0, 0, 0},
      {"point: right and bottom edges are outside", tapAt(std::nullopt, model::Point{100, 10}), 0, 0, -1},
      {"point beats the label", tapAt(std::nullopt, model::Point{13, 13}, "Buy now"), 0, 0, 2},
      {"label: words normalised", tapAt(std::nullopt, std::nullopt, "Hello world"), 0, 0, 2},
      {"label: an actionable element's first words", tapAt(std::nullopt, std::nullopt, "Buy now"), 0, 0, 3},
      {"label: exact letter case", tapAt(std::nullopt, std::nullopt, "buy now"), 0, 0, -1},
      {"label: empty", tapAt(std::nullopt, std::nullopt, "  "), 0, 0, -1},
      {"no target and no point", tapAt(std::nullopt, std::nullopt, "", false), 0, 0, -1},
  };
  for (const Case& c : cases) {
    auto [i, found] = MatchActionElement(&doc, c.w, c.h, &c.action);
    EXPECT_EQ(found ? i : -1, c.want) << c.name;
  }
  const model::Action tap = tapAt(std::nullopt, model::Point{13, 13});
  EXPECT_FALSE(MatchActionElement(nullptr, 0, 0, &tap).second);
  EXPECT_FALSE(MatchActionElement(&doc, 0, 0, nullptr).second);
  const components::Seen empty;
  EXPECT_FALSE(MatchActionElement(&empty, 0, 0, &tap).second);
}

TEST(BindingsTest, JoinComponentBindings) {
  auto doc = std::make_shared<components::Seen>(document());
  const std::vector<components::Shown> shown = {{"f1", "scr1", "Home", doc}, {"f2", "scr2", "Cart", doc}};
  // The point (30, 50) lies in the screen, the card, the button and the icon. The last two are
  // smallest at 800 square units each, and the button is chosen for its role.
  auto buy = std::make_shared<const model::Action>(tapAt(std::nullopt, model::Point{30, 50}));
  // The title holds (13, 13) with 1000 square units, against 4800 for the card and 20000 for the
  // screen.
  auto title = std::make_shared<const model::Action>(tapAt(std::nullopt, model::Point{13, 13}));
  auto step = [](std::string id, std::string frame, std::string screen, std::shared_ptr<const model::Action> a) {
    StepRef s;
    s.StepID = std::move(id);
    s.BeforeFrameID = std::move(frame);
    s.BeforeScreenID = std::move(screen);
    s.Action = std::move(a);
    return s;
  };
  auto operation = [](std::string id, std::string key, std::string category) {
    Operation op;
    op.ID = std::move(id);
    op.Key = std::move(key);
    op.Category = std::move(category);
    return op;
  };
  Index index;
  Operation pay = operation("op_pay", "Tap(pay)", "action");
  // Three of these five steps count: s4 names a frame that is not shown and s5 has no action. The
  // others start on scr1, scr2 and scr1, hence 3 steps over 2 screens.
  pay.StepRefs = {step("s1", "f1", "scr1", buy), step("s2", "f2", "scr2", buy), step("s3", "f1", "scr1", buy),
                  step("s4", "f9", "scr1", buy), step("s5", "f1", "scr1", nullptr)};
  Operation read = operation("op_read", "Tap(read)", "action");
  // One step on the button and one on the title, so this operation appears under both components
  // with a single step each.
  read.StepRefs = {step("s6", "f1", "scr1", buy), step("s7", "f1", "scr1", title)};
  Operation boot = operation("op_boot", "Boot", "system");
  // Both steps would match the button, so leaving out the category check would add a third
  // operation there.
  boot.StepRefs = {step("s8", "f1", "scr1", buy), step("s9", "f1", "scr1", buy)};
  index.Operations = {read, pay, boot};

  // With no part frames the picture size counts as 0 × 0, so the points are read as document
  // units.
  const ComponentBindings b = JoinComponentBindings(&index, nullptr, shown, {});
  ASSERT_EQ(b.ByComponent.size(), 2u);
  const std::vector<ComponentOp>& ops = b.ByComponent.at({"button", "BuyButton"});
  ASSERT_EQ(ops.size(), 2u) << "the system operation is left out";
  EXPECT_EQ(ops[0].OperationID, "op_pay");
  EXPECT_EQ(ops[0].Steps, 3) << "an unknown frame and a step without an action are passed over";
  EXPECT_EQ(ops[0].Screens, 2);
  EXPECT_EQ(ops[0].ExampleStepID, "s1");
  // The steps carry no after frame, so the example falls back to the frame before the action.
  EXPECT_EQ(ops[0].ExampleFrameID, "f1");
  EXPECT_EQ(ops[0].File, "src/BuyButton.kt");
  EXPECT_EQ(ops[1].OperationID, "op_read");
  EXPECT_EQ(ops[1].Steps, 1);
  // The expected kind is computed from the element, so this check holds whatever kind an element
  // without a role is given.
  EXPECT_TRUE(b.ByComponent.contains({components::KindOf(doc->Elements[2]).first, "Title"}))
      << "without a component index the element's own kind keys it";
  const auto& f1 = b.ByFrameElement.at("f1");
  ASSERT_EQ(f1.at(3).size(), 2u);
  // Counts here are per frame: of the three counted steps of op_pay, s1 and s3 are on f1, and s2
  // is under f2.
  EXPECT_EQ(f1.at(3)[0].Steps, 2);
  EXPECT_EQ(f1.at(3)[1].Key, "Tap(read)");
  EXPECT_EQ(b.ByFrameElement.at("f2").at(3).size(), 1u);
  EXPECT_TRUE(JoinComponentBindings(nullptr, nullptr, shown, {}).ByComponent.empty());
}

}  // namespace
}  // namespace tandrel::behavior
