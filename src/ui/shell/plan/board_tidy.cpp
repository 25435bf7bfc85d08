// The Tidy menu's entries and their small layout pictures.
#include <optional>
#include <string>
#include <string_view>

#include "ui/fw/overlay/menu.h"
#include "ui/fw/painter.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/shell/plan/board.h"
#include "ui/shell/plan/plan_panes.h"

namespace tandrel::ui::shell {

namespace {

// Draws one 6 by 5 tile with its top left corner at x, y. Callers step 9 across, which leaves gaps
// of 3, so three columns span 18 + 6 = 24, the width tidyItem gives the picture.
void block(fw::Painter& pt, double x, double y, fw::Color c) {
  pt.FillRect({float(x), float(y), 6, 5}, fw::Fill(c), 1.2f);
}

void line(fw::Painter& pt, double x0, double y0, double x1, double y1, fw::Color c) {
  fw::Path path;
  path.MoveTo({float(x0), float(y0)}).LineTo({float(x1), float(y1)});
  fw::StrokeStyle st;
  st.width = 1;
  pt.StrokePath(path, fw::Fill(c), st);
}

}  // namespace

// The box's width and height go unused: the offsets are fixed for a 24 by 16 picture, so a change
// of size in tidyItem needs new numbers here. A layout name other than the three draws nothing.
void drawTidy(fw::Painter& pt, std::string_view layout, double x, double y, double, double,
              fw::Color c) {
  if (layout == "row") {
    // One row is centred in the 16 high picture: it runs from 5.5 to 10.5, around 8.
    for (double dx : {0.0, 9.0, 18.0}) block(pt, x + dx, y + 5.5, c);
  } else if (layout == "grid") {
    for (double dy : {2.0, 9.0})
      for (double dx : {0.0, 9.0, 18.0}) block(pt, x + dx, y + dy, c);
  } else if (layout == "flow") {
    block(pt, x, y + 5.5, c);
    block(pt, x + 9, y + 2, c);
    block(pt, x + 9, y + 9, c);
    block(pt, x + 18, y + 5.5, c);
    // Each pass joins one middle tile to both outer ones. The tiles' mid heights are 2 + 2.5 = 4.5
    // and 9 + 2.5 = 11.5, and the outer tiles' is 5.5 + 2.5 = 8.
    for (double my : {2.0 + 2.5, 9.0 + 2.5}) {
      line(pt, x + 6, y + 8, x + 9, y + my, c);
      line(pt, x + 15, y + my, x + 18, y + 8, c);
    }
  }
}

fw::MenuItem& PlanPanes::tidyItem(fw::Menu& m, std::string_view title, std::string_view layout,
                                  bool current) {
  fw::MenuItem& it = m.Item(std::string(title));
  it.Check(current);
  // The content callback is handed to the item, so it holds its own strings rather than views into
  // the caller's text.
  std::string name(layout), words(title);
  it.Content([name, words](const fw::MenuRowState& r) {
    fw::Ui& ui = *r.ui;
    fw::Style row;
    row.axis = fw::Axis::Row;
    row.Gap(8);
    row.align_items = fw::Align::Center;
    ui.Row("tidy-row", row, [&] {
      fw::Style pic;
      pic.width = 24;
      pic.height = 16;
      pic.shrink = 0;
      fw::Color ink = r.text;
      ui.Custom("tidy-picture", pic, [name, ink](fw::Painter& pt, const fw::Rect& b) {
          drawTidy(pt, name, b.x, b.y, b.w, b.h, ink);
        }).a11y_hidden = true;
      fw::TextStyle ts;
      ts.color = r.text;
      ts.wrap = false;
      ui.Text("tidy-title", words, ts);
    });
  });
  return it;
}

}  // namespace tandrel::ui::shell
