// Markdown for reading: the parse (md4c, with GitHub tables, task items and
// strikethrough) as a flat list of blocks with their inline parts, and the
// Markdown view that draws it from settings a caller derives from its tokens.
// Links never open by themselves: a click reaches the caller's handler.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/code_view.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

enum class BlockKind : uint8_t {
  Paragraph, Heading, Quote, BulletList, OrderedList, ListItem, Code, Html, Rule,
  Table, TableHead, TableBody, TableRow, TableCell,
};
enum class InlineKind : uint8_t { Text, Code, SoftBreak, HardBreak, Html };
enum class TaskState : uint8_t { None, Open, Done };
enum class CellAlign : uint8_t { Default, Left, Center, Right };

// Marks an inline part carries from the spans around it.
enum InlineMark : uint8_t { kEmphasis = 1, kStrong = 2, kStrike = 4, kLink = 8, kImage = 16 };

struct MarkdownInline {
  InlineKind kind = InlineKind::Text;
  std::string text;  // entities decoded
  uint8_t marks = 0;
  int link = -1;     // index into the block's links (innermost link or image)
};

struct MarkdownBlock {
  BlockKind kind = BlockKind::Paragraph;
  int parent = -1;  // index of the enclosing block; -1 under the document
  int depth = 0;    // enclosing blocks
  int level = 0;    // heading level 1-6
  int start = 1;    // first number of an ordered list
  bool tight = false;
  bool header = false;  // a table cell of the head row
  CellAlign align = CellAlign::Default;
  TaskState task = TaskState::None;
  int columns = 0;  // of a table
  std::string info;                // a code fence's info string
  std::vector<std::string> lines;  // of a code or HTML block
  std::vector<MarkdownInline> inlines;
  std::vector<std::string> links;  // targets of links and image sources

  // Text, inline code, inline HTML as written, and one space per line break
  // of the inline parts: what the view draws.
  std::string InlineText() const;
};

// The blocks of a Markdown text in document order (a block before the blocks
// inside it), each with its own inline parts.
std::vector<MarkdownBlock> MarkdownBlocks(std::string_view text);

// The GitHub form of a heading's anchor: lower case, spaces as "-", other
// punctuation dropped ("Usage notes!" -> "usage-notes").
std::string HeadingSlug(std::string_view heading_text);

struct HeadingLook {
  float size = 1;  // a multiple of the body size, as are the spaces
  int weight = 600;
  Color color = Color::Rgb(0x1d1f24);
  float space_above = 1, space_below = 0.4;
  bool rule = false;
};

// The bars and titles of GitHub's alerts: a quote that opens with "[!NOTE]",
// "[!TIP]", "[!IMPORTANT]", "[!WARNING]" or "[!CAUTION]" on a line of its own.
struct AlertColors {
  Color note = Color::Rgb(0x1f5fbf), tip = Color::Rgb(0x22703b), important = Color::Rgb(0x7a3fb8),
        warning = Color::Rgb(0x9a6700), caution = Color::Rgb(0xa1272b);
};

// How the view looks. Sizes marked "multiple" are multiples of font_size.
struct MarkdownSettings {
  Family family = Family::Sans, code_family = Family::Mono;
  float font_size = 13;
  float line_height = 1.5, code_line_height = 1.4;
  Color text = Color::Rgb(0x2b2e35), muted = Color::Rgb(0x6a6f7a), link = Color::Rgb(0x1f5fbf),
        strong = Color::Rgb(0x1d1f24);
  int strong_weight = 600, link_weight = 400;
  Color inline_code_text = Color::Rgb(0x2b2e35), inline_code_background = Color::Rgb(0x000000, 0.06f);
  float inline_code_size = 0.9f;  // multiple
  float block_space = 0.65f, item_space = 0.25f, list_indent = 1.6f;  // multiples
  Color quote_bar = Color::Rgb(0xd0d3d9), quote_text = Color::Rgb(0x6a6f7a);
  float quote_bar_width = 3;
  Color rule = Color::Rgb(0xe2e4e8);
  Color code_background = Color::Rgb(0xf6f7f9), code_border = Color::Rgb(0xe2e4e8);
  float code_radius = 6, code_padding = 0.75f;  // padding: multiple
  CodeViewSettings code;
  Color table_border = Color::Rgb(0xe2e4e8), table_header = Color::Rgb(0x000000, 0.04f),
        table_stripe = Color::Rgb(0x000000, 0.02f);
  float cell_padding_h = 0.6f, cell_padding_v = 0.4f;  // multiples
  float widest_column = 320;                           // points
  Color task_box = Color::Rgb(0x1f5fbf);
  AlertColors alerts;
  std::array<HeadingLook, 6> headings{{
      {1.5f, 600, Color::Rgb(0x1d1f24), 1.4f, 0.5f, true},
      {1.25f, 600, Color::Rgb(0x1d1f24), 1.25f, 0.45f, false},
      {1.1f, 600, Color::Rgb(0x1d1f24), 1.05f, 0.35f, false},
      {1.0f, 600, Color::Rgb(0x1d1f24), 0.9f, 0.3f, false},
      {0.92f, 600, Color::Rgb(0x6a6f7a), 0.85f, 0.25f, false},
      {0.85f, 600, Color::Rgb(0x6a6f7a), 0.8f, 0.25f, false},
  }};
  // Each block's text (a paragraph, heading, cell or code block) can be
  // selected with the pointer and copied with Ctrl+C.
  bool selectable = false;
  // What each drawn text (an inline part, a code line) goes through once the
  // text is parsed, its character references decoded: outside words made
  // safe to show. None: drawn as parsed.
  std::function<std::string(std::string_view)> shown;
  // An in-page anchor ("#usage"); a new anchor_version scrolls to it again.
  std::string anchor;
  uint64_t anchor_version = 0;
};

// What the view cuts, so a hostile text stays within a frame.
struct MarkdownLimits {
  static constexpr int kMaxDepth = 24;          // nested quotes and lists shown
  static constexpr int kMaxColumns = 32;        // table columns shown
  static constexpr int kMaxBlocks = 5000;       // top-level blocks shown
  static constexpr int kMaxParagraph = 10000;   // code points of one paragraph
  static constexpr int kMaxCodeLines = 5000;    // lines of one code block
};

// The blocks at their natural height, neither scrolled nor cut to the
// visible part (a short message).
Node& MarkdownContent(Ui& ui, Key key, std::string_view text, const MarkdownSettings& settings, const Style& style,
                      std::function<void(std::string_view target)> on_link);

// A scrolling Markdown view; give it a height (or a grow).  The parse is kept by text; blocks far outside the
// visible part are stood in for by boxes of their last height. A click on a
// link calls on_link with its target; nothing opens by itself.
Node& MarkdownView(Ui& ui, Key key, std::string_view text, const MarkdownSettings& settings, const Style& style,
                   std::function<void(std::string_view target)> on_link);

}  // namespace tandrel::ui::fw
