// One-line and multi-line text inputs bound to a string: a code-point buffer
// with selection, undo and redo, word and line moves, cut, copy and paste;
// input-method composition; attributed ranges drawn over the plain look; and
// key, typed-text and paste hooks that run before the input's own handling.
// No hook runs while a composition is in progress. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/controls/text_buffer.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

// A range of the text (code points) drawn in its own look.
struct TextAttribute {
  int start = 0, end = 0;
  std::optional<Color> color;
  std::optional<int> weight;
  std::optional<float> size;
  std::string family;  // a family name; "monospace" or any name with "Mono" picks the mono face
  std::optional<bool> italic;
  bool strikethrough = false;
  std::optional<Color> wavy_underline;  // drawn in this colour
  std::optional<Color> background;
  float background_radius = 0;
  friend bool operator==(const TextAttribute&, const TextAttribute&) = default;
};

// The text and selection as a hook sees them; its edits apply at once and
// undo as one step with the rest of the hook's edits. Valid while the hook runs.
class TextEdit {
 public:
  const std::string& text() const;  // UTF-8
  int size() const;                 // code points
  TextRange Selection() const;
  int Anchor() const;
  int Caret() const;
  // Replaces [from, to) with the text; out-of-range ends are clamped.
  void Replace(int from, int to, std::string_view with);
  void Select(int anchor, int caret);

 private:
  friend struct TextInputState;
  explicit TextEdit(TextBuffer& b) : buffer_(b) {}
  TextBuffer& buffer_;
};

struct PasteEvent {
  std::string text;                // the clipboard's text ("" when none)
  std::vector<std::string> types;  // the clipboard's types on offer
};

struct TextInputOptions {
  bool multi_line = false;
  int min_lines = 1, max_lines = 12;  // multi-line only; clamped to 1..12
  bool framed = true;                 // false: no border, fill or focus ring
  std::string placeholder, label;
  bool disabled = false, auto_focus = false;
  // The whole text is selected when the input is first built, as a field that
  // opens holding a name to edit does: typing replaces it, an arrow keeps it.
  bool select_all = false;
  TextStyle text_style;               // size, line height, colour; wrap is the input's own
  Style style;                        // grow, shrink, widths and margins of the element
  std::vector<TextAttribute> attributes;
  // Whether the character starting at a byte of a paragraph's text is drawn
  // as its visible mark ("⟦U+202E⟧"): one character to the caret, the text
  // keeps it (an outside text's hidden characters). None: as the control
  // look's `marked` says (ControlLook), else every character as itself.
  std::function<bool(std::string_view text, size_t byte)> marked;

  // Before the input's own handling of a key down; true consumes it.
  std::function<bool(const KeyEvent&, TextEdit&)> on_key;
  // Before typed text is inserted; true takes the insertion over.
  std::function<bool(std::string_view typed, TextEdit&)> on_text;
  // Before a paste is inserted; true takes it over.
  std::function<bool(const PasteEvent&, TextEdit&)> on_paste;
  std::function<void()> on_submit;      // Enter in a one-line input
  std::function<void()> on_focus_left;  // in the build after focus went elsewhere
  // Sees the element's pointer events after the input did, consuming none.
  // (The element's own watch_pointer and paint are the input's: set these instead.)
  std::function<void(const PointerEvent&)> watch_pointer;
  // Draws over the element after its content (an inline prediction).
  PaintFn paint_over;
};

struct TextInputState;

// What a text input answers in the frame that built it (from the last layout).
class TextInputHandle {
 public:
  Node& node() const { return *node_; }
  TextRange Selection() const;
  int Anchor() const;
  int Caret() const;
  bool Focused() const;
  bool Composing() const;
  // The caret's rectangle relative to the element; none before a layout or
  // while the caret is scrolled out of sight.
  std::optional<Rect> CaretRect() const;
  // The character at a point relative to the element, and its bounds; none
  // outside the text.
  std::optional<int> IndexAt(Point p) const;
  std::optional<Rect> CharBounds(int index) const;
  std::optional<Rect> Bounds() const;

  // Edits from outside a hook (a format button): clamped like a hook's.
  void Replace(int from, int to, std::string_view with);
  void Select(int anchor, int caret);
  void Focus();

 private:
  friend TextInputHandle TextInput(Ui&, Key, std::string*, const TextInputOptions&);
  friend TextInputHandle TextInput(Ui&, Key, std::string*, TextInputOptions&&);
  Ui* ui_ = nullptr;
  Node* node_ = nullptr;
  std::shared_ptr<TextInputState> state_;
};

// Builds the input, bound to *text (edited in place; it must outlive the
// frame's input events).
TextInputHandle TextInput(Ui& ui, Key key, std::string* text, const TextInputOptions& options = {});
// The same, taking the options' attributes over rather than copying them
// (thousands of ranges are rebuilt every frame in a long text).
TextInputHandle TextInput(Ui& ui, Key key, std::string* text, TextInputOptions&& options);

}  // namespace tandrel::ui::fw
