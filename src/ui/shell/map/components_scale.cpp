// The Components pane's review of the visual scale: the words of measures,
// values and departures, the Scale button and its popover of kept values
// and departing places, and the outlier filter of the pane's canvas.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/code/components_layout.h"
#include "app/code/components_page.h"
#include "base/format.h"
#include "components/index.h"
#include "components/look.h"
#include "components/scale.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/ui.h"
#include "ui/shell/map/components_pane.h"
#include "ui/shell/map/editor_links.h"
#include "ui/shell/map/inspector.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/looks.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

// Finds a measure by exact name with a linear scan, the first match winning. The result points
// into the index's own Scale, so it must not be kept longer than that index. A null index, an
// empty name and an unknown name all give null, which lets hasMeasure and offNote pass their
// arguments on unchecked.
const components::Measure* measureOf(const components::Index* index, std::string_view name) {
  if (!index || name.empty()) return nullptr;
  for (const auto& m : index->Scale)
    if (m.Name == name) return &m;
  return nullptr;
}

}  // namespace

// A measure that the index gains needs its own line here: any other name yields an empty string,
// and scaleButton would draw its section with a blank heading.
std::string measureWords(std::string_view measure) {
  if (measure == "gap") return "Gaps";
  if (measure == "corner") return "Corners";
  if (measure == "text") return "Text sizes";
  if (measure == "fill") return "Fills";
  if (measure == "ink") return "Text colors";
  return "";
}

// The pill test comes before the unit test, so that value never gets a suffix. With unit "colour",
// "#1a2b3c" becomes "#1A2B3C"; with any other unit, "12" becomes "12 pt".
std::string scaleValueWords(std::string_view unit, std::string_view value) {
  if (value == "pill") return "Pill";
  std::string out(value);
  if (unit == "colour") {
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast to unsigned char first.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  }
  return out + " pt";
}

bool hasMeasure(const components::Index* index, std::string_view measure) {
  return measureOf(index, measure) != nullptr;
}

// Counts cards, not departures: a card with three values off the same measure adds one.
int64_t offCards(const app::Components& page, std::string_view measure) {
  return std::count_if(page.Page.Cards.begin(), page.Page.Cards.end(), [&](const app::PageCard& c) {
    return std::any_of(c.Off.begin(), c.Off.end(), [&](const components::Value& v) { return v.Measure == measure; });
  });
}

std::string offScaleWords(const app::Components& page, std::string_view measure) {
  return measureWords(measure) + " outliers \u00b7 " + wording::Count(offCards(page, measure), "state");
}

// Quotes at most the first three kept values, in the index's order. For gaps kept at 8, 12, 16 and
// 24, a value of 13 reads "Gaps: 13 pt (most use 8 pt, 12 pt, 16 pt)".
std::string offNote(const components::Index& index, std::string_view measure, std::string_view value) {
  const components::Measure* m = measureOf(&index, measure);
  std::string unit = m ? m->Unit : "";
  std::string kept;
  if (m)
    for (size_t i = 0; i < m->Kept.size() && i < 3; ++i)
      kept += (i ? ", " : "") + scaleValueWords(unit, m->Kept[i].Value);
  return measureWords(measure) + ": " + scaleValueWords(unit, value) + " (most use " + kept + ")";
}

// An empty label tells scaleButton to draw no filter button for the measure. The zero test runs
// first, so it also applies to the measure being filtered.
std::string outlierLabel(const app::Components& page, std::string_view measure, std::string_view off) {
  int64_t n = offCards(page, measure);
  if (n == 0) return "";
  if (measure == off) return "Show All";
  return "Show " + wording::Count(n, "Outlier");
}

// Takes a fraction of one, not a percentage: 0.256 gives "26%".
std::string shareWords(double share) { return base::Sprintf("%.0f%%", share * 100); }

void ComponentsPane::showOutliers(const std::string& measure) {
  // Works as a toggle: asking for the measure already in comp.off clears the filter, and another
  // measure replaces it, so one filter at most is on.
  comp.off = comp.off == measure ? "" : measure;
  comp.chosen.clear();
  comp.scaleOpen = false;
  // The selection is held both in comp.chosen and on the canvas, so both are emptied together; the
  // canvas may be null.
  if (comp.cv) comp.cv->Select({});
}

void ComponentsPane::scaleKeptRow(fw::Ui& ui, const std::string& measure, const std::string& unit,
                             const std::vector<components::KeptValue>& kept) {
  const theme::Tokens& tk = theme::For(ui);
  fw::Style row;
  row.Gap(10);
  row.wrap = true;
  row.align_items = fw::Align::Center;
  ui.Row("scale-kept-" + measure, row, [&] {
    for (size_t i = 0; i < kept.size() && i < 5; ++i) {
      // Every measure's rows share one panel, so the key carries the measure as well as the
      // position.
      const std::string key = base::Sprintf("scale-%s-kept-%d", measure, static_cast<int64_t>(i));
      fw::Style one;
      one.Gap(5);
      one.align_items = fw::Align::Center;
      ui.Row(key, one, [&] {
        // Only values that valueColour can read get a swatch; the rest show text and share alone.
        if (auto c = valueColour(kept[i].Value)) theme::Swatch(ui, c->R, c->G, c->B).key = key + "-swatch";
        ui.Text("value", scaleValueWords(unit, kept[i].Value), {.size = 12, .color = tk.Text, .wrap = false});
        theme::Caption(ui, shareWords(kept[i].Share));
      });
    }
  });
}

void ComponentsPane::scaleOddRows(fw::Ui& ui, const std::string& measure, const std::string& unit,
                             const std::vector<components::OddPlace>& odd) {
  if (odd.empty()) return;
  const theme::Tokens& tk = theme::For(ui);
  // The caption counts all the places while the loop below lists three at most, so seven places
  // give a count of 7 over three rows.
  theme::Caption(ui, wording::Count(static_cast<int64_t>(odd.size()), "outlier")).key = "scale-odd-n-" + measure;
  for (size_t i = 0; i < odd.size() && i < 3; ++i) {
    const auto& o = odd[i];
    // The click runs after this loop has ended, so its handler captures this place by value
    // instead of the reference o.
    codePlace at{"", o.File, o.Line};
    callRow(ui, tk, base::Sprintf("scale-%s-odd-%d", measure, static_cast<int64_t>(i)),
            base::Sprintf("scale-%s-open-%d", measure, static_cast<int64_t>(i)), o.File, o.Line,
            scaleValueWords(unit, o.Value) + " \u00b7 " + wording::Count(o.Screens, "screen"),
            [this, at] { ws.mapPanes().inspector.openCode({at}); });
  }
}

void ComponentsPane::scaleButton(fw::Ui& ui) {
  if (!comp.data || !comp.data->Index) return;
  const auto& ix = *comp.data->Index;
  bool none = ix.Scale.empty();
  // The button stays lit while a filter is on, even with the popover closed, because showOutliers
  // closes the popover as it sets the filter.
  fw::Node& b = theme::TogglePaneButton(ui, "components-scale", "ruler", "Scale", comp.scaleOpen || !comp.off.empty(),
                                        none, [this] { comp.scaleOpen = !comp.scaleOpen; });
  b.Tooltip(none ? "Scale\nNo measurements yet" : "Scale\nSpacing, corners, text sizes, and colors across screens");
  if (!comp.scaleOpen || none) return;
  auto at = ui.Bounds(b);
  const theme::Tokens& tk = theme::For(ui);
  ui.Overlay([&] {
    fw::Style panel;
    panel.absolute = true;
    // Sits 6 below the button: a button at y 40 with height 28 puts the panel at 74. Without
    // bounds the top falls back to 6.
    panel.top = (at ? at->y + at->h : 0) + 6;
    panel.right = 12;
    panel.width = 340;
    panel.max_height = 520;
    panel.padding = fw::Edges(12, 14, 12, 14);
    panel.Gap(14);
    panel.background = tk.Menu;
    ui.Column("components-scale-panel", panel, [&] {
      for (const auto& m : ix.Scale) {
        fw::Style sec;
        sec.Gap(6);
        ui.Column("scale-" + m.Name, sec, [&] {
          fw::Style head;
          head.Gap(8);
          head.align_items = fw::Align::Center;
          ui.Row("scale-head-" + m.Name, head, [&] {
            theme::Strong(ui, measureWords(m.Name));
            fw::Style spacer;
            // The growing spacer takes up the free width and pushes the filter button to the right
            // end of the heading.
            spacer.grow = 1;
            ui.Box("spacer", spacer);
            if (std::string label = outlierLabel(*comp.data, m.Name, comp.off); !label.empty()) {
              // The click handler outlives this loop step, so it captures a copy of the name
              // rather than a reference into the index.
              std::string name = m.Name;
              fw::Node& off = theme::PillButton(ui, label, 0, false).OnClick([this, name] { showOutliers(name); });
              off.key = "scale-off-" + m.Name;
            }
          });
          scaleKeptRow(ui, m.Name, m.Unit, m.Kept);
          scaleOddRows(ui, m.Name, m.Unit, m.Odd);
        });
      }
    });
  });
}

}  // namespace tandrel::ui::shell
