// Lines captured at a commit laid over the editor's current text, and the two
// helpers that shape captured text before it reaches the editor.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandrel::lspserver {

// 0-based lines both ways; -1 where a line is gone (toBuffer) or new (toCapture).
struct lineMap {
  std::vector<int64_t> toBuffer;
  std::vector<int64_t> toCapture;

  // The editor line of a captured line counted from 1, when it survived.
  std::optional<int64_t> buffer(int64_t captured_line) const;
  // The captured line (0-based) of an editor line, when it was there.
  std::optional<int64_t> capture(int64_t buffer_line) const;
};

// Line feeds, plus one for a last line without one; "" has none.
int64_t lineCount(std::string_view text);

// A line diff with Myers' algorithm; past the time limit the rest of a
// differing region counts as deleted and inserted.
lineMap newLineMap(std::string_view captured, std::string_view editor,
                   std::chrono::nanoseconds limit = std::chrono::milliseconds(500));

// The first and last editor lines of what survived of captured lines from..to
// (1-based, inclusive; to below from is from alone).
std::optional<std::pair<int64_t, int64_t>> mapRange(const lineMap& m, int64_t from, int64_t to);

// One line: white space runs become one space, hidden characters go, and more
// than limit characters end in "…" at exactly limit.
std::string plain(std::string_view text, int64_t limit);

// Markdown's punctuation escaped with a backslash; invalid UTF-8 becomes U+FFFD.
std::string md(std::string_view text);

}  // namespace tandrel::lspserver
