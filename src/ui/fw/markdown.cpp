// The Markdown view: elements for the parsed blocks, built from the settings.
// The parse is kept per view by text; the scrolling view stands in for blocks
// far from the visible part with boxes of their last height.
#include "ui/fw/markdown.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "ui/fw/backend/pango.h"
#include "ui/fw/controls/selectable.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {
namespace {

using LinkFn = std::function<void(std::string_view)>;

// The blocks stay flat, and kids and top hold indexes into them in document order. For a quote (0)
// holding a paragraph (1), then a second paragraph (2), top is {0, 2} and kids[0] is {1}. Views
// share the parse as const, so the width cache is mutable to let a table fill it while being
// built.
struct Parsed {
  std::string text;
  std::vector<MarkdownBlock> blocks;
  std::vector<std::vector<int>> kids;
  std::vector<int> top;
  std::vector<std::string> slugs;  // per block; headings only
  // Column widths of each table, by (block, font size, widest column), made
  // on first use on the UI thread.
  mutable std::map<std::tuple<int, float, float>, std::vector<float>> column_widths;
};

// A heading's anchor leaves its tags out, as links written for it expect.
std::string SlugText(const MarkdownBlock& b) {
  MarkdownBlock plain = b;
  std::erase_if(plain.inlines, [](const MarkdownInline& in) { return in.kind == InlineKind::Html; });
  return plain.InlineText();
}

// One pass is enough: kids gets its full size before the loop, so a parent's list exists whatever
// the index, and pushing in block order keeps siblings in document order.
std::shared_ptr<const Parsed> Parse(std::string_view text) {
  auto p = std::make_shared<Parsed>();
  p->text = std::string(text);
  p->blocks = MarkdownBlocks(text);
  p->kids.resize(p->blocks.size());
  p->slugs.resize(p->blocks.size());
  for (size_t i = 0; i < p->blocks.size(); ++i) {
    const MarkdownBlock& b = p->blocks[i];
    if (b.parent < 0) p->top.push_back(static_cast<int>(i));
    else p->kids[b.parent].push_back(static_cast<int>(i));
    if (b.kind == BlockKind::Heading) p->slugs[i] = HeadingSlug(SlugText(b));
  }
  return p;
}

// The parse of a view's text, kept in the view's storage while the text stays.
std::shared_ptr<const Parsed> ParsedFor(Ui& ui, const Node& n, std::string_view text) {
  auto& memo = ui.Value<std::shared_ptr<const Parsed>>(n, "markdown-parse");
  // A changed text puts a new object behind the pointer and leaves the old one untouched, so
  // whoever still holds the old parse can go on reading it. MarkdownView relies on the new pointer
  // to notice that its stored heights are out of date.
  if (!memo || memo->text != text) memo = Parse(text);
  return memo;
}

// Turns a line height given as a multiple of the font size into a multiple of the font's own line.
// At size 13 with a multiple of 1.5 and a natural line of 15.6, the result is 1.25, since 1.25 *
// 15.6 equals 1.5 * 13. A font that reports no height gets the multiple unchanged.
float LineFactor(Family family, float size, float multiple) {
  TextStyle ts;
  ts.family = family;
  ts.size = size;
  const FontMetrics m = TextSystem::ForThread().Metrics(ts);
  const float line = m.ascent + m.descent + m.line_gap;
  return line > 0 ? multiple * size / line : multiple;
}

// Rectangles covering code points [a, b) of a laid-out text, one per line.
std::vector<Rect> RangeRects(const TextLayout& layout, int a, int b) {
  std::vector<Rect> out;
  const TextLayout::Impl& li = layout.impl();
  for (int i = a; i < b; ++i) {
    PangoRectangle r;
    // Pango addresses text by byte while the ranges here count code points, hence ByteOf. In
    // right-to-left text the width comes back negative with x at the right edge, so the next step
    // takes the smaller end as the left side and the absolute width.
    pango_layout_index_to_pos(li.layout, li.ByteOf(i), &r);
    Rect c{static_cast<float>(std::min(r.x, r.x + r.width)) / PANGO_SCALE, static_cast<float>(r.y) / PANGO_SCALE,
           static_cast<float>(std::abs(r.width)) / PANGO_SCALE, static_cast<float>(r.height) / PANGO_SCALE};
    // Characters of one line report the same y, so an exact comparison is enough to widen the
    // current rectangle. A new y starts the next one, which is how a range that wraps yields one
    // rectangle per line.
    if (!out.empty() && out.back().y == c.y) {
      const float right = std::max(out.back().Right(), c.Right());
      out.back().x = std::min(out.back().x, c.x);
      out.back().w = right - out.back().x;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// What the builders hand down while a tree is built. Nested blocks that need another colour or
// line height work on a copy, so the change ends with them. The settings and the parse are held by
// reference and must outlive the build; the link handler is shared because click closures use it
// afterwards.
struct Ctx {
  Ui& ui;
  const MarkdownSettings& s;
  const Parsed& doc;
  std::shared_ptr<LinkFn> on_link;
  Color text;
  float fs;
  float line_factor;
  // The heading an anchor names, and its top in the last layout once built.
  int anchor_block = -1;
  std::optional<float>* anchor_y = nullptr;  // shared by the copies made for nested blocks
};

// A half-open range [start, end) in code points of the joined text, the same unit as the spans and
// the link ranges.
struct Decor {
  int start, end;
  enum Kind : uint8_t { Code, Strike } kind;
};

struct LinkRange {
  int start, end;
  std::string target;
};

// One text element for a block's inline parts, with its looks as spans, code
// backgrounds and strike lines painted by a box around it, and link clicks.
Node& InlineText(Ctx& c, Key key, const MarkdownBlock& b, TextStyle ts, const Style& style = {}) {
  std::string text;
  std::vector<Span> spans;
  std::vector<Decor> decor;
  std::vector<LinkRange> links;
  int at = 0;
  bool cut = false;
  for (const MarkdownInline& in : b.inlines) {
    std::string piece;
    switch (in.kind) {
      case InlineKind::Text:
      case InlineKind::Code: piece = in.text; break;
      case InlineKind::SoftBreak: piece = " "; break;
      case InlineKind::HardBreak: piece = "\n"; break;
      // Inline HTML is never rendered: its tags are drawn as the words written.
      case InlineKind::Html: piece = in.text; break;
    }
    // The filter runs before anything is counted. It may change the length of a piece, and the
    // spans, link ranges and paragraph limit must all refer to the text that is really drawn.
    if (c.s.shown && in.kind != InlineKind::SoftBreak && in.kind != InlineKind::HardBreak) piece = c.s.shown(piece);
    if (piece.empty()) continue;
    int n = 0;
    size_t bytes = 0;
    for (; bytes < piece.size(); ++bytes) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character, so counting the others counts code
      // points. The loop stops on the first byte of the character over the limit, and the resize
      // below therefore cuts between characters. With 9998 points already placed, a five-letter
      // ASCII piece keeps two letters.
      if ((static_cast<unsigned char>(piece[bytes]) & 0xC0) != 0x80) {
        if (at + n >= MarkdownLimits::kMaxParagraph) {
          cut = true;
          break;
        }
        ++n;
      }
    }
    piece.resize(bytes);
    Span sp{at, at + n, {}, {}, {}, {}, {}};
    bool styled = false;
    if (in.kind == InlineKind::Code) {
      sp.family = c.s.code_family;
      sp.size = c.fs * c.s.inline_code_size;
      sp.color = c.s.inline_code_text;
      decor.push_back({at, at + n, Decor::Code});
      styled = true;
    }
    // The marks are applied in a fixed order and later ones win. Strong leaves the colour of
    // inline code alone, but an image's muted colour replaces either, and a link's colour replaces
    // all of these.
    if (in.marks & kEmphasis) sp.italic = styled = true;
    if (in.marks & kStrong) {
      sp.weight = c.s.strong_weight;
      if (in.kind != InlineKind::Code) sp.color = c.s.strong;
      styled = true;
    }
    if (in.marks & kImage) {
      sp.italic = true;
      sp.color = c.s.muted;
      styled = true;
    }
    if (in.marks & kLink) {
      sp.color = c.s.link;
      // A link weight of 400 means no weight of its own, so a strong link keeps the strong weight
      // instead of being set back to regular.
      if (c.s.link_weight != 400) sp.weight = c.s.link_weight;
      styled = true;
    }
    if (in.marks & kStrike) decor.push_back({at, at + n, Decor::Strike});
    // Image sources sit in the same links list, so the link mark is tested as well: an image
    // outside a link gets no click range. Parts of one link that differ in their marks, such as
    // plain words followed by strong ones, touch and share a target, so they are joined into one
    // range.
    if (in.link >= 0 && (in.marks & kLink) && in.link < static_cast<int>(b.links.size())) {
      if (!links.empty() && links.back().end == at && links.back().target == b.links[in.link]) links.back().end = at + n;
      else links.push_back({at, at + n, b.links[in.link]});
    }
    if (styled && n > 0) spans.push_back(sp);
    text += piece;
    at += n;
    if (cut) break;
  }
  // Added after the last range was closed, so the ellipsis takes no span, decoration or link and
  // shifts no offsets.
  if (cut) text += "…";

  ts.color = c.text;
  ts.line_height = c.line_factor;
  // The paint closure is set on the outer box and runs after this function has returned, so it
  // reaches the text node through this shared slot, which the builder below fills.
  auto text_node = std::make_shared<const Node*>(nullptr);
  Style box = style;
  Node& wrap = c.ui.Box(key, box, [&] {
    Node& t = c.ui.Text("t", text, ts);
    t.spans = std::move(spans);
    *text_node = &t;
    if (c.s.selectable) Selectable(c.ui, t);
    if (!links.empty()) {
      struct Press {
        Point down, up;
      };
      auto press = std::make_shared<Press>();
      // Selectable may already have put its own handler on this node. It is moved into the new one
      // and called first, so selecting keeps working; this is why Selectable has to run before the
      // links are wired up.
      t.watch_pointer = [press, selecting = std::move(t.watch_pointer)](const PointerEvent& e) {
        if (selecting) selecting(e);
        if (e.kind == PointerEvent::Down) press->down = press->up = e.at;
        if (e.kind == PointerEvent::Up) press->up = e.at;
      };
      const Node* tp = &t;
      t.on_click = [tp, press, links = std::move(links), on_link = c.on_link] {
        // The press and release points tell a click from a drag: a move of (2, 2) is 2.83 long and
        // still opens the link, while (3, 1) is 3.16 and does not. The link is looked up at the
        // point where the press began, made relative to the text's own corner.
        if (!tp->layout || !*on_link) return;
        // A drag that selects words is no click on a link.
        if (std::hypot(press->up.x - press->down.x, press->up.y - press->down.y) > 3) return;
        const Point local{press->down.x - tp->bounds.x, press->down.y - tp->bounds.y};
        const int i = tp->layout->IndexAt(local);
        for (const LinkRange& l : links) {
          if (i >= l.start && i < l.end) {
            (*on_link)(l.target);
            return;
          }
        }
      };
    }
  });
  if (!decor.empty()) {
    const Color code_bg = c.s.inline_code_background, strike = c.text;
    wrap.paint = [decor = std::move(decor), text_node, code_bg, strike](Painter& p, const Rect&) {
      const Node* t = *text_node;
      if (!t || !t->layout) return;
      for (const Decor& d : decor) {
        for (Rect r : RangeRects(*t->layout, d.start, d.end)) {
          r.x += t->bounds.x;
          r.y += t->bounds.y;
          if (d.kind == Decor::Code) {
            p.FillRect({r.x - 2, r.y + r.h * 0.12f, r.w + 4, r.h * 0.76f}, code_bg, 3);
          } else {
            p.FillRect({r.x, r.y + r.h * 0.55f, r.w, 1}, strike);
          }
        }
      }
    };
  }
  return wrap;
}

// The first block of a container gets no space. Otherwise a heading's own space above wins over
// the space below a heading before it; the two are not added. With the default looks at size 13, a
// level 2 heading after a paragraph gets 16.25 and the paragraph after it 5.85. MarkdownView
// computes its offsets with this same function, so they agree with the margins of the slots it
// builds.
float SpaceBefore(const Ctx& c, const MarkdownBlock* prev, const MarkdownBlock& cur, float gap) {
  if (!prev) return 0;
  if (cur.kind == BlockKind::Heading) return c.s.headings[std::clamp(cur.level, 1, 6) - 1].space_above * c.fs;
  if (prev->kind == BlockKind::Heading) return c.s.headings[std::clamp(prev->level, 1, 6) - 1].space_below * c.fs;
  return gap;
}

// Declared ahead because blocks nest: BuildChildren calls it, and it calls BuildChildren again for
// quotes and, through BuildList, for list items.
void BuildBlock(Ctx& c, int index, Style outer);

void BuildChildren(Ctx& c, const std::vector<int>& kids, float gap) {
  const MarkdownBlock* prev = nullptr;
  for (int k : kids) {
    const MarkdownBlock& b = c.doc.blocks[k];
    Style st;
    st.margin.top = SpaceBefore(c, prev, b, gap);
    BuildBlock(c, k, st);
    prev = &b;
  }
}

void CutMark(Ctx& c, Key key, Style st) {
  TextStyle ts;
  ts.size = c.fs;
  ts.color = c.s.muted;
  c.ui.Text(key, "…", ts, st);
}

// Items are spaced by the column's row gap, smaller in a tight list, while the blocks inside one
// item use the normal block space. The number advances for each item, task items included: a list
// starting at 3 whose second item is a task shows "3.", a box, then "5.".
void BuildList(Ctx& c, int index, const Style& outer) {
  const MarkdownBlock& list = c.doc.blocks[index];
  const float gap = (list.tight ? c.s.item_space : c.s.block_space) * c.fs;
  Style col = outer;
  col.row_gap = gap;
  c.ui.Column(index, col, [&] {
    int number = list.start;
    for (int k : c.doc.kids[index]) {
      const MarkdownBlock& item = c.doc.blocks[k];
      Style row;
      row.axis = Axis::Row;
      row.align_items = Align::Start;
      c.ui.Row(k, row, [&] {
        Style marker;
        marker.width = c.s.list_indent * c.fs;
        marker.shrink = 0;
        TextStyle ts;
        ts.size = c.fs;
        ts.color = c.text;
        ts.line_height = c.line_factor;
        if (item.task != TaskState::None) {
          const bool done = item.task == TaskState::Done;
          const Color box = c.s.task_box;
          // The box is centred on the first text line of the item. At size 13 and line height 1.5
          // the line is 19.5 tall and the box 12, which puts its top 3.75 down.
          const float side = std::round(c.fs * 0.95f), lift = c.fs * c.s.line_height;
          Node& m = c.ui.Custom("task", marker, [done, box, side, lift](Painter& p, const Rect& r) {
            const Rect sq{r.x, r.y + (lift - side) / 2, side, side};
            if (done) {
              p.FillRect(sq, box, 3);
              Path check;
              check.MoveTo({sq.x + side * 0.25f, sq.y + side * 0.52f})
                  .LineTo({sq.x + side * 0.43f, sq.y + side * 0.7f})
                  .LineTo({sq.x + side * 0.76f, sq.y + side * 0.32f});
              StrokeStyle st;
              st.width = 1.6f;
              st.cap = Cap::Round;
              st.join = Join::Round;
              p.StrokePath(check, Color::Rgb(0xffffff), st);
            } else {
              Path b;
              b.AddRoundedRect({sq.x + 0.5f, sq.y + 0.5f, side - 1, side - 1}, 3);
              p.StrokePath(b, box, StrokeStyle{});
            }
          });
          m.style.height = lift;
          m.role = Role::Toggle;
          m.checked = done;
          m.label = done ? "done" : "open";
        } else {
          std::string mark;
          // Each nested list adds two to the depth, one for the list and one for its item, so
          // halving it gives the list level when lists nest directly. Depths 0, 2 and 4 get the
          // three bullets in turn, and depth 6 starts over.
          if (list.kind == BlockKind::OrderedList) mark = std::to_string(number) + ".";
          else mark = (list.depth / 2) % 3 == 0 ? "•" : (list.depth / 2) % 3 == 1 ? "◦" : "▪";
          c.ui.Text("mark", mark, ts, marker).a11y_hidden = true;
        }
        Style body;
        body.grow = 1;
        body.shrink = 1;
        body.min_width = 0;
        c.ui.Column("body", body, [&] { BuildChildren(c, c.doc.kids[k], c.s.block_space * c.fs); });
      });
      ++number;
    }
  });
}

// Draws rows of fixed-width cells, so columns line up without a grid: each cell takes its width
// from a list shared by the whole table, and a row with too few cells is filled with empty boxes.
void BuildTable(Ctx& c, int index, Style outer) {
  const MarkdownBlock& table = c.doc.blocks[index];
  // The rows, in order, through the head and body sections.
  std::vector<int> rows;
  for (int sec : c.doc.kids[index]) {
    if (c.doc.blocks[sec].kind == BlockKind::TableRow) rows.push_back(sec);
    else
      for (int r : c.doc.kids[sec]) rows.push_back(r);
  }
  const int columns = std::min(std::max(1, table.columns), MarkdownLimits::kMaxColumns);
  const bool cut = table.columns > MarkdownLimits::kMaxColumns;
  const float pad_h = c.s.cell_padding_h * c.fs, pad_v = c.s.cell_padding_v * c.fs;

  // Column widths: the widest cell of the first rows, at most the widest column.
  TextStyle ts;
  ts.size = c.fs;
  std::vector<float>& widths = c.doc.column_widths[{index, c.fs, c.s.widest_column}];
  // An empty list means this table has not been measured at this size yet. The resize leaves at
  // least one entry, so later builds find it filled and skip laying out the cells. At most 200
  // rows are measured, which bounds the cost of a long table.
  const size_t measured = widths.empty() ? std::min<size_t>(rows.size(), 200) : 0;
  widths.resize(columns, 0);
  for (size_t r = 0; r < measured; ++r) {
    const auto& cells = c.doc.kids[rows[r]];
    for (int col = 0; col < columns && col < static_cast<int>(cells.size()); ++col) {
      const MarkdownBlock& cell = c.doc.blocks[cells[col]];
      TextStyle cs = ts;
      if (cell.header) cs.weight = c.s.strong_weight;
      const std::string text = c.s.shown ? c.s.shown(cell.InlineText()) : cell.InlineText();
      const float w = TextSystem::ForThread().Layout(text, cs, -1)->Metrics().size.w;
      // A cell 100 wide gives a column of 101, and one 400 wide is held to the default limit of
      // 320. The padding is added when the cells are built, not here.
      widths[col] = std::max(widths[col], std::min(w + 1, c.s.widest_column));
    }
  }
  outer.border_width = 1;
  outer.border_color = c.s.table_border;
  outer.radius = 4;
  outer.clip = true;
  outer.align_self = Align::Start;
  outer.max_width = std::nullopt;
  c.ui.Column(index, outer, [&] {
    int body_row = 0;
    for (int r : rows) {
      const auto& cells = c.doc.kids[r];
      const bool head = !cells.empty() && c.doc.blocks[cells[0]].header;
      Style row;
      row.axis = Axis::Row;
      // The counter moves only for body rows, so the stripes start at the second body row whether
      // or not the table has a head.
      if (head) row.background = c.s.table_header;
      else if (body_row++ % 2 == 1) row.background = c.s.table_stripe;
      // Rows keyed apart from their cells, which take their column number.
      c.ui.Row("r" + std::to_string(r), row, [&] {
        for (int col = 0; col < columns; ++col) {
          Style cell;
          cell.width = widths[col] + 2 * pad_h;
          cell.shrink = 0;
          cell.padding = Edges(pad_v, pad_h);
          if (col < static_cast<int>(cells.size())) {
            const MarkdownBlock& b = c.doc.blocks[cells[col]];
            TextStyle cs = ts;
            if (b.header) cs.weight = c.s.strong_weight;
            if (b.align == CellAlign::Center) cell.align_items = Align::Center;
            else if (b.align == CellAlign::Right) cell.align_items = Align::End;
            InlineText(c, col, b, cs, cell);
          } else {
            c.ui.Box(col, cell);
          }
        }
        if (cut) {
          Style cell;
          cell.padding = Edges(pad_v, pad_h);
          cell.shrink = 0;
          CutMark(c, "cut", cell);
        }
      });
    }
  });
}

struct Alert {
  std::string_view title;  // empty: a plain quote
  Color color;
  MarkdownBlock first;     // the opening paragraph less its marker line
};

// A quote whose first paragraph opens with an alert marker on a line of its own.
Alert AlertOf(const Ctx& c, int quote) {
  Alert a;
  const auto& kids = c.doc.kids[quote];
  if (kids.empty()) return a;
  const MarkdownBlock& p = c.doc.blocks[kids[0]];
  if (p.kind != BlockKind::Paragraph || p.inlines.empty() || p.inlines[0].kind != InlineKind::Text) return a;
  struct Kind {
    // A pointer to a member lets the table be a compile-time constant while the colour itself is
    // read from the settings in use.
    std::string_view marker, title;
    Color AlertColors::*color;
  };
  static constexpr Kind kKinds[] = {
      {"[!NOTE]", "Note", &AlertColors::note},           {"[!TIP]", "Tip", &AlertColors::tip},
      {"[!IMPORTANT]", "Important", &AlertColors::important}, {"[!WARNING]", "Warning", &AlertColors::warning},
      {"[!CAUTION]", "Caution", &AlertColors::caution},
  };
  std::string_view head = p.inlines[0].text;
  while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
  for (const Kind& k : kKinds) {
    if (head != k.marker) continue;
    // The marker must be the whole line. When strong text follows "[!NOTE] " directly, the trimmed
    // head still matches, but the next part is no line break, so the quote stays plain.
    if (p.inlines.size() > 1 && p.inlines[1].kind != InlineKind::SoftBreak && p.inlines[1].kind != InlineKind::HardBreak)
      return a;
    a.title = k.title;
    a.color = c.s.alerts.*k.color;
    a.first = p;
    // Drops the marker and the line break after it. A marker alone in its paragraph leaves no
    // inline parts, and BuildBlock then skips that paragraph.
    a.first.inlines.erase(a.first.inlines.begin(), a.first.inlines.begin() + std::min<size_t>(2, p.inlines.size()));
    return a;
  }
  return a;
}

void BuildBlock(Ctx& c, int index, Style st) {
  const MarkdownBlock& b = c.doc.blocks[index];
  // This ends the recursion on deeply nested text. A list and its item count as one level each, so
  // a block inside twelve nested lists has depth 24 and becomes an ellipsis.
  if (b.depth >= MarkdownLimits::kMaxDepth) {
    CutMark(c, index, st);
    return;
  }
  TextStyle ts;
  ts.size = c.fs;
  ts.family = c.s.family;
  switch (b.kind) {
    case BlockKind::Paragraph:
      InlineText(c, index, b, ts, st);
      return;
    case BlockKind::Heading: {
      const HeadingLook& h = c.s.headings[std::clamp(b.level, 1, 6) - 1];
      ts.size = c.fs * h.size;
      ts.weight = h.weight;
      Ctx hc = c;
      hc.text = h.color;
      hc.line_factor = LineFactor(c.s.family, ts.size, 1.25f);
      // The position comes from the previous layout. Before a heading has been laid out there are
      // no bounds, anchor_y stays empty, and MarkdownView keeps the anchor pending for another
      // build.
      auto note_anchor = [&](const Node& n) {
        if (index == c.anchor_block && c.anchor_y)
          if (auto b = c.ui.Bounds(n)) *c.anchor_y = b->y;
      };
      if (!h.rule) {
        note_anchor(InlineText(hc, index, b, ts, st));
        return;
      }
      note_anchor(c.ui.Column(index, st, [&] {
        InlineText(hc, "h", b, ts);
        Style rule;
        rule.height = 1;
        rule.margin.top = 0.3f * c.fs;
        rule.background = c.s.rule;
        c.ui.Box("rule", rule);
      }));
      return;
    }
    case BlockKind::Quote: {
      const Alert alert = AlertOf(c, index);
      st.axis = Axis::Row;
      c.ui.Row(index, st, [&] {
        Style bar;
        bar.width = c.s.quote_bar_width;
        bar.shrink = 0;
        bar.background = alert.title.empty() ? c.s.quote_bar : alert.color;
        bar.radius = c.s.quote_bar_width / 2;
        c.ui.Box("bar", bar);
        Style body;
        body.grow = 1;
        body.shrink = 1;
        body.min_width = 0;
        body.padding = Edges(0, 0, 0, 0.8f * c.fs);
        Ctx qc = c;
        qc.text = alert.title.empty() ? c.s.quote_text : c.s.text;
        c.ui.Column("body", body, [&] {
          if (alert.title.empty()) {
            BuildChildren(qc, c.doc.kids[index], c.s.block_space * c.fs);
            return;
          }
          TextStyle title;
          title.size = c.fs;
          title.weight = c.s.strong_weight;
          title.color = alert.color;
          c.ui.Text("alert", std::string(alert.title), title);
          // The marker's paragraph without the marker, then the other blocks.
          const auto& kids = c.doc.kids[index];
          Style rest;
          rest.margin.top = c.s.item_space * c.fs;
          if (!alert.first.inlines.empty()) InlineText(qc, kids[0], alert.first, ts, rest);
          // BuildChildren gives its first block no space above, so the gap between the opening
          // paragraph and the rest comes from the margin of this column.
          std::vector<int> others(kids.begin() + 1, kids.end());
          Style more;
          more.margin.top = c.s.block_space * c.fs;
          if (!others.empty()) c.ui.Column("more", more, [&] { BuildChildren(qc, others, c.s.block_space * c.fs); });
        });
      });
      return;
    }
    case BlockKind::BulletList:
    case BlockKind::OrderedList:
      BuildList(c, index, st);
      return;
    case BlockKind::Code:
    case BlockKind::Html: {
      st.background = c.s.code_background;
      st.border_width = 1;
      st.border_color = c.s.code_border;
      st.radius = c.s.code_radius;
      st.padding = Edges(c.s.code_padding * c.fs);
      st.clip = true;
      std::vector<CodeLine> lines;
      lines.reserve(b.lines.size());
      for (const std::string& l : b.lines) lines.push_back({c.s.shown ? c.s.shown(l) : l, {}, DiffLine::None});
      CodeViewOptions o;
      o.font_size = c.fs * c.s.inline_code_size;
      o.line_height = c.s.code_line_height;
      // The column around the code paints the background, as it also has the border and the
      // rounded corners.
      o.draw_background = false;
      o.max_lines = MarkdownLimits::kMaxCodeLines;
      o.selectable = c.s.selectable;
      c.ui.Column(index, st, [&] { CodeView(c.ui, "code", lines, c.s.code, o); });
      return;
    }
    case BlockKind::Rule:
      st.height = 1;
      st.background = c.s.rule;
      st.margin.bottom = 0;
      c.ui.Box(index, st);
      return;
    case BlockKind::Table:
      BuildTable(c, index, st);
      return;
    case BlockKind::ListItem:
    case BlockKind::TableHead:
    case BlockKind::TableBody:
    case BlockKind::TableRow:
    case BlockKind::TableCell:
      // Built by their list or table.
      c.ui.Column(index, st, [&] { BuildChildren(c, c.doc.kids[index], c.s.block_space * c.fs); });
      return;
  }
}

// The handler is moved into one shared object that the link closures of the whole view refer to,
// so it is not copied for each link.
Ctx MakeCtx(Ui& ui, const MarkdownSettings& s, const Parsed& doc, LinkFn on_link) {
  return Ctx{ui, s, doc, std::make_shared<LinkFn>(std::move(on_link)), s.text, s.font_size,
             LineFactor(s.family, s.font_size, s.line_height)};
}

// What a scrolling view remembers between builds. Heights are measured in one frame and used in
// the next ones; built tells whether the last bounds of a slot belong to real content.
struct MarkdownScroll {
  float scroll = 0;
  std::shared_ptr<const Parsed> doc;  // the parse the heights belong to (held, so never mistaken for a later one)
  std::vector<float> heights;    // of top-level blocks; < 0 unknown
  std::vector<char> built;       // built whole (not stood in for) in the last frame
  uint64_t anchor_version = 0;
  std::string pending_anchor;
};

}  // namespace

Node& MarkdownContent(Ui& ui, Key key, std::string_view text, const MarkdownSettings& settings, const Style& style,
                      std::function<void(std::string_view)> on_link) {
  return ui.Column(key, style, [&] {
    const auto doc = ParsedFor(ui, ui.Parent(), text);
    Ctx c = MakeCtx(ui, settings, *doc, std::move(on_link));
    std::vector<int> top(doc->top.begin(),
                         doc->top.begin() + std::min<size_t>(doc->top.size(), MarkdownLimits::kMaxBlocks));
    BuildChildren(c, top, settings.block_space * settings.font_size);
    if (top.size() < doc->top.size()) CutMark(c, "cut", Style{});
  });
}

// Works over several builds. Blocks of unknown height are all built, the next build reads their
// heights from the layout in between, and the one after that can replace distant blocks with empty
// boxes. Rebuilds are requested until every height is known.
Node& MarkdownView(Ui& ui, Key key, std::string_view text, const MarkdownSettings& settings, const Style& style,
                   std::function<void(std::string_view)> on_link) {
  Style outer = style;
  outer.clip = true;
  // The padding goes inside the scrolled content, which is placed absolutely.
  const Edges pad = outer.padding;
  outer.padding = Edges();
  std::shared_ptr<MarkdownScroll> kept;
  Node& view = ui.Box(key, outer, [&] {
    Node& self = ui.Parent();
    const auto doc = ParsedFor(ui, self, text);
    auto& state = ui.Value<std::shared_ptr<MarkdownScroll>>(self, "markdown-scroll", std::make_shared<MarkdownScroll>());
    MarkdownScroll& st = *state;
    kept = state;
    if (st.doc != doc) {
      st.doc = doc;
      st.heights.assign(std::min<size_t>(doc->top.size(), MarkdownLimits::kMaxBlocks), -1);
      st.built.assign(st.heights.size(), 0);
    }
    // Both versions start at 0, so an anchor takes effect once the caller passes a different
    // version. Comparing versions instead of names lets the same anchor be jumped to again after
    // the reader has scrolled away.
    if (settings.anchor_version != st.anchor_version) {
      st.anchor_version = settings.anchor_version;
      st.pending_anchor = settings.anchor;
    }
    const float view_h = ui.Bounds(self) ? ui.Bounds(self)->h : ui.WindowSize().h;
    const float gap = settings.block_space * settings.font_size;
    Ctx c = MakeCtx(ui, settings, *doc, std::move(on_link));
    const size_t count = st.heights.size();

    // 1. The offsets of the top-level blocks from their last heights.
    std::vector<float> top_y(count, 0);
    float y = 0;
    bool all_known = true;
    const MarkdownBlock* prev = nullptr;
    for (size_t i = 0; i < count; ++i) {
      const MarkdownBlock& b = doc->blocks[doc->top[i]];
      y += SpaceBefore(c, prev, b, gap);
      top_y[i] = y;
      if (st.heights[i] < 0) all_known = false;
      else y += st.heights[i];
      prev = &b;
    }
    const float content_h = y + pad.top + pad.bottom;

    // 2. An anchor scrolls to its heading once every height above it is
    // known and the heading itself has been laid out (it may sit inside a
    // quote or a list: its offset there comes from the last layout).
    int anchor_top = -1;
    std::optional<float> anchor_y;
    c.anchor_y = &anchor_y;
    if (!st.pending_anchor.empty()) {
      std::string want = st.pending_anchor;
      if (want.front() == '#') want.erase(0, 1);
      int found = -1;
      for (size_t i = 0; i < doc->blocks.size() && found < 0; ++i)
        if (doc->blocks[i].kind == BlockKind::Heading && doc->slugs[i] == want) found = static_cast<int>(i);
      if (found < 0) {
        st.pending_anchor.clear();
      } else {
        int t = found;
        while (doc->blocks[t].parent >= 0) t = doc->blocks[t].parent;
        const size_t ti = std::find(doc->top.begin(), doc->top.end(), t) - doc->top.begin();
        bool known = ti < count;
        // The target offset is the sum of what lies above it, so one unknown height there would
        // make it wrong. Until all are known the anchor waits, and the request below brings the
        // next attempt.
        for (size_t i = 0; known && i < ti; ++i) known = st.heights[i] >= 0;
        if (known) {
          anchor_top = static_cast<int>(ti);
          c.anchor_block = found;
        }
        ui.RebuildAfter(0);
      }
    }
    // Unknown heights count as zero in the offsets, so the content looks too short while any is
    // missing, and clamping to it would pull the reader upwards. Once all are known, content 2000
    // tall in a view of 500 limits the scroll to 1500.
    if (all_known) st.scroll = std::clamp(st.scroll, 0.0f, std::max(0.0f, content_h - view_h));
    else st.scroll = std::max(0.0f, st.scroll);

    // 3. The blocks near the visible part; each run of blocks away from it
    // is one empty box as tall as the run was, margins included.
    Style content;
    content.absolute = true;
    content.left = 0;
    content.right = 0;
    content.top = -st.scroll;
    content.padding = pad;
    ui.Column("content", content, [&] {
      const MarkdownBlock* prev = nullptr;
      float run = 0;
      int run_start = -1;
      // Closes the current run of distant blocks, if there is one. It has to be called before each
      // block that is built and once after the loop, or the blocks below would move up. Three
      // blocks of 40, 60 and 30 with margins of 10 become one box of 160.
      auto flush = [&] {
        if (run_start < 0) return;
        Style spacer;
        spacer.height = run;
        spacer.shrink = 0;
        ui.Box("away" + std::to_string(run_start), spacer);
        run = 0;
        run_start = -1;
      };
      for (size_t i = 0; i < count; ++i) {
        const int index = doc->top[i];
        const MarkdownBlock& b = doc->blocks[index];
        const float margin = SpaceBefore(c, prev, b, gap);
        prev = &b;
        const float h = st.heights[i];
        const bool near = h < 0 || static_cast<int>(i) == anchor_top ||
                          (top_y[i] + h >= st.scroll - view_h && top_y[i] <= st.scroll + 2 * view_h);
        // Read before it is overwritten: the bounds below describe the previous layout, so what
        // counts is whether the slot was built then.
        const bool was_built = st.built[i];
        st.built[i] = near;
        if (!near) {
          if (run_start < 0) run_start = static_cast<int>(i);
          run += margin + h;
          continue;
        }
        flush();
        Style slot;
        slot.margin.top = margin;
        // Slots are keyed apart from the blocks inside them, which take their block index.
        Node& n = ui.Column("s" + std::to_string(i), slot, [&] { BuildBlock(c, index, Style{}); });
        // Bounds are of the last layout: a block's own only if it was built whole then.
        const auto bounds = ui.Bounds(n);
        if (!bounds || !was_built) continue;
        st.heights[i] = bounds->h;
        if (static_cast<int>(i) == anchor_top && anchor_y) {
          // Both y values are from the same layout, so their difference is the heading's offset
          // inside its slot, whatever the scroll was. With the slot at 800 in the content and the
          // heading 30 below the slot's top, the scroll becomes 830. It takes effect in the
          // rebuild already requested, which also clamps it.
          st.scroll = top_y[i] + (*anchor_y - bounds->y);
          st.pending_anchor.clear();
        }
      }
      flush();
      if (count < doc->top.size()) CutMark(c, "cut", Style{});
    });
    if (!all_known) ui.RebuildAfter(0);
  });
  // The handler outlives the build, so it owns a share of the scroll state. Only the top limit is
  // applied here; the bottom one needs the content height and is applied by the next build.
  view.on_wheel = [kept](const WheelEvent& e) {
    kept->scroll = std::max(0.0f, kept->scroll + e.dy);
    return true;
  };
  return view;
}

}  // namespace tandrel::ui::fw
