/*
 * Decorates the scene FixtureMap lays out so that one map exercises the overlay's marks. Labels go
 * on the existing edges first; then extra edges, a card frame and the sections are appended, and
 * rings and spots are filled in beside the scene, keyed by frame id. Several extras depend on the
 * frame count taken before the card is added, so a small shape gets fewer of them.
 */
#include "ui/canvas/testing/overlay.h"

#include <algorithm>

#include "base/format.h"

namespace tandrel::ui::canvas::testing {

namespace {

constexpr const char* kSays[] = {"Continue", "Open cart", "Settings", "Sign in again"};

Edge edge(std::string from, std::string to, std::string label, std::string action = "") {
  Edge e;
  e.From = std::move(from);
  e.To = std::move(to);
  e.Label = std::move(label);
  e.Action = std::move(action);
  return e;
}

}  // namespace

base::Result<OverlayFixture> OverlayMap(const FixtureShape& shape) {
  auto scene = FixtureMap(shape);
  if (!scene) return base::Fail(scene.error());
  OverlayFixture out;
  out.scene = std::move(*scene);
  CanvasScene& s = out.scene;
  const int n = static_cast<int>(s.Frames.size());
  // Labels on the arrows along each row; every other one says more on hover.
  for (size_t i = 0; i < s.Edges.size(); i++) {
    s.Edges[i].Label = kSays[i % 4];
    // Even edges pick entry 0 or 2 of kSays, so hover words appear for "Continue" and "Settings"
    // alone.
    if (i % 2 == 0) s.Edges[i].Action = std::string("Tap ") + kSays[i % 4] + " at the bottom of the screen";
  }
  auto has = [&](int i) { return i < n; };
  const int per = std::max(shape.perRow, 1);
  // A tapped arrow down to the next row (an elbow), one back up, and a loop.
  if (has(per + 2)) {
    // With perRow 4 this runs from f1 to f6: one row down and one column across, which makes the
    // elbow.
    Edge e = edge("f1", base::Sprintf("f%d", per + 2), "Buy now", "Tap Buy now on the product card");
    e.Leaves = {0.1, 0.55, 0.8, 0.06};
    s.Edges.push_back(e);
    s.Edges.push_back(edge(base::Sprintf("f%d", per + 1), "f1", "Back"));
  }
  if (has(3)) s.Edges.push_back(edge("f3", "f3", "Refresh", "Pull down to refresh"));
  // Two sections, one row each; the second boxed.
  const Rect a = s.Frames[0].Rect;
  double right = 0, bottom0 = 0, top1 = 0, bottom1 = 0;
  for (int i = 0; i < n; i++) {
    const Rect& r = s.Frames[i].Rect;
    right = std::max(right, r.Right());
    if (i < per) bottom0 = std::max(bottom0, r.Bottom());
    else {
      // 0 stands for no frame seen yet; a plain min against it would hold top1 at 0 for rows lying
      // below it.
      top1 = top1 == 0 ? r.Y : std::min(top1, r.Y);
      bottom1 = std::max(bottom1, r.Bottom());
    }
  }
  // A text card after the first row.
  Frame card;
  card.ID = "note";
  card.Rect = {right + shape.gapX, a.Y, a.W, a.H * 0.45};
  card.Title = "Release note";
  card.Card = Card{};
  card.Card->Title = "Checkout copy";
  card.Card->Lines = {{"Totals show tax before the last step", "", false, false, false, false},
                      {"Pay with saved card", "default", false, false, false, false},
                      {"Needs a legal check", "", false, true, false, false}};
  card.Card->Tip = "A note from the review";
  // This may reallocate Frames, so a was copied above rather than held as a reference.
  s.Frames.push_back(card);
  right = card.Rect.Right();
  Section first;
  first.Title = "Onboarding";
  // The margins are 60 left and right, 160 above and 40 below (200 less the 160 the top moved up).
  first.Rect = {a.X - 60, a.Y - 160, right - a.X + 120, bottom0 - a.Y + 200};
  s.Sections.push_back(first);
  if (n > per) {
    Section second;
    second.Title = "Checkout";
    second.Rect = {a.X - 60, top1 - 160, right - a.X + 120, bottom1 - top1 + 200};
    second.Boxed = true;
    s.Sections.push_back(second);
  }
  // Rings and spots.
  Ring ring;
  // The weights 3, 1 and 1 add up to the 5 tasks the tip speaks of.
  ring.Parts = {{Color::Rgb(0x2F9E5B), 3}, {Color::Rgb(0xE0A020), 1}, {Color::Rgb(0x9AA0A8), 1}};
  ring.Tip = "3 of 5 tasks done";
  out.rings["f2"] = ring;
  if (has(per + 2)) out.rings[base::Sprintf("f%d", per + 2)] = Ring{{{Color::Rgb(0x3B6FE0), 1}}, "1 task"};
  if (has(per + 1)) out.spots[base::Sprintf("f%d", per + 1)] = {{0.08, 0.2, 0.84, 0.08}, {0.08, 0.45, 0.4, 0.1}};
  out.spots["f0"] = {{0.1, 0.3, 0.8, 0.05}};
  return out;
}

}  // namespace tandrel::ui::canvas::testing
