// Text cards: the outline, tone stripe and text of frames that show a card
// instead of a picture, painted in screen points over the world's plate;
// type under 7 points becomes placeholder bars. Cuts are cached per text
// slot, keyed by size and 4-point room step.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

// A colour with all four channels at zero counts as not given, so drawCard paints the palette's
// journeyDim stripe for it.
bool unsetColor(const fw::Color& c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

// Counts code points, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so "é", two
// bytes long, counts as 1. The bars' estimated lengths rest on this count.
size_t chars(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

fw::Rect cardRect(double x, double y, double w, double h) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
}

}  // namespace

// World units, not screen points; drawCard multiplies by the zoom. A 300 × 200 card gets min(8,
// 40) = 8, a 20 × 30 one gets 4.
double cardRadiusOf(const Rect& r) { return std::min(8.0, 0.2 * std::min(r.W, r.H)); }

// Cuts every remaining piece by each cover in turn. A cover inside a piece leaves up to four
// parts: 100 × 100 minus {25, 25, 50, 50} gives full-width bands of 100 × 25 above and below, and
// strips of 25 × 50 on the left and right. The parts never overlap, which drawCards needs because
// it paints the card once for each of them.
std::vector<Rect> uncovered(const Rect& r, const std::vector<Rect>& covers) {
  std::vector<Rect> pieces{r}, next;
  for (const Rect& c : covers) {
    next.clear();
    for (const Rect& p : pieces) {
      if (!p.Intersects(c)) {
        next.push_back(p);
        continue;
      }
      // The side strips are held to the rows that piece and cover share; at full height they would
      // overlap the bands above and below.
      const double top = std::max(p.Y, c.Y), bottom = std::min(p.Bottom(), c.Bottom());
      if (c.Y > p.Y) next.push_back({p.X, p.Y, p.W, c.Y - p.Y});
      if (c.Bottom() < p.Bottom()) next.push_back({p.X, c.Bottom(), p.W, p.Bottom() - c.Bottom()});
      if (c.X > p.X) next.push_back({p.X, top, c.X - p.X, bottom - top});
      if (c.Right() < p.Right()) next.push_back({c.Right(), top, p.Right() - c.Right(), bottom - top});
    }
    pieces.swap(next);
  }
  return pieces;
}

double State::cardOpacity(int i) const { return veiled(i) ? veilAlpha() : 1; }

// Slot 0 is the title and slot k + 1 is line k. A hit compares only size and room step, not the
// text, weight or family, so cuts must not outlive the card text they were made from.
std::string State::cutCard(frameState& f, size_t slot, const std::string& t, int weight, bool mono, float size,
                           double room) {
  if (f.cardCuts.size() != f.Card->Lines.size() + 1) f.cardCuts.assign(f.Card->Lines.size() + 1, cardCut{});
  cardCut& c = f.cardCuts[slot];
  // The cast drops the fraction, so rooms from 272 up to just under 276 share step 68. The clamp
  // keeps the value within int32_t before the cast.
  const int32_t q = static_cast<int32_t>(std::clamp(0.25 * room, -1e6, 1e6));
  if (c.size == size && c.room == q) return c.text;
  const fw::TextStyle st{.size = size, .weight = weight, .family = mono ? fw::Family::Mono : fw::Family::Sans,
                         .wrap = false};
  Measure m = [&](std::string_view s) { return static_cast<double>(labelShapes.Get(s, st, -1).metrics.size.w); };
  c.size = size;
  c.room = q;
  // Cut to the low end of the step, 272 for step 68, so the stored text fits every room that will
  // reuse it.
  c.text = t.empty() ? "" : ellipsize(m, 1, q * 4.0, t).first;
  return c.text;
}

// Lengths are estimated at 0.55 × 12 points a character, with no shaping. At zoom 0.55 a
// 14-character title gives 14 × 12 × 0.55 × 0.55 ≈ 50.8 points, held to the card's room.
void State::drawCardBars(fw::Painter& p, const palette& pal, const frameState& f, double x, double y, double cw,
                         double ch, double z, double o) {
  if (ch < 10 || cw < 24) return;
  const double top = y + 10 * z, left = x + 14 * z, room = cw - 24 * z;
  const double tb = std::max(13 * z * 0.55, 0.75);
  const double tl = std::min(chars(f.Card->Title) * 12 * 0.55 * z, room);
  if (tl > 1) p.FillRect(cardRect(left, top + 20 * z * 0.3, tl, tb), withAlpha(withAlpha(pal.cardTitle, 0.55), o), tb / 2);
  const double lb = std::max(12 * z * 0.45, 0.75);
  double lt = top + 20 * z;
  for (const CardLine& l : f.Card->Lines) {
    const fw::Color c = l.Title ? withAlpha(pal.cardTitle, 0.55) : withAlpha(pal.cardMuted, 0.5);
    const double len = std::min(chars(l.Text) * 12 * 0.55 * z, room);
    if (len > 1) p.FillRect(cardRect(left, lt + 17 * z * 0.32, len, lb), withAlpha(c, o), lb / 2);
    lt += 17 * z;
  }
}

// The outline is stroked before the clip is pushed, since the clip would cut off the part of the
// stroke lying outside the box. Both ways out after that pop the clip once.
void State::drawCard(fw::Painter& p, const palette& pal, int i, double x, double y, double cw, double ch) {
  frameState& f = frames[i];
  const Card& card = *f.Card;
  const double z = cam.Zoom, o = cardOpacity(i);
  const double radius = rounded(z) ? cardRadiusOf(f.Rect) : 0;
  const float R0 = static_cast<float>(radius * z);
  const fw::Rect box = cardRect(x, y, cw, ch);
  const fw::Color tone = unsetColor(card.Tone) ? pal.journeyDim : card.Tone;
  fw::Path outline;
  outline.AddRoundedRect(box, R0);
  if (card.Quiet) {
    fw::StrokeStyle st;
    st.dashes = {4, 3};
    p.StrokePath(outline, withAlpha(pal.emptyLine, o), st);
  } else if (!opts.Tuning.NoShadows) {
    p.StrokePath(outline, withAlpha(pal.hairline, o), fw::StrokeStyle{});
  }
  p.PushClip(box, R0);
  p.FillRect(cardRect(x, y, std::max(4 * z, 1.5), ch), withAlpha(tone, (card.Quiet ? 0.45 : 1) * o));
  // Sizes are whole points, and the small addend keeps a product that lands just under a whole
  // number from losing a point. At zoom 0.6 the body's 7.2 becomes 7, which still shows text.
  const double sb = std::floor(12 * z + 0.000001);
  if (sb < 7) {
    p.Pop();
    drawCardBars(p, pal, f, x, y, cw, ch, z, o);
    return;
  }
  const double stz = std::floor(13 * z + 0.000001);
  const double tx = x + 14 * z, room = x + cw - 10 * z - tx;
  if (room >= 12) {
    const fw::Color titleC = withAlpha(card.Quiet ? pal.cardMuted : pal.cardTitle, o);
    const std::string title = cutCard(f, 0, card.Title, 600, false, static_cast<float>(stz), room);
    text(p, title, static_cast<float>(stz), 600, titleC, tx, y + 10 * z + 0.68 * 20 * z);
    double top = y + 30 * z;
    // Stops at the first line that would start at or below the card's bottom; one that starts
    // above it is painted and clipped. A card 200 high at zoom 1 has tops at 30, 47 and so on to
    // 183, so ten lines at most.
    for (size_t k = 0; k < card.Lines.size() && top < y + ch; k++, top += 17 * z) {
      const CardLine& l = card.Lines[k];
      const double base = top + 0.7 * 17 * z;
      double lineRoom = room;
      if (!l.Detail.empty()) {
        const double w = textWidth(l.Detail, static_cast<float>(sb), 400);
        // The detail is painted only if more than 12 points stay free for the text. With room 100
        // and a detail of 20, the text gets 68; otherwise the detail is dropped and the text takes
        // the whole room.
        if (room > 12 + w) {
          text(p, l.Detail, static_cast<float>(sb), 400, withAlpha(pal.cardMuted, o), tx + room - w, base);
          lineRoom = room - w - 12;
        }
      }
      const fw::Color c = l.Title ? titleC : withAlpha(l.Warn ? pal.cardWarn : l.Muted ? pal.cardMuted : pal.cardText, o);
      const float size = static_cast<float>(l.Title ? stz : sb);
      const int weight = l.Title ? 600 : 400;
      const bool mono = !l.Title && l.Mono;
      const std::string cut = cutCard(f, k + 1, l.Text, weight, mono, size, lineRoom);
      // An empty line paints nothing, but the loop still advances top, so it keeps its row.
      if (cut.empty()) continue;
      const fw::TextStyle st{.size = size, .weight = weight, .family = mono ? fw::Family::Mono : fw::Family::Sans,
                             .wrap = false};
      const auto& shaped = labelShapes.Get(cut, st, -1);
      p.Glyphs(shaped.shaped, {static_cast<float>(tx), static_cast<float>(base - shaped.metrics.baseline)}, c);
    }
  }
  p.Pop();
}

void State::drawCards(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  const double z = cam.Zoom;
  for (size_t k = 0; k < visible.size(); k++) {
    if (!(marks[k] & kMarkCard)) continue;
    const int i = visible[k];
    const frameState& f = frames[i];
    const double x = sx(f.Rect.X) + box.x, y = sy(f.Rect.Y) + box.y, cw = f.Rect.W * z, ch = f.Rect.H * z;
    if (x > box.x + box.w || box.x > x + cw || y > box.y + box.h || box.y > y + ch || cw < 6 || ch < 4) continue;
    if (dragCovers(i, [&](const Rect& r) { return r.Intersects(f.Rect); })) continue;
    std::vector<Rect> on;
    // Entries later in visible count as lying on top, so only those cut into this card.
    for (size_t m = k + 1; m < visible.size(); m++) {
      const Rect& o = frames[visible[m]].Rect;
      if (o.Intersects(f.Rect)) on.push_back({sx(o.X) + box.x, sy(o.Y) + box.y, o.W * z, o.H * z});
    }
    if (on.empty()) {
      drawCard(p, pal, i, x, y, cw, ch);
      continue;
    }
    // Each pass lays the card out at its full size and lets the clip choose what shows, so text
    // and cuts stay the same from piece to piece. A fully covered card has no pieces and is not
    // painted.
    for (const Rect& piece : uncovered({x, y, cw, ch}, on)) {
      p.PushClip(cardRect(piece.X, piece.Y, piece.W, piece.H));
      drawCard(p, pal, i, x, y, cw, ch);
      p.Pop();
    }
  }
}

}  // namespace tandrel::ui::canvas
