// The text inputs' buffer: decoding that keeps every byte, edits, undo and word moves.
#include "ui/fw/controls/text_buffer.h"

#include <algorithm>
#include <cwctype>
#include <utility>

namespace tandrel::ui::fw {

namespace {

// The code point of a well-formed UTF-8 character at s[i] and its length;
// length 0 when the byte there starts none.
std::pair<char32_t, int> DecodeAt(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return {c, 1};
  // The leading bits give the length; a continuation byte on its own matches none of them and gets
  // 0.
  const int len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0, 0};
  char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return {0, 0};
    // Each further byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are bad bytes too.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // C0 80 would decode to 0, below the 0x80 that two bytes must reach, and is refused.
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, len};
}

size_t CountBad(std::u32string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), BadByte));
}

}  // namespace

// Steps as DecodeUtf8 does: a bad byte counts as one, so a loop over the text moves on, and 0
// comes back only at the end.
size_t CharBytes(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  const int len = DecodeAt(s, i).second;
  return len > 0 ? static_cast<size_t>(len) : 1;
}

// A bad byte is kept as 0xDC00 plus its value, FF as 0xDCFF. DecodeAt refuses surrogates, so these
// values cannot be mistaken for real characters, and EncodeUtf8 can turn them back into the same
// bytes.
std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto [cp, len] = DecodeAt(s, i);
    if (len == 0) {
      out.push_back(0xDC00 + static_cast<unsigned char>(s[i]));
      // Only one byte is passed over, so what follows a broken start is still read: E3 41 gives
      // 0xDCE3 and then 'A'.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  // Four bytes a character is the most UTF-8 needs; the callback returns the length really
  // written.
  out.resize_and_overwrite(text.size() * 4, [&](char* p, size_t) {
    char* o = p;
    // BadByte is tested ahead of the three-byte range, which would otherwise take these values and
    // write them as surrogates.
    for (char32_t c : text) {
      if (c < 0x80) {
        *o++ = static_cast<char>(c);
      } else if (BadByte(c)) {
        *o++ = static_cast<char>(c - 0xDC00);
      } else if (c < 0x800) {
        *o++ = static_cast<char>(0xC0 | (c >> 6));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        *o++ = static_cast<char>(0xE0 | (c >> 12));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
      } else {
        *o++ = static_cast<char>(0xF0 | (c >> 18));
        *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return static_cast<size_t>(o - p);
  });
  return out;
}

namespace {
enum class Class { Space, Word, Other };
Class ClassOf(char32_t c) {
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x3000 || c == 0xA0) return Class::Space;
  // Everything above 0x7F that is not a space above is a word character, so accented letters and
  // 日本語 hold together without relying on the locale.
  if (c == '_' || c > 0x7F || std::iswalnum(static_cast<wint_t>(c))) return Class::Word;
  return Class::Other;
}
bool IsSpace(char32_t c) { return ClassOf(c) == Class::Space; }
}  // namespace

// The caret and anchor stay where they were as far as the new text reaches. The undo steps go,
// since their positions refer to the old text.
void TextBuffer::Reset(std::string_view utf8) {
  text_ = DecodeUtf8(utf8);
  Sync();
  anchor_ = Clamp(anchor_);
  caret_ = Clamp(caret_);
  undo_.clear();
  redo_.clear();
  typing_open_ = false;
}

int TextBuffer::Clamp(int i) const { return std::clamp(i, 0, size()); }

TextRange TextBuffer::Selection() const { return {std::min(anchor_, caret_), std::max(anchor_, caret_)}; }

std::string TextBuffer::SelectedText() const {
  TextRange s = Selection();
  return EncodeUtf8(std::u32string_view(text_).substr(s.start, s.end - s.start));
}

void TextBuffer::Select(int anchor, int caret) {
  anchor_ = Clamp(anchor);
  caret_ = Clamp(caret);
  // Closes the typing step, so that what is typed next is undone separately.
  typing_open_ = false;
}

void TextBuffer::MoveTo(int index, bool extend) {
  caret_ = Clamp(index);
  if (!extend) anchor_ = caret_;
  typing_open_ = false;
}

// Recomputes from the whole text what Apply keeps up to date piecemeal; both must agree on utf8_
// and bad_.
void TextBuffer::Sync() {
  utf8_ = EncodeUtf8(text_);
  bad_ = CountBad(text_);
}

// The view points into utf8_ or into storage, so it holds only while that string is unchanged.
// Each bad byte becomes one U+FFFD: code point indices still fit, but byte offsets can differ from
// utf8_.
std::string_view TextBuffer::Drawn(std::string& storage) const {
  if (bad_ == 0) return utf8_;
  std::u32string drawn = text_;
  std::replace_if(drawn.begin(), drawn.end(), BadByte, U'\uFFFD');
  storage = EncodeUtf8(drawn);
  return storage;
}

// Both forms change in place: an edit costs a scan, not a new copy of the text.
void TextBuffer::Apply(int at, size_t remove, std::u32string_view insert) {
  // Counted over the characters, as EncodeUtf8 writes them: kept bad bytes
  // that an edit brings together stay one character each.
  auto bytes = [&](size_t from_cp, size_t cps) {
    size_t b = 0;
    for (size_t i = from_cp; i < from_cp + cps && i < text_.size(); ++i) {
      const char32_t c = text_[i];
      b += c < 0x80 || BadByte(c) ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return b;
  };
  // Byte positions are measured while text_ is still the old text: in "naïve", removing the
  // character at 3 covers bytes 4 to 5, as ï takes two.
  const size_t from = bytes(0, static_cast<size_t>(at));
  const size_t to = from + bytes(static_cast<size_t>(at), remove);
  utf8_.replace(from, to - from, EncodeUtf8(insert));
  // The removed stretch is counted here, before the next line takes it out of text_.
  bad_ = bad_ + CountBad(insert) - CountBad(std::u32string_view(text_).substr(static_cast<size_t>(at), remove));
  text_.replace(static_cast<size_t>(at), remove, insert);
}

// Takes the ends in either order and leaves the caret after the insertion with nothing selected.
// Replacing nothing with nothing records no step and keeps what can be redone.
void TextBuffer::Replace(int from, int to, std::string_view utf8, bool typing) {
  from = Clamp(from);
  to = Clamp(to);
  if (from > to) std::swap(from, to);
  std::u32string insert = DecodeUtf8(utf8);
  if (from == to && insert.empty()) return;
  Edit e;
  e.at = from;
  // Copied before Apply, as Undo has to put these characters back.
  e.removed = text_.substr(from, to - from);
  e.inserted = insert;
  e.anchor_before = anchor_;
  e.caret_before = caret_;
  e.group = group_depth_ > 0 ? open_group_ : 0;
  e.typing = typing;
  Apply(from, to - from, insert);
  anchor_ = caret_ = from + static_cast<int>(insert.size());
  redo_.clear();
  // Typing runs on into the last step until a word ends or the caret moved.
  if (typing && typing_open_ && !undo_.empty() && e.group == 0 && e.removed.empty()) {
    Edit& last = undo_.back();
    // A space after a non-space starts a new step: typing "hi yo" letter by letter leaves the
    // steps "hi" and " yo".
    const bool word_ends = !insert.empty() && IsSpace(insert.front()) && !last.inserted.empty() &&
                           !IsSpace(last.inserted.back());
    // The insertion must start just where the last step's ended, or one step could not describe
    // both.
    if (last.typing && last.group == 0 && last.at + static_cast<int>(last.inserted.size()) == from && !word_ends) {
      last.inserted += insert;
      return;
    }
  }
  undo_.push_back(std::move(e));
  if (undo_.size() > kMaxUndo) undo_.erase(undo_.begin());
  typing_open_ = typing;
}

bool TextBuffer::Undo() {
  if (undo_.empty()) return false;
  const uint64_t group = undo_.back().group;
  // Steps of one group are undone together, newest first, so each finds the text as it left it.
  // The caret ends up where it was before the group's first edit.
  do {
    Edit e = std::move(undo_.back());
    undo_.pop_back();
    Apply(e.at, e.inserted.size(), e.removed);
    anchor_ = e.anchor_before;
    caret_ = e.caret_before;
    redo_.push_back(std::move(e));
  } while (group != 0 && !undo_.empty() && undo_.back().group == group);
  anchor_ = Clamp(anchor_);
  caret_ = Clamp(caret_);
  typing_open_ = false;
  return true;
}

bool TextBuffer::Redo() {
  if (redo_.empty()) return false;
  const uint64_t group = redo_.back().group;
  // Undo pushed a group's newest step first, so its oldest is now at the back and the steps run
  // again in their first order.
  do {
    Edit e = std::move(redo_.back());
    redo_.pop_back();
    Apply(e.at, e.removed.size(), e.inserted);
    anchor_ = caret_ = e.at + static_cast<int>(e.inserted.size());
    undo_.push_back(std::move(e));
  } while (group != 0 && !redo_.empty() && redo_.back().group == group);
  typing_open_ = false;
  return true;
}

void TextBuffer::BeginGroup() {
  // Only the outermost call takes a new number, so nested groups are undone as one.
  if (group_depth_++ == 0) open_group_ = next_group_++;
  typing_open_ = false;
}

void TextBuffer::EndGroup() {
  // A call without an open group does nothing, which keeps the depth from going negative.
  if (group_depth_ > 0) --group_depth_;
}

// Passes what is not a word, line breaks included, then the word itself: in "foo, bar" it goes
// from 8 to 5 and from 5 to 0.
int TextBuffer::WordLeft(int from) const {
  int i = Clamp(from);
  while (i > 0 && ClassOf(text_[i - 1]) != Class::Word) --i;
  while (i > 0 && ClassOf(text_[i - 1]) == Class::Word) --i;
  return i;
}

// Stops at the end of a word, not at the start of the next: in "foo, bar" it goes from 0 to 3 and
// from 3 to 8.
int TextBuffer::WordRight(int from) const {
  int i = Clamp(from);
  const int n = size();
  while (i < n && ClassOf(text_[i]) != Class::Word) ++i;
  while (i < n && ClassOf(text_[i]) == Class::Word) ++i;
  return i;
}

TextRange TextBuffer::WordAt(int index) const {
  int i = Clamp(index);
  const int n = size();
  if (n == 0) return {0, 0};
  // At the end of a word the word before counts.
  int probe = i < n && (i == 0 || ClassOf(text_[i]) == Class::Word || ClassOf(text_[i - 1]) != Class::Word) ? i : i - 1;
  // In "foo bar" index 3 is the space just after a word, so the probe is 2 and the result 0 to 3.
  // Between two spaces the run of spaces is taken.
  const Class c = ClassOf(text_[probe]);
  int start = probe, end = probe + 1;
  while (start > 0 && ClassOf(text_[start - 1]) == c && text_[start - 1] != '\n') --start;
  while (end < n && ClassOf(text_[end]) == c && text_[end] != '\n') ++end;
  return {start, end};
}

// The line breaks are left out: in "ab\ncd" index 2 gives 0 to 2 and index 3 gives 3 to 5. On an
// empty line the range is empty.
TextRange TextBuffer::ParagraphAt(int index) const {
  int i = Clamp(index);
  int start = i, end = i;
  while (start > 0 && text_[start - 1] != '\n') --start;
  while (end < size() && text_[end] != '\n') ++end;
  return {start, end};
}

}  // namespace tandrel::ui::fw
