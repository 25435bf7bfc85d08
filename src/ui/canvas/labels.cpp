// Frame labels: each frame's own line above its top edge (title, step chip,
// badge), the badge ticks of frames whose line is not shown, the empty look
// of frames without a picture, and the badges' hit spots.
//
// Labels are decided for every visible frame on every paint, so measuring
// is cached in the frame state: the title's width once per weight, its cut
// once per 8-point step of room, the badge's two widths once.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/canvas/internal/state.h"

namespace tandrel::ui::canvas {

namespace {

constexpr std::string_view kDetailSep = " · ";

// All four channels must be zero, so opaque black still counts as a chosen badge colour.
bool unset(const fw::Color& c) { return c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0; }

// An empty fill makes the chip an outline instead of a filled pill.
struct badgeLook {
  std::optional<fw::Color> fill;
  fw::Color text, dot;
};

badgeLook lookOf(const frameState& f, const palette& pal, double factor) {
  if (unset(f.BadgeColor)) return {std::nullopt, withAlpha(pal.title, factor), withAlpha(pal.journeyDim, factor)};
  return {withAlpha(f.BadgeColor, factor), withAlpha(contrastOn(f.BadgeColor), factor),
          withAlpha(f.BadgeColor, factor)};
}

fw::Rect R(double x, double y, double w, double h) {
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
}

void strokeRound(fw::Painter& p, fw::Rect r, float radius, fw::Color c, float width,
                 std::vector<float> dashes = {}) {
  fw::Path path;
  path.AddRoundedRect(r, radius);
  fw::StrokeStyle st;
  st.width = width;
  st.dashes = std::move(dashes);
  p.StrokePath(path, c, st);
}

}  // namespace

// Cuts at the first separator: "12 · passed" gives "12". An empty result means there is no short
// form, which is what shortChipW tests for.
std::string shortBadge(std::string_view text) {
  const size_t at = text.find(kDetailSep);
  if (at == std::string_view::npos) return "";
  return std::string(text.substr(0, at));
}

// Returns a reference into labelShapes; the callers here read it at once and keep none.
const fw::LabelCache::Label& State::shape(std::string_view t, float size, int weight) {
  return labelShapes.Get(t, fw::TextStyle{.size = size, .weight = weight, .max_lines = 1, .wrap = false}, -1);
}

float State::textWidth(std::string_view t, float size, int weight) {
  if (t.empty()) return 0;
  return shape(t, size, weight).metrics.size.w;
}

// The y argument is the text's baseline, while Glyphs is given the top of the shaped label, hence
// the subtraction of the label's own baseline.
void State::text(fw::Painter& p, std::string_view t, float size, int weight, fw::Color c, double x,
                 double baseline) {
  if (t.empty()) return;
  const auto& l = shape(t, size, weight);
  p.Glyphs(l.shaped, {static_cast<float>(x), static_cast<float>(baseline - l.metrics.baseline)}, c);
}

bool State::proofSilenced(const frameState& f) const {
  return f.rowProof && f.row >= 0 && f.row < static_cast<int>(journeys.size()) && journeys[f.row].proofSaid;
}

bool State::moving(int i) const {
  if (drag.kind != kMove) return false;
  return i == drag.frame || std::find(drag.also.begin(), drag.also.end(), i) != drag.also.end();
}

// A width of 0 means not yet measured. A new weight drops both the width and the cut; -1 can never
// equal a step in fitTitle, so the cut is made again. Nothing here notices a changed Title: new
// text needs titleW at 0 and titleRoom at -1, or the old measure stays in use.
float State::titleWidth(frameState& f, int weight) {
  if (weight != f.titleWeight) {
    f.titleWeight = weight;
    f.titleW = 0;
    f.titleRoom = -1;
  }
  if (f.titleW == 0 && !f.Title.empty()) f.titleW = textWidth(f.Title, 11, weight);
  return f.titleW;
}

std::string State::fitTitle(frameState& f, int weight, double room) {
  if (f.Title.empty()) return "";
  // This call must precede the step comparison, because it is what voids a cut made at another
  // weight.
  if (titleWidth(f, weight) <= room) return f.Title;
  // Room is rounded down to a multiple of 8, so the cut suits the smallest room in its step: 103
  // gives step 12 and a cut for 96. The cap keeps a huge room inside the range of int32_t before
  // the cast.
  const int32_t step = room > 0 ? static_cast<int32_t>(std::min(room * 0.125, 1e6)) : 0;
  if (step == f.titleRoom) return f.titleCut;
  Measure m = [&](std::string_view t) { return static_cast<double>(textWidth(t, 11, weight)); };
  f.titleCut = ellipsize(m, 1, step * 8.0, f.Title).first;
  f.titleRoom = step;
  return f.titleCut;
}

// The extra 12 is the padding, 6 on each side of the text; drawFrameLabels starts the text 6 in
// from the chip's edge.
float State::badgeChipW(frameState& f) {
  if (f.badgeW == 0 && !f.Badge.empty()) f.badgeW = textWidth(f.Badge, 10, 500);
  return f.badgeW + 12;
}

float State::shortChipW(frameState& f) {
  const std::string s = shortBadge(f.Badge);
  if (s.empty()) return 0;
  if (f.badgeShortW == 0) f.badgeShortW = textWidth(s, 10, 500);
  return f.badgeShortW + 12;
}

float State::badgeWidth(frameState& f, int form) {
  switch (form) {
    case kBadgeDot: return 7;
    case kBadgeShort: return shortChipW(f);
    case kBadgeFull: return badgeChipW(f);
    default: return 0;
  }
}

// Picks the fullest form that leaves the title its share of r, with a gap of 6. With r 150 and a
// full chip of 90, 54 remain, at least 40, so it fits; a chip of 110 leaves 34 and the short form
// is tried. Chips also need a frame 135 wide on screen; a dot needs only 13 of room.
int State::badgeFits(frameState& f, int weight, double r) {
  if (f.Rect.W * cam.Zoom >= 135) {
    double keep = 40;
    const bool side = f.row >= 0 && f.row < static_cast<int>(journeys.size()) && journeys[f.row].SideBySide;
    // In a side-by-side row the whole title is kept, so there the badge shrinks before the title
    // is cut.
    if (side && !f.Title.empty()) keep = std::max<double>(titleWidth(f, weight), 40);
    if (keep <= r - badgeChipW(f) - 6 && !sourceSaidByRow(f)) return kBadgeFull;
    const float sw = shortChipW(f);
    if (sw > 0 && keep <= r - sw - 6) return kBadgeShort;
  }
  return r - 7 - 6 >= 0 ? kBadgeDot : kNoBadge;
}

// Finds the one form that suits every badge in the row, so neighbours look alike. It measures with
// each frame's whole width, ignoring chips and bars, so the caller still takes the smaller of this
// and the frame's own fit. The row must be a valid index.
int State::sideBadgeForm(int row, int c, double zoom) {
  int form = kBadgeFull;
  for (int i : journeys[row].steps) {
    if (i < 0) continue;
    frameState& f = frames[i];
    if (f.row != row || f.Badge.empty() || proofSilenced(f)) continue;
    const int weight = selected.count(i) || i == c ? 600 : 500;
    // Taking the minimum relies on the form constants rising from no badge through dot and short
    // to full.
    form = std::min(form, badgeFits(f, weight, f.Rect.W * zoom));
  }
  return form;
}

std::string State::stepChipText() const {
  if (cur.journey < 0 || cur.journey >= static_cast<int>(journeys.size())) return "";
  const journeyState& j = journeys[cur.journey];
  if (j.SideBySide || cur.index < 0 || cur.index >= static_cast<int>(j.steps.size())) return "";
  int n = 0;
  // Negative entries are skipped and not counted: with steps 4, -1, 7, index 2 and a count of 2,
  // the chip reads "2 of 2".
  for (int k = 0; k <= cur.index; k++)
    if (j.steps[k] >= 0) n++;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d of %d", n, j.count);
  return buf;
}

void State::trackPulse(fw::Painter& p) {
  if (!pulse) return;
  const double now = paintNow();
  // The clock starts at the first paint that sees the pulse, not when the flag was set; 0 stands
  // for not started.
  if (pulseFrom == 0) pulseFrom = now;
  const double gone = now - pulseFrom;
  if (gone < 450) {
    // Asks for a paint when the time is up, so the flag gets cleared even if no step chip is drawn
    // meanwhile.
    p.RepaintAfter(450 - gone);
    return;
  }
  pulse = false;
  pulseFrom = 0;
}

void State::drawStepChip(fw::Painter& p, const palette& pal, const std::string& t, double x, double y, double w) {
  p.FillRect(R(x, y, w, 15), pal.accent, 7);
  text(p, t, 10, 600, pal.onAccent, x + 6, y + 10.6);
  if (!pulse || pulseFrom == 0) return;
  const double k = (paintNow() - pulseFrom) / 450;
  if (!(k < 1)) return;
  // The ring spreads from 1 to 7 points outside the chip while it fades: halfway, at k 0.5, it is
  // 4 out with opacity 0.35.
  const double grow = 6 * std::max(k, 0.0) + 1;
  strokeRound(p, R(x - grow, y - grow, w + 2 * grow, 15 + 2 * grow), static_cast<float>(7 + grow),
              withAlpha(pal.accent, 0.7 * (1 - k)), 2);
  p.RepaintAfter(16);
}

void State::drawFrameLabels(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  // Cleared before any early return, so the hit tests never answer with spots from an earlier
  // paint.
  badgeSpots.clear();
  const double z = cam.Zoom;
  const int c = currentFrame();
  if (z * widest < 46 && selected.empty() && hover < 0 && c < 0) return;
  const bool small = tiny();
  const double X = box.x, Y = box.y, W = box.w, H = box.h;
  // -1 marks a row whose shared form is not worked out yet; it is filled in at most when a badge
  // of that row first needs it.
  std::vector<int> sideForms(journeys.size(), -1);
  for (int i : visible) {
    frameState& f = frames[i];
    const double sx = this->sx(f.Rect.X) + X, sy = this->sy(f.Rect.Y) + Y;
    const double sw = f.Rect.W * z;
    const bool mv = moving(i);
    const double g = f.rowRoom * z;
    // Whether the line shows, and whether it is full.
    if (g >= 10.92 && g < 40 && !mv) continue;  // the row title speaks for it
    if (i == stuck.frame) continue;              // the plate carries it
    // sx and sy include the box's origin, but the plate, the bar, the chip and badgeSpots use
    // coordinates relative to the box, hence the subtractions here and below.
    if (stuck.shown && underPlate(sx - X, sy - 23 - Y, sx + sw - X, sy - Y)) continue;
    // Only a full line may carry a badge. The other kind is shown just for a selected, hovered,
    // current or moving frame, and gets a backing behind its title.
    const bool full = !small && sw >= 46 && g >= 40 && !mv;
    const bool sel = selected.count(i) > 0;
    if (!full && !(sel || i == hover || i == c || mv)) continue;
    if (dragCovers(i, [&](const Rect& r) { return r.Contains(f.Rect.X, f.Rect.Y - 1); })) continue;
    if (Y > sy - 4 || sy - 16 > Y + H || sx > X + W || X > sx + sw) continue;

    // Chips are packed leftwards from right, while room is what remains for the title. Each chip
    // must be taken off both, in the same order.
    double right = sx + sw, room = sw;
    const bool chipHere = chip.index == i;
    // The line covers 23 to 8 points above the frame; a bar 28 high counts only if it overlaps
    // that band.
    const bool besideBar = bar.index == i && bar.top < sy - Y - 8 && bar.top + 28 > sy - Y - 23;
    if (besideBar) {
      right = bar.x + X - 6;
      room = std::max(right - sx, 0.0);
    }
    // Tested after the bar, so the chip's edge wins when both sit on this frame.
    if (chipHere) {
      right = chip.x + X - 6;
      room = std::max(right - sx, 0.0);
    }
    const int weight = sel || i == c ? 600 : 500;
    const fw::Color colour = sel || i == c || i == hover || mv ? pal.titleStrong : pal.title;

    std::string step;
    double stepW = 0;
    bool refused = false;
    if (i == c) {
      step = stepChipText();
      if (!step.empty()) {
        stepW = textWidth(step, 10, 600) + 12;
        // Beside a chip, up to 72 points of title are protected. With room 120, a step chip of 50
        // and a long title, 56 exceeds the 48 left, so the step is dropped, and the badge with it.
        const double reserve = chipHere ? std::min<double>(titleWidth(f, weight), 72) : 0;
        if (6 + stepW <= room - reserve) {
          room -= 6 + stepW;
        } else {
          step.clear();
          refused = true;
        }
      }
    }
    int form = kNoBadge;
    const bool side = f.row >= 0 && f.row < static_cast<int>(journeys.size()) && journeys[f.row].SideBySide;
    if (full && !refused && !f.Badge.empty() && !proofSilenced(f) && !(chipHere && chip.dot)) {
      form = badgeFits(f, weight, room);
      if (side) {
        if (sideForms[f.row] < 0) sideForms[f.row] = sideBadgeForm(f.row, c, z);
        form = std::min(form, sideForms[f.row]);
      }
      if (form != kNoBadge) room -= 6 + badgeWidth(f, form);
    }
    // A line that is not full may run past its narrow frame, up to 150 points, unless a bar stands
    // in the way.
    if (!full && !besideBar) room = std::max(room, 150.0);
    const std::string title = fitTitle(f, weight, room);

    if (!full && !title.empty())
      p.FillRect(R(sx - 3, sy - 23, textWidth(title, 11, weight) + 8, 15), pal.hudFill, 4);
    text(p, title, 11, weight, colour, sx + 1, sy - 11.9);
    if (!step.empty()) {
      drawStepChip(p, pal, step, right - stepW, sy - 23, stepW);
      right -= 6 + stepW;
    }
    if (form == kNoBadge) continue;
    const badgeLook look = lookOf(f, pal, veiled(i) ? 0.6 : 1);
    if (form == kBadgeDot) {
      const double y = sy - 16;
      p.FillRect(R(right - 7, y - 3, 7, 7), look.dot, 3);
      // The spot reaches 4 points beyond the 7-point dot on each side, to make it easier to hit.
      badgeSpots.push_back({i, {right - 11 - X, y - 7 - Y, 15, 15}});
      continue;
    }
    const double w = badgeWidth(f, form), top = sy - 23;
    const fw::Rect chipBox = R(right - w, top, w, 15);
    // A short chip gets a spot even without help text, since part of its badge is hidden.
    if (form == kBadgeShort || !f.BadgeHelp.empty()) badgeSpots.push_back({i, {right - w - X, top - Y, w, 15}});
    if (look.fill) p.FillRect(chipBox, *look.fill, 7);
    else strokeRound(p, chipBox, 7, withAlpha(pal.pillLine, veiled(i) ? 0.6 : 1), 1);
    text(p, form == kBadgeFull ? std::string_view(f.Badge) : std::string_view(f.Badge).substr(0, f.Badge.find(kDetailSep)),
         10, 500, look.text, right - w + 6, top + 10.6);
  }
}

// No value means some path has not failed, so nothing should be drawn yet. Paths in two slots with
// one failed still give no value; both failed gives the failure words; no paths, or an image index
// out of range, gives the no-image words.
std::optional<std::string_view> State::emptyWords(const frameState& f) const {
  bool failed = false;
  if (f.img >= 0 && f.img < static_cast<int>(store->images.size())) {
    const imageInfo& im = store->images[f.img];
    for (int t = 0; t < 4; t++) {
      if (im.ref.Paths[t].empty()) continue;
      if (!im.failed[t]) return std::nullopt;  // a picture is on its way
      failed = true;
    }
  }
  // A picture that could not be read will not come: it is not promised.
  return failed ? kPictureFailed : kNoImage;
}

void State::drawEmptyFrame(fw::Painter& p, const palette& pal, int i, const Rect& s, const fw::Rect& box) {
  const frameState& f = frames[i];
  const std::optional<std::string_view> words = emptyWords(f);
  if (!words) return;
  if (s.W < 46) return;
  const float r = rounded(cam.Zoom) ? static_cast<float>(frameRadiusOf(f.Rect) * cam.Zoom) : 0;
  strokeRound(p, R(s.X + 1, s.Y + 1, s.W - 2, s.H - 2), r, pal.emptyLine, 1, {4, 3});
  // Between 46 and 96 points wide, only the dashed outline is drawn.
  if (s.W < 96) return;
  const double w = textWidth(*words, 11, 500);
  text(p, *words, 11, 500, pal.emptyText, s.X + (s.W - w) / 2, s.Y + s.H / 2 + 3.96);
  (void)box;
}

// Entries in marks pair with visible by position, so the two lists must be built together and keep
// the same order.
void State::drawFrameMarks(fw::Painter& p, const palette& pal, const fw::Rect& box) {
  const double z = cam.Zoom;
  if (tiny()) return;  // neither empty looks nor ticks on a tiny map
  for (size_t k = 0; k < visible.size(); k++) {
    if (!(marks[k] & (kMarkEmpty | kMarkBadge))) continue;
    const int i = visible[k];
    frameState& f = frames[i];
    const Rect s{this->sx(f.Rect.X) + box.x, this->sy(f.Rect.Y) + box.y, f.Rect.W * z, f.Rect.H * z};
    const bool meets = s.X < box.x + box.w && s.X + s.W > box.x && s.Y < box.y + box.h && s.Y + s.H > box.y;
    if ((marks[k] & kMarkEmpty) && meets) drawEmptyFrame(p, pal, i, s, box);
    if (!(marks[k] & kMarkBadge) || proofSilenced(f)) continue;
    const bool mv = moving(i);
    // Mirrors the test for a full line in drawFrameLabels; change both together, or a badge may
    // show twice or not at all.
    if (s.W >= 46 && f.rowRoom * z >= 40 && !mv) continue;  // its line shows the badge
    // Dividing by the zoom keeps the probe 4 screen points past the corner, inside the tick: at
    // zoom 0.5 that is 8 map units.
    const double px = f.Rect.Right() + 4 / z, py = f.Rect.Y + 4 / z;
    if (dragCovers(i, [&](const Rect& r) { return r.Contains(px, py); })) continue;
    if (s.W < 7 || !meets) continue;
    // A tenth of the frame's width, held between 4 and 6: a frame 50 wide gets a tick of 5.
    const double size = std::min(std::max(0.1 * s.W, 4.0), 6.0);
    p.FillRect(R(s.X + s.W + 3, s.Y + 3, size, size), lookOf(f, pal, veiled(i) ? 0.6 : 1).dot,
               static_cast<float>(size / 2));
  }
}

int State::badgeSpotAt(double x, double y) const {
  // Searched backwards, so where spots overlap the badge drawn last, on top, wins.
  for (auto it = badgeSpots.rbegin(); it != badgeSpots.rend(); ++it)
    if (it->at.Contains(x, y)) return it->frame;
  return -1;
}

int State::badgeActs(double x, double y) const {
  const int i = badgeSpotAt(x, y);
  if (i < 0 || !frames[i].BadgeActs || !opts.OnBadge) return -1;
  return i;
}

// BadgeActs takes precedence over a target, so a badge never both acts and leads somewhere. A
// target name not in the index gives -1.
int State::badgeGoes(double x, double y) const {
  const int i = badgeSpotAt(x, y);
  if (i < 0 || frames[i].BadgeTo.empty() || frames[i].BadgeActs) return -1;
  auto it = index.find(frames[i].BadgeTo);
  return it == index.end() ? -1 : it->second;
}

}  // namespace tandrel::ui::canvas
