/*
 * Builds the chosen element's panel afresh from the ElementFacts passed in, keeping nothing
 * between builds. ElementView lays out one column from top to bottom: the name line, the optional
 * "Drawn by" and "Used" rows, the tap row and, once a tap has been resolved, its handler lines.
 * Buttons and links carry the callbacks from the facts, so clicks go straight back to the caller.
 * The node keys set here are what the view tests look nodes up by.
 */
#include "text/unicode.h"
#include "ui/inspector/inspector.h"
#include "ui/inspector/parts.h"
#include "ui/theme/kit.h"
#include "ui/theme/looks.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::inspector {
namespace {

using theme::For;

// Handlers past this count are not listed, only added to the "+N more" line.
constexpr int kShownHandlers = 3;

void labelledRow(fw::Ui& ui, std::string_view label, const theme::Build& content) {
  theme::LabelledParts p = theme::LabelledRow(ui, label, fw::Align::Center, content, 60, 8);
  p.row->style.min_height = 22;
  p.label->text_style.max_lines = 1;
  p.label->text_style.wrap = false;
}

// Pass shrink as true for text that may narrow when the row is tight, and false for text that must
// keep its width.
fw::Node& oneLineMuted(fw::Ui& ui, std::string_view text, std::string key, bool shrink) {
  fw::Node& n = theme::Muted(ui, text);
  n.key = std::move(key);
  n.text_style.max_lines = 1;
  n.text_style.wrap = false;
  n.style.shrink = shrink ? 1 : 0;
  return n;
}

void elementLine(fw::Ui& ui, const ElementFacts& f) {
  const theme::Tokens& t = For(ui);
  ui.Row("inspector-element-row", row(6, 22), [&] {
    fw::Node& name = ui.Text("inspector-element-name", f.Name, OneLineText(13, 500, t.Text), shrinking(40));
    if (!f.Path.empty()) {
      // Path is nearest first, so {"CheckoutForm", "CheckoutPage"} reads "In CheckoutForm ›
      // CheckoutPage"; the separator is skipped before the first name.
      std::string tip = "In ";
      for (size_t i = 0; i < f.Path.size(); ++i) tip += (i ? " › " : "") + f.Path[i];
      name.tooltip = tip;
    }
    if (!f.Role.empty()) oneLineMuted(ui, f.Role, "inspector-element-role", false);
    // A label of spaces alone trims to nothing and gets no node.
    const std::string_view label = text::TrimSpace(f.Label);
    if (!label.empty()) {
      fw::Node& l = oneLineMuted(ui, "“" + theme::Quoted(label, 60) + "”", "inspector-element-label", true);
      l.style.min_width = 0;
      l.tooltip = label;
    }
    spacer(ui);
    if (f.OnParent)
      theme::PaneButton(ui, "inspector-element-parent", "arrow.up", "Parent", false, false, f.OnParent).tooltip =
          "Select parent element (Esc)";
    if (f.OnClose)
      theme::PaneButton(ui, "inspector-element-close", "xmark", "Back to Screen", false, false, f.OnClose).tooltip =
          "Back to screen";
  });
}

void tapRow(fw::Ui& ui, const TapFacts& tap) {
  const theme::Tokens& t = For(ui);
  labelledRow(ui, "On tap", [&] {
    // Loading wins over Tapped: both may be set, and the action is held back until loading ends.
    if (tap.Loading) {
      oneLineMuted(ui, "Loading…", "", false);
    } else if (tap.Tapped) {
      fw::Node& a = ui.Text("inspector-element-action", tap.Action, OneLineText(12, 400, t.TextBody), shrinking());
      if (!tap.Help.empty()) a.tooltip = tap.Help;
      if (!tap.Where.empty()) oneLineMuted(ui, tap.Where, "inspector-element-where", false);
    } else {
      oneLineMuted(ui, "Not tapped in any journey", "inspector-element-untapped", false);
    }
  });
}

void handlerLines(fw::Ui& ui, const TapFacts& tap) {
  auto handlerLine = [&](fw::Key key, const fw::Ui::Children& body) {
    fw::Style s = row(0, 22);
    // 68 is the sum of the 60 and 8 that labelledRow passes on, which lines these rows up under
    // its content. Change the three numbers together.
    s.margin.left = 68;
    ui.Row(std::move(key), s, body);
  };
  if (tap.Handlers.empty()) {
    handlerLine({}, [&] { oneLineMuted(ui, "No handler recorded", "inspector-element-nohandler", false); });
    return;
  }
  const int shown = std::min<int>(kShownHandlers, static_cast<int>(tap.Handlers.size()));
  for (int i = 0; i < shown; ++i) {
    const Handler& h = tap.Handlers[i];
    handlerLine(i, [&] {
      theme::CodeLink(ui, h.Symbol, h.File, h.Line, "", h.Open).key =
          "inspector-element-handler-" + std::to_string(i);
    });
  }
  // More counts handlers beyond the list. Three listed with More 4 gives 3 + 4 - 3, "+4 more";
  // five listed with More 0 gives "+2 more".
  const int64_t more = static_cast<int64_t>(tap.Handlers.size()) + tap.More - shown;
  if (more >= 1)
    handlerLine({}, [&] {
      fw::Node& n = theme::Caption(ui, "+" + std::to_string(more) + " more");
      n.key = "inspector-element-more";
      n.text_style.max_lines = 1;
      n.text_style.wrap = false;
    });
}

}  // namespace

fw::Node& ElementView(fw::Ui& ui, const ElementFacts& f) {
  fw::Style s;
  s.padding = fw::Edges(10, 16);
  s.Gap(2);
  fw::Node& col = ui.Column("inspector-element", s, [&] {
    elementLine(ui, f);
    if (!f.File.empty())
      labelledRow(ui, "Drawn by", [&] {
        theme::CodeLink(ui, "", f.File, f.Line, "", f.Open).key = "inspector-element-drawn";
      });
    // The whole row hangs on the callback: without OnComponents the Used words are not shown
    // either.
    if (f.OnComponents)
      labelledRow(ui, "Used", [&] {
        if (!f.Used.empty()) oneLineMuted(ui, f.Used, "inspector-element-used", false);
        theme::CodeButton(ui, "Show in Components", "", f.OnComponents, [&] {
          ui.Text({}, "Show in Components", OneLineText(12, 400, For(ui).Accent));
        }).key = "inspector-element-components";
      });
    tapRow(ui, f.Tap);
    // Tapped alone is not enough, since it can still be set while Loading is.
    if (f.Tap.Tapped && !f.Tap.Loading) handlerLines(ui, f.Tap);
  });
  return theme::PaneFoot(ui, col);
}

}  // namespace tandrel::ui::inspector
