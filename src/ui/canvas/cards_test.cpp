// Text cards: type sizes and bars by zoom, details giving way, the cut
// cache, quiet cards, and text only outside frames lying on the card.
#include <gtest/gtest.h>

#include <variant>

#include "ui/canvas/canvas.h"
#include "ui/canvas/internal/state.h"
#include "ui/canvas/testing/laid.h"
#include "ui/fw/testing/harness.h"

namespace tandrel::ui::canvas {
namespace {

using testing::Quiet;

struct LaidCards : testing::Laid {
  fw::DisplayList paint() {
    fw::Painter p;
    s().drawCards(p, paletteFor(false), {0, 0, 800, 600});
    return std::move(p.list());
  }
};

template <typename T>
int paintedCount(const fw::DisplayList& l) {
  int n = 0;
  for (const auto& op : l.ops) n += std::holds_alternative<T>(op);
  return n;
}

Frame CardFrame(std::string id, Rect r, Card card) {
  Frame f;
  f.ID = std::move(id);
  f.Rect = r;
  f.Card = std::move(card);
  return f;
}

Card Sample() {
  Card c;
  c.Title = "Payment failed";
  CardLine a, b;
  a.Text = "Card declined";
  a.Detail = "402";
  b.Text = "Retry in 5 s";
  c.Lines = {a, b};
  return c;
}

TEST(Cards, TextOrBarsByZoom) {
  struct Case {
    double zoom;
    int glyphs, bars;
  };
  // Zoom 0.55: body 6 points, bars; 0.6: body 7 and title 7, text.
  for (const Case& c : std::vector<Case>{{0.55, 0, 3}, {0.6, 4, 0}, {1, 4, 0}}) {
    SCOPED_TRACE(c.zoom);
    LaidCards l;
    CanvasScene scene;
    scene.Frames = {CardFrame("c", {0, 0, 300, 200}, Sample())};
    l.show(scene, 150, 100, c.zoom);
    const fw::DisplayList list = l.paint();
    EXPECT_EQ(paintedCount<fw::DisplayList::Glyphs>(list), c.glyphs);
    // The stripe is one fill; the rest are bars.
    EXPECT_EQ(paintedCount<fw::DisplayList::FillPath>(list) - 1, c.bars);
  }
}

TEST(Cards, DetailGivesWayAndCutsAreCached) {
  LaidCards l;
  CanvasScene scene;
  Card card = Sample();
  card.Lines[0].Text = std::string(500, 'x');
  scene.Frames = {CardFrame("c", {0, 0, 300, 200}, card)};
  l.show(scene, 150, 100, 1);
  State& s = l.s();
  l.paint();
  frameState& f = s.frames[0];
  ASSERT_EQ(f.cardCuts.size(), 3u);
  // Room 276 (300 − 24); the detail "402" takes its width and 12 more.
  const double detail = s.textWidth("402", 12, 400);
  EXPECT_EQ(f.cardCuts[1].room, static_cast<int32_t>(0.25 * (276 - detail - 12)));
  EXPECT_TRUE(f.cardCuts[1].text.ends_with("…"));
  // The same size and room step reuse the cut.
  f.cardCuts[1].text = "kept";
  EXPECT_EQ(s.cutCard(f, 1, card.Lines[0].Text, 400, false, 12, 276 - detail - 12), "kept");
  EXPECT_NE(s.cutCard(f, 1, card.Lines[0].Text, 400, false, 11, 276 - detail - 12), "kept");
}

TEST(Cards, QuietCoveredAndTiny) {
  LaidCards l;
  CanvasScene scene;
  Card quiet = Sample();
  quiet.Quiet = true;
  Frame over;
  over.ID = "over";
  over.Rect = {0, 0, 300, 100};
  scene.Frames = {CardFrame("q", {0, 0, 300, 200}, quiet), over, CardFrame("tiny", {400, 0, 20, 200}, Sample())};
  l.show(scene, 150, 100, 0.5);
  int dashed = 0, clips = 0;
  for (const auto& op : l.paint().ops) {
    if (auto* st = std::get_if<fw::DisplayList::StrokePath>(&op)) dashed += !st->stroke.dashes.empty();
    clips += std::holds_alternative<fw::DisplayList::PushClip>(op);
  }
  // The quiet card lies under a frame: drawn once in the one uncovered piece.
  EXPECT_EQ(dashed, 1);
  EXPECT_EQ(clips, 3);  // the piece and the two cards' own rounded clips
  // A piece list: a rectangle minus one lying on its top half.
  const auto pieces = uncovered({0, 0, 100, 100}, {{0, 0, 100, 50}});
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], (Rect{0, 50, 100, 50}));
  EXPECT_TRUE(uncovered({0, 0, 10, 10}, {{-5, -5, 20, 20}}).empty());
  EXPECT_EQ(uncovered({0, 0, 10, 10}, {{20, 20, 5, 5}}).size(), 1u);
}

}  // namespace
}  // namespace tandrel::ui::canvas
