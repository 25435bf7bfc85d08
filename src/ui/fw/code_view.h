// The code view: lines of code in a monospace face, coloured by token kind,
// with optional line numbers, an active line and diff-line colours. Lines are
// never wrapped (a long one ends in "…"); tokens come from the caller, or plain.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

// The kinds a token colours; each has its own entry in the settings.
enum class TokenKind : uint8_t {
  Plain, Keyword, Type, Function, Property, Constant, String, Interpolation, Comment, Operator, Meta, Tag,
  Inserted, Deleted,
};
inline constexpr int kTokenKinds = 14;

struct CodeToken {
  int start = 0, end = 0;  // code points within the line
  TokenKind kind = TokenKind::Plain;
  friend bool operator==(const CodeToken&, const CodeToken&) = default;
};

enum class DiffLine : uint8_t { None, Added, Deleted, Modified };

struct CodeLine {
  std::string text;
  std::vector<CodeToken> tokens;  // none: all plain
  DiffLine diff = DiffLine::None;
};

struct CodeViewSettings {
  Color background = Color::Rgb(0xf6f7f9), text = Color::Rgb(0x24272e);
  Color selection = Color::Rgb(0x1f5fbf, 0.2f), selection_unfocused = Color::Rgb(0x1f5fbf, 0.12f);
  Color cursor = Color::Rgb(0x1f5fbf);
  Color indent_guide = Color::Rgb(0x000000, 0.08f), active_indent_guide = Color::Rgb(0x000000, 0.16f),
        wrap_guide = Color::Rgb(0x000000, 0.08f), whitespace = Color::Rgb(0x000000, 0.15f);
  Color error = Color::Rgb(0xa1272b, 0.18f), warning = Color::Rgb(0x9a6700, 0.18f), info = Color::Rgb(0x1f5fbf),
        hint = Color::Rgb(0x8c919b);
  Color added = Color::Rgb(0x22703b, 0.14f), deleted = Color::Rgb(0xa1272b, 0.14f),
        modified = Color::Rgb(0x1f5fbf, 0.14f);
  // By TokenKind; the light palette unless the caller sets another.
  std::array<Color, kTokenKinds> tokens{
      Color::Rgb(0x24272e), Color::Rgb(0x7a3fb8), Color::Rgb(0x855610), Color::Rgb(0x1f5fbf), Color::Rgb(0x2b5f8f),
      Color::Rgb(0xa04f14), Color::Rgb(0x22703b), Color::Rgb(0x7a3fb8), Color::Rgb(0x6f747f), Color::Rgb(0x5c616b),
      Color::Rgb(0x6b4fb8), Color::Rgb(0x1f5fbf), Color::Rgb(0x116329), Color::Rgb(0xa1272b)};
  Color line_number = Color::Rgb(0x6a6f7a), active_line_number = Color::Rgb(0x2b2e35),
        active_line = Color::Rgb(0x000000, 8 / 255.0f), matching_bracket = Color::Rgb(0x000000, 0x40 / 255.0f),
        search_match = Color::Rgb(0xffc800, 0x47 / 255.0f), current_search_match = Color::Rgb(0xff8c00, 0x66 / 255.0f),
        occurrence = Color::Rgb(0x000000, 0x0f / 255.0f);
};

struct CodeViewOptions {
  bool line_numbers = false;
  int first_line = 1;   // the number of the first line
  int active_line = 0;  // 1-based index into the lines; 0: none
  float font_size = 12;
  float line_height = 1.4f;
  bool draw_background = true;
  int max_lines = 5000;  // more are cut, with a last line "…"
  // The code can be selected with the pointer and copied with Ctrl+C, in the
  // settings' selection colours.
  bool selectable = false;
};

// The lines of a text (a final line break ends the last line), all plain.
std::vector<CodeLine> PlainCodeLines(std::string_view text);

Node& CodeView(Ui& ui, Key key, const std::vector<CodeLine>& lines, const CodeViewSettings& settings,
               const CodeViewOptions& options = {}, const Style& style = {});

}  // namespace tandrel::ui::fw
