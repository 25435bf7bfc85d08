// Group heads giving way, disclosures and choice tracks, built in the harness.
#include "ui/theme/heads.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/fw/testing/harness.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme {
namespace {

using fw::testing::Harness;

// What one head shows, built once at a window width.
struct Shown {
  bool count = false, needs = false, ago = false, lead = false, triangle = false, chevron = false;
  // The key tells which form the count took: "<key>-count" for a rolling number, "count-text" for
  // plain text, empty for none.
  std::string count_key, title, tooltip, description;
  int fit_calls = 0;
  float pad_right = 0;
};

// Builds one head through the harness and reads the result back from the tree by node key, so a
// renamed key in GroupHead shows up here as a missing part.
Shown build(HeadSpec h) {
  Shown out;
  auto fit = h.Fit;
  // Fit is wrapped only when the case has one, because GroupHead checks whether it is set. The
  // wrapper holds its own copy of the original, as h.Fit is being overwritten.
  if (fit)
    h.Fit = [&out, fit](std::string_view title, float size, int weight, float width) {
      ++out.fit_calls;
      return fit(title, size, weight, width);
    };
  Harness harness([&](fw::Ui& ui) { GroupHead(ui, h); }, {600, 100});
  harness.Step();
  harness.tree().ForEach([&](const fw::Node& n, int) {
    const std::string& k = n.key.text();
    if (k == h.Key) {
      out.pad_right = n.style.padding.right;
      out.tooltip = n.tooltip;
      out.description = n.description;
    }
    if (k == h.Key + "-count" || k == "count-text") {
      out.count = true;
      out.count_key = k;
    }
    if (k == "needs") out.needs = true;
    if (k == h.Key + "-ago") out.ago = true;
    if (k == "lead") out.lead = true;
    if (k == "title") out.title = n.text;
  });
  return out;
}

// Counts 10 units of width for a character: a width of 55 keeps 5 characters. The ellipsis is
// added even to a title that fits, so the test can tell from the text that the result was used.
std::string cut(std::string_view title, float, int, float width) {
  return std::string(title.substr(0, std::min<size_t>(title.size(), static_cast<size_t>(width / 10)))) + "…";
}

TEST(GroupHead, GivesWay) {
  HeadSpec base;
  base.Key = "h";
  base.Title = "A rather long group title";
  base.Count = "12";
  base.Reactive = true;
  // Weight 500 and size 13 are what GroupHead picks for a reactive head that is not Light; other
  // values would put the rooms below on the wrong side of its thresholds.
  const float full = HeadNeeds(500, 13, base);
  HeadSpec no_count = base;
  no_count.Count.clear();
  const float without = HeadNeeds(500, 13, no_count);
  // The second case needs a room strictly between these two widths.
  ASSERT_LT(without, full);

  struct Case {
    std::string_view name;
    bool reactive;
    float room;
    bool fit;
    bool count_shown;
    int fit_calls;
  };
  // If the head needed 240, and 220 without its count, the rooms would be 241, 230 and 180. The
  // first keeps everything, the second drops the count, and the third keeps it because dropping it
  // would not be enough, so the title is cut instead.
  const Case cases[] = {
      {"fits", true, full + 1, false, true, 0},
      {"only the count is too much", true, (full + without) / 2, false, false, 0},
      {"too wide even without count", true, without - 40, true, true, 1},
      {"room 0 never drops nor fits", true, 0, true, true, 0},
      {"not reactive never drops", false, 10, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadSpec h = base;
    h.Reactive = c.reactive;
    h.Room = c.room;
    if (c.fit) h.Fit = cut;
    Shown s = build(h);
    EXPECT_EQ(s.count, c.count_shown);
    EXPECT_EQ(s.fit_calls > 0, c.fit_calls > 0);  // once per frame built
    if (c.fit_calls > 0) {
      EXPECT_TRUE(s.title.ends_with("…")) << s.title;
    }
  }
}

TEST(GroupHead, Parts) {
  struct Case {
    std::string_view name;
    HeadSpec h;
    std::string count_key;
    bool needs, lead;
    float pad_right;
  };
  // Starts from a plain head with only a key and a title, so each case states just what it
  // changes.
  auto head = [](auto&& change) {
    HeadSpec h;
    h.Key = "g";
    h.Title = "Group";
    change(h);
    return h;
  };
  // An empty count_key means no count was built. A right padding of 8 is the default that PadEnd 0
  // stands for.
  const Case cases[] = {
      {"integer count rolls", head([](HeadSpec& h) { h.Count = "12"; }), "g-count", false, false, 8},
      {"12+ is plain text", head([](HeadSpec& h) { h.Count = "12+"; }), "count-text", false, false, 8},
      {"needs shown on plain rows", head([](HeadSpec& h) { h.Needs = "2 need you"; }), "", true, false, 8},
      {"needs hidden on reactive rows", head([](HeadSpec& h) { h.Needs = "2 need you"; h.Reactive = true; }), "",
       false, false, 8},
      {"pad end 4", head([](HeadSpec& h) { h.PadEnd = 4; }), "", false, false, 4},
      {"fold lead", head([](HeadSpec& h) { h.Foldable = true; h.FoldLead = true; }), "", false, true, 8},
      {"fold after the title", head([](HeadSpec& h) { h.Foldable = true; }), "", false, false, 8},
      {"lead slot only", head([](HeadSpec& h) { h.LeadSlot = true; h.FoldLead = true; }), "", false, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s = build(c.h);
    EXPECT_EQ(s.count_key, c.count_key);
    EXPECT_EQ(s.needs, c.needs);
    EXPECT_EQ(s.lead, c.lead);
    EXPECT_EQ(s.pad_right, c.pad_right);
  }
  // The needs note counts in the width even where it is not shown.
  HeadSpec a = head([](HeadSpec& h) { h.Reactive = true; });
  // The two heads differ only in the note, so a larger need can come only from its width and the
  // gap before it.
  HeadSpec b = a;
  b.Needs = "2 need you";
  Harness m([&](fw::Ui&) { EXPECT_GT(HeadNeeds(500, 13, b), HeadNeeds(500, 13, a)); });
  m.Step();
}

// A head's tip is a card of the width given, or the plain tooltip while
// there is no width.
TEST(GroupHead, TipIsACardOfTheWidthGiven) {
  struct Case {
    std::string_view name;
    float width;
    std::string tooltip, description;
  };
  // The text lands in exactly one of the two places: the description when a card is used, the
  // tooltip otherwise.
  const Case cases[] = {
      {"a width gives the card", 200, "", "Last captured today"},
      {"no width gives the plain tooltip", 0, "Last captured today", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadSpec h;
    h.Key = "g";
    h.Title = "Shop";
    h.Tip = "Last captured today";
    h.TipWidth = c.width;
    Shown s = build(h);
    EXPECT_EQ(s.tooltip, c.tooltip);
    EXPECT_EQ(s.description, c.description);
  }
}

// Builds one count until it rests, changes it, looks at the tree in mid-roll when both numbers are
// present, and then lets the roll end.
TEST(GroupHead, CountRollsWhenItChanges) {
  const Tokens& light = Set(SetName::Light);
  struct Case {
    std::string_view name;
    std::string from, to;
    bool reactive, warn;
    std::string shown_from, shown_to;
    float from_below;  // the sign of the new number's offset at the start
  };
  // The direction follows the value and not the text: -3 to +4 rises, and the plus is lost because
  // the number is written out anew.
  const Case cases[] = {
      {"plain row, rising", "9", "10", false, false, "9", "10", 1},
      {"reactive row, falling", "10", "9", true, false, "10", "9", -1},
      {"warning count keeps its ink and weight", "3", "4", false, true, "3", "4", 1},
      {"signs are read, the number is written", "-3", "+4", false, false, "-3", "4", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeadSpec spec;
    spec.Key = "g";
    spec.Title = "Group";
    spec.Count = c.from;
    spec.Reactive = c.reactive;
    spec.CountWarn = c.warn;
    // The spec is captured by reference, so changing spec.Count below reaches the next build
    // without a new harness.
    Harness h(
        [&](fw::Ui& ui) {
          PushUiTheme(ui, FrameworkTheme(light));
          GroupHead(ui, spec);
          PopUiTheme(ui);
        },
        {600, 100});
    h.Step(20);
    ASSERT_TRUE(h.Find("g-count"));
    // A first build has nothing to roll from, so only the current number is there.
    EXPECT_FALSE(h.Find("prev"));
    EXPECT_EQ(h.Find("cur")->text, c.shown_from);
    spec.Count = c.to;
    h.Step(3, 16);  // part way through the roll
    const auto box = h.Find("g-count"), prev = h.Find("prev"), cur = h.Find("cur");
    ASSERT_TRUE(box && prev && cur);
    EXPECT_EQ(prev->text, c.shown_from);
    EXPECT_EQ(cur->text, c.shown_to);
    // A rising count comes in from below while the old one leaves upward. Multiplying by
    // from_below lets the same two checks serve a falling count: an offset of -5 times -1 is again
    // positive.
    EXPECT_GT((cur->bounds.y - box->bounds.y) * c.from_below, 0);
    EXPECT_LT((prev->bounds.y - box->bounds.y) * c.from_below, 0);
    // The text style is read from the node in the tree, found by walking it for the key.
    const fw::Node* text = nullptr;
    h.tree().ForEach([&](const fw::Node& n, int) {
      if (n.key.text() == "cur") text = &n;
    });
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text_style.size, 12);
    EXPECT_TRUE(text->text_style.tabular);
    // The pointer is not over the head, so a reactive count has the faint ink of a row at rest.
    EXPECT_EQ(text->text_style.color, c.warn       ? light.Tone(4).Text
                                      : c.reactive ? light.TextFaint
                                                   : light.TextMuted);
    // GroupHead passes weight 0 for an ordinary count, and this expects that to end up as the text
    // style's default weight.
    EXPECT_EQ(text->text_style.weight, c.warn ? 500 : fw::TextStyle{}.weight);
    // By now the roll is over and the old number must have left the tree.
    h.Step(20, 16);
    EXPECT_FALSE(h.Find("prev"));
    EXPECT_EQ(h.Find("cur")->text, c.shown_to);
  }
}

TEST(ChoiceTrack, ReasonsAndChoice) {
  const std::vector<Term> options = {{"One", "first"}, {"Two", ""}, {"Three", ""}};
  struct Case {
    std::string_view name;
    SetName set;
    int chosen;
    std::vector<std::string> off;
  };
  // Two reasons for three options leave the third enabled. In the dark case the chosen option is
  // itself switched off and must still look chosen.
  const Case cases[] = {
      {"light, fewer reasons than options", SetName::Light, 0, {"", "Not yet"}},
      {"dark, chosen option with a reason", SetName::Dark, 1, {"", "Not yet"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int chosen = c.chosen;
    Harness h([&](fw::Ui& ui) {
      PushUiTheme(ui, FrameworkTheme(Set(c.set)));
      ChoiceTrackOff(ui, "track", "Show", options, chosen, c.off);
      PopUiTheme(ui);
    });
    h.Step();
    const Tokens& t = Set(c.set);
    // Indexing segs by option relies on the walk meeting the segments in the order they were
    // built.
    std::vector<const fw::Node*> segs;
    h.tree().ForEach([&](const fw::Node& n, int) {
      if (n.key.text() == "segment") segs.push_back(&n);
    });
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_FALSE(segs[0]->disabled);
    EXPECT_EQ(segs[0]->tooltip, "first");
    EXPECT_TRUE(segs[1]->disabled);
    EXPECT_EQ(segs[1]->description, "Not yet");
    EXPECT_FALSE(segs[2]->disabled);  // no reason given for it
    const fw::Node& pick = *segs[c.chosen];
    EXPECT_EQ(pick.style.background, t.TrackChoice);
    // The chosen segment has a shadow in the light set only.
    EXPECT_EQ(pick.style.shadows.empty(), t.Dark);
    ASSERT_EQ(pick.children.size(), 1u);
    // The full ink must win over the faint ink that a reason sets first.
    EXPECT_EQ(pick.children[0]->text_style.color, t.Text);
  }
}

TEST(Disclosure, ArrowTurnsWithProgress) {
  fw::Rect box{0, 0, 12, 12};
  struct Case {
    float degrees;
    fw::Point tip;
  };
  // An eighth of the box width, the unit DisclosureArrow draws in.
  const float g = 1.5f;
  // With the centre at (6, 6) the tip lies at (7.5, 6) for 0 degrees, (6, 7.5) for 90, and about
  // (7.06, 7.06) for 45.
  for (Case c : {Case{0, {6 + g, 6}}, Case{90, {6, 6 + g}},
                 Case{45, {6 + g * std::sqrt(0.5f), 6 + g * std::sqrt(0.5f)}}}) {
    SCOPED_TRACE(c.degrees);
    fw::Path p = DisclosureArrow(box, c.degrees);
    ASSERT_EQ(p.ops().size(), 3u);
    // The second operation is the line to the tip; the first and third are the ends of the open
    // stroke.
    EXPECT_NEAR(p.ops()[1].p[0].x, c.tip.x, 1e-4);
    EXPECT_NEAR(p.ops()[1].p[0].y, c.tip.y, 1e-4);
  }
  bool open = false;
  Harness h([&](fw::Ui& ui) { Disclosure(ui, "d", "Details", open); });
  h.Step();
  ASSERT_TRUE(h.FindRole(fw::Role::Collapsible, "Details").has_value());
}

// A view that keeps the flag in a copy made for the build and saves it back
// (the inspector's state) sees its disclosures and tracks answer a click in
// the same frame: the build that sees the click writes the copy.
TEST(Disclosure, AClickTurnsOverAFlagTheBuildCopiesBack) {
  bool kept = false;
  int track = 0;
  Harness h([&](fw::Ui& ui) {
    // These locals end with the build, so a click handler that wrote to them later would write to
    // dead variables.
    bool open = kept;
    int chosen = track;
    ui.Column("col", {}, [&] {
      Disclosure(ui, "d", "Details", open);
      ChoiceTrack(ui, "track", "Show", {{"Plan", ""}, {"Inbox", ""}}, chosen);
    });
    // Copied back after the column is built, once both controls have had their chance to write.
    kept = open;
    track = chosen;
  });
  ASSERT_TRUE(h.Click("d"));
  EXPECT_TRUE(kept);
  // The node shows the new state without a further step by the test.
  EXPECT_EQ(h.tree().Find("d")->checked, true);
  ASSERT_TRUE(h.Click("d"));
  EXPECT_FALSE(kept);
  std::vector<const fw::Node*> segs;
  h.tree().ForEach([&](const fw::Node& n, int) {
    if (n.key.text() == "segment") segs.push_back(&n);
  });
  ASSERT_EQ(segs.size(), 2u);
  h.ClickAt(segs[1]->bounds.Center());
  EXPECT_EQ(track, 1);
  // The click rebuilt the tree, so the segments are collected again and not read through the
  // earlier pointers.
  segs.clear();
  h.tree().ForEach([&](const fw::Node& n, int) {
    if (n.key.text() == "segment") segs.push_back(&n);
  });
  EXPECT_TRUE(segs[1]->selected);  // shown in the frame of the click
}

}  // namespace
}  // namespace tandrel::ui::theme
