// The code view: one text element for all lines (so a long file is one
// layout, not thousands), line numbers beside it, and line backgrounds
// (diff kinds, the active line) painted under both by their common row.
// Lines too long for the view end in "…" rather than wrap.
#include "ui/fw/code_view.h"

#include <algorithm>
#include <memory>

#include "ui/fw/controls/selectable.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {
namespace {

int CodePoints(std::string_view s) {
  int n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// A line-height multiple of the font size as pango's factor of the font's own line.
float LineFactor(float size, float multiple) {
  TextStyle ts;
  ts.family = Family::Mono;
  ts.size = size;
  const FontMetrics m = TextSystem::ForThread().Metrics(ts);
  const float line = m.ascent + m.descent + m.line_gap;
  return line > 0 ? multiple * size / line : multiple;
}

}  // namespace

std::vector<CodeLine> PlainCodeLines(std::string_view text) {
  std::vector<CodeLine> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back({std::string(line), {}, DiffLine::None});
    at = nl + 1;
  }
  return out;
}

Node& CodeView(Ui& ui, Key key, const std::vector<CodeLine>& lines, const CodeViewSettings& s,
               const CodeViewOptions& o, const Style& style) {
  const size_t shown = std::min(lines.size(), static_cast<size_t>(std::max(1, o.max_lines)));
  const bool cut = shown < lines.size();

  // 1. The text and its token spans, in code points of the whole text.
  std::string text, numbers;
  std::vector<Span> spans;
  std::vector<int> line_start;
  int at = 0;
  const int last_number = o.first_line + static_cast<int>(shown) - 1 + (cut ? 1 : 0);
  const int digits = static_cast<int>(std::to_string(std::max(1, last_number)).size());
  for (size_t i = 0; i < shown; ++i) {
    const CodeLine& l = lines[i];
    if (i > 0) {
      text += '\n';
      numbers += '\n';
      ++at;
    }
    line_start.push_back(at);
    const std::string clean = CleanUtf8(l.text, true);
    const int n = CodePoints(clean);
    for (const CodeToken& t : l.tokens) {
      const int a = std::clamp(t.start, 0, n), b = std::clamp(t.end, a, n);
      if (b > a && t.kind != TokenKind::Plain)
        spans.push_back({at + a, at + b, s.tokens[static_cast<int>(t.kind)], {}, {}, {}, {}});
    }
    text += clean;
    at += n;
    std::string num = std::to_string(o.first_line + static_cast<int>(i));
    numbers += std::string(digits - num.size(), ' ') + num;
  }
  if (cut) {
    text += "\n…";
    numbers += '\n';
  }

  TextStyle ts;
  ts.family = Family::Mono;
  ts.size = o.font_size;
  ts.color = s.tokens[0];
  ts.line_height = LineFactor(o.font_size, o.line_height);
  ts.wrap = false;  // each line one line, cut with "…" at the view's edge

  Style row = style;
  row.axis = Axis::Row;
  row.clip = true;
  if (o.draw_background && !row.background.Visible()) row.background = s.background;
  auto code_node = std::make_shared<const Node*>(nullptr);
  Node& out = ui.Row(key, row, [&] {
    if (o.line_numbers) {
      TextStyle ns = ts;
      ns.color = s.line_number;
      std::vector<Span> active;
      if (o.active_line >= 1 && o.active_line <= static_cast<int>(shown)) {
        const int a = (o.active_line - 1) * (digits + 1);
        active.push_back({a, a + digits, s.active_line_number, {}, {}, {}, {}});
      }
      Style ns_style;
      ns_style.shrink = 0;
      ns_style.padding = Edges(0, 12, 0, 0);
      Node& nn = ui.Text("numbers", numbers, ns, ns_style);
      nn.spans = std::move(active);
      nn.a11y_hidden = true;
    }
    Style cs;
    cs.grow = 1;
    cs.min_width = 0;
    Node& code = ui.Text("code", text, ts, cs);
    code.spans = std::move(spans);
    if (o.selectable) Selectable(ui, code, s.selection, s.selection_unfocused);
    *code_node = &code;
  });

  // 2. Line backgrounds under the row's children: each line is one line tall,
  // as a line too long for the view is cut, never wrapped.
  std::vector<std::pair<int, Color>> backs;
  for (size_t i = 0; i < shown; ++i) {
    Color c;
    switch (lines[i].diff) {
      case DiffLine::Added: c = s.added; break;
      case DiffLine::Deleted: c = s.deleted; break;
      case DiffLine::Modified: c = s.modified; break;
      case DiffLine::None: break;
    }
    if (o.active_line == static_cast<int>(i) + 1 && !c.Visible()) c = s.active_line;
    if (c.Visible()) backs.push_back({static_cast<int>(i), c});
  }
  if (!backs.empty()) {
    const int count = static_cast<int>(shown) + (cut ? 1 : 0);
    out.paint = [backs = std::move(backs), code_node, count](Painter& p, const Rect& r) {
      const Node* code = *code_node;
      if (!code || !code->layout) return;
      const float pitch = code->bounds.h / std::max(1, count);
      for (const auto& [line, color] : backs) p.FillRect({r.x, code->bounds.y + line * pitch, r.w, pitch}, color);
    };
  }
  return out;
}

}  // namespace tandrel::ui::fw
