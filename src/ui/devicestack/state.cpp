// Entries, navigation, ring depth, card geometry and picture size.
#include "ui/devicestack/state.h"

#include <algorithm>
#include <cmath>

#include "lod/thumbs.h"
#include "ui/canvas/store.h"
#include "ui/devicestack/pictures.h"

namespace tandrel::ui::devicestack {

namespace {

// The shortest signed way round a ring of n from one index to another; half
// the ring goes forward.
int shortest(int from, int to, int n) {
  // The inner remainder can be negative, so n is added before the second one. On a ring of 4,
  // going from 0 to 3 gives 3, which is more than 2 and becomes -1; from 2 to 0 gives 2 and stays
  // forward.
  int d = ((to - from) % n + n) % n;
  if (d > n / 2) d -= n;
  return d;
}

}  // namespace

State New(const DeviceStack* stack, std::string_view frame, Decoder decode) {
  if (!decode) decode = [](const std::string& path) { return canvas::DecodeFile(path); };
  State s;
  s.pics = std::make_shared<pictures>(std::move(decode));
  s.Set(stack, frame);
  s.turn = s.cur;
  return s;
}

// The front device's ID is copied out before entries is replaced. The new front is looked for by
// that ID, then by frame, and failing both it is the first entry.
void State::Set(const DeviceStack* stack, std::string_view frame) {
  std::optional<std::string> front;
  if (cur >= 0 && cur < static_cast<int>(entries.size())) front = entries[cur].Device.ID;
  entries = stack ? stack->Entries : std::vector<DeviceEntry>{};
  mixed = std::any_of(entries.begin(), entries.end(),
                      [&](const DeviceEntry& e) { return e.Commit != entries.front().Commit; });
  int at = -1;
  for (int i = 0; front && at < 0 && i < static_cast<int>(entries.size()); ++i)
    if (entries[i].Device.ID == *front) at = i;
  for (int i = 0; stack && at < 0 && i < static_cast<int>(entries.size()); ++i)
    if (entries[i].Frame == frame) at = i;
  cur = std::max(at, 0);
  const int n = static_cast<int>(entries.size());
  // turn isn't reduced to the ring, but turn mod n equals cur afterwards. Turn 7 on four new
  // entries stands at 3, so reaching 0 adds 1 and gives 8.
  if (n >= 2) turn += shortest(((turn % n) + n) % n, cur, n);
}

void State::go(int index) {
  const int n = static_cast<int>(entries.size());
  if (n == 0) return;
  index = std::clamp(index, 0, n - 1);
  if (n >= 2) turn += shortest(cur, index, n);
  cur = index;
}

void State::step(int by) {
  const int n = static_cast<int>(entries.size());
  if (n < 2) return;
  turn += by;
  cur = ((cur + by) % n + n) % n;
}

bool State::onInput(const fw::KeyEvent& e) {
  if (!e.down || (e.mods & (fw::kCtrl | fw::kAlt))) return false;
  if (e.key == "Enter") {
    // An empty stack leaves cur at 0, so the bound is needed; the key still counts as used.
    if (act.OnOpen && cur < static_cast<int>(entries.size())) act.OnOpen(entries[cur]);
  } else if (e.key == "Escape") {
    if (act.OnBack) act.OnBack();
  } else if (e.key == "Home") {
    go(0);
  } else if (e.key == "End") {
    go(static_cast<int>(entries.size()) - 1);
  } else if (e.key == "Up") {
    step(1);
  } else if (e.key == "Down") {
    step(-1);
  } else {
    return false;
  }
  return true;
}

bool State::scroll(const fw::WheelEvent& e) {
  if (e.momentum) return true;
  if (e.precise) {
    wheel += e.dy;
    while (wheel <= -48) {
      step(1);
      // The rest carries over: two moves of -30 make -60, which is one step and leaves -12.
      wheel += 48;
    }
    while (wheel >= 48) {
      step(-1);
      wheel -= 48;
    }
  } else if (e.dy < 0) {
    step(1);
  } else if (e.dy > 0) {
    step(-1);
  }
  return true;
}

void State::Close() {
  if (pics) pics->close();
}

double aspectOf(const DeviceEntry& e) {
  if (e.W < 1 || e.H < 1) return 6.0 / 13.0;
  return static_cast<double>(e.W) / static_cast<double>(e.H);
}

double ringDepth(int i, int n, double x) {
  double d = std::fmod(i - x, n);
  if (d < 0) d += n;
  // Over the last unit a card sweeps from the front to the back. With n 4, card 0 at x 0.5 has d
  // 3.5, and 0.5 * 3 gives 1.5. Without this it would jump from depth 0 to almost 4 as soon as the
  // stack turned.
  if (d > n - 1) return (n - d) * (n - 1);
  return d;
}

std::vector<cardRect> layoutStack(const std::vector<double>& aspects, double w, double h,
                                  double x) {
  const int n = static_cast<int>(aspects.size());
  std::vector<cardRect> out(n);
  if (n == 0) return out;
  const int D = std::min(n - 1, 5);
  const double boxW = std::max(w - 48, 1.0);
  // Leaves room for up to five cards, each showing 30 above the one before it, and 24 for the name
  // row. The floor of 25 keeps the picture height at 1 or more.
  const double boxH = std::max(h - (12 + 30.0 * D) - 20, 25.0) - 24;
  struct fit {
    double w = 0, h = 0;
  };
  std::vector<fit> fits(n);
  for (int i = 0; i < n; ++i) {
    const double a = aspects[i];
    if (a <= 0 || boxW <= 0 || boxH <= 0) continue;
    fits[i] = boxW / a <= boxH ? fit{boxW, boxW / a} : fit{boxH * a, boxH};
  }
  double pos = std::fmod(x, n);
  if (pos < 0) pos += n;
  // Adding n to a tiny negative remainder can round to n itself, hence the second % n.
  const int at = static_cast<int>(std::floor(pos)) % n;
  const double frac = pos - std::floor(pos);
  // Blends the heights of the front card and the next one, so the stage doesn't jump in the middle
  // of a turn.
  const double m = fits[at].h + (fits[(at + 1) % n].h - fits[at].h) * frac;
  const double top = 12 + 30.0 * D + (boxH - m) / 2;
  for (int i = 0; i < n; ++i) {
    const double o = ringDepth(i, n, x);
    const double s = std::pow(0.84, o);
    double pw = fits[i].w, ph = fits[i].h;
    // A card behind is held to 0.84^o of the front height m, so a tall picture behind a short one
    // doesn't stick out.
    if (o > 0 && ph > s * m) {
      pw *= s * m / ph;
      ph = s * m;
    } else {
      pw *= s;
      ph *= s;
    }
    cardRect& r = out[i];
    r.W = std::max(pw, std::min(150.0, boxW));
    r.X = (w - r.W) / 2;
    r.Y = top - 30 * o;
    r.H = 24 + ph;
    r.PicW = pw;
    r.Depth = o;
    r.Picture = o < 3.2;
    r.Alpha = o > 5 ? std::max(0.0, 6 - o) : 1;
    r.Dim = std::min(0.78, 0.22 * o);
  }
  return out;
}

// Relies on kThumbTiers running from narrow to wide, since the first match wins.
int tierOf(double width, bool cached) {
  if (cached)
    for (lod::Tier t : lod::kThumbTiers)
      if (t.Width() >= width) return t;
  return lod::kFullTier;
}

int tierFor(double width, const DeviceEntry& e) { return tierOf(width, lod::Cached(e.Image)); }

std::string pathOf(int tier, const DeviceEntry& e) {
  if (tier >= 3) return e.Path;
  return lod::SetFor(e.Image, e.Path).Files[tier];
}

}  // namespace tandrel::ui::devicestack
