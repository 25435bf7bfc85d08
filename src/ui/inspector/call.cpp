/*
 * Builds the inspector panel for one call from a CallFacts value, top to bottom: title and chip,
 * note, step row, code links, written tables, and a grid of further rows. Sections whose facts are
 * empty are left out, while the title and step rows are built regardless. The Details flag in
 * State is handed to the disclosure control in the step row and read again at the end to decide
 * whether the grid is built, so both must use the same flag.
 */
#include "ui/fw/controls/selectable.h"
#include "ui/inspector/inspector.h"
#include "ui/inspector/parts.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/looks.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::inspector {
namespace {

using theme::For;

void codeList(fw::Ui& ui, const CallFacts& f) {
  fw::Style s;
  s.grow = 1;
  s.shrink = 1;
  s.min_width = 0;
  s.align_items = fw::Align::Start;
  ui.Column({}, s, [&] {
    const theme::Tokens& t = For(ui);
    for (size_t i = 0; i < f.Code.size(); ++i) {
      const CallCode& c = f.Code[i];
      const std::string label = c.Where + "  " + c.Symbol;
      std::string help = c.Why;
      // Why should arrive without a closing period, since one is added here: "Reads rows" with By
      // "main" becomes "Reads rows. Found from main."
      if (!c.By.empty()) help += ". Found from " + c.By + ".";
      // The click handler keeps its own copies of the callback and the index because it runs after
      // this build, when f and c may be gone. With no callback set, a click does nothing.
      auto on_code = f.OnCode;
      const int index = static_cast<int>(i);
      fw::Node& b = theme::CodeButton(ui, "Open " + label, help,
                                      [on_code, index] {
                                        if (on_code) on_code(index);
                                      },
                                      [&] {
                                        fw::TextStyle ts = OneLineText(12, 400, t.Accent);
                                        ts.family = fw::Family::Mono;
                                        ui.Text({}, label, ts, shrinking());
                                      });
      // Keyed by position, so two entries with the same place and symbol still get distinct keys.
      b.key = "inspector-call-code-" + std::to_string(i);
      b.style.margin = fw::Edges(-1, 0, -1, -6);
    }
  });
}

}  // namespace

fw::Node& CallView(fw::Ui& ui, State& state, const CallFacts& f) {
  fw::Style s;
  s.padding = fw::Edges(10, 16, 8, 16);
  s.Gap(4);
  s.shrink = 0;
  return ui.Column("inspector-call", s, [&] {
    const theme::Tokens& t = For(ui);
    ui.Row({}, row(8, 22), [&] {
      fw::Selectable(ui, ui.Text("inspector-call-title", f.Title, OneLineText(14, 600, t.Text), shrinking()));
      spacer(ui);
      if (!f.Chip.empty()) {
        fw::Node& chip = theme::Pill(ui, f.Chip, theme::Chip(ui, 0));
        chip.key = "inspector-call-kind";
        if (!f.ChipHelp.empty()) chip.tooltip = f.ChipHelp;
      }
    });
    if (!f.Note.empty())
      ui.Text("inspector-call-note", f.Note, OneLineText(13, 400, t.TextBody)).tooltip = f.Note;
    // Built even when Step and Rows are both empty; it then holds just the spacer.
    ui.Row("inspector-call-step-row", row(8, 22), [&] {
      if (!f.Step.empty()) {
        std::string words = f.Step;
        // Screen is shown only beside a Step: "Click" and "Cart" read "Click · Cart", while a
        // Screen alone is dropped.
        if (!f.Screen.empty()) words += " · " + f.Screen;
        fw::Node& n = theme::Muted(ui, words);
        n.key = "inspector-call-step";
        n.text_style.max_lines = 1;
        n.text_style.wrap = false;
        n.style.shrink = 1;
        if (f.OnStep) ghost(ui, "inspector-call-to-step", "Show Screen", "", f.OnStep);
      }
      spacer(ui);
      if (!f.Rows.empty()) {
        fw::Node& d = theme::Disclosure(ui, "inspector-call-details", "Details", state.Details);
        d.style.shrink = 0;
      }
    });
    // The 104 and 8 here and in the Wrote row equal the label width and gap DetailRow uses, so
    // change them together to keep the values lined up.
    if (!f.Code.empty()) theme::LabelledRow(ui, "Code", fw::Align::Start, [&] { codeList(ui, f); }, 104, 8);
    if (!f.Wrote.empty())
      theme::LabelledRow(ui, "Wrote", fw::Align::Start, [&] {
        fw::TextStyle ts;
        ts.size = 12;
        ts.color = t.TextBody;
        std::string tip;
        // The row shows just a count; the names go in the tooltip, one per line, with the break
        // put before every name but the first.
        for (size_t i = 0; i < f.Wrote.size(); ++i) tip += (i ? "\n" : "") + f.Wrote[i];
        ui.Text("inspector-call-wrote", wording::Count(static_cast<int64_t>(f.Wrote.size()), "table"), ts).tooltip =
            tip;
      }, 104, 8);
    // Details can be on for a call without rows, so both are tested to avoid an empty padded
    // column.
    if (!f.Rows.empty() && state.Details) {
      fw::Style gs;
      gs.Gap(4);
      gs.padding.top = gs.padding.bottom = 4;
      ui.Column("inspector-call-details-grid", gs, [&] {
        for (const CallRow& r : f.Rows) DetailRow(ui, r.Label, r.Value, r.Help, r.Mono);
      });
    }
  });
}

}  // namespace tandrel::ui::inspector
