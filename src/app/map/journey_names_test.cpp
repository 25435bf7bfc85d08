/*
 * Checks the rewriting of typed journeys' names, from the helpers that read one label or argument
 * list up to a whole project view. Small ActionSpec records are turned into model actions by
 * actionOf and into steps by stepOf, so the tables only state what matters for a case. Most tests
 * loop over such a table and name the failing row through SCOPED_TRACE. Expected results include
 * the empty strings that accompany a false flag, so a failure that leaks partial text is caught
 * too.
 */
#include "app/map/journey_names.h"

#include <gtest/gtest.h>

namespace tandrel::app {
namespace {

// Describes one action in the few fields that the naming code reads. Without a label no target is
// built, and typed_value and ref then have no effect; typed_action and route are copied either
// way.
struct ActionSpec {
  std::string kind;
  std::optional<std::string> label = std::nullopt;  // none: no target
  std::string typed_value = "";                     // the "typed-action" selector
  std::string typed_action = "";
  std::string ref = "";
  std::string route = "";
};

model::Action actionOf(const ActionSpec& s) {
  model::Action a;
  a.Kind = s.kind;
  if (s.label) {
    a.Target.emplace();
    a.Target->Label = *s.label;
    a.Target->Ref = s.ref;
    // A selector of another strategy goes first, so stepLabels has to search for "typed-action"
    // and cannot simply take the first entry.
    a.Target->Selectors.push_back({.Strategy = "text", .Value = "ignored", .Locale = "", .Stability = 0});
    if (!s.typed_value.empty()) {
      a.Target->Selectors.push_back({.Strategy = "typed-action", .Value = s.typed_value, .Locale = "", .Stability = 0});
    }
  }
  a.Semantic.TypedAction = s.typed_action;
  a.Semantic.TypedRoute = s.route;
  return a;
}

// Passing std::nullopt gives a step without an action, which the naming code sees as a null
// pointer.
store::StepView stepOf(std::optional<ActionSpec> a, std::string group = "") {
  store::StepView s;
  s.Group = std::move(group);
  if (a) s.Action = actionOf(*a);
  return s;
}

const ActionSpec kLaunch{.kind = "launch"};
// The blanks around the label make every match with "Pay" depend on trimming.
const ActionSpec kPay{.kind = "tap", .label = " Pay "};
// The empty label sends stepLabels to the typed action, giving "Select plan". Of the two arguments
// only plan counts, since id is a skipped key.
const ActionSpec kSelectPlan{.kind = "tap", .label = "", .typed_value = "selectPlan",
                             .typed_action = "selectPlan(plan=Gold, id=7)"};
// This text has 51 characters, so it is refused as a label, but what follows its ": " still serves
// as the picked option "Large". It must stay above kChooseSize, which copies it: objects at
// namespace scope are initialised in the order they are defined.
const std::string kLong = "A label that is longer than forty characters: Large";
const ActionSpec kChooseSize{.kind = "tap", .label = kLong, .typed_value = "chooseSize", .ref = "list/item(3)"};

TEST(JourneyNames, OneWalk) {
  struct Case {
    std::string name, stored;
    std::vector<store::StepView> steps;
    std::string want;
    bool ok;
  };
  // In the row with stay steps, four steps shrink to the launch and one tap, so of three parts
  // only the last is matched. The "(1)" row fails the row number test and then reaches the bracket
  // case with "plan=Gold) (1", which differs from the details and is therefore kept. The lone
  // arrow splits into two empty parts, and the second does not match "Pay". The invalid byte sits
  // in a leading part, which is copied without being decoded.
  const Case cases[] = {
      {"label matches", "Shop \u2192 Pay", {stepOf(kLaunch), stepOf(kPay)}, "Shop \u2192 Pay", true},
      {"bracket against a label fails", "Shop \u2192 Tap (x=1)", {stepOf(kLaunch), stepOf(kPay)}, "", false},
      {"typed details become values", "App \u2192 Select plan (plan=Gold)", {stepOf(kLaunch), stepOf(kSelectPlan)},
       "App \u2192 Select plan (Gold)", true},
      {"row number kept", "App \u2192 Select plan (plan=Gold) (2)", {stepOf(kLaunch), stepOf(kSelectPlan)},
       "App \u2192 Select plan (Gold) (2)", true},
      {"(1) is no row number", "App \u2192 Select plan (plan=Gold) (1)", {stepOf(kLaunch), stepOf(kSelectPlan)},
       "App \u2192 Select plan (plan=Gold) (1)", true},
      {"other details stay", "App \u2192 Select plan (plan=Silver)", {stepOf(kLaunch), stepOf(kSelectPlan)},
       "App \u2192 Select plan (plan=Silver)", true},
      {"short label becomes the full one", "App \u2192 Choose size", {stepOf(kLaunch), stepOf(kChooseSize)},
       "App \u2192 Choose size: Large", true},
      {"full label stays", "App \u2192 Choose size: Large", {stepOf(kLaunch), stepOf(kChooseSize)},
       "App \u2192 Choose size: Large", true},
      {"stay steps are ignored", "Shop \u2192 Home \u2192 Pay",
       {stepOf(kLaunch), stepOf(kPay, "stay"), stepOf(kPay), stepOf(std::nullopt, "stay")},
       "Shop \u2192 Home \u2192 Pay", true},
      {"leading parts stay", "A \u2192 B \u2192 Pay", {stepOf(kLaunch), stepOf(kPay)}, "A \u2192 B \u2192 Pay", true},
      {"first step no launch", "Shop \u2192 Pay", {stepOf(kPay), stepOf(kPay)}, "", false},
      {"first step without action", "Shop \u2192 Pay", {stepOf(std::nullopt), stepOf(kPay)}, "", false},
      {"a single step", "Shop", {stepOf(kLaunch)}, "", false},
      {"fewer parts than steps", "Pay", {stepOf(kLaunch), stepOf(kPay)}, "", false},
      {"a step without action fails", "Shop \u2192 Pay", {stepOf(kLaunch), stepOf(std::nullopt)}, "", false},
      {"a target without labels fails", "Shop \u2192 Pay", {stepOf(kLaunch), stepOf(ActionSpec{.kind = "tap", .label = ""})},
       "", false},
      {"only arrows", " \u2192 ", {stepOf(kLaunch), stepOf(kPay)}, "", false},
      {"invalid bytes", "\xff \u2192 Pay", {stepOf(kLaunch), stepOf(kPay)}, "\xff \u2192 Pay", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nameFromSteps(c.stored, c.steps), std::make_pair(c.want, c.ok));
  }
}

TEST(JourneyNames, WalksAndJourneys) {
  store::Walk bad, good;
  // This walk starts with a tap, not a launch, so it cannot name anything. Placing it first shows
  // that typedJourneyName goes on to the next walk.
  bad.Steps = {stepOf(kPay), stepOf(kPay)};
  good.Steps = {stepOf(kLaunch), stepOf(kSelectPlan)};
  EXPECT_EQ(typedJourneyName("App \u2192 Select plan (plan=Gold)", {bad, good}), "App \u2192 Select plan (Gold)");
  // Here neither walk explains the last part, so the stored name comes back unchanged, as it does
  // for an empty list of walks.
  EXPECT_EQ(typedJourneyName("App \u2192 Elsewhere", {bad, good}), "App \u2192 Elsewhere");
  EXPECT_EQ(typedJourneyName("App", {}), "App");

  std::string many = "App";
  // 2000 arrows in a row make 2001 parts, 1999 of them empty. Only the last one is matched with
  // the tap; all the others have to survive the split and the join.
  for (int i = 0; i < 2000; ++i) many += " \u2192 ";
  many += "Select plan (plan=Gold)";
  store::ProjectView v;
  // Each name is wrapped in std::string so that all the pairs have the same type, which a braced
  // list in a range-based for needs.
  for (auto [id, name] : {std::pair{"typed/plan/1", std::string("App \u2192 Select plan (plan=Gold)")},
                          std::pair{"scenario/plan", std::string("App \u2192 Select plan (plan=Gold)")},
                          std::pair{"typed/many/1", many}, std::pair{"typed/arrows/1", std::string(" \u2192 ")}}) {
    store::JourneyView j;
    j.ID = id;
    j.Name = name;
    // All journeys get the same walks, so differences in the results come from the id and the
    // stored name alone.
    j.Walks = {bad, good};
    v.Journeys.push_back(std::move(j));
  }
  nameTypedJourneys(v);
  EXPECT_EQ(v.Journeys[0].Name, "App \u2192 Select plan (Gold)");
  EXPECT_EQ(v.Journeys[1].Name, "App \u2192 Select plan (plan=Gold)");  // not typed
  EXPECT_TRUE(v.Journeys[2].Name.ends_with(" \u2192 Select plan (Gold)"));
  // "plan=Gold" became "Gold", so exactly the 5 bytes of "plan=" are gone and no arrow was lost.
  EXPECT_EQ(v.Journeys[2].Name.size(), many.size() - std::string_view("plan=").size());
  EXPECT_EQ(v.Journeys[3].Name, " \u2192 ");
}

TEST(JourneyNames, StepLabels) {
  struct Case {
    std::string name;
    std::optional<ActionSpec> action;
    std::string short_label, full;
    bool ok;
  };
  // The two lengths on either side of the limit: 40 is still accepted as a label, 41 is not.
  const std::string forty(40, 'x');
  const std::string forty_one(41, 'x');
  // 20 plain letters and 20 two-byte ones make 60 bytes but 40 code points, so a limit counted in
  // bytes would refuse this label.
  std::string accented(20, 'x');
  for (int i = 0; i < 20; ++i) accented += "\u00e9";
  // In the last two rows the 41 characters before ": " push the label over the limit, leaving the
  // option to be tried. "Choose size" takes 11 and the separator 2, so 28 more make 41 and the
  // option is dropped, while 27 make 40 and it stays. The reference "row(-2)" also shows that a
  // sign is allowed there.
  const Case cases[] = {
      {"no action", std::nullopt, "", "", false},
      {"no target", ActionSpec{.kind = "tap"}, "", "", false},
      {"trimmed label", kPay, "Pay", "Pay", true},
      {"forty characters", ActionSpec{.kind = "tap", .label = forty}, forty, forty, true},
      {"forty in code points", ActionSpec{.kind = "tap", .label = accented}, accented, accented, true},
      {"long label without typed action", ActionSpec{.kind = "tap", .label = forty_one}, "", "", false},
      {"typed action as a sentence", kSelectPlan, "Select plan", "Select plan", true},
      {"typed route appended", ActionSpec{.kind = "tap", .label = "", .typed_value = "openCart", .route = "/cart"},
       "Open cart /cart", "Open cart /cart", true},
      {"picked option", kChooseSize, "Choose size", "Choose size: Large", true},
      {"option too long", ActionSpec{.kind = "tap", .label = forty_one + ": " + std::string(28, 'o'), .typed_value = "chooseSize",
                                     .ref = "row(2)"},
       "Choose size", "Choose size", true},
      {"option just fits", ActionSpec{.kind = "tap", .label = forty_one + ": " + std::string(27, 'o'),
                                      .typed_value = "chooseSize", .ref = "row(-2)"},
       "Choose size", "Choose size: " + std::string(27, 'o'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the call so that the pointer handed to stepLabels refers to a live object.
    std::optional<model::Action> a;
    if (c.action) a = actionOf(*c.action);
    EXPECT_EQ(stepLabels(a ? &*a : nullptr), std::make_tuple(c.short_label, c.full, c.ok));
  }
}

TEST(JourneyNames, RowNumbersAndOptions) {
  struct RowCase {
    std::string_view part, rest, row;
    bool ok;
  };
  // Only the last bracket is cut, so "Pay (x) (12)" keeps its "(x)". The number of twenty digits
  // does not fit 64 bits and is refused rather than clipped. "Pay(2)" lacks the blank that must
  // stand before the bracket.
  const RowCase rows[] = {
      {"Pay (2)", "Pay", "2", true},
      {"Pay (x) (12)", "Pay (x)", "12", true},
      {"Pay (1)", "", "", false},
      {"Pay (02)", "", "", false},
      {"Pay (+3)", "", "", false},
      {"Pay ( 3)", "", "", false},
      {"Pay (99999999999999999999)", "", "", false},
      {"Pay(2)", "", "", false},
      {"Pay ()", "", "", false},
      {"Pay (2", "", "", false},
      {"", "", "", false},
  };
  for (const RowCase& c : rows) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(cutRowNumber(c.part), std::make_tuple(std::string(c.rest), std::string(c.row), c.ok));
  }
  struct OptionCase {
    std::string_view ref, label, want;
  };
  // With several ": " in a label the last one decides, so "a: b: c" gives "c". The reference has
  // to end with the bracket, which rules out "list(3).x".
  const OptionCase options[] = {
      {"list(3)", "Size: Large ", "Large"},
      {"list(-3)", "a: b: c", "c"},
      {"list(x)", "Size: Large", ""},
      {"list()", "Size: Large", ""},
      {"list(3)", "Size:Large", ""},
      {"list(3).x", "Size: Large", ""},
      {"", "Size: Large", ""},
  };
  for (const OptionCase& c : options) {
    SCOPED_TRACE(std::string(c.ref) + "|" + std::string(c.label));
    EXPECT_EQ(pickedOption(c.ref, c.label), c.want);
  }
}

TEST(JourneyNames, TypedDetails) {
  struct Case {
    std::string_view typed, details, values;
  };
  // The first row covers nesting: commas inside brackets do not split, and Screen(name=Home)
  // shrinks to its type. The orderStatus row shows how the two results differ: details keep the
  // raw type name, values turn it into words. "ID" is kept because the skipped keys are compared
  // by case, and "b" is dropped because it has no "=".
  const Case cases[] = {
      {"open(target=Screen(name=Home), mode=null, itemId=3, tags=[a, b])", "target=Screen, tags=[a, b]",
       "Screen, [a, b]"},
      {"selectPlan(plan=Gold, id=7)", "plan=Gold", "Gold"},
      {"f(key=1, userKey=2, ID=3, a=, b, c = d )", "ID=3, c=d", "3, d"},
      {"f(kind=orderStatus(x))", "kind=orderStatus", "Order status"},
      {"f()", "", ""},
      {"f", "", ""},
      {"f(a=1", "", ""},
      {"f(a=1))", "a=1)", "1)"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(typedDetails(c.typed), std::make_pair(std::string(c.details), std::string(c.values)));
  }
}

}  // namespace
}  // namespace tandrel::app
