// Selectable text: a text leaf a person can select and copy, never edit.
// A press and drag selects within it, a double click a word, a triple click
// its paragraph, a shift click extends; Ctrl+A selects all of it while it
// holds the focus and Ctrl+C copies the selection to the window's clipboard.
// The selection is drawn behind the glyphs, kept across frames while the
// text stays the same, and cleared when the focus goes elsewhere (a click
// outside it). UI thread only.
#pragma once

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

// Makes a text leaf just built (ui.Text) selectable and returns it:
//   Selectable(ui, ui.Text("value", value, style)).tooltip = help;
// Its text, spans and text style are set first: the selection is laid out
// with what they are at this call. It takes the focus on a press, shows the
// text cursor, and uses the element's watch_pointer, on_key and paint_under.
Node& Selectable(Ui& ui, Node& text);
// The same in colours of its own (a code view's): the selection while the
// window is active, and while it is not.
Node& Selectable(Ui& ui, Node& text, Color selection, Color inactive);

}  // namespace tandrel::ui::fw
