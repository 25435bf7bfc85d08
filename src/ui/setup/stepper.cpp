// The set-up's four steps for the sidebar.
#include <string>

#include "ui/setup/parts.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/words.h"

namespace tandrel::ui::setup {
namespace {

// How one step is drawn. lookOf fills it from the step's state and Stepper spends it on the icon
// and the name.
struct look {
  std::string_view icon;
  fw::Color icon_color;
  int weight;
  fw::Color name_color;
};

// A state other than Now, Failed or Done takes the default branch, so an unknown value is drawn
// like a step still ahead.
look lookOf(const theme::Tokens& k, int state) {
  switch (state) {
    case Now: return {"circle.inset.filled", k.Accent, 600, k.Text};
    case Failed: return {"exclamationmark.triangle.fill", k.Tone(4).Mark, 600, k.Tone(4).Text};
    case Done: return {"checkmark.circle.fill", k.Tone(3).Mark, 500, k.Text};
    default: return {"circle", k.TextFaint, 500, k.TextMuted};
  }
}

}  // namespace

void Stepper(fw::Ui& ui, const Data& d) {
  const theme::Tokens& k = theme::For(ui);
  fw::Style s;
  s.Gap(14);
  fw::Node& col = ui.Column("setup-steps", s, [&] {
    for (const stepLine& l : steps(d)) {
      const std::string name(stepName(l.step));
      const look lk = lookOf(k, l.state);
      fw::Style rs;
      rs.axis = fw::Axis::Row;
      rs.Gap(10);
      rs.align_items = fw::Align::Start;
      fw::Node& row = ui.Row("setup-step-" + name, rs, [&] {
        fw::Style bs;
        bs.width = 14;
        bs.height = 18;
        bs.shrink = 0;
        bs.align_items = fw::Align::Center;
        bs.justify = fw::Justify::Center;
        ui.Box({}, bs, [&] { theme::Icon(ui, lk.icon, 13, lk.icon_color); });
        fw::Style cs;
        cs.Gap(1);
        cs.grow = 1;
        cs.shrink = 1;
        cs.min_width = 0;
        ui.Column({}, cs, [&] {
          // The name and the result are hidden from accessibility because the row's own label, set
          // below, already speaks both together with the state; without this they would be read
          // twice.
          ui.Text({}, name, theme::TextOf(13, lk.weight, lk.name_color, true)).a11y_hidden = true;
          if (!l.result.empty()) {
            fw::Node& r = theme::Muted(ui, l.result);
            // The result's key is built from the step name, for example "setup-step-Agent-result",
            // and the element is absent when the step has no result.
            r.key = "setup-step-" + name + "-result";
            r.text_style.max_lines = 2;
            r.a11y_hidden = true;
          }
        });
      });
      // label() joins name, state word and result into one string, such as "Agent, now, Claude
      // Code, 3 min".
      row.label = label(l);
    }
  });
  col.role = fw::Role::Group;
  col.label = "Steps";
}

}  // namespace tandrel::ui::setup
