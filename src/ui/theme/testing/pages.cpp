// The "tokens" and "kit" pages.
#include "ui/theme/testing/pages.h"

#include <array>

#include "ui/fw/testing/gallery.h"
#include "ui/theme/grips.h"
#include "ui/theme/heads.h"
#include "ui/theme/helpers.h"
#include "ui/theme/kit.h"
#include "ui/theme/looks.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"

namespace tandrel::ui::theme::testing {
namespace {

// Pairs a role's name with a pointer to the Tokens member that holds its colour, so one table can
// read the same role out of whichever set it is applied to.
struct Role {
  const char* name;
  Color Tokens::*member;
};
// The macro makes one row from each TOKEN_ROLE entry of tokens.def: the name serves as both the
// string and the member pointer, and the other two arguments are dropped. A role added there gets
// its swatch with no edit here.
constexpr Role kRoles[] = {
#define TOKEN_ROLE(name, d, l) {#name, &Tokens::name},
#include "ui/theme/tokens.def"
};

// Draws one set's colours straight from `set`, not from the pushed theme, so a dark set can be
// shown on a light page and the other way round.
void swatchRow(fw::Ui& ui, const Tokens& set) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(2);
  s.padding = 5;
  s.shrink = 0;
  s.radius = 6;
  s.background = set.Pane;
  ui.Row({}, s, [&] {
    for (const Role& r : kRoles) {
      fw::Style cell;
      cell.width = 14;
      cell.height = 14;
      cell.radius = 3;
      cell.background = set.*(r.member);
      cell.border_width = 0.5f;
      cell.border_color = set.Border;
      // The role name is both key and label. Names of struct members are unique, so the keys in
      // this row cannot collide.
      ui.Box(r.name, cell).label = r.name;
    }
    // Tones are reached by index through Tone(i), not by member pointer, so they need their own
    // loop. A radius of 7 on a 14-point cell makes them discs, which sets them apart from the
    // square roles.
    for (int i = 0; i < 6; ++i) {
      fw::Style cell;
      cell.width = cell.height = 14;
      cell.radius = 7;
      cell.background = set.Tone(i).Mark;
      ui.Box({}, cell);
    }
  });
}

// Frames a page in the theme of `base`. The push comes before the ground and the body, so both are
// built under that theme, and the pop must stay last to keep the pushes and pops balanced.
void page(fw::Ui& ui, SetName base, const fw::Ui::Children& body) {
  PushUiTheme(ui, FrameworkTheme(Set(base)));
  PaintGround(ui);
  fw::Style s;
  s.grow = 1;
  s.padding = 12;
  s.Gap(8);
  ui.Column("page", s, body);
  PopUiTheme(ui);
}

}  // namespace

void TokensPage(fw::Ui& ui, SetName base) {
  page(ui, base, [&] {
    // The cast needs the SetName values to run from 0 to kSetCount - 1 without gaps.
    for (int i = 0; i < kSetCount; ++i) {
      const SetName n = static_cast<SetName>(i);
      const Tokens& set = Set(n);
      fw::Style row;
      row.axis = fw::Axis::Row;
      row.Gap(8);
      row.align_items = fw::Align::Center;
      ui.Row(static_cast<int>(i), row, [&] {
        fw::TextStyle ts;
        ts.size = 11;
        // The set's name is written in the page's own theme, while the swatches and the sample
        // beside it use `set`.
        ts.color = For(ui).TextMuted;
        fw::Style ls;
        // The fixed width, with shrinking off, starts the swatches at the same x in each row
        // however long the set's name is.
        ls.width = 150;
        ls.shrink = 0;
        ui.Text("name", NameOf(n), ts, ls);
        swatchRow(ui, set);
        fw::Style sample;
        sample.axis = fw::Axis::Row;
        sample.Gap(6);
        sample.shrink = 0;
        sample.padding = fw::Edges(4, 8);
        sample.radius = 6;
        sample.background = set.Card;
        ui.Box("sample", sample, [&] {
          fw::TextStyle t;
          t.size = 11;
          t.wrap = false;
          // One TextStyle is reused, with only its colour changed between calls, so the three
          // strengths differ in nothing else.
          t.color = set.Text;
          ui.Text("text", "Text", t);
          t.color = set.TextMuted;
          ui.Text("muted", "Muted", t);
          t.color = set.TextFaint;
          ui.Text("faint", "Faint", t);
        });
      });
    }
  });
}

void KitPage(fw::Ui& ui, SetName base) {
  page(ui, base, [&] {
    // Taken inside the body, after page() has pushed the base theme.
    const Tokens& t = For(ui);
    fw::Style row;
    row.axis = fw::Axis::Row;
    row.Gap(8);
    row.align_items = fw::Align::Center;
    ui.Row("titles", row, [&] {
      Mark(ui, "mark", 28);
      SheetTitle(ui, "Sheet title");
      Strong(ui, "Strong");
      Muted(ui, "Muted");
      Caption(ui, "Caption");
      Label(ui, "LABEL");
      ToneText(ui, 5, "Red words");
    });
    ui.Row("pills", row, [&] {
      Pill(ui, "Pill", Chip(ui, 3));
      Tag(ui, "Tag", "");
      for (std::string_view s : {"moved", "stale", "changed", "anchored", "orphaned"}) AnchorBadge(ui, s);
      Keycap(ui, "Ctrl+K");
      Keycap(ui, "\xE2\x86\xA9");
    });
    ui.Row("buttons", row, [&] {
      Button(ui, "Cancel");
      PrimaryButton(ui, "Save");
      PillButton(ui, "Delete", 2, false);
      PillButton(ui, "Off", 0, true);
      GhostButton(ui, "Ghost", false);
      BackButton(ui, "Back", false);
      ControlButton(ui, "Zoom", "100%", false, 12);
      IconButton(ui, "doc.on.doc", "Copy", false);
      AccentIconButton(ui, "arrow.up", "Up");
      AccentDisc(ui, "arrow.up", "Send", true, 26);
      ClearButton(ui, "Clear filter");
      // The switch's state is kept by the Ui under the buttons row, because a local variable would
      // be lost at the end of each build.
      bool& on = ui.Value<bool>(ui.Parent(), "switch-on", true);
      Switch(ui, on);
    });
    ui.Row("heads", row, [&] {
      fw::Style col;
      col.width = 300;
      ui.Column("col", col, [&] {
        HeadSpec h;
        h.Key = "head";
        h.Title = "Checkout";
        h.Count = "12";
        h.Icon = "folder";
        h.Tone = 1;
        h.Foldable = true;
        h.Open = true;
        h.FoldLead = true;
        h.Needs = "2 need you";
        h.Ago = "5m";
        GroupHead(ui, h);
        // A copy of the first head, so the two differ only in Key, Band and Tone. Key has to
        // change because both heads sit in the same column.
        HeadSpec band = h;
        band.Key = "band";
        band.Band = true;
        band.Tone = 3;
        GroupHead(ui, band);
        int& chosen = ui.Value<int>(ui.Parent(), "chosen", 1);
        ChoiceTrackOff(ui, "track", "Show", {{"All", ""}, {"Open", ""}, {"Done", ""}}, chosen, {"", "", "None yet"});
        DisclosureButton(ui, "More", false);
        StatusLine(ui, "Saved 5 min ago", "Saved to the project file", 0);
      });
      fw::Style col2;
      col2.width = 300;
      col2.Gap(6);
      ui.Column("col2", col2, [&] {
        Notice(ui, 2, [&] { ToneText(ui, 2, "Amber notice"); });
        // The string carries U+202E, the right-to-left override, so the page shows what CodeBlock
        // does with a character that could reorder the text after it.
        CodeBlock(ui, "code", "git commit -m 'a\u202Eb'");
        CodeLink(ui, "Checkout", "src/app/checkout.go", 42, "", {});
        fw::Style sw;
        sw.axis = fw::Axis::Row;
        sw.Gap(4);
        ui.Row("swatches", sw, [&] {
          Swatch(ui, 0xFF, 0x6F, 0xA8);
          Swatch(ui, 0x57, 0x66, 0xFF);
          IconTile(ui, "info.circle", 2);
        });
      });
    });
    fw::Style cards;
    cards.axis = fw::Axis::Row;
    cards.Gap(8);
    cards.height = 70;
    ui.Row("cards", cards, [&] {
      fw::Style c;
      c.width = 120;
      c.padding = 8;
      // Box returns the node it has just built, and the surface helper is then applied to that
      // node. The same style `c` goes to five boxes, so they differ in surface and caption alone.
      CardFace(ui, ui.Box("card", c, [&] { Muted(ui, "Card"); }), false);
      CardFace(ui, ui.Box("chosen", c, [&] { Muted(ui, "Chosen"); }), true);
      MenuSurface(ui, ui.Box("menu", c, [&] { Muted(ui, "Menu"); }));
      FloatingSurface(ui, ui.Box("floating", c, [&] { Muted(ui, "Floating"); }));
      GlassSurface(ui, ui.Box("glass", c, [&] { Muted(ui, "Glass"); }), 10);
      PaneCard(ui, "pane", [&] { Empty(ui, "Nothing here", ""); }, t.Pane).style.width = 140;
    });
  });
}

void RegisterThemePages() {
  // Wraps a page function in two further lambdas: the outer one is the factory the gallery calls,
  // the inner one is the view. The appearance is read inside the view, so each build picks its
  // base set afresh; dark with high contrast gives DarkHC. `view` is captured by copy because
  // `follow` returns before either lambda runs.
  auto follow = [](auto view) {
    return [view](fw::testing::GalleryContext&) -> fw::Tree::View {
      return [view](fw::Ui& ui) {
        const SystemAppearance sys = SystemOf(ui);
        view(ui, sys.dark ? (sys.high_contrast ? SetName::DarkHC : SetName::Dark)
                          : (sys.high_contrast ? SetName::LightHC : SetName::Light));
      };
    };
  };
  fw::testing::RegisterGalleryPage({"tokens", {1040, 400}, follow(TokensPage)});
  fw::testing::RegisterGalleryPage({"kit", {900, 420}, follow(KitPage)});
}

}  // namespace tandrel::ui::theme::testing
