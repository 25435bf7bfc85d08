/*
 * Turns inspector facts into a column of labelled rows. DetailsGrid fixes the order of the rows
 * and decides which apply; simple text goes through DetailRow, which the call view shares, while
 * the renderer, run conditions and requests have builders of their own. DetailRow drops empty
 * values itself, but those three builders draw their label whatever they get, so DetailsGrid
 * checks their facts first.
 */
#include "ui/fw/controls/selectable.h"
#include "ui/inspector/inspector.h"
#include "ui/inspector/parts.h"
#include "ui/inspector/words.h"
#include "ui/theme/kit.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::inspector {
namespace {

using theme::For;

constexpr float kLabelWidth = 104;

void labelled(fw::Ui& ui, std::string_view label, const theme::Build& content) {
  theme::LabelledRow(ui, label, fw::Align::Start, content, kLabelWidth, 8);
}

// Lets a value take the width left beside its label and shrink below its content's width. It is
// returned by value, so callers can change the axis or gap for their own row.
fw::Style growing() {
  fw::Style s;
  s.grow = 1;
  s.shrink = 1;
  s.min_width = 0;
  return s;
}

}  // namespace

// An empty value draws nothing, not even the label, so callers may pass facts untested. The node
// key is derived from the label alone, so labels should differ within one grid.
void DetailRow(fw::Ui& ui, std::string_view label, std::string_view value, std::string_view help, bool mono) {
  if (value.empty()) return;
  labelled(ui, label, [&] {
    fw::TextStyle ts;
    ts.size = 12;
    ts.color = For(ui).TextBody;
    if (mono) ts.family = fw::Family::Mono;
    fw::Node& n = fw::Selectable(ui, ui.Text(DetailKey(label), value, ts, growing()));
    if (!help.empty()) n.tooltip = help;
  });
}

namespace {

void plain(fw::Ui& ui, std::string_view label, std::string_view value, std::string_view help, bool mono) {
  DetailRow(ui, label, value, help, mono);
}

void renderer(fw::Ui& ui, const Facts& f) {
  const auto [name, id] = RendererParts(f);
  labelled(ui, "Renderer", [&] {
    fw::Style s = growing();
    s.axis = fw::Axis::Row;
    s.Gap(6);
    s.align_items = fw::Align::Baseline;
    fw::Node& r = ui.Row({}, s, [&] {
      fw::TextStyle ts;
      ts.size = 12;
      ts.color = For(ui).TextBody;
      ui.Text("inspector-drawn", name, ts, shrinking());
      // The id is added only when it says more than the name. "Chart" with id "Chart" shows once;
      // "Chart" with id "chart" shows both, as the comparison is exact.
      if (!id.empty() && id != name) {
        fw::Node& n = theme::Muted(ui, id);
        n.key = "inspector-drawn-id";
        n.text_style.family = fw::Family::Mono;
        n.text_style.max_lines = 1;
        n.text_style.wrap = false;
        fw::Selectable(ui, n);
      }
    });
    // The tooltip falls back to the id when there is no renderer text.
    r.tooltip = f.RendererText.empty() ? f.RendererID : f.RendererText;
  });
}

void conditions(fw::Ui& ui, const std::vector<Fact>& shown) {
  labelled(ui, RunLabel(shown), [&] {
    fw::Style s = growing();
    s.axis = fw::Axis::Row;
    s.wrap = true;
    s.Gap(4);
    fw::Node& r = ui.Row({}, s, [&] {
      fw::TextStyle ts;
      ts.size = 12;
      ts.color = For(ui).TextBody;
      for (size_t i = 0; i < shown.size(); ++i) {
        std::string w = FactWords(shown[i]);
        // The dot is joined to the fact before it, so a wrapped line can't begin with a separator.
        // Facts A, B and C become "A ·", "B ·" and "C".
        if (i + 1 < shown.size()) w += " ·";
        // Only the first fact carries the named key; the others get an empty one.
        fw::Selectable(ui, ui.Text(i == 0 ? fw::Key("inspector-detail-run") : fw::Key(), w, ts));
      }
    });
    r.tooltip = RunLines(shown);
  });
}

void requests(fw::Ui& ui, const std::vector<Request>& list) {
  labelled(ui, "Requests", [&] {
    fw::Style s = growing();
    s.Gap(2);
    ui.Column("inspector-requests", s, [&] {
      const theme::Tokens& t = For(ui);
      for (size_t i = 0; i < list.size(); ++i) {
        const Request& r = list[i];
        fw::Style rs;
        rs.axis = fw::Axis::Row;
        rs.Gap(6);
        rs.align_items = fw::Align::Baseline;
        ui.Row("inspector-request-" + std::to_string(i), rs, [&] {
          fw::Node& m = theme::Muted(ui, r.Method);
          m.text_style.family = fw::Family::Mono;
          // The method and the ending keep their width, so in a narrow panel the request text
          // between them is what gives way. Its tooltip repeats the text in full.
          m.style.shrink = 0;
          fw::TextStyle ts = OneLineText(12, 400, t.TextBody);
          ts.family = fw::Family::Mono;
          const std::string text = RequestText(r);
          fw::Selectable(ui, ui.Text({}, text, ts, growing())).tooltip = text;
          if (!r.Ended.empty()) {
            fw::TextStyle es;
            es.size = 12;
            es.tabular = true;
            // Bad shows only through the colour of the ending, so a bad request with an empty
            // Ended looks like any other.
            es.color = r.Bad ? t.Tone(5).Text : t.TextMuted;
            fw::Style ns;
            ns.shrink = 0;
            ui.Text({}, r.Ended, es, ns);
          }
        });
      }
    });
  });
}

}  // namespace

fw::Node& DetailsGrid(fw::Ui& ui, const Facts& f) {
  fw::Style s;
  s.Gap(6);
  s.padding.top = 6;
  s.padding.bottom = 2;
  return ui.Column("inspector-details-grid", s, [&] {
    // One of the three facts is enough for the row, so a renderer known just by its id is still
    // listed.
    if (!f.Core.empty() || !f.Renderer.empty() || !f.RendererID.empty()) renderer(ui, f);
    // A platform name is left out for paired facts and whenever PlatformMark yields something for
    // them.
    if (!f.Platform.Name.empty() && !f.Paired && !PlatformMark(f))
      plain(ui, "Platform", theme::Capitalized(f.Platform.Name), f.Platform.Help, false);
    plain(ui, "Data", f.Data, f.DataHelp, false);
    plain(ui, "Input", f.Input, "", false);
    // Tested after RunFacts has picked the facts, since an empty result would leave a bare label.
    const std::vector<Fact> shown = RunFacts(f.Run);
    if (!shown.empty()) conditions(ui, shown);
    plain(ui, "Store action", f.StoreAction, "", true);
    plain(ui, "Route", WholeRoute(f), "", true);
    plain(ui, "Matched by", f.Matched, f.MatchedHelp, false);
    // A lone capture gets no row; the row starts at two.
    if (f.Repeats.size() > 1) plain(ui, "Captures", RepeatWords(f.Repeats), RepeatHelp(f.Repeats), false);
    if (f.Ran.Events > 0) plain(ui, "Trace events", wording::Number(f.Ran.Events), "", false);
    if (!f.Requests.empty()) requests(ui, f.Requests);
    if (f.Assets > 0) plain(ui, "Assets", AssetWords(f.Assets), "Scripts, styles, images, and fonts loaded by the page.", false);
    // Error text appears only for a status that is set and isn't "passed". A "failed" status with
    // no error text still adds no row, because DetailRow drops it.
    if (!f.Status.empty() && f.Status != "passed") plain(ui, "Error", f.Error, "", true);
  });
}

}  // namespace tandrel::ui::inspector
