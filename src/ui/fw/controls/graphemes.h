// Where a text field's caret may stand and what Backspace takes: whole
// grapheme clusters (a flag, a skin-toned emoji, a joined family, a letter
// with its marks), as pango's cursor positions give them. Positions count
// code points of a TextBuffer's text.
#pragma once

#include <string>

namespace tandrel::ui::fw {

// The caret position one character before (after) from: the previous (next)
// cursor position, from itself at the text's start (end).
int CharLeft(const std::u32string& text, int from);
int CharRight(const std::u32string& text, int from);
// Where Backspace at from deletes back to: the character before, whole,
// except that after a letter with marks in a script that edits them one by
// one (pango's backspace_deletes_character) it takes the last mark alone.
// An emoji sequence always goes whole.
int BackspaceFrom(const std::u32string& text, int from);

}  // namespace tandrel::ui::fw
