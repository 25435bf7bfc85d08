/*
 * Checks the component index from frames to finds, scale and comparison, using small hand-made
 * documents instead of recorded ones. An El row becomes an Element through element(), frame() puts
 * elements into a Seen document, and Build() turns frames into an Index that the tests compare as
 * short text from summary() or changes(). Build renames elements in the documents that the frames
 * share by pointer, so a test that adjusts Calls, Up or Across does it before building, and builds
 * over the same frames run one after another.
 */
#include "components/compare.h"
#include "components/index.h"
#include "components/scale.h"

#include <gtest/gtest.h>

#include <set>

namespace tandrel::components {
namespace {

// One row of a test table: the call chain runs from the outermost name to the innermost. Without a
// fill the element gets no Look at all, which keeps it out of the checks on looks.
struct El {
  El(std::vector<std::string> c, std::string r = "", std::string l = "", std::optional<Rgba> f = {},
     int64_t at = 1)
      : chain(std::move(c)), role(std::move(r)), label(std::move(l)), fill(f), line(at) {}
  std::vector<std::string> chain;
  std::string role;
  std::string label;
  std::optional<Rgba> fill;  // a filled 40 × 100 look
  int64_t line = 1;
};

Element element(const El& x) {
  Element e;
  for (const std::string& n : x.chain) e.Calls.push_back(Call{n, "src/" + n + ".kt", x.line});
  e.Role = x.role;
  e.Label = x.label;
  e.Bounds = model::Rect{0, 0, 100, 40};
  e.Whole = true;
  if (x.fill) {
    Look l;
    l.W = 100;
    l.H = 40;
    l.Fill = *x.fill;
    l.Filled = true;
    l.Ink = Rgba{255, 255, 255, 255};
    e.Look = l;
  }
  // The name is worked out from the calls as they stand now, with no own test. A test that edits
  // Calls afterwards has to call NameBy again if it needs the new name before Build.
  e.NameBy(nullptr);
  return e;
}

Shown frame(std::string id, std::string screen, std::vector<El> els) {
  auto s = std::make_shared<Seen>();
  s->W = 400;
  s->H = 800;
  for (const El& x : els) s->Elements.push_back(element(x));
  // Has to come before the return, which moves screen away.
  std::string name = "Screen " + screen;
  return Shown{std::move(id), std::move(screen), std::move(name), std::move(s)};
}

// The set is moved into the closure, so the returned test does not depend on the caller's set. The
// view is copied to a string because this set looks up by std::string only.
OwnTest ownOf(std::set<std::string> names) {
  return [names = std::move(names)](std::string_view n) { return names.contains(std::string(n)); };
}

// kind/name/told for every component, in number order.
std::string summary(const Index& x) {
  // Every entry ends in a space, the last one too, so expected texts must keep their trailing
  // space.
  std::string out;
  for (const Component& c : x.Components) out += c.Kind + "/" + c.Name + "/" + c.Told + " ";
  return out;
}

constexpr Rgba kBrandBlue{0x33, 0x66, 0xcc, 255};

// Each case gives the frames, the own test and the hand-given kinds, then the expected components
// and the count of elements left without a kind. In the first case button and link both lead to
// the kind button, so two elements make one component.
TEST(Build, Components) {
  struct Case {
    const char* name;
    std::vector<Shown> frames;
    OwnTest own;
    std::map<std::string, Kind> byHand;
    std::string want;
    int64_t unkind = 0;
  };
  // LibButton is left out on purpose: it stands for a library call, which needs a role before it
  // can make a component. Cases with a null own test do not use this set.
  const OwnTest all = ownOf({"Screen", "Card", "Promo", "Button", "Tile", "PrimaryButton"});
  const Case cases[] = {
      {"two roles of one name make one component told as the first",
       {frame("f1", "s1", {{{"PrimaryButton"}, "button"}, {{"PrimaryButton"}, "link"}})},
       nullptr, {}, "button/PrimaryButton/role "},
      {"a button name stays its name",
       {frame("f1", "s1", {{{"Screen", "Card", "Button"}, "image"}})}, all, {}, "button/Button/name "},
      {"the innermost wrapper whose words give a kind names it",
       {frame("f1", "s1", {{{"Screen", "Card", "Promo"}, "image"}})}, all, {}, "card/Card/name "},
      {"a library call without a role makes no component",
       {frame("f1", "s1", {{{"LibButton"}, ""}, {{"Card"}, ""}})}, all, {}, "card/Card/name ", 1},
      {"an own name never given a kind stays unkinded",
       {frame("f1", "s1",
              {{{"Tile"}, "clickable"}, {{"Tile"}, "clickable"}, {{"Tile"}, "clickable"}, {{"Promo"}, ""}}),
        frame("f2", "s2", {{{"Tile"}, "row"}})},
       all, {}, "card/Tile/name ", 1},
      {"a hand-given kind replaces a kind, never gives one",
       {frame("f1", "s1", {{{"Button"}, ""}}), frame("f2", "s2", {{{"Promo"}, ""}})},
       nullptr, {{"Button", "chip"}, {"Promo", "chip"}}, "chip/Button/hand ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Index x = Build(c.frames, c.own, c.byHand);
    EXPECT_EQ(summary(x), c.want);
    EXPECT_EQ(x.Unkind, c.unkind);
  }
}

TEST(Build, QuietKindsJoinTheCommonestKind) {
  // Promo is told row three times (clickable across the frame) and sheet
  // three times, then drawn once with no kind at all.
  std::vector<Shown> frames = {frame("f1", "s1",
                                     {{{"Promo"}, "clickable"},
                                      {{"Promo"}, "clickable"},
                                      {{"Promo"}, "clickable"},
                                      {{"Promo"}, "dialog"},
                                      {{"Promo"}, "dialog"},
                                      {{"Promo"}, "dialog"}}),
                               frame("f2", "s2", {{{"Promo"}, ""}})};
  // Across has to be set before Build, since it is what makes these three clickables rows. With
  // the three dialogs told as sheets, the two kinds tie at three each.
  for (int i = 0; i < 3; ++i) frames[0].Seen->Elements[i].Across = 0.6;
  const OwnTest own = ownOf({"Promo"});
  Index x = Build(frames, own, {});
  // The unkinded Promo joins row, the first of the tied kinds.
  ASSERT_EQ(summary(x), "row/Promo/role sheet/Promo/role ");
  // The rows are all on s1, so a second screen can only come from the kindless drawing on s2.
  EXPECT_EQ(x.Components[0].Screens, 2);
  EXPECT_EQ(x.Of(frames[1].Seen->Elements[0]), 0);

  // Here the kindless drawing comes before the one with a role, and on the same screen. It still
  // joins button, so joining does not depend on the order of the frames.
  std::vector<Shown> first = {frame("f1", "s1", {{{"Promo"}, ""}}), frame("f2", "s1", {{{"Promo"}, "button"}})};
  EXPECT_EQ(summary(Build(first, own, {})), "button/Promo/role ");
}

TEST(Build, StatesPlacesAndGroups) {
  std::vector<Shown> frames = {
      frame("f1", "s1", {{{"SaveButton"}, "", "Save", kBrandBlue, 12}}),
      frame("f2", "s2", {{{"SaveButton"}, "", "Save", Rgba{0x33, 0x66 + 20, 0xcc, 255}, 12}}),
      frame("f3", "s2", {{{"SaveButton"}, "", "Save", Rgba{0x33 + 25, 0x66, 0xcc, 255}, 40}}),
      frame("f4", "s3", {{{"Stamp"}, "", "", std::nullopt, 5}}),
  };
  Index x = Build(frames, nullptr, {{"Stamp", "stamp"}, {"SaveButton", "button"}});
  ASSERT_EQ(x.Components.size(), 1u) << "Stamp has no kind to replace";
  const Component& c = x.Components[0];
  // Screens are counted, not frames: f1, f2 and f3 show the button, but f2 and f3 are both s2.
  EXPECT_EQ(c.Screens, 2);
  ASSERT_EQ(c.States.size(), 2u) << "fills 20 apart are one state, 25 apart another";
  EXPECT_EQ(c.States[0].Frames, (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(c.States[0].Screens, 2);
  EXPECT_EQ(c.States[0].Words, (std::vector<std::string>{"Save"}));
  EXPECT_EQ(c.States[0].ScreenName, "Screen s1");
  EXPECT_EQ(c.States[1].Frames, (std::vector<std::string>{"f3"}));
  ASSERT_EQ(c.Places.size(), 2u);
  EXPECT_EQ(c.Places[0].Line, 12);
  EXPECT_EQ(c.Places[0].Screens, 2);
  ASSERT_EQ(x.Kinds.size(), 1u);
  EXPECT_EQ(x.Kinds[0].Kind, "button");

  // A hand-given kind may be one the index has no place for in its order. The component is still
  // made, but it gets neither a group nor states, so code reading either must cope with none.
  Index hand = Build(frames, nullptr, {{"SaveButton", "stamp"}});
  ASSERT_EQ(hand.Components.size(), 1u);
  EXPECT_TRUE(hand.Kinds.empty()) << "a kind outside the order is in no group";
  EXPECT_TRUE(hand.Components[0].States.empty());
  EXPECT_TRUE(Build({}, nullptr, {}).Components.empty());
}

TEST(Index, OfAndCalled) {
  std::vector<Shown> frames = {frame("f1", "s1", {{{"PrimaryButton"}, "", "", std::nullopt, 3}}),
                               frame("f2", "s1", {{{"Card", "PrimaryButton"}, "", "", std::nullopt, 12}})};
  // Only the names change, not the files. The innermost call is now PrimaryButtonBar but still
  // sits at src/PrimaryButton.kt:12, so that place belongs to component 1 while the name
  // PrimaryButton belongs to component 0.
  frames[1].Seen->Elements[0].Calls[0].Name = "PrimaryButton";
  frames[1].Seen->Elements[0].Calls[1].Name = "PrimaryButtonBar";
  frames[1].Seen->Elements[0].NameBy(nullptr);
  Index x = Build(frames, nullptr, {});
  ASSERT_EQ(summary(x), "button/PrimaryButton/name bar/PrimaryButtonBar/name ");
  EXPECT_EQ(x.Called("PrimaryButton", "src/PrimaryButton.kt", 12), 1) << "a place wins over a name met earlier";
  EXPECT_EQ(x.Called("PrimaryButton", "", 0), 0);
  // A file that matches no place falls back to the name, and only a name that is unknown too gives
  // -1.
  EXPECT_EQ(x.Called("PrimaryButton", "src/none.kt", 1), 0);
  EXPECT_EQ(x.Called("", "", 0), -1);
  EXPECT_EQ(x.Of(element({{"Screen", "PrimaryButton"}})), 0);
  Element unseen = element({{"SendButton"}});
  EXPECT_EQ(x.Of(unseen), -1);
  // Of works out the name for itself and must leave the caller's element as it was, even when it
  // finds nothing.
  EXPECT_EQ(unseen.Name, "SendButton");
}

TEST(Traits, SameAndTraitOf) {
  Element text = element({{"Title"}, "", "", kBrandBlue});
  // Two lines in a height of 40 give a line height of 20. A text is told apart by that and its
  // ink, so its full height stays 0 in the trait and longer text is not a new look.
  text.Look->Lines = 2;
  Trait t = TraitOf("text", text);
  EXPECT_EQ(t.line, 20);
  EXPECT_EQ(t.h, 0);
  EXPECT_TRUE(t.hasInk);
  Element field = element({{"NameField"}, "", "", kBrandBlue});
  Trait f = TraitOf("field", field);
  EXPECT_TRUE(f.box);
  EXPECT_EQ(f.h, 0);
  EXPECT_FALSE(f.hasInk);
  Trait b = TraitOf("button", element({{"Button"}, "", "", kBrandBlue}));
  EXPECT_EQ(b.h, 40);
  EXPECT_EQ(b.w, 0) << "wide buttons keep no width";
  // Heights 40 and 42 are one look, 40 and 43 are two; for the radius, 3 apart is still one and 4
  // is not.
  Trait near = b;
  near.h = 42;
  EXPECT_TRUE(Same(b, near));
  near.h = 43;
  EXPECT_FALSE(Same(b, near));
  // Starts again from b, so that only the radius differs and the height of 43 cannot decide the
  // result.
  near = b;
  near.radius = 4;
  EXPECT_FALSE(Same(b, near));
  near.radius = 3;
  EXPECT_TRUE(Same(b, near));
  // c leads with 5, a and b tie at 2 and go by key, and d is cut off by the limit of 3.
  EXPECT_EQ(Commonest({{"b", 2}, {"a", 2}, {"c", 5}, {"d", 1}}, 3), (std::vector<std::string>{"c", "a", "b"}));
}

// Two buttons with one look and the words "Save" and "save " are alike: case and outer spaces do
// not count, and the first spelling is reported. The chip says "Save" too but is of another kind,
// so it stays out.
TEST(Finds, AlikeWrappersAndKeys) {
  std::vector<Shown> frames = {
      frame("f1", "s1", {{{"SaveButton"}, "", "Save", kBrandBlue}}),
      frame("f2", "s2", {{{"SubmitButton"}, "", "save ", kBrandBlue}}),
      frame("f3", "s2", {{{"SaveChip"}, "", "Save"}}),
  };
  Index x = Build(frames, nullptr, {});
  ASSERT_EQ(summary(x), "button/SaveButton/name button/SubmitButton/name chip/SaveChip/name ");
  ASSERT_EQ(x.Finds.size(), 1u);
  const Find& f = x.Finds[0];
  EXPECT_EQ(f.What, "alike");
  EXPECT_EQ(f.Components, (std::vector<int64_t>{0, 1}));
  EXPECT_EQ(f.Words, (std::vector<std::string>{"Save"}));
  EXPECT_EQ(f.Looks, 1);
  EXPECT_EQ(f.Shots[1].FrameID, "f2");
  EXPECT_EQ(x.FindKey(f), "alike: button/SaveButton, button/SubmitButton");
  x.Intend({{"alike: button/SaveButton, button/SubmitButton", "meant"}});
  EXPECT_EQ(x.Finds[0].Intended, "meant");
  // Intend replaces the notes as a whole, so an empty map clears the note set just before.
  x.Intend({});
  EXPECT_EQ(x.Finds[0].Intended, "");

  // Every drawing of an own PrimaryButton wraps own BaseButton.
  const OwnTest own = ownOf({"PrimaryButton", "BaseButton"});
  // Both calls are own, so the innermost one names the element and PrimaryButton makes no
  // component here.
  std::vector<Shown> wrapped = {frame("f1", "s1", {{{"PrimaryButton", "BaseButton"}, "button"}})};
  wrapped[0].Seen->Elements[0].Calls[1].Line = 9;
  wrapped.push_back(frame("f2", "s1", {{{"BaseButton"}, "button"}}));
  Index w = Build(wrapped, own, {});
  ASSERT_EQ(summary(w), "button/BaseButton/role ");
  // NameBy under the own test picks the innermost own call, so make the
  // outer one the element's name by a role on a one-call chain.
  std::vector<Shown> outer = {frame("f1", "s1", {{{"PrimaryButton"}, "button"}, {{"BaseButton"}, "button"}})};
  // Up is the parent's index in the document and Parts the parent's count of children. Both are
  // set by hand so that BaseButton lies inside PrimaryButton.
  outer[0].Seen->Elements[1].Up = 0;
  outer[0].Seen->Elements[0].Parts = 1;
  Index w2 = Build(outer, own, {});
  ASSERT_EQ(summary(w2), "button/PrimaryButton/role button/BaseButton/role ");
  ASSERT_EQ(w2.Finds.size(), 1u);
  EXPECT_EQ(w2.Finds[0].What, "wrapper");
  EXPECT_EQ(w2.Finds[0].Components, (std::vector<int64_t>{0, 1}));
  // This PrimaryButton has nothing inside. A wrapper find needs all drawings of the outer
  // component to wrap the inner one, so one exception removes it.
  outer.push_back(frame("f2", "s2", {{{"PrimaryButton"}, "button"}}));
  EXPECT_TRUE(Build(outer, own, {}).Finds.empty()) << "one drawing wraps nothing";

  // The dialog becomes a sheet and the link a button. The sheet is drawn first, yet button is
  // listed first.
  std::vector<Shown> shared = {frame("f1", "s1", {{{"User"}, "dialog"}, {{"User"}, "link"}})};
  Index s = Build(shared, nullptr, {});
  EXPECT_EQ(s.KindsOf("User"), (std::vector<Kind>{"button", "sheet"})) << "in the order of kinds";
  EXPECT_TRUE(s.KindsOf("Nobody").empty());
}


// The default up of 0 makes the box a child of the document's first element, so the parent has to
// be at index 0.
Element boxAt(double y, double h, double x = 0, int64_t up = 0) {
  Element e = element({{"Item"}});
  e.Bounds = model::Rect{x, y, 100, h};
  e.Up = up;
  return e;
}

// The fixed sibling covers 10 to 20 from the top. A box at 36 leaves 16 units, which scale 2 turns
// into 8 points; one at 15 overlaps, one at x 200 shares no column with it, and one at 150 leaves
// 65 points, which is not taken as a gap.
TEST(Scale, GapsBetweenStackedSiblings) {
  struct Case {
    const char* name;
    Element second;
    std::vector<ValueAt> want;
  };
  const Case cases[] = {
      {"16 units at scale 2", boxAt(36, 10), {{2, "gap", "8"}}},
      {"side by side", boxAt(36, 10, 200), {}},
      {"overlapping", boxAt(15, 10), {}},
      {"130 units is 65 points", boxAt(150, 10), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen doc;
    doc.Scale = 2;
    Element parent = boxAt(0, 400);
    // Without this the default would make the parent a child of itself.
    parent.Up = -1;
    // The later sibling in the document comes first, to show they are sorted by top.
    doc.Elements = {parent, boxAt(10, 10), c.second};
    std::swap(doc.Elements[1], doc.Elements[2]);
    std::vector<ValueAt> want = c.want;
    // The gap is reported on the lower box, which the swap has moved from index 2 to index 1.
    for (auto& v : want) v.Element = 1;
    EXPECT_EQ(ValuesOf(doc, [](size_t) { return Kind(); }), want);
  }
}

// A radius of 20 is half the height of 40 and reads as a pill, while 18 stays a number. A text
// height is measured only once Lines is set: 32 over 2 lines gives 16. A picture, an empty kind or
// no look gives no values.
TEST(Scale, LookValues) {
  Look pill;
  pill.W = 120;
  pill.H = 40;
  pill.Filled = true;
  pill.Radius = 20;
  pill.Fill = kBrandBlue;
  EXPECT_EQ(CornerOf(pill), "pill");
  pill.Radius = 18;
  EXPECT_EQ(CornerOf(pill), "18");
  EXPECT_EQ(LookValues("button", pill), (std::vector<Value>{{"corner", "18"}, {"fill", "#3366cc"}}));
  Look text;
  text.H = 32;
  text.Ink = Rgba{1, 2, 3, 255};
  EXPECT_EQ(LookValues("text", text), (std::vector<Value>{{"ink", "#010203"}}));
  text.Lines = 2;
  EXPECT_EQ(LookValues("text", text), (std::vector<Value>{{"ink", "#010203"}, {"text", "16"}}));
  pill.Picture = true;
  EXPECT_TRUE(LookValues("button", pill).empty());
  EXPECT_TRUE(LookValues("", text).empty());
  EXPECT_TRUE(LookValues("text", std::nullopt).empty());
}

TEST(Scale, KeptValuesOddPlacesAndDepartures) {
  // 60 places fill #3366cc, 3 fill #3468cc and 1 fills #ff0000.
  std::vector<Shown> frames;
  // Each line number makes one place and one frame of its own, spread over five screens by the
  // remainder.
  auto add = [&](Rgba fill, int64_t line) {
    frames.push_back(frame("f" + std::to_string(line), "s" + std::to_string(line % 5),
                           {{{"SaveButton"}, "", "", fill, line}}));
  };
  for (int64_t l = 1; l <= 60; ++l) add(kBrandBlue, l);
  for (int64_t l = 61; l <= 63; ++l) add(Rgba{0x34, 0x68, 0xcc, 255}, l);
  add(Rgba{0xff, 0, 0, 255}, 64);
  Index x = Build(frames, nullptr, {});
  auto [fill, ok] = x.Measure("fill");
  ASSERT_TRUE(ok);
  ASSERT_EQ(fill.Kept.size(), 1u);
  EXPECT_EQ(fill.Kept[0].Value, "#3366cc");
  // The three near shades count towards the kept fill, so it holds 63 of 64 places. The red holds
  // 1 of 64, about 0.016, too small a share to be kept.
  EXPECT_DOUBLE_EQ(fill.Kept[0].Share, 63.0 / 64);
  ASSERT_EQ(fill.Odd.size(), 1u);
  EXPECT_EQ(fill.Odd[0].Value, "#ff0000");
  EXPECT_EQ(fill.Odd[0].Line, 64);
  EXPECT_EQ(fill.Odd[0].FrameID, "f64");
  EXPECT_FALSE(x.Leaves("fill", "#3468cc")) << "folds into the kept fill";
  EXPECT_TRUE(x.Leaves("fill", "#ff0000"));
  EXPECT_FALSE(x.Leaves("fill", "#3a6ad0")) << "never measured, but a shade of a kept fill";
  EXPECT_TRUE(x.Leaves("fill", "#00ff00"));
  EXPECT_TRUE(x.Leaves("corner", "7")) << "a corner never measured departs";
  // A name that is no measure never departs, unlike corner, which is a measure without this value
  // among its kept ones.
  EXPECT_FALSE(x.Leaves("shadow", "1"));
  EXPECT_FALSE(x.Measure("shadow").second);

  Look red;
  red.W = 100;
  red.H = 40;
  red.Filled = true;
  red.Fill = Rgba{0xff, 0, 0, 255};
  EXPECT_EQ(x.Off("button", red), (std::vector<Value>{{"fill", "#ff0000"}}));
  const Seen& odd = *frames.back().Seen;
  EXPECT_EQ(x.Departures(odd), (std::vector<Departure>{{0, "fill", "#ff0000"}}));
}

TEST(Scale, SharesAndFolding) {
  std::map<ValueKey, ValueAcc> values;
  // 49 places have the gap 9 and one has 13. That one is exactly 0.02 of the 50, so the limit
  // itself still counts as kept.
  for (int64_t l = 1; l <= 49; ++l) values[ValueKey{"gap", "a.kt", l, "9"}].screens.insert(0);
  values[ValueKey{"gap", "b.kt", 1, "13"}].screens.insert(0);
  auto [scale, kept] = ScaleOf(values);
  ASSERT_EQ(scale.size(), 1u);
  ASSERT_EQ(scale[0].Kept.size(), 2u) << "1 of 50 places is a share of 0.02";
  EXPECT_EQ(scale[0].Kept[1].Value, "13");
  EXPECT_TRUE(scale[0].Odd.empty());
  EXPECT_TRUE(kept["gap"]["13"]);

  // The two blues tie at 5 and the lower text leads. The red is the commonest but no shade of
  // either, so it leads only itself.
  EXPECT_EQ(Leaders({{"#3366cc", 5}, {"#3468cc", 5}, {"#ff0000", 9}}, "colour"),
            (std::map<std::string, std::string>{{"#3366cc", "#3366cc"}, {"#3468cc", "#3366cc"}, {"#ff0000", "#ff0000"}}));
  EXPECT_EQ(Leaders({{"8", 1}, {"9", 1}}, "pt").at("9"), "9") << "points never fold";
  // Numbers compare by value, since as text "9" would come after "10"; a word such as pill sorts
  // after the numbers.
  EXPECT_EQ(ByValue("9", "10"), -1);
  EXPECT_EQ(ByValue("pill", "10"), 1);
  EXPECT_EQ(ByValue("7", "7"), 0);
  EXPECT_EQ(*Colour("#ABCDEF"), *Colour("abcdef"));
  auto bad = Colour("#abc");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "a look's colour \"abc\" is no colour");
  // The limit holds for each channel, not for the sum: three channels 10 apart are still a shade,
  // a single one 11 apart is not. Values that are no colours match only when equal.
  EXPECT_TRUE(Shades("#000000", "#0a0a0a"));
  EXPECT_FALSE(Shades("#000000", "#0b0000"));
  EXPECT_TRUE(Shades("pill", "pill"));
  EXPECT_FALSE(Shades("pill", "#000000"));
}


// kind/name/status for each change.
std::string changes(const std::vector<Change>& cs) {
  // The figures add up states and places, so a component with one look at one place counts 2 when
  // it goes or appears.
  std::string out;
  for (const Change& c : cs) {
    out += c.Kind + "/" + c.Name + (c.After < 0 ? "/gone" : c.Before < 0 ? "/new" : "/changed");
    out += " -" + std::to_string(c.Gone.size() + c.GonePlaces.size()) + " +" +
           std::to_string(c.New.size() + c.NewPlaces.size()) + " ";
  }
  return out;
}

TEST(Compare, Changes) {
  const Rgba red{0xff, 0, 0, 255};
  auto index = [](std::vector<Shown> frames) { return Build(frames, nullptr, {}); };
  const Index base = index({frame("f1", "s1",
                                  {{{"SaveButton"}, "", "", kBrandBlue, 40},
                                   {{"ProfileCard"}, "", "", kBrandBlue, 7},
                                   {{"Gauge"}, "dialog", "", std::nullopt, 3}})});
  EXPECT_EQ(changes(Compare(base, base, nullptr)), "");
  const Index wider = index({frame("f1", "s1",
                                   {{{"SaveButton"}, "", "", kBrandBlue, 40},
                                    {{"ProfileCard"}, "", "", kBrandBlue, 7},
                                    {{"Gauge"}, "dialog", "", std::nullopt, 3}}),
                             frame("f2", "s2", {{{"SaveButton"}, "", "", kBrandBlue, 40}})});
  EXPECT_EQ(changes(Compare(base, wider, nullptr)), "") << "more screens is no change";

  // The button moved 4 lines down and turned red; the card was renamed.
  const Index next = index({frame("f1", "s1",
                                  {{{"SaveButton"}, "", "", red, 44},
                                   {{"UserCard"}, "", "", kBrandBlue, 7},
                                   {{"Gauge"}, "dialog", "", std::nullopt, 3}})});
  // A rename shows as one component gone and another new, since components are matched by kind and
  // name. Without a mover the button's shifted line counts as a lost and a new place, on top of
  // its changed look.
  EXPECT_EQ(changes(Compare(base, next, nullptr)),
            "card/ProfileCard/gone -2 +0 card/UserCard/new -0 +2 button/SaveButton/changed -2 +2 ");
  // Maps a line of the baseline to where it is now. With 40 sent to 44 the button's place matches
  // again, and only the changed look is left, as -1 +1.
  const PlaceMover move = [](const std::string& file, int64_t line) {
    return std::pair<std::string, int64_t>(file, line == 40 ? 44 : line);
  };
  const std::vector<Change> moved = Compare(base, next, move);
  ASSERT_EQ(changes(moved), "card/ProfileCard/gone -2 +0 card/UserCard/new -0 +2 button/SaveButton/changed -1 +1 ");
  EXPECT_EQ(moved[2].Gone[0].trait.fill, kBrandBlue);
  EXPECT_EQ(moved[2].New[0].trait.fill, red);
  EXPECT_EQ(base.Components[0].Places[0].Line, 40) << "the baseline is not changed";

  // No element here has a look, so each component counts its place alone. Those gone come before
  // those new, and the hand-given dial, a kind outside the order, comes ahead of button.
  const Index hand = Build({frame("f1", "s1", {{{"Gauge"}, "dialog"}, {{"Knob"}, "button"}})}, nullptr,
                           {{"Gauge", "dial"}});
  const Index none = index({frame("f1", "s1", {{{"Banner"}, "dialog"}, {{"Add"}, "button"}})});
  EXPECT_EQ(changes(Compare(hand, none, nullptr)),
            "dial/Gauge/gone -1 +0 button/Knob/gone -1 +0 button/Add/new -0 +1 sheet/Banner/new -0 +1 ");
}

}  // namespace
}  // namespace tandrel::components
