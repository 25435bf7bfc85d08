// `Area`: the one multi-line text area for Markdown prose. Built every frame
// over the framework's multi-line text input bound to a string: colours the
// Markdown in place, continues lists on Enter, indents with Tab, removes bare
// markers on Backspace, pairs brackets and quotes, offers format shortcuts and
// a format bar over a selection, underlines misspellings with a suggestions
// menu on the secondary button, and shows an inline prediction Tab accepts.
// Under the application's look every hidden character and literal "⟦" of
// the text is drawn as its mark, one caret position, and kept as it is.
// UI thread only; spelling runs on the program's worker (assistant.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/fw/controls/text_input.h"
#include "ui/fw/painter.h"
#include "ui/fw/ui.h"
#include "ui/prose/assistant.h"
#include "ui/prose/edits.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::prose {

struct Options {
  float Size = 0;        // points; 0 or less: 13
  float LineHeight = 0;  // times the size; 0 or less: 1.5
  int MinLines = 0;      // 0 or less: 1
  int MaxLines = 0;      // 0 or less: 12
  std::string Label, Placeholder;
  bool AutoFocus = false;
  bool Framed = false;  // the framework's framed field; else the bare input
  bool Disabled = false;
  bool ScaleHeadings = false;
  bool DisableToolbar = false;
  bool DisableSpellcheck = false;
  // Asked before any of the area's key handling; true consumes the key.
  std::function<bool(const fw::KeyEvent&, fw::TextEdit&)> OnKey;
  // Offered every paste first; true takes it (nothing is inserted).
  std::function<bool(const fw::PasteEvent&, fw::TextEdit&)> OnPaste;
  // The program's spelling service and worker; none: no marks, menu or prediction.
  const SpellingEnv* Spelling = nullptr;
};

// The point of the last secondary press, relative to the area
// ("prose-menu-spot"); `fresh` until a build has seen it, and whether the
// suggestions menu is open (opened by the press it answers, not a second one).
struct menuSpot {
  fw::Point pt;
  fw::Point at;  // the press in window points, where the menu opens
  bool fresh = false;
  bool open = false;
  bool pressed = false;  // a secondary press came at all (pt is its point)
};

// What the suggestions menu offers for the finding it opened on, kept so
// that the menu fades out with its rows after a choice took the word away.
struct menuRows {
  std::string description;  // a grammar finding's
  bool grammar = false;
  std::vector<std::string> words;  // up to four suggestions
  std::string flagged;             // the word Learn takes
};

// The area over *text (edited in place); returns the text-area element.
fw::Node& Area(fw::Ui& ui, fw::Key key, std::string* text, const Options& options = {});

// Whether the keys are in the area (as Area returned it) or in its
// suggestions menu: a field that closes or commits when its keys leave
// asks this, so choosing a suggestion keeps it open.
bool HoldsKeys(fw::Ui& ui, const fw::Node& area);

// Paints a prediction over the element r after the caret (relative to r):
// the ghost text in TextFaint where at least 46 points remain, then a "Tab"
// key cap where 26 more points fit after it.
void paintPrediction(fw::Painter& p, const fw::Rect& r, const fw::Rect& caret, std::string_view text, float size,
                     const theme::Tokens& tokens);

// Applies an edit inside a hook (an empty range replaced by nothing only moves
// the selection); from a format button, also marks the focus to come back to
// the area in its next build.
void applyKeyEdit(fw::TextEdit& edit, const Edit& e);
void applyToolbarEdit(fw::TextInputHandle& input, const Edit& e, bool* refocus);

}  // namespace tandrel::ui::prose
