// The components page's layout; its sizes are the page's own units.
#include "app/code/components_layout.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/format.h"
#include "components/look.h"
#include "wording/wording.h"

namespace tandrel::app {

namespace {

constexpr double kMargin = 40;       // left, and the gap at a row's right end
constexpr double kCardGap = 28;
constexpr double kFirstRow = 64;     // below the section's top
constexpr double kBelowRow = 150;    // below each row's tallest card
constexpr double kBelowLast = 40;
constexpr double kBetween = 300;     // between sections and between columns
constexpr size_t kCardsPerRow = 8;
constexpr int64_t kColumns = 3;
constexpr double kCardScale = 90.0 / 131.0;
constexpr int64_t kLookPad = 8;

// One kind's section, laid out from its own origin 0,0; it is moved into place once its column is
// known.
struct placed {
  PageSection section;
  std::vector<PageRow> rows;
  std::vector<PageCard> cards;
  double w = 0, h = 0;
};

}  // namespace

// A kind not in the table is returned as given, so that view is only good as long as the
// argument's text; layoutComponents copies it.
std::string_view componentKindPlurals(std::string_view kind) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> plurals = {{
      {"button", "Buttons"},
      {"row", "Rows"},
      {"field", "Fields"},
      {"checkbox", "Checkboxes"},
      {"tab", "Tabs"},
      {"chip", "Chips"},
      {"text", "Text"},
      {"picture", "Pictures"},
      {"card", "Cards"},
      {"bar", "Bars"},
      {"sheet", "Sheets"},
  }};
  for (const auto& [k, title] : plurals) {
    if (k == kind) return title;
  }
  return kind;
}

// The padding is added before scaling: a look 123 wide becomes (123 + 8) * 90 / 131 = 90.
std::pair<int64_t, int64_t> cardSize(int64_t w, int64_t h) {
  return {components::Round(static_cast<double>(w + kLookPad) * kCardScale),
          components::Round(static_cast<double>(h + kLookPad) * kCardScale)};
}

// Two passes: the first lays out each section and sums the heights, the second spreads the
// sections over columns. The column break needs the full sum, so the passes cannot be merged.
ComponentsPage layoutComponents(const components::Index& index) {
  std::vector<placed> sections;
  double total = 0;
  for (const components::Group& g : index.Kinds) {
    placed p;
    p.section.Kind = g.Kind;
    p.section.Title = std::string(componentKindPlurals(g.Kind));
    double y = kFirstRow;
    for (int64_t number : g.Components) {
      const components::Component& c = index.Components[static_cast<size_t>(number)];
      // Without states there is no card to draw, so the component gets no row, and a kind left
      // with no rows gets no section.
      if (c.States.empty()) continue;
      PageRow row;
      row.ID = "cmp:" + c.Kind + "/" + c.Name;
      row.Title = c.Name;
      row.Component = number;
      row.Detail = wording::Count(static_cast<int64_t>(c.Places.size()), "place") + " · " +
                   wording::Count(static_cast<int64_t>(c.States.size()), "state");
      if (c.Bare) row.Detail += " · no component";
      // Adds the other kinds that components of this name have; only the first entry for the name
      // is used.
      for (const components::Named& n : index.Names) {
        if (n.Name != c.Name) continue;
        std::vector<std::string> also;
        for (int64_t other : n.Components) {
          const std::string& kind = index.Components[static_cast<size_t>(other)].Kind;
          if (kind != c.Kind) also.push_back(kind);
        }
        if (!also.empty()) {
          row.Detail += " · also ";
          for (size_t i = 0; i < also.size(); ++i) row.Detail += (i ? ", " : "") + also[i];
        }
        break;
      }
      double x = kMargin, tallest = 0;
      // States past the eighth get no card, though the row's detail still counts them.
      const size_t cards = std::min(c.States.size(), kCardsPerRow);
      for (size_t s = 0; s < cards; ++s) {
        const components::State& st = c.States[s];
        auto [w, h] = cardSize(st.Look.W, st.Look.H);
        PageCard card;
        card.ID = base::Sprintf("%s%s@%.0f,%.0f,%.0f,%.0f", "cmp:", st.FrameID, st.Bounds.X, st.Bounds.Y,
                                st.Bounds.W, st.Bounds.H);
        card.Component = number;
        card.State = static_cast<int64_t>(s);
        card.Rect = {x, y, static_cast<double>(w), static_cast<double>(h)};
        card.Title = wording::Count(st.Screens, "screen");
        card.Off = index.Off(c.Kind, st.Look);
        row.Cards.push_back(card.ID);
        p.cards.push_back(std::move(card));
        x += static_cast<double>(w) + kCardGap;
        tallest = std::max(tallest, static_cast<double>(h));
      }
      p.rows.push_back(std::move(row));
      // x already stands one gap past the last card, so that gap is taken back before the margin
      // is added: one card 90 wide leaves x at 158, and the row is 158 - 28 + 40 = 170 wide.
      p.w = std::max(p.w, x - kCardGap + kMargin);
      y += tallest + kBelowRow;
    }
    if (p.rows.empty()) continue;
    // Swaps the space added after the last row for the smaller one: a single row 45 tall leaves y
    // at 259, so the height is 259 - 150 + 40 = 149.
    p.h = y - kBelowRow + kBelowLast;
    // Includes the gap after each section, as col_y does below, so the two can be compared.
    total += p.h + kBetween;
    sections.push_back(std::move(p));
  }

  ComponentsPage page;
  double col_x = 0, col_y = 0, col_w = 0;
  int64_t column = 0;
  for (placed& p : sections) {
    // Starts a new column when the section's middle would fall past a third of the total. With
    // total 1800 and col_y 500, a height of 300 reaches 650 and moves on, while 100 reaches 550
    // and stays. The first test keeps a column from being left empty, and the last column takes
    // all that remains.
    if (col_y > 0 && col_y + p.h / 2 > total / 3 && column < kColumns - 1) {
      col_x += col_w + kBetween;
      ++column;
      col_y = 0;
      col_w = 0;
    }
    p.section.Rect = {col_x, col_y, p.w, p.h};
    for (PageRow& r : p.rows) page.Rows.push_back(std::move(r));
    for (PageCard& c : p.cards) {
      // Cards move from section to page coordinates here, once each.
      c.Rect.X += col_x;
      c.Rect.Y += col_y;
      page.Cards.push_back(std::move(c));
    }
    page.Bounds.W = std::max(page.Bounds.W, col_x + p.w);
    page.Bounds.H = std::max(page.Bounds.H, col_y + p.h);
    col_w = std::max(col_w, p.w);
    col_y += p.h + kBetween;
    page.Sections.push_back(std::move(p.section));
  }
  // Room is the widest section of the same column, known only after all are placed. Comparing X
  // exactly works because sections of a column copy the same col_x.
  for (PageSection& s : page.Sections) {
    for (const PageSection& other : page.Sections) {
      if (other.Rect.X == s.Rect.X) s.Room = std::max(s.Room, other.Rect.W);
    }
  }
  return page;
}

}  // namespace tandrel::app
