#include "text/unicode.h"
#include "ui/fw/controls/outline.h"
#include "ui/inspector/inspector.h"
#include "ui/inspector/parts.h"
#include "ui/theme/kit.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::inspector {
namespace {

using theme::For;

fw::Key keyOf(int element) { return fw::Key(static_cast<int64_t>(element)); }

std::vector<int> childrenOf(const TreeFacts& f, int element) {
  return f.Children ? f.Children(element) : std::vector<int>{};
}

// The visible row of target, walking the open tree depth first; -1 when it
// is not shown. An explicit stack, so a tree 1,000 deep needs no deep calls.
int rowOf(const TreeState& s, const TreeFacts& f, int target) {
  std::vector<std::pair<std::vector<int>, size_t>> stack;
  stack.push_back({childrenOf(f, -1), 0});
  int row = 0;
  while (!stack.empty()) {
    auto& [items, next] = stack.back();
    if (next >= items.size()) {
      stack.pop_back();
      continue;
    }
    const int e = items[next++];
    if (e == target) return row;
    ++row;
    if (s.outline.IsOpen(keyOf(e))) stack.push_back({childrenOf(f, e), 0});
  }
  return -1;
}

}  // namespace

void TreeState::reveal(const TreeFacts& f) {
  if (f.Frame != frame) {
    if (outline.AnyOpen()) outline.CloseAll();
    frame = f.Frame;
  }
  revealed = f.Chosen;
  row = -1;
  if (f.Chosen < 0 || f.Chosen >= f.Len) return;
  // Bounded by Len so a parent function that loops cannot hang the frame.
  int up = f.Parent ? f.Parent(f.Chosen) : -1;
  for (int steps = 0; up >= 0 && steps < f.Len; ++steps) {
    if (!outline.IsOpen(keyOf(up))) outline.SetOpen(keyOf(up), true);
    up = f.Parent(up);
  }
  row = rowOf(*this, f, f.Chosen);
  if (row >= 0) outline.list.ScrollToRow(row, fw::ScrollAlign::Middle);
}

fw::Node& TreeView(fw::Ui& ui, TreeState* state, const TreeFacts& f) {
  if (f.Frame != state->frame || f.Chosen != state->revealed) state->reveal(f);
  fw::Style s;
  s.height = 240;
  fw::Node& col = ui.Column("inspector-tree", s, [&] {
    fw::Style hs = row(8, 22);
    hs.padding = fw::Edges(8, 16, 4, 16);
    ui.Row({}, hs, [&] {
      theme::Label(ui, "Elements");
      spacer(ui);
      theme::PaneButton(ui, "inspector-tree-close", "xmark", "Close Elements", false, false, f.OnClose).tooltip =
          "Close";
    });
    fw::Style bs;
    bs.grow = 1;
    bs.basis = 0;
    ui.Column("inspector-tree-theme", bs, [&] {
      const theme::Tokens& t = For(ui);
      // Whether the outline held the focus as of the last build: the theme
      // must be pushed before the outline is built.
      bool& had_focus = ui.Value<bool>(ui.Parent(), "focus");
      theme::PushUiTheme(ui, had_focus ? theme::FrameworkTheme(t) : theme::QuietTheme(t));
      fw::OutlineSource src;
      // The outline keeps its source for input between frames, so these
      // hold copies of the caller's functions, never the record itself.
      src.children = [children = f.Children](fw::OutlineItem item) {
        const std::vector<int> c = children ? children(static_cast<int>(item)) : std::vector<int>{};
        return std::vector<fw::OutlineItem>(c.begin(), c.end());
      };
      src.key = [](fw::OutlineItem item) { return keyOf(static_cast<int>(item)); };
      src.label = [name = f.Name](fw::OutlineItem item) { return name ? name(static_cast<int>(item)) : std::string(); };
      src.indent = 12;
      src.access_label = "Elements";
      src.selection = t.Accent;
      // With the focus elsewhere the selected row keeps a quiet mark in the
      // chosen colour and the ordinary text colours.
      src.selection_quiet = t.Chosen;
      src.row = [name_of = f.Name, label_of = f.Label, &t](fw::Ui& ui, const fw::OutlineRow& r, bool selected, bool focused) {
        const int e = static_cast<int>(r.item);
        const bool accent = selected && focused;
        fw::Style rs = row(6);
        rs.shrink = 1;
        rs.min_width = 0;
        ui.Row({}, rs, [&] {
          fw::TextStyle ns = OneLineText(12, 400, accent ? t.OnAccent : t.TextBody);
          fw::Style keep;
          keep.shrink = 0;
          ui.Text("name", name_of ? name_of(e) : std::string(), ns, keep);
          const std::string label = label_of ? label_of(e) : std::string();
          const std::string_view trimmed = text::TrimSpace(label);
          if (!trimmed.empty())
            ui.Text("label", "“" + theme::Quoted(trimmed, 60) + "”", OneLineText(12, 400, accent ? t.OnAccent : t.TextMuted),
                    shrinking());
        });
      };
      fw::Style os;
      os.grow = 1;
      os.padding = fw::Edges(0, 6, 6, 6);
      fw::Node& o = fw::Outline(ui, "inspector-tree-outline", state->outline, state->row, src, os);
      o.label = "Elements";
      had_focus = ui.FocusWithin(o);
      theme::PopUiTheme(ui);
      if (state->outline.SelectionChanged()) {
        const auto& rows = state->outline.Rows();
        if (state->row >= 0 && state->row < static_cast<int>(rows.size())) {
          const int picked = static_cast<int>(rows[state->row].item);
          state->revealed = picked;
          if (f.OnChoose) f.OnChoose(picked);
        }
      }
    });
  });
  return theme::PaneFoot(ui, col);
}

}  // namespace tandrel::ui::inspector
