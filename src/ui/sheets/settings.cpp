// The settings window: section list, page head and the four pages.
#include "ui/sheets/settings.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "ui/fw/controls/buttons.h"
#include "ui/fw/controls/text_input.h"
#include "ui/theme/kit.h"
#include "ui/theme/painted.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::sheets {
namespace {

// A switch showing value whose flip, in the build that sees it, reports the
// new state.
fw::Node& reportingSwitch(fw::Ui& ui, const std::string& key, std::string_view label, bool value,
                          std::function<void(bool)> set) {
  // The switch works on a copy taken from value in each build, and a flip leaves through
  // on_change. Unless the caller changes the value it passes, the next build starts from the old
  // one again.
  bool shown = value;
  fw::SwitchOptions o;
  o.label = std::string(label);
  o.on_change = std::move(set);
  return fw::Switch(ui, key, shown, o).node;
}

// A pop-up's pick made between frames: the next build sees track differ
// from what it showed.
struct pickCopy {
  // The menu writes track through a pointer; shown is the index the last build displayed or
  // reported. Both stay -1 until the first build copies the record's At into them.
  int track = -1, shown = -1;
};

// The text box edits text through a pointer; shown is the text last taken from the record or last
// reported. A difference between the two therefore means that somebody typed.
struct promptCopy {
  std::string text, shown;
  bool init = false;
};

}  // namespace

PassRow DefaultPass() {
  return {"Cleanup",
          "Review your changes for dead code, unnecessary duplication, and leftover complexity. Simplify where it "
          "improves clarity without changing behavior.",
          true};
}

// The position in this list is the section number: Settings::section, the cases in page() and the
// tests for 1 and 3 in pageHead() all count on this order. Moving or adding an entry means
// changing those too. The list is static, so the returned reference and the pointers in it stay
// valid.
const std::vector<settingsSection>& SettingsSections() {
  static const std::vector<settingsSection> s = {
      {"settings-section-general", "General", "gearshape"},
      {"settings-section-agents", "Agents", "sparkles"},
      {"settings-section-passes", "After Each Task", "checklist"},
      {"settings-section-blueprints", "Blueprints", "square.stack.3d.up"},
  };
  return s;
}

// --- Choices -----------------------------------------------------------------------

void Choice::row(fw::Ui& ui, card& c, const std::string& key) const {
  // The sheets:: is needed because inside Choice the plain name row finds this member and hides
  // the free function.
  sheets::row(
      ui, c, key, "", 0,
      [&] {
        theme::Strong(ui, Title).key = key + "-title";
        if (!Line.empty()) theme::Muted(ui, Line).key = key + "-line";
      },
      [&] {
        // The state hangs on the parent node, so each row has its own. It sits behind a shared_ptr
        // because the menu below is given the address of track, which must not move between
        // frames.
        auto& st = ui.Value<std::shared_ptr<pickCopy>>(ui.Parent(), "choice");
        if (!st) st = std::make_shared<pickCopy>();
        // With At = 1 the first build sets both to 1. Picking term 2 makes track 2, so the next
        // build sees 2 against 1, sets shown to 2 and calls Choose(2) once. The build after that
        // finds them equal and takes At again.
        if (st->shown >= 0 && st->track != st->shown) {
          st->shown = st->track;
          // Nothing is reported when the record already holds the picked index, and a row without
          // a Choose function still draws.
          if (Choose && st->track != At) Choose(st->track);
        } else {
          // The record wins whenever no pick is waiting. If the owner doesn't move At after
          // Choose, the menu falls back to the old term here.
          st->track = st->shown = At;
        }
        choiceMenu(ui, key + "-choice", Title, Terms, &st->track, 360, 104).style.height = 28;
      });
}

// --- Agents page -------------------------------------------------------------------

void AgentsPage::agentRow(fw::Ui& ui, card& c, const AgentRow& r) const {
  // Keys are built from the ID, so IDs must be unique over the whole list: own agents and those
  // from Zed share the same prefix.
  const std::string k = "settings-agent-" + r.ID;
  const std::string name = theme::Clipped(r.Name, 48);
  sheets::row(
      ui, c, k, "", 0,
      [&] {
        ui.Row({}, centredRow(8), [&] {
          oneLine(theme::Strong(ui, name), true).key = k + "-name";
          // The version gives way to the reason: an agent that can't start shows the reason on a
          // line of its own and no version.
          if (r.Reason.empty() && !r.Version.empty())
            oneLine(theme::Muted(ui, r.Version), false).key = k + "-version";
        });
        if (!r.Reason.empty()) {
          fw::Node& why = theme::ToneText(ui, 4, "Can't start: " + r.Reason);
          why.text_style.weight = 500;
          why.text_style.max_lines = 2;
          why.key = k + "-reason";
        }
      },
      r.Own ? Body([&] {
        // Agents that aren't Own pass an empty Body instead and so get no buttons, even with an
        // Update set. For the agent being installed, the progress words take the place of both
        // buttons.
        if (Installing == r.ID) {
          oneLine(theme::Muted(ui, Progress.empty() ? "Updating…" : Progress), true).key = k + "-working";
          return;
        }
        // Past the return above, a non-empty Installing means that another agent is being worked
        // on. The buttons here stay visible but are disabled and get no click handler, so one
        // install runs at a time from this page.
        const bool busy = !Installing.empty();
        if (!r.Update.empty()) {
          fw::Node& up = theme::PillButton(ui, "Update", 0, busy);
          up.key = k + "-update";
          // The visible word is the same in every row, so the label adds the agent's name to tell
          // the buttons apart.
          up.label = "Update " + name;
          up.tooltip = "Installs version " + r.Update + " and deletes the old one.";
          // A click comes after this build, when the list may have been refilled. The handler
          // therefore holds its own copies of the function and the ID and no reference to r.
          if (!busy)
            up.on_click = [fn = Update, id = r.ID] {
              if (fn) fn(id);
            };
        }
        fw::Node& rm = theme::PillButton(ui, "Remove", 0, busy);
        rm.key = k + "-remove";
        rm.label = "Remove " + name;
        if (!busy)
          rm.on_click = [fn = Remove, id = r.ID] {
            if (fn) fn(id);
          };
      })
            : Body());
}

void AgentsPage::agentCard(fw::Ui& ui, bool own) const {
  // A group without agents draws nothing, so there is never a heading above an empty card.
  if (std::none_of(List.begin(), List.end(), [own](const AgentRow& r) { return r.Own == own; })) return;
  const std::string k = own ? "settings-agents-own" : "settings-agents-zed";
  fw::Style cs;
  cs.Gap(4);
  ui.Column(k, cs, [&] {
    groupHeading(ui, own ? "Installed by Tandrel" : "From Zed").key = k + "-name";
    pageCard(ui, k + "-card", [&](card& c) {
      for (const AgentRow& r : List)
        if (r.Own == own) agentRow(ui, c, r);
    });
  });
}

void AgentsPage::agentsGroup(fw::Ui& ui) const {
  fw::Style cs;
  cs.Gap(20);
  ui.Column("settings-agents", cs, [&] {
    // With an empty list both agentCard calls below return at once, and this note stands in for
    // them. The work-in card is drawn in either case.
    if (List.empty())
      pageCard(ui, "settings-agents-card", [&](card& c) {
        noteRow(ui, c, "settings-agents-none",
                [&] { theme::Muted(ui, "No agents configured yet.").key = "settings-agents-none-line"; });
      });
    agentCard(ui, false);
    agentCard(ui, true);
    pageCard(ui, "settings-work-in-card", [&](card& c) { WorkIn.row(ui, c, "settings-work-in"); });
  });
}

// Runs from pageHead when the Agents section is chosen. An error takes the place of the left-out
// count; the two are never shown together.
void AgentsPage::headEnd(fw::Ui& ui) const {
  fw::Style s = centredRow(8);
  s.shrink = 1;
  ui.Row("settings-agents-head", s, [&] {
    if (!Error.empty()) {
      headError(ui, "settings-agents-error", Error);
    } else if (LeftOut > 0) {
      fw::Node& n = oneLine(theme::Muted(ui, std::to_string(LeftOut) + " left out"), true);
      n.key = "settings-agents-left-out";
      // The agents' names and reasons come from the editors' settings files.
      n.tooltip = LeftOutHelp;
    }
    rowPill(ui, "settings-agents-add", "Add Agent…").on_click = [fn = AddAgent] {
      if (fn) fn();
    };
  });
}

// The index i makes the keys and is also what SetPass receives, so it must be the row's position
// in Passes.
void AgentsPage::passRow(fw::Ui& ui, card& c, int i, const PassRow& p) const {
  const std::string k = "settings-pass-" + std::to_string(i);
  const std::string name = p.Name;
  sheets::row(
      ui, c, k, "", 0, [&] { theme::Strong(ui, name).key = k + "-name"; },
      [&] {
        // The handler copies the whole row and changes On alone, so flipping the switch sends the
        // name and prompt back as they were.
        reportingSwitch(ui, k + "-on", name, p.On, [fn = SetPass, i, p](bool on) {
          if (!fn) return;
          PassRow next = p;
          next.On = on;
          fn(i, next);
        });
      });
  fw::Style fs;
  fs.padding = fw::Edges(2, c.padX, c.padX, c.padX);
  ui.Box(k + "-field", fs, [&] {
    // Typing lands between frames in the box's copy; this build reports it.
    auto& st = ui.Value<std::shared_ptr<promptCopy>>(ui.Parent(), "prompt");
    if (!st) st = std::make_shared<promptCopy>();
    // With the record at "Add a test.", typing "!" makes text differ from shown. This build then
    // reports "Add a test.!" and sets shown to match, so the same edit isn't sent twice.
    if (st->init && st->text != st->shown) {
      st->shown = st->text;
      // The row sent is a temporary, so SetPass may write it straight into the list that p refers
      // to.
      if (SetPass) SetPass(i, {p.Name, st->text, p.On});
    } else {
      // With nothing typed, the box follows the record, which is how a reset reaches it. It also
      // means that SetPass has to store the text, or the next build puts the old prompt back.
      st->text = st->shown = p.Prompt;
      st->init = true;
    }
    fw::TextInputOptions o;
    o.multi_line = true;
    // Equal limits fix the box at six lines, so the rows below don't move while someone types.
    o.min_lines = o.max_lines = 6;
    o.label = name + " Prompt";
    o.text_style.size = 12;
    o.text_style.color = theme::For(ui).Text;
    o.style.grow = 1;
    fw::TextInput(ui, k + "-prompt", &st->text, o);
  });
}

void AgentsPage::resetRow(fw::Ui& ui, card& c) const {
  c.next(ui, c.padX);
  fw::Style s;
  s.axis = fw::Axis::Row;
  // The floors keep the padding from going negative on a tight card: a padX of 5 would give -3 and
  // becomes 0.
  s.padding = fw::Edges(std::max(0.f, c.padY - 4), std::max(0.f, c.padX - 8));
  ui.Row("settings-passes-reset-row", s, [&] {
    // The button is off when nothing differs or when there is no Reset function. The second half
    // is what lets the handler below call fn without testing it.
    const bool off = !Changed || !Reset;
    fw::Node& b = theme::GhostButton(ui, "Reset to Default", off);
    b.key = "settings-passes-reset";
    if (!off) b.on_click = [fn = Reset] { fn(); };
  });
}

// --- The window ----------------------------------------------------------------------

void Settings::sectionList(fw::Ui& ui) {
  fw::Style s;
  // View subtracts this same 196 when it works out the page's width, so change both together. The
  // zero shrink below keeps the list at this width in a narrow window.
  s.width = 196;
  s.shrink = 0;
  s.padding = fw::Edges(52, 12, 12, 12);
  fw::Node& list = theme::OnGround(ui, "settings-sections", s, [&] {
    const theme::Tokens& t = theme::For(ui);
    fw::TextStyle ns;
    ns.size = 14;
    ns.weight = 600;
    ns.color = t.Text;
    fw::Style nm;
    nm.margin = fw::Edges(0, 8, 6, 8);
    ui.Text("settings-name", "Settings", ns, nm);
    const std::vector<settingsSection>& all = SettingsSections();
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
      fw::Style bs;
      bs.axis = fw::Axis::Row;
      bs.height = 28;
      bs.align_items = fw::Align::Center;
      bs.padding = fw::Edges(0, 8);
      bs.Gap(8);
      bs.radius = 8;
      fw::Node* out = nullptr;
      // The body runs before Row returns, while out is still null, so it reaches its own row
      // through ui.Parent(). Hover has to be read in there because it decides the ink of the icon
      // and the label.
      out = &ui.Row(all[i].key, bs, [&] {
        fw::Node& b = ui.Parent();
        const fw::Interaction in = ui.Events(b);
        fw::Color ink = t.TextMuted;
        // The chosen test comes first, so the chosen row keeps its fill and gets no hover tint.
        if (i == section) {
          theme::ChosenFill(ui, b);
          ink = t.Text;
        } else if (in.hovered || in.pressed) {
          theme::HoverTint(ui, b, true);
          ink = t.TextBody;
        }
        theme::Icon(ui, all[i].symbol, 14, ink);
        fw::TextStyle ls;
        ls.size = 13;
        ls.weight = 500;
        ls.color = ink;
        ls.max_lines = 1;
        ls.wrap = false;
        // The row itself is the button and carries this label, so the text is hidden to keep it
        // from being read twice.
        ui.Text({}, all[i].label, ls).a11y_hidden = true;
      });
      fw::Node& b = *out;
      b.role = fw::Role::Button;
      b.label = all[i].label;
      b.selected = i == section;
      b.focusable = true;
      b.cursor = fw::Cursor::Pointer;
      // The handler keeps this, so the Settings object must stay at one address for as long as the
      // built nodes can be clicked. The click just stores the number; the next build draws the
      // other page.
      b.on_click = [this, i] { section = i; };
    }
  });
  list.drag_region = true;
}

void Settings::pageHead(fw::Ui& ui) const {
  fw::Style hs = centredRow(12);
  // Replaces the centring from centredRow, so the controls at the end line up with the bottom of
  // the large title.
  hs.align_items = fw::Align::End;
  ui.Row("settings-head", hs, [&] {
    fw::Style cs;
    cs.Gap(2);
    cs.grow = 1;
    cs.shrink = 1;
    cs.min_width = 0;
    ui.Column("sheet-head", cs, [&] {
      fw::TextStyle ts;
      ts.size = 24;
      ts.weight = 600;
      ts.color = theme::For(ui).Text;
      ts.max_lines = 1;
      ts.wrap = false;
      // A section outside 0 to 3 gets the first title, which matches page(), where the default
      // case draws General. The 4 is the length of SettingsSections().
      const int at = section >= 0 && section < 4 ? section : 0;
      ui.Text("sheet-title", SettingsSections()[static_cast<size_t>(at)].label, ts);
    });
    if (section == 1) Agents.headEnd(ui);
    if (section == 3) Blueprints.headEnd(ui);
  });
}

void Settings::previewCard(fw::Ui& ui) const {
  const theme::Tokens& t = theme::For(ui);
  fw::Style ps;
  ps.Gap(8);
  // The sample reads nothing from the record: its words and the ring's 0.72 are fixed. Its colours
  // come from the tokens, so it follows the theme in use.
  fw::Node& preview = ui.Column("settings-preview", ps, [&] {
    theme::Label(ui, "Preview");
    fw::Style rs;
    rs.axis = fw::Axis::Row;
    rs.padding = 12;
    rs.Gap(12);
    rs.align_items = fw::Align::Stretch;
    rs.radius = 8;
    rs.background = t.Well;
    rs.border_width = 0.5f;
    rs.border_color = t.Hairline;
    ui.Row({}, rs, [&] {
      auto face = [&](float gap, const fw::Ui::Children& body) {
        fw::Style cs;
        cs.grow = 1;
        // A zero basis with equal grow and no minimum width gives both faces the same width,
        // whatever text they hold.
        cs.basis = 0;
        cs.min_width = 0;
        cs.padding = fw::Edges(10, 12);
        cs.Gap(gap);
        theme::CardFace(ui, ui.Column({}, cs, body), false);
      };
      auto text = [&](std::string_view s, float size, int weight, fw::Color color, int lines) -> fw::Node& {
        fw::TextStyle ts;
        ts.size = size;
        ts.weight = weight;
        ts.color = color;
        ts.max_lines = lines;
        ts.wrap = lines > 1;
        return ui.Text({}, s, ts);
      };
      face(6, [&] {
        text("Refine checkout step transition", 13, 500, t.Text, 1);
        // An empty box that takes the spare room. Here it pushes the tag line to the bottom of the
        // stretched face; used again inside that line, it pushes "2m" to the right.
        fw::Style sp;
        sp.grow = 1;
        ui.Box({}, sp);
        ui.Row({}, centredRow(6), [&] {
          theme::ProgressRing(ui, 14, 1.6f, 0.72, t.Hairline, t.Accent);
          theme::Tag(ui, "Checkout", "").style.height = 16;
          ui.Box({}, sp);
          fw::Node& m = theme::Caption(ui, "2m");
          m.text_style.tabular = true;
          m.text_style.max_lines = 1;
        });
      });
      face(4, [&] {
        text("Design notes", 13, 600, t.Text, 1);
        text("Neutral surfaces keep screenshots vivid while prose stays calm and readable.", 12, 400, t.TextBody, 2)
            .text_style.line_height = 1.5f;
      });
    });
  });
  // Made-up tasks and notes would sound like real content to a screen reader.
  preview.a11y_hidden = true;
}

void Settings::general(fw::Ui& ui) const {
  pageGroup(ui, "settings-general", "", [&](card& c) {
    for (const Choice& ch : General) {
      // The key comes from the title, so "Appearance" gives "settings-appearance". Titles must
      // differ by more than case, and renaming one changes the keys that the tests look up.
      std::string k = "settings-" + ch.Title;
      // tolower is undefined for negative values, and a plain char can be negative for bytes
      // outside ASCII, hence the cast to unsigned char first.
      for (char& x : k) x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
      ch.row(ui, c, k);
    }
  });
  previewCard(ui);
  // Updates is borrowed, not owned: a non-null pointer must stay valid through the build. Null
  // ends the page after the preview.
  if (!Updates) return;
  const UpdatesSection& u = *Updates;
  pageGroup(ui, "settings-updates", "Updates", [&](card& c) {
    auto flag = [&](const std::string& k, std::string_view title, bool value, const std::function<void(bool)>& set) {
      sheets::row(
          ui, c, k, "", 0, [&] { theme::Strong(ui, title).key = k + "-title"; },
          [&] { reportingSwitch(ui, k + "-switch", title, value, set); });
    };
    flag("settings-updates-auto-check", "Check for updates automatically", u.AutomaticChecks, u.SetAutomaticChecks);
    // Without the ability to download by itself, the row is left out rather than shown disabled.
    if (u.CanAutoDownload)
      flag("settings-updates-auto-download", "Download updates automatically", u.AutomaticDownloads,
           u.SetAutomaticDownloads);
    sheets::row(
        ui, c, "settings-updates-status", "", 0,
        [&] {
          // An empty version falls back to the program's name, so the row keeps a title.
          theme::Strong(ui, u.Version.empty() ? "Tandrel" : "Version " + u.Version).key =
              "settings-updates-version";
          if (!u.StatusLine.empty()) theme::Muted(ui, u.StatusLine).key = "settings-updates-line";
        },
        [&] {
          fw::Node& b = theme::PillButton(ui, u.ActionLabel.empty() ? "Check for Updates…" : u.ActionLabel,
                                          u.ActionAccent ? 1 : 0, u.ActionDisabled);
          b.key = "settings-updates-action";
          b.style.height = 28;
          if (!u.ActionDisabled)
            b.on_click = [fn = u.Action] {
              if (fn) fn();
            };
        });
  });
}

void Settings::page(fw::Ui& ui) const {
  // The numbers are positions in SettingsSections(). The passes are part of the Agents record
  // although they have a page of their own.
  switch (section) {
    case 1:
      Agents.agentsGroup(ui);
      return;
    case 2:
      pageGroup(ui, "settings-passes", "", [&](card& c) {
        for (int i = 0; i < static_cast<int>(Agents.Passes.size()); ++i)
          Agents.passRow(ui, c, i, Agents.Passes[static_cast<size_t>(i)]);
        Agents.resetRow(ui, c);
      });
      return;
    case 3:
      Blueprints.page(ui);
      return;
    default:
      general(ui);
  }
}

void Settings::View(fw::Ui& ui) {
  theme::PaintGround(ui);
  fw::Style ws;
  ws.axis = fw::Axis::Row;
  ws.grow = 1;
  ws.align_items = fw::Align::Stretch;
  fw::Node& win = ui.Row("settings", ws, [&] {
    sectionList(ui);
    const theme::Tokens& t = theme::For(ui);
    fw::Style ds;
    ds.grow = 1;
    ds.shrink = 1;
    ds.min_width = 0;
    ds.margin = fw::Edges(8, 8, 8, 0);
    fw::Node& detail = theme::PaneCard(ui, "settings-detail", [&] {
      fw::Style ss;
      ss.grow = 1;
      ss.shrink = 1;
      // Without a zero minimum the scroll area couldn't become shorter than its content, and a
      // long page would push past the card instead of scrolling.
      ss.min_height = 0;
      ss.align_items = fw::Align::Center;
      ss.padding = 20;
      theme::ScrollFade(ui, "settings-scroll", nullptr, ss, 18, 18, t.Pane, [&] {
        fw::Style pg;
        pg.Gap(20);
        // The width the detail leaves (the list, the card's margin and the
        // scroll's padding), at most the page's.
        const float room = ui.WindowSize().w - 196 - 8 - 40;
        // A window 840 wide leaves 840 - 196 - 8 - 40 = 596, which is used as it is; one 1600 wide
        // leaves 1356 and is cut to 620. Below 244 the room would be negative, so it stops at 0.
        pg.width = std::clamp(room, 0.f, kSettingsPageWidth);
        ui.Column("settings-page", pg, [&] {
          pageHead(ui);
          page(ui);
        });
      });
    }, t.Pane);
    // PaneCard takes no style, so the layout goes onto the returned node field by field. Anything
    // more set in ds has no effect until it is copied here as well.
    detail.style.grow = ds.grow;
    detail.style.shrink = ds.shrink;
    detail.style.min_width = ds.min_width;
    detail.style.margin = ds.margin;
  });
  win.drag_region = true;
}

}  // namespace tandrel::ui::sheets
