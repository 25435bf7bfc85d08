// The small kit pieces: anchor badges, tones, key caps, tips and blocks.
#include "ui/theme/kit.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/theme/surfaces.h"

namespace tandrel::ui::theme {
namespace {

using fw::testing::Harness;

// Pieces are built inside a harness callback, and the values of interest are copied into locals,
// which the test compares after Step. Expected colours are taken from the light set, so these
// tests rely on the harness showing that set by default. Children are picked by position, which
// makes the order in which a piece adds them part of what is tested.
TEST(Kit, AnchorBadges) {
  struct Case {
    std::string_view state, label;
    int tone;
    std::string_view help;
  };
  // The last two rows tell a known empty state from an unknown one: the capital in "Moved" matches
  // no table entry, so the word is the state itself and the help is the fallback.
  const Case cases[] = {
      {"moved", "Moved", 0, "Code moved; the link followed it."},
      {"stale", "Best guess", 4, "Code changed significantly; verify this link."},
      {"changed", "Changed", 1, "Code was edited, still at the same location."},
      {"anchored", "In place", 0, "Code is in its original location."},
      {"orphaned", "Gone", 5, "Code was not found; the original snippet is saved."},
      {"", "", 0, ""},
      {"Moved", "Moved", 0, "Checked by a newer version of Tandrel; verify before relying on it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::string label, tooltip;
    Color dot;
    Harness h([&](fw::Ui& ui) {
      fw::Node& n = AnchorBadge(ui, c.state);
      label = n.label;
      tooltip = n.tooltip;
      // The dot is child 0 because the pill runs its lead before adding the label.
      dot = n.children.at(0)->style.background;
    });
    h.Step();
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(tooltip, c.help);
    EXPECT_EQ(dot, Set(SetName::Light).Tone(c.tone).Mark);
  }
}

TEST(Kit, PiecesByInput) {
  const Tokens& t = Set(SetName::Light);
  struct Seen {
    Color tone7, tone_neg, notice7;
    // Starts with a value no tag gives, so the later check for an empty tooltip proves that the
    // callback wrote it.
    std::string tag_tip = "unset";
    size_t empty_children = 0;
    std::string busy_key, busy_nokey;
    float return_margin = 0, other_margin = 0;
  } s;
  Harness h([&](fw::Ui& ui) {
    // Tones 7 and -1 are outside the set and must come out in the colours of tone 0.
    s.tone7 = ToneText(ui, 7, "x").text_style.color;
    s.tone_neg = ToneText(ui, -1, "x").text_style.color;
    s.notice7 = Notice(ui, 7, {}).style.background;
    s.tag_tip = Tag(ui, "tag", "").tooltip;
    s.empty_children = Empty(ui, "Nothing", "").children.size();
    s.busy_key = Busy(ui, "busy-text", "Loading", "Loading…").children.at(1)->key.text();
    s.busy_nokey = Busy(ui, "", "Loading", "Loading…").children.at(1)->key.text();
    s.return_margin = Keycap(ui, "\xE2\x86\xA9").children.at(0)->style.margin.top;
    // A different character from the one above, so it takes the ordinary lift and its top margin
    // is the negative of OpticalLift(11).
    s.other_margin = Keycap(ui, "⏎").children.at(0)->style.margin.top;
  });
  h.Step();
  EXPECT_EQ(s.tone7, t.Tone(0).Text);
  EXPECT_EQ(s.tone_neg, t.Tone(0).Text);
  EXPECT_EQ(s.notice7, t.Tone(0).Fill);
  EXPECT_EQ(s.tag_tip, "");
  EXPECT_EQ(s.empty_children, 1u);
  EXPECT_EQ(s.busy_key, "busy-text");
  EXPECT_EQ(s.busy_nokey, "");
  EXPECT_FLOAT_EQ(s.return_margin, 1.21f);
  EXPECT_FLOAT_EQ(s.other_margin, -OpticalLift(11));
}

TEST(Kit, TipWrap) {
  struct Case {
    std::string_view name;
    bool off;
    std::string tip, wrapper_tip, child_tip, child_description;
  };
  const Case cases[] = {
      {"on", false, "No epics yet", "", "No epics yet", ""},
      {"off", true, "No epics yet", "No epics yet", "", "No epics yet"},
      {"no tip", true, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string wt, ct, cd;
    Harness h([&](fw::Ui& ui) {
      fw::Node* child = nullptr;
      fw::Node& wrapper = ui.Box("wrap", {}, [&] {
        // The return type is spelled out because a lambda would otherwise return a copy of the
        // node instead of a reference to the one in the tree.
        child = &TipWrap(ui.Parent(), c.off, c.tip, [&]() -> fw::Node& { return GhostButton(ui, "Epic", c.off); });
      });
      // Read after Box returns, since TipWrap writes to the wrapper while it is being filled.
      wt = wrapper.tooltip;
      ct = child->tooltip;
      cd = child->description;
    });
    h.Step();
    EXPECT_EQ(wt, c.wrapper_tip);
    EXPECT_EQ(ct, c.child_tip);
    EXPECT_EQ(cd, c.child_description);
  }
}

}  // namespace
}  // namespace tandrel::ui::theme
