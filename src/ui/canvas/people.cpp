// Other people of a shared session on the map: a ring and a face on the
// frame each selected, their pointers gliding between updates with a name
// tag that fades when idle, this person's own presence (Pointer, Showing)
// and following someone's view.
#include <algorithm>
#include <cmath>

#include "ui/canvas/internal/camera.h"
#include "ui/canvas/internal/state.h"
#include "ui/fw/icons.h"
#include "ui/theme/painted.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::canvas {

namespace {

// Draws the other people of a session and steers the camera when one is followed. buildPeople
// hands each placed pointer to followTrack, which keeps a pointerTrack per name, then draws from
// that track and asks for more builds only while something moves or fades. keepFollowing turns the
// followed person's view into a camera through cameraFor and flies there, and showing reports that
// view back while followed.aimed is set. Views and pointers are stored as fractions of a frame's
// size, so they hold at any zoom or viewport.
constexpr double kGlideMs = 100, kFrameMs = 1000.0 / 60;

}  // namespace

// Moves linearly over kGlideMs: from 0 to 200 with start 1000, now 1050 gives t = 0.5 and 100. A
// time before start counts as 0. Equal ends report no glide at once, so callers ask for no further
// builds.
std::tuple<double, double, bool> pointerTrack::at(double now) const {
  const double t = (now - start) / kGlideMs;
  if (t >= 1 || (fromX == toX && fromY == toY)) return {toX, toY, false};
  const double k = std::max(t, 0.0);
  return {fromX + (toX - fromX) * k, fromY + (toY - fromY) * k, true};
}

// Gives the tag's opacity and the wait in ms before the next build: 500 idle gives 1 and 1500, one
// wake-up just as the fade starts; 2150 gives 0.5 and one frame; from 2300 on, -1 means no wake-up
// is needed.
std::pair<double, double> restAlpha(double idle) {
  if (idle < 2000) return {1, 2000 - idle};
  if (idle < 2300) return {1 - (idle - 2000) / 300, kFrameMs};
  return {0, -1};
}

// Compares squared distances to each rectangle, 0 inside it, so no root is needed. The strict
// comparison keeps the earlier frame on a tie, and -1 means that no frame has an area.
int State::frameNear(double x, double y) const {
  int best = -1;
  double bestD = kInf;
  for (int i = 0; i < static_cast<int>(frames.size()); i++) {
    const Rect& r = frames[i].Rect;
    if (r.Empty()) continue;
    const double dx = x < r.X ? r.X - x : x > r.Right() ? x - r.Right() : 0;
    const double dy = y < r.Y ? r.Y - y : y > r.Bottom() ? y - r.Bottom() : 0;
    const double d = dx * dx + dy * dy;
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

Canvas::PointerAt State::pointerAt() const {
  // Written as a negation so that a NaN zoom is refused along with zero and negative ones.
  if (!ptrIn || !(cam.Zoom > 0)) return {};
  const double x = wx(ptrX), y = wy(ptrY);
  int f = frameAt(x, y);
  // A hit on an empty frame is replaced by the nearest one with an area, because the result is
  // divided by its width and height.
  if (f < 0 || frames[f].Rect.Empty()) f = frameNear(x, y);
  if (f < 0) return {};
  const Rect& r = frames[f].Rect;
  return {frames[f].ID, true, (x - r.X) / r.W, (y - r.Y) / r.H};
}

std::pair<View, bool> State::showing() const {
  // The mirrored view goes out as received; the own camera may still be in flight or have its zoom
  // clamped.
  if (!followed.id.empty() && followed.aimed) return {followed.view, true};
  if (!vp.Valid() || !(cam.Zoom > 0)) return {{}, false};
  int f = frameAt(cam.X, cam.Y);
  if (f < 0 || frames[f].Rect.Empty()) f = frameNear(cam.X, cam.Y);
  if (f < 0) return {{}, false};
  const Rect& r = frames[f].Rect;
  // Width and height are the viewport in frame sizes: 1000 by 700 at zoom 1 over a 200 by 400
  // frame gives 5 and 1.75.
  return {View{frames[f].ID, (cam.X - r.X) / r.W, (cam.Y - r.Y) / r.H, vp.W / cam.Zoom / r.W, vp.H / cam.Zoom / r.H},
          true};
}

std::tuple<bool, Camera> State::cameraFor(const View& v) const {
  const auto it = index.find(v.Frame);
  if (it == index.end() || !vp.Valid() || !(v.W > 0) || !(v.H > 0)) return {false, {}};
  const Rect& r = frames[it->second].Rect;
  if (r.Empty()) return {false, {}};
  // The smaller ratio keeps the whole view visible: a 2 by 2 view of a 200 by 400 frame in 1000 by
  // 700 gives min(2.5, 0.875) = 0.875.
  double z = std::min(vp.W / (v.W * r.W), vp.H / (v.H * r.H));
  z = limits().Clamp(z);
  const Camera c{r.X + v.X * r.W, r.Y + v.Y * r.H, z};
  if (!std::isfinite(c.X) || !std::isfinite(c.Y) || !std::isfinite(z) || !(z > 0)) return {false, {}};
  return {true, c};
}

void State::stopFollowing() {
  if (followed.id.empty()) return;
  // Clears the id, view and aimed flag together; cam and a running flight stay as they are.
  followed = following{};
  redraw();
}

const Person* State::followedPerson() const {
  if (followed.id.empty()) return nullptr;
  for (const Person& p : people)
    if (p.ID == followed.id) return &p;
  return nullptr;
}

void State::followTrack(double now, const Rect& frame, const Person& p) {
  const double tx = frame.X + p.X * frame.W, ty = frame.Y + p.Y * frame.H;
  auto [it, fresh] = tracks.try_emplace(p.Name);
  pointerTrack& t = it->second;
  if (fresh) {
    // A new track starts with both ends on the target, so a pointer appears in place instead of
    // sliding in.
    t.over = p.Over;
    t.x = p.X;
    t.y = p.Y;
    t.moved = t.start = now;
    t.fromX = t.toX = tx;
    t.fromY = t.toY = ty;
  }
  // Compares fractions, not map positions: a frame that moves under a resting pointer starts a
  // glide below but does not bring the faded tag back.
  if (p.Over != t.over || p.X != t.x || p.Y != t.y) {
    t.over = p.Over;
    t.x = p.X;
    t.y = p.Y;
    t.moved = now;
  }
  if (tx != t.toX || ty != t.toY) {
    // The glide starts again from where the pointer is drawn now.
    const auto [ax, ay, gliding] = t.at(now);
    (void)gliding;
    // With reduced motion both ends are the target, which at reports as no glide.
    t.fromX = reduceMotion ? tx : ax;
    t.fromY = reduceMotion ? ty : ay;
    t.toX = tx;
    t.toY = ty;
    t.start = now;
  }
  t.placed = true;
}

void State::buildPeople(fw::Ui& ui) {
  const double t = now;
  std::map<std::string, int> faces;
  const theme::Tokens& tokens = theme::For(ui);
  for (size_t i = 0; i < people.size(); i++) {
    const Person& p = people[i];
    const std::string key = "person-" + std::to_string(i);
    // 1. The ring and face on the frame they selected.
    if (const auto f = index.find(p.Frame); f != index.end()) {
      const Rect r = screen(frames[f->second].Rect);
      fw::Style rs;
      rs.absolute = true;
      rs.left = static_cast<float>(r.X - 3);
      rs.top = static_cast<float>(r.Y - 3);
      rs.width = static_cast<float>(r.W + 6);
      rs.height = static_cast<float>(r.H + 6);
      rs.radius = 8;
      rs.border_width = 2;
      rs.border_color = p.Color;
      fw::Node& ring = ui.Box(key + "-ring", rs);
      ring.pass_through = true;
      ring.a11y_hidden = true;
      // Counts the faces already on this frame, so people on the same frame sit side by side: with
      // the frame at screen x 100 they start at 87, 109 and 131.
      const int k = faces[p.Frame]++;
      fw::Style fs;
      fs.absolute = true;
      fs.left = static_cast<float>(r.X - 3 - 10 + 22 * k);
      fs.top = static_cast<float>(r.Y - 3 - 10);
      fw::Node& face = ui.Box(key + "-face", fs, [&] {
        if (p.Owner) theme::OwnerFace(ui, p.Name, p.Color);
        else theme::Face(ui, p.Name, p.Color);
      });
      face.pass_through = true;
    }
    // 2. The pointer over the frame it is on.
    const auto o = index.find(p.Over);
    // Skipping followTrack leaves the track unplaced, so the sweep below erases it and a later
    // return starts fresh.
    if (o == index.end()) continue;
    const Rect over = frames[o->second].Rect;
    followTrack(t, over, p);
    const pointerTrack& tr = tracks[p.Name];
    const auto [ax, ay, gliding] = tr.at(t);
    const double px = sx(ax), py = sy(ay);
    const auto inView = [&](double x, double y) { return x >= 0 && y >= 0 && x <= vp.W && y <= vp.H; };
    // The target counts too: a pointer still outside the view but gliding into it needs builds to
    // arrive.
    if (gliding && (inView(px, py) || inView(sx(tr.toX), sy(tr.toY)))) ui.RebuildAfter(kFrameMs);
    if (!inView(px, py)) continue;
    const auto [alpha, wait] = restAlpha(t - tr.moved);
    if (wait > 0) ui.RebuildAfter(wait);
    const std::string name = p.Name;
    // A 200 wide frame at zoom 0.5 covers 100 pixels and gets initials; at zoom 1 it gets the full
    // name.
    const std::string tag = over.W * cam.Zoom < 120 ? theme::Initials(p.Name) : name;
    fw::Style row;
    row.absolute = true;
    row.axis = fw::Axis::Row;
    row.align_items = fw::Align::Start;
    row.left = static_cast<float>(px);
    row.top = static_cast<float>(py);
    fw::Node& ptr = ui.Row(key + "-pointer", row, [&] {
      fw::Icon(ui, "symbol", "cursorarrow", 14, fw::IconStyle{p.Color, fw::Color::Rgb(0xffffff), 4});
      if (alpha > 0) {
        fw::Style ts;
        ts.margin.top = 12;
        ts.padding = {1, 6, 1, 6};
        ts.radius = 999;
        ts.background = p.Color;
        ts.max_width = 140;
        ts.opacity = static_cast<float>(alpha);
        fw::TextStyle tx{.size = 11, .weight = 500, .color = tokens.PinText, .wrap = false};
        ui.Box("tag", ts, [&] { ui.Text({}, tag, tx); });
      }
    });
    ptr.pass_through = true;
    ptr.label = name + "'s pointer";
  }
  // 3. Tracks not seen in this build go.
  for (auto it = tracks.begin(); it != tracks.end();) {
    if (it->second.placed) {
      // The flag is cleared for the next build, where followTrack must set it again for the track
      // to survive.
      it->second.placed = false;
      ++it;
    } else {
      it = tracks.erase(it);
    }
  }
}

void State::keepFollowing(double t) {
  if (followed.id.empty()) return;
  const Person* p = followedPerson();
  if (!p) {
    stopFollowing();
    return;
  }
  const auto [ok, target] = cameraFor(p->View);
  // Following goes on, but without a new aim: the camera gets no new target and showing falls back
  // to the own camera until a usable view returns.
  if (!ok || p->Holds) {
    followed.aimed = false;
    return;
  }
  followed.view = p->View;
  followed.aimed = true;
  autoFit = false;
  // Compares with where a running flight will end, not with the present camera; otherwise each
  // call on the way would start another flight.
  const Camera heading = fly ? fly->to : cam;
  if (heading == target) return;
  Camera from = cam;
  // A flight that has begun is left from its position at t, so a changed target bends the motion
  // without a jump.
  if (fly && fly->start > 0) from = fly->at(t).second;
  const double way = eyeWay(from, target, vp);
  const bool running = fly != nullptr;
  // A way above 0.5 gets its duration from flightFor, and glides if it replaces a running flight;
  // a shorter one takes a fixed 100 and moves evenly.
  flight f = way > 0.5 ? newFlight(0, flightFor(from, target, vp), from, target, vp)
                       : newFlight(0, 100, from, target, vp);
  if (way > 0.5) f.glide = running;
  else f.even = true;
  cam = from;
  fly = std::make_unique<flight>(std::move(f));
  redraw();
}

void State::buildFollowed(fw::Ui& ui) {
  const Person* p = followedPerson();
  if (!p) return;
  fw::Style top;
  top.absolute = true;
  top.left = top.top = 0;
  top.width = static_cast<float>(vp.W);
  top.height = 3;
  top.background = p->Color;
  fw::Node& bar = ui.Box("tandrel-followed-top", top);
  bar.pass_through = true;
  bar.a11y_hidden = true;
  fw::Style ring;
  ring.absolute = true;
  ring.left = 0;
  // Starting 12 above the canvas puts the ring's top edge and upper corners out of view; the
  // straight bar above stands in for them.
  ring.top = -12;
  ring.width = static_cast<float>(vp.W);
  ring.height = static_cast<float>(vp.H + 12);
  ring.radius = 12;
  ring.border_width = 3;
  ring.border_color = p->Color;
  fw::Node& frame = ui.Box("tandrel-followed-ring", ring);
  frame.pass_through = true;
  frame.a11y_hidden = true;
}

void State::buildFollowedPill(fw::Ui& ui) {
  const Person* p = followedPerson();
  if (!p) return;
  const theme::Tokens& t = theme::For(ui);
  const std::string name = p->Name;
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.height = 24;
  row.padding = {0, 12, 0, 12};
  row.radius = 12;
  row.align_items = fw::Align::Center;
  row.background = p->Color;
  // Together with the text's own zero minimum this lets the pill shrink below its text on a narrow
  // canvas.
  row.min_width = 0;
  fw::Node& pill = ui.Row("tandrel-followed", row, [&] {
    fw::Style cut;
    cut.max_width = 220;
    cut.min_width = 0;
    fw::TextStyle ts{.size = 12, .weight = 500, .color = t.PinText, .wrap = false};
    // Hidden from assistive technology because the pill's label already carries the name and what
    // a press does.
    ui.Text({}, "Following " + name, ts, cut).a11y_hidden = true;
  });
  pill.role = fw::Role::Button;
  pill.label = "Stop following " + name;
  pill.tooltip = "Stop following (Esc)";
  pill.cursor = fw::Cursor::Pointer;
  pill.on_click = [this] { stopFollowing(); };
  controls.push_back(pill.id);
}

}  // namespace tandrel::ui::canvas
