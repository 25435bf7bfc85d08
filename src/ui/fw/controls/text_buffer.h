// The text inputs' editing model: a buffer of code points with an anchor and
// a caret, undo and redo, and word moves. Layout-free: line moves come from
// the input, which knows where lines break. Positions count code points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::ui::fw {

struct TextRange {
  int start = 0, end = 0;  // start <= end
  bool empty() const { return start == end; }
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

// A text's characters, kept byte for byte: NUL is U+0000, and each byte that
// is not UTF-8 is one character of its own, a stand-in (U+DC80 + its value
// - 0x80, a lone surrogate no UTF-8 decodes to) that EncodeUtf8 writes back
// as the byte. A field so never changes what it was not asked to.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view text);
// Whether a character is the stand-in of a byte that is not UTF-8.
constexpr bool BadByte(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }
// The bytes of the character DecodeUtf8 reads at byte i (0 at the end).
size_t CharBytes(std::string_view utf8, size_t i);

class TextBuffer {
 public:
  TextBuffer() = default;
  explicit TextBuffer(std::string_view utf8) { Reset(utf8); }

  // Replaces the whole text from outside (a bound string that changed): the
  // selection is clamped and the history dropped.
  void Reset(std::string_view utf8);

  const std::u32string& text() const { return text_; }
  const std::string& utf8() const { return utf8_; }  // as given, byte for byte
  // The text as a layout takes it: utf8() with each byte that is not UTF-8
  // as U+FFFD, one character still (utf8() itself when it has none).
  std::string_view Drawn(std::string& storage) const;
  int size() const { return static_cast<int>(text_.size()); }
  int anchor() const { return anchor_; }
  int caret() const { return caret_; }
  TextRange Selection() const;
  std::string SelectedText() const;

  // Clamped to the text; a bad range or selection is never an error.
  void Select(int anchor, int caret);
  void MoveTo(int index, bool extend);
  // Replaces [from, to) (either order) and puts the caret after the new text.
  // Typing coalesces with the previous typing into one undo step.
  void Replace(int from, int to, std::string_view utf8, bool typing = false);
  void ReplaceSelection(std::string_view utf8, bool typing = false) {
    TextRange s = Selection();
    Replace(s.start, s.end, utf8, typing);
  }

  bool Undo();
  bool Redo();
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // Edits between Begin and End undo as one step (a hook's edits).
  void BeginGroup();
  void EndGroup();

  // Word boundaries: a word is a run of letters, digits and marks.
  int WordLeft(int from) const;
  int WordRight(int from) const;
  TextRange WordAt(int index) const;
  // The paragraph (between newlines) around an index.
  TextRange ParagraphAt(int index) const;

  static constexpr size_t kMaxUndo = 500;

 private:
  struct Edit {
    int at = 0;
    std::u32string removed, inserted;
    int anchor_before = 0, caret_before = 0;
    uint64_t group = 0;
    bool typing = false;
  };
  void Apply(int at, size_t remove, std::u32string_view insert);
  void Sync();
  int Clamp(int i) const;

  std::u32string text_;
  std::string utf8_;
  size_t bad_ = 0;  // stand-ins of bytes that are not UTF-8 in text_
  int anchor_ = 0, caret_ = 0;
  std::vector<Edit> undo_, redo_;
  uint64_t next_group_ = 1;
  uint64_t open_group_ = 0;
  int group_depth_ = 0;
  bool typing_open_ = false;  // the last edit was typing and nothing moved since
};

}  // namespace tandrel::ui::fw
