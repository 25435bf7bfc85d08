// The brief page: the notes form on a copy of the saved notes, the brief in
// sections or in its editor, and the footer that hands the brief on.
#include <string>

#include "ui/fw/controls/scroll.h"
#include "ui/fw/controls/selectable.h"
#include "ui/fw/controls/text_input.h"
#include "ui/fw/markdown.h"
#include "ui/fw/overlay/popover.h"
#include "ui/prose/area.h"
#include "ui/setup/parts.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/looks.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/words.h"

namespace tandrel::ui::setup {
namespace {

// Each frame draws the brief page from the shell's Data and reports changes through Actions.
// brief() lays the typed notes over a copy of the saved form, the form column edits that copy for
// exclusions and save place, and a last comparison sends it to OnForm when it differs. Typed text
// and open or closed controls live in State, since the copy is gone when the frame ends. The brief
// column shows the text in sections, or an editor whose typed changes go to OnOwn. The focused
// note field, kept in State::at, picks the section to mark.
fw::Node& fieldLabel(fw::Ui& ui, frame& f, std::string_view text) {
  fw::Node& n = ui.Text({}, text, theme::TextOf(12, 500, f.k.TextBody));
  return n;
}

// Drawn when there is a stop reason, a failure or both, so either part may be missing. The first
// three failures are listed and the rest only counted: five give three lines and then "And 2
// more."
void stopped(fw::Ui& ui, frame& f) {
  fw::Node& n = theme::Notice(ui, 4, [&] {
    if (!f.d.Stopped.empty()) {
      fw::Node& why = theme::ToneText(ui, 4, f.d.Stopped);
      why.key = "setup-stopped-why";
      why.text_style.weight = 500;
      why.text_style.max_lines = 3;
    }
    const size_t n_fail = f.d.Failures.size();
    for (size_t i = 0; i < n_fail && i < 3; ++i) {
      fw::Node& failure = theme::ToneText(ui, 4, f.d.Failures[i]);
      failure.text_style.max_lines = 2;
      fw::Selectable(ui, failure);
    }
    if (n_fail > 3) theme::ToneText(ui, 4, "And " + std::to_string(n_fail - 3) + " more.");
  });
  n.key = "setup-stopped";
  n.style.shrink = 0;
  n.style.margin = fw::Edges(4, 16);
}

// A chip of one exclusion; true when its remove button was clicked.
bool chip(fw::Ui& ui, frame& f, const std::string& key, std::string_view text) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(3);
  s.align_items = fw::Align::Center;
  s.padding = fw::Edges(0, 3, 0, 8);
  s.height = 22;
  s.radius = 999;
  s.border_width = 0.5f;
  s.border_color = f.k.Hairline;
  s.shrink = 0;
  bool gone = false;
  ui.Row(key, s, [&] {
    ui.Text({}, theme::Clipped(text, 40), theme::TextOf(11, 500, f.k.TextBody, true));
    fw::Style bs;
    bs.width = 16;
    bs.height = 16;
    bs.radius = 8;
    bs.align_items = fw::Align::Center;
    bs.justify = fw::Justify::Center;
    fw::Node& b = ui.Box(key + "-remove", bs, [&] { theme::Icon(ui, "xmark", 7, f.k.TextMuted); });
    // The label takes the whole text although the chip draws it clipped to 40, so long exclusions
    // with the same start keep different labels.
    pressable(b, "Remove " + std::string(text));
    theme::HoverTint(ui, b, false);
    gone = clicked(ui, b);
  });
  return gone;
}

// Enter in the input (heard while input arrives, or while the input is
// built) adds the buffer to the copy within the frame that reads it.
void takeSubmitted(State& s, SetupForm& copy) {
  if (!s.submitted) return;
  // Cleared before adding is looked at: an Enter left over from a closed input is dropped and
  // can't submit the next one opened.
  s.submitted = false;
  if (!s.adding) return;
  copy.Never = addNever(std::move(copy.Never), s.never);
  s.adding = false;
  s.never.clear();
}

// Shows either the Add… button or the input. The first takeSubmitted handles an Enter heard since
// the last frame and lets the button return in this frame; the second handles one heard while the
// input is built. Both must run before brief() compares the copy, or the new exclusion would miss
// the report.
void neverAdd(fw::Ui& ui, frame& f, SetupForm& copy) {
  State& s = f.s;
  takeSubmitted(s, copy);
  bool opened = false;
  if (!s.adding) {
    // Chips before this button come and go, so it is built through steady to keep its click.
    fw::Node& add = steady(ui, "setup-never-add", [&]() -> fw::Node& { return theme::GhostButton(ui, "Add…", false); });
    if (clicked(ui, add)) {
      s.adding = opened = true;
      s.never.clear();
    }
    if (!s.adding) return;
  }
  fw::TextInputOptions o;
  o.placeholder = "A folder, file, or host";
  o.label = "Exclude";
  o.auto_focus = true;
  o.text_style.size = 12;
  o.style.width = 190;
  State* st = &s;
  // The callback may run between frames, when the copy, a local of brief(), no longer exists. It
  // therefore holds only a pointer to the caller's State and leaves a flag for takeSubmitted.
  o.on_submit = [st] { st->submitted = true; };
  o.on_key = [st](const fw::KeyEvent& e, fw::TextEdit&) {
    if (!e.down || e.key != "Escape") return false;
    st->adding = false;
    st->never.clear();
    return true;
  };
  fw::TextInputHandle input = fw::TextInput(ui, "setup-never-new", &s.never, std::move(o));
  // Auto focus answers only a new element; one opened again soon after it
  // closed is focused here.
  if (opened) input.Focus();
  takeSubmitted(s, copy);
}

void never(fw::Ui& ui, frame& f, SetupForm& copy) {
  fw::Style s;
  s.Gap(5);
  s.shrink = 0;
  ui.Column("setup-never", s, [&] {
    fieldLabel(ui, f, "Exclude");
    fw::Style cs;
    cs.axis = fw::Axis::Row;
    cs.wrap = true;
    cs.Gap(6);
    cs.align_items = fw::Align::Center;
    ui.Row("setup-never-chips", cs, [&] {
      for (std::string_view item : kFixedNever) {
        fw::Node& p = theme::Pill(ui, item);
        p.key = "setup-never-fixed-" + std::string(item);
        p.style.height = 22;
        p.tooltip = "Always excluded";
      }
      int remove = -1;
      // The loop only notes the index, because erasing inside it would shift the items still to be
      // drawn. With a, b, c and b's button clicked, remove is 1; c is drawn as chip 2 now and as
      // chip 1 in the next frame. The erase comes before neverAdd, while the index still fits the
      // list it was read from.
      for (size_t i = 0; i < copy.Never.size(); ++i)
        if (chip(ui, f, "setup-never-" + std::to_string(i), copy.Never[i])) remove = static_cast<int>(i);
      if (remove >= 0) copy.Never.erase(copy.Never.begin() + remove);
      neverAdd(ui, f, copy);
    });
  });
}

void written(fw::Ui& ui, frame& f, SetupForm& copy) {
  fw::Style s;
  s.Gap(5);
  s.shrink = 0;
  s.align_items = fw::Align::Start;
  ui.Column("setup-written", s, [&] {
    fieldLabel(ui, f, "Save setup to");
    const std::string current = placeWords(copy.WrittenTo);
    fw::Style ss;
    ss.shrink = 1;
    ss.min_width = 0;
    fw::Node& select = ui.Box("setup-written-to", ss, [&] {
      theme::PopUpButton(ui, ui.Parent(), "setup-written-name", current);
    });
    pressable(select, "Save setup to");
    if (clicked(ui, select)) f.s.placesOpen = !f.s.placesOpen;
    fw::PopoverOptions po;
    po.open = &f.s.placesOpen;
    po.anchor = ui.Handle(select);
    po.anchor_point = fw::Attach::BottomLeft;
    po.popover_point = fw::Attach::TopLeft;
    po.offset = {0, 0};
    fw::Popover(ui, "setup-written-list", po, [&] {
      fw::Node& list = ui.Column({}, {}, [&] {
        const std::string_view items[3] = {kPlaceProject, kPlaceApp, kPlaceOther};
        for (int i = 0; i < 3; ++i) {
          fw::Style rs;
          rs.axis = fw::Axis::Row;
          fw::Node& r = ui.Row("setup-written-" + std::to_string(i), rs, [&] {
            const auto [main, secondary] = theme::PopUpItem(ui, ui.Parent(), ui.Events(ui.Parent()).hovered);
            (void)secondary;
            ui.Text({}, items[i], theme::TextOf(12, 400, main, true));
          });
          pressable(r, std::string(items[i]));
          r.role = fw::Role::ListItem;
          r.checked = items[i] == current;
          if (!clicked(ui, r)) continue;
          f.s.placesOpen = false;
          // The list is closed by now, so picking the current place does nothing more.
          if (items[i] == current) continue;
          // The first two places are written into the copy and reported with the form. The third
          // leaves the copy as it is and asks for a folder through OnFolder.
          if (i == 0) copy.WrittenTo.clear();
          else if (i == 1) copy.WrittenTo = "app";
          else fire(f.act.OnFolder);
        }
      });
      theme::PopUpSurface(ui, list);
    });
  });
}

void form(fw::Ui& ui, frame& f, SetupForm& copy) {
  int focused = -1;
  for (int i = 0; i < 4; ++i) {
    const std::string key = "setup-field-" + std::to_string(i);
    fw::Style s;
    s.Gap(4);
    s.shrink = 0;
    ui.Column(key, s, [&] {
      // The text area carries the same words as its own label, so the visible one is hidden from
      // assistive tools to keep it from being read twice.
      fieldLabel(ui, f, kNoteFields[i].label).a11y_hidden = true;
      prose::Options o;
      o.Size = 12;
      o.MinLines = 2;
      o.MaxLines = 10;
      o.Label = std::string(kNoteFields[i].label);
      o.Framed = true;
      o.Spelling = f.d.Spelling;
      fw::Node& area = prose::Area(ui, key + "-text", &f.s.text[i], o);
      area.style.min_height = 0;
      if (prose::HoldsKeys(ui, area)) focused = i;
    });
  }
  // Set after all four fields are built, so it falls back to -1 when none of them holds the keys,
  // and no section stays marked.
  f.s.at = focused;
  never(ui, f, copy);
  written(ui, f, copy);
}

void briefHead(fw::Ui& ui, frame& f) {
  head(ui, f, "setup-brief", "Brief", "", [&] {
    if (f.d.Own) {
      fw::Node& reset =
          steady(ui, "setup-brief-follow", [&]() -> fw::Node& { return theme::GhostButton(ui, "Reset to Form", false); });
      if (clicked(ui, reset)) {
        // Reset also leaves the editor and drops its buffer; the empty text passed to OnOwn is
        // what tells the shell.
        f.s.editing = false;
        f.s.own.clear();
        if (f.act.OnOwn) f.act.OnOwn("");
      }
    }
    fw::Node& edit = steady(ui, "setup-brief-edit", [&]() -> fw::Node& {
      return theme::GhostButton(ui, f.s.editing ? "Done" : "Edit", false);
    });
    if (clicked(ui, edit)) {
      f.s.editing = !f.s.editing;
      // Both buffers start equal to the brief, so opening the editor doesn't count as typing. Done
      // only closes it; reporting the text is briefText's work.
      if (f.s.editing) f.s.own = f.s.seenOwn = f.d.Brief;
    }
  });
}

void briefText(fw::Ui& ui, frame& f) {
  State& s = f.s;
  if (s.editing) {
    prose::Options o;
    o.Size = 14;
    o.LineHeight = 1.6f;
    o.MinLines = 16;
    o.MaxLines = 400;
    o.Label = "Setup brief";
    o.Framed = true;
    // Edit opens it to be typed into: the keys leave the button.
    o.AutoFocus = true;
    o.Spelling = f.d.Spelling;
    o.ScaleHeadings = true;
    prose::Area(ui, "setup-brief-own", &s.own, o);
    // A buffer that differs from the last frame's was changed by the person and is reported. One
    // that differs only from Data means the brief moved on: with buffer and seenOwn "A", Data "B"
    // and Own false, the buffer becomes "B". With Own true it is left alone.
    const bool typed = s.own != s.seenOwn;
    if (s.own != f.d.Brief) {
      if (typed) {
        if (f.act.OnOwn) f.act.OnOwn(s.own);
      } else if (!f.d.Own) {
        // Until the person types, the buffer follows the generated brief.
        s.own = f.d.Brief;
      }
    }
    s.seenOwn = s.own;
    return;
  }
  const std::string_view mark = s.at >= 0 && s.at < 4 ? kNoteFields[s.at].section : std::string_view();
  fw::Style cs;
  cs.Gap(4);
  cs.max_width = 660;
  ui.Column("setup-brief-parts", cs, [&] {
    fw::MarkdownSettings fresh;
    const fw::MarkdownSettings& md = theme::ProseMarkdown(f.k, fresh);
    const std::vector<std::string> parts = sections(f.d.Brief);
    for (size_t i = 0; i < parts.size(); ++i) {
      // The empty check matters when no field is focused: without it, a part whose heading came
      // out empty would match the empty mark.
      const bool marked = !mark.empty() && heading(parts[i]) == mark;
      fw::Style bs;
      bs.padding = fw::Edges(8, 10);
      bs.radius = 8;
      if (marked) bs.background = f.k.Hover;
      // Links in the brief never open: it is text from outside the program.
      fw::Node& box = ui.Column("setup-brief-part-" + std::to_string(i), bs, [&] {
        fw::MarkdownContent(ui, "md", parts[i], md, {}, [](std::string_view) {});
      });
      // Scrolls only when the focused field has changed since the sections were last drawn, so the
      // person can scroll away afterwards. The editor returns before shown is updated, so a change
      // of field made meanwhile still scrolls once the sections are back.
      if (marked && s.shown != s.at) fw::ScrollIntoView(ui, box);
    }
  });
  s.shown = s.at;
}

}  // namespace

void brief(fw::Ui& ui, frame& f) {
  // The notes come from State, not from the saved form, so typing shows up as a difference in the
  // comparison at the end.
  SetupForm copy = f.d.Form;
  copy.Services = f.s.text[0];
  copy.SignIn = f.s.text[1];
  copy.Hard = f.s.text[2];
  copy.Journeys = f.s.text[3];

  fw::Style hs;
  hs.axis = fw::Axis::Row;
  hs.shrink = 0;
  hs.padding = fw::Edges(8, 16, 2, 8);
  hs.align_items = fw::Align::Center;
  ui.Row("setup-brief-head", hs, [&] {
    fw::Node& back = theme::BackButton(ui, "What Tandrel read", false);
    back.key = "setup-to-found";
    if (clicked(ui, back)) {
      // The pressed button goes away with this page, so the found page is named to take the keys.
      f.s.keysFor = PageFound;
      fire(f.act.OnFound);
    }
  });
  if (!f.d.Stopped.empty() || !f.d.Failures.empty()) stopped(ui, f);
  // elsewhere() draws nothing for an empty text, but the padded column around it would still take
  // up space.
  if (!f.d.Elsewhere.empty()) {
    fw::Style es;
    es.shrink = 0;
    es.padding = fw::Edges(0, 16, 4, 16);
    ui.Column("setup-brief-elsewhere", es, [&] { elsewhere(ui, f); });
  }
  columns(ui, f, "setup-brief",
          {"setup-form", 14, [&] { head(ui, f, "setup-form", "Notes for the agent", "", {}); },
           [&] { form(ui, f, copy); }},
          {"setup-brief-text", 8, [&] { briefHead(ui, f); }, [&] { briefText(ui, f); }});
  fw::Style fs;
  fs.axis = fw::Axis::Row;
  fs.padding = fw::Edges(10, 16);
  fs.Gap(8);
  fs.align_items = fw::Align::Center;
  fs.justify = fw::Justify::End;
  fw::Node& foot = ui.Row("setup-brief-foot", fs, [&] {
    if (clicked(ui, pill(ui, "setup-copy", "Copy", 0))) fire(f.act.OnCopy);
    if (clicked(ui, pill(ui, "setup-task", "Write Task", 0))) fire(f.act.OnTask);
    fw::Node& give = pill(ui, "setup-give", "Give To…", 1);
    // Give To… is the main button here, the one that takes the keys when keysFor names this page.
    takeKeys(ui, f, give);
    if (clicked(ui, give)) fire(f.act.OnGive);
  });
  theme::PaneFoot(ui, foot);

  // Must stay last, after the form has edited the copy. It reports again in each frame until Data
  // holds the same values, and without OnForm the chip and place changes are lost with the copy.
  if (copy != f.d.Form && f.act.OnForm) f.act.OnForm(copy);
}

}  // namespace tandrel::ui::setup
