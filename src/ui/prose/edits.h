// The prose area's list-aware keys as pure functions: each takes the whole
// text (UTF-8) and the selection (code-point indices, start <= end) and gives
// one edit. The smart ones give nothing when the key or typed text should keep
// its ordinary effect. No state; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel::ui::prose {

// Replace [from, to) (code points) with `text`, then select [start, end).
struct Edit {
  int from = 0, to = 0;
  std::string text;
  int start = 0, end = 0;
  friend bool operator==(const Edit&, const Edit&) = default;
};

// Enter with no modifier: continues a list, task list or quote, or ends an
// empty item. Caret only.
std::optional<Edit> SmartEnter(std::string_view text, int start, int end);
// Tab (outdent false) and Shift+Tab (outdent true) over the touched lines,
// when at least one of them is a list line or already indented.
std::optional<Edit> SmartIndent(std::string_view text, int start, int end, bool outdent);
// Backspace with no modifier: an empty pair or a bare marker. Caret only.
std::optional<Edit> SmartBackspace(std::string_view text, int start, int end);
// One typed character before the input inserts it: wrap, pair or step over.
std::optional<Edit> SmartInsert(std::string_view text, int start, int end, std::string_view typed);
// Adds or removes an inline marker ("**", "*", "`", "~~") around the selection.
Edit ToggleWrap(std::string_view text, int start, int end, std::string_view marker);
// Adds or removes "- " on every touched line.
Edit ToggleBullet(std::string_view text, int start, int end);

struct OrderedMarker {
  int number = 0;
  int digits = 0;
  friend bool operator==(const OrderedMarker&, const OrderedMarker&) = default;
};
// One to four ASCII digits, "." and a space at the start of a trimmed line.
std::optional<OrderedMarker> parseOrderedMarker(std::u32string_view trimmed);
// A line Tab indents: indented already, or a bullet, quote or ordered line.
bool isIndentableLine(std::u32string_view line);

}  // namespace tandrel::ui::prose
