// The filter capsule and the inline field input.
#include "ui/theme/filter.h"

#include "text/utf8.h"
#include "ui/fw/controls/text_input.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::theme {

// Builds a filter capsule, either as a token chip or as a text input, and a plain input for
// editing in place. A click on the chip sets open and enter in FilterEdit; the next build then
// takes the input branch, focuses it and from there on derives open from the focus, so the chip
// can return once the focus leaves. The query and the FilterEdit belong to the caller and must
// outlive the frame, because the key and click handlers keep pointers to them and run between
// builds.
bool FilterCapsule(fw::Ui& ui, std::string* query, const Filter& f) {
  const Tokens& t = For(ui);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.height = 28;
  s.grow = 1;
  s.shrink = 1;
  s.min_width = 0;
  s.padding = fw::Edges(0, 5, 0, 7);
  s.Gap(5);
  s.align_items = fw::Align::Center;
  s.radius = 8;
  s.border_width = 0.5f;
  s.border_color = t.Hairline;
  // Has to come before the row is built: an open edit rules out the chip, so a capsule with Focus
  // set shows the input in this same frame.
  if (f.Focus && f.Edit) f.Edit->open = true;
  bool changed = false;
  fw::Node& box = ui.Row(f.Key + "-box", s, [&] {
    fw::Node& self = ui.Parent();
    // Edits land between frames: a change is the query differing from the
    // one the last frame saw.
    std::string& seen = ui.Value<std::string>(self, "filter-seen", *query);
    if (f.Lead) f.Lead();
    else Icon(ui, "line.3.horizontal.decrease.circle", 15, t.TextMuted).style.shrink = 0;
    FilterToken token;
    // Without an Edit the text stays in the input even if it would be recognised, since a click on
    // a chip would have nothing to open.
    if (f.Token && f.Edit && !f.Edit->open && !query->empty()) token = f.Token(*query);
    if (token.ok) {
      fw::Style cs;
      cs.axis = fw::Axis::Row;
      cs.grow = 1;
      cs.shrink = 1;
      cs.min_width = 0;
      cs.height = 28;
      cs.Gap(5);
      cs.align_items = fw::Align::Center;
      fw::Node& chip = ui.Row(f.Key + "-token", cs, [&] {
        fw::Style ws;
        ws.shrink = 0;
        ui.Text("word", token.word, OneLineText(12, 600, t.Accent), ws);
        fw::Style vs;
        vs.shrink = 1;
        vs.min_width = 0;
        ui.Text("value", token.value, OneLineText(13, 0, t.Text), vs);
      });
      chip.role = fw::Role::Button;
      chip.label = f.Label;
      chip.value = token.word + " " + token.value;
      chip.tooltip = token.tip;
      chip.focusable = true;
      chip.cursor = fw::Cursor::Pointer;
      chip.on_click = [edit = f.Edit] { edit->Open(); };
      fw::Node& clear = ClearButton(ui, "Clear filter");
      clear.key = f.Key + "-clear";
      clear.on_click = [] {};
      // The chip stays for the rest of this frame; the next build finds the query empty and shows
      // the input. The comparison at the end of the row still reports the change now.
      if (ui.Events(clear).clicked) query->clear();
    } else {
      fw::TextInputOptions o;
      o.framed = false;
      o.placeholder = f.Placeholder.empty() ? "Filter" : f.Placeholder;
      o.label = f.Label;
      o.text_style.size = 13;
      o.text_style.color = t.Text;
      o.style.grow = 1;
      o.style.shrink = 1;
      o.style.min_width = 0;
      o.auto_focus = f.Focus;
      auto escape = f.Escape;
      o.on_key = [query, escape](const fw::KeyEvent& e, fw::TextEdit& edit) {
        // Only a plain press of Escape is handled. The first one empties the query and is used up;
        // one on an empty query goes to the caller's handler, and with no handler the false lets
        // the key pass on.
        if (!e.down || e.key != "Escape" || e.mods != 0) return false;
        if (!query->empty()) {
          edit.Replace(0, edit.size(), "");
          return true;
        }
        if (escape) {
          escape();
          return true;
        }
        return false;
      };
      fw::TextInputHandle input = fw::TextInput(ui, f.Key, query, o);
      input.node().role = fw::Role::SearchField;
      TipAt(ui, input.node(), self, f.Tip, f.TipWidth, false);
      // A clear click is seen by a build; the focus follows in the next one.
      bool& refocus = ui.Value<bool>(self, "filter-refocus", false);
      if (f.Focus || refocus) input.Focus();
      refocus = false;
      if (FilterEdit* e = f.Edit) {
        // Focus asked for now takes hold after this build: stay open for it.
        const bool entering = e->enter;
        if (e->enter) {
          input.Focus();
          e->enter = false;
        }
        if (e->end) {
          // The caret position counts characters, not bytes: "héllo wörld" has 13 bytes in UTF-8
          // but gives n = 11.
          const int n = static_cast<int>(tandrel::text::RuneCount(*query));
          input.Select(n, n);
          e->end = false;
        }
        e->open = f.Focus || input.Focused() || entering;
      }
      if (!query->empty()) {
        fw::Node& clear = ClearButton(ui, "Clear filter");
        clear.key = f.Key + "-clear";
        // Cleared by the build that sees the click: the query is the
        // caller's, and a handler runs after the build that was handed it.
        clear.on_click = [] {};
        if (ui.Events(clear).clicked) {
          query->clear();
          // Set after the reset above, so it lasts into the next build, which uses it once.
          refocus = true;
        }
      }
    }
    // Compared after both clear buttons had their turn, then stored, so each change is reported by
    // one frame only.
    changed = *query != seen;
    seen = *query;
  });
  box.role = fw::Role::Search;
  return changed;
}

// At font size 13 a line is 13 * 1.5 = 19.5 high, so a text area stops growing at about 234, its
// twelve lines, plus any padding.
fw::Node& FieldInput(fw::Ui& ui, std::string* text, bool multi_line, float font_size) {
  fw::TextInputOptions o;
  o.multi_line = multi_line;
  o.min_lines = 1;
  o.max_lines = 12;
  o.framed = false;
  o.text_style.size = font_size;
  o.text_style.line_height = 1.5f;
  o.text_style.color = For(ui).Text;
  o.style.grow = 1;
  o.style.shrink = 1;
  o.style.min_width = 0;
  return fw::TextInput(ui, "field", text, o).node();
}

}  // namespace tandrel::ui::theme
