/*
 * Draws the fact column from top to bottom: the step line, the row saying what ran, the editor
 * buttons, the problem lines and, when open, the details grid. The facts are only read, and their
 * wording comes from functions such as StepWords, RanWords and Problems. State holds the one flag
 * that outlasts a build, shared by the Details control and the buttons on problem lines. View
 * tests that flag after building both, so a click handled on the way down opens the grid in the
 * same build.
 */
#include <string>

#include "text/unicode.h"
#include "ui/inspector/inspector.h"
#include "ui/inspector/parts.h"
#include "ui/inspector/words.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/looks.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::inspector {
namespace {

using theme::For;

void stepLine(fw::Ui& ui, const Facts& f) {
  const theme::Tokens& t = For(ui);
  ui.Row("inspector-step-row", row(6, 22), [&] {
    const std::string words = StepWords(f);
    fw::Node& head = ui.Text("inspector-step", words, OneLineText(15, 600, t.Text), shrinking(72));
    const std::string help = ActionHelp(f);
    // Without help the tooltip repeats the words, which may be cut to one line in the row.
    if (!help.empty()) head.tooltip = help;
    else if (!words.empty()) head.tooltip = words;
    // The flag alone is not enough: with no callback the button would have nothing to do.
    if (f.Reference && f.OnFirst) {
      fw::Node& b = ghost(ui, "inspector-show-first", "Go to First", "Jump to where this screen first appeared", f.OnFirst);
      // Negative margins take 8 off the height the button claims in the row.
      b.style.margin.top = b.style.margin.bottom = -4;
    }
    spacer(ui);
    if (PlatformMark(f)) theme::Tag(ui, f.Platform.Name, f.Platform.Help).key = "inspector-platform";
    if (!f.ProofWords.empty()) {
      fw::Node& chip = theme::Pill(ui, f.ProofWords, theme::Chip(ui, ProofTone(f.Proof)));
      chip.key = "inspector-proof";
      chip.tooltip = f.ProofHelp.empty() ? "How much this capture proves about the screen: what drew it, and whether "
                                           "a real tap or fixture data caused it."
                                         : f.ProofHelp;
    }
  });
}

// The row is drawn even when there are no words about the run, because it carries the Details
// control.
void ranRow(fw::Ui& ui, State& state, const Facts& f) {
  ui.Row("inspector-ran-row", row(8, 22), [&] {
    const std::string words = RanWords(f.Ran);
    if (!words.empty()) {
      fw::Node& n = theme::Muted(ui, words);
      n.key = "inspector-ran";
      n.text_style.tabular = true;
      n.text_style.max_lines = 1;
      n.text_style.wrap = false;
      n.style.shrink = 1;
    }
    spacer(ui);
    // With a single platform there is nothing to compare, even if the callback is set.
    if (f.OnCompare && f.Platforms > 1) ghost(ui, "inspector-compare", "Compare Platforms", "", f.OnCompare);
    fw::Node& d = theme::Disclosure(ui, "inspector-details", "Details", state.Details);
    d.style.shrink = 0;
  });
}

void openRow(fw::Ui& ui, const Facts& f) {
  fw::Style s = row(4, 22);
  s.margin.left = -8;
  ui.Row("inspector-open-row", s, [&] {
    for (size_t i = 0; i < f.OpenIn.size(); ++i) {
      const OpenIn& o = f.OpenIn[i];
      // Keys follow the position in OpenIn, so reordering the editors moves the keys with the
      // positions and not with the names.
      ghost(ui, "inspector-open-" + std::to_string(i), "Open in " + o.Editor,
            "Open executed code in " + o.Editor + ", starting with the handler.", o.Open);
    }
  });
}

void problems(fw::Ui& ui, State& state, const Facts& f) {
  const std::vector<Problem> list = Problems(f);
  for (size_t i = 0; i < list.size(); ++i) {
    const Problem& p = list[i];
    fw::Node& n = theme::Notice(ui, p.tone, [&] {
      ui.Row({}, row(8), [&] {
        theme::Dot(ui, p.tone);
        fw::Node& w = theme::ToneText(ui, p.tone, p.words);
        w.text_style.max_lines = 1;
        w.text_style.wrap = false;
        w.style.grow = 1;
        w.style.shrink = 1;
        w.tooltip = p.words;
        // The click is read during the build, so the on_click passed is empty. Setting the flag
        // here also keeps later problems in this loop from adding their own Details button, and
        // View then sees it set.
        if (p.details && !state.Details && ui.Events(ghost(ui, "details", "Details", "", [] {})).clicked)
          state.Details = true;
      });
    });
    n.key = "inspector-problem-" + std::to_string(i);
  }
}

}  // namespace

fw::Node& View(fw::Ui& ui, State& state, const Facts& facts) {
  fw::Style s;
  s.padding = fw::Edges(10, 16);
  s.Gap(4);
  s.shrink = 0;
  return ui.Column("inspector-facts", s, [&] {
    stepLine(ui, facts);
    ranRow(ui, state, facts);
    if (!facts.OpenIn.empty()) openRow(ui, facts);
    problems(ui, state, facts);
    if (state.Details) {
      ui.Column("inspector-details-panel", {}, [&] { DetailsGrid(ui, facts); });
    }
  });
}

}  // namespace tandrel::ui::inspector
