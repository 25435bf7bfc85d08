// The device view: the newest frame's picture loaded in the background and
// kept, the picture box and what is painted over it, pointer input turned
// into taps, long presses and swipes, and the typing row.
#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "base/log.h"
#include "ui/canvas/store.h"
#include "ui/fw/controls/buttons.h"
#include "ui/fw/controls/text_input.h"
#include "ui/fw/painter.h"
#include "ui/mirror/mirror.h"
#include "ui/mirror/parts.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::mirror {

// The background reads: each owned thread ends after posting its result;
// finished ones are joined when the next starts, the rest when the panel goes.
struct Panel::tasks {
  // An entry is swept without blocking on a decode: the thread sets the shared flag as its last
  // act, so joining a flagged thread is brief. Destroying an entry joins its jthread.
  struct task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::vector<task> running;
};

// An empty clock falls back to the system clock. An empty post is kept as it is, and bitmap() then
// starts no reads.
Panel::Panel(Post post_fn, Clock now_fn)
    : post(std::move(post_fn)),
      now(std::move(now_fn)),
      alive_(std::make_shared<bool>(true)),
      tasks_(std::make_unique<tasks>()) {
  if (!now) now = [] { return std::chrono::system_clock::now(); };
}

// The two resets are spelled out so that their order does not rest on the order in which the
// members are declared.
Panel::~Panel() {
  alive_.reset();  // a result posted after this finds the panel gone
  tasks_.reset();  // joins
}

// Raising the generation makes landed() drop the results of reads still running; their threads are
// not stopped. Clearing loading lets the same path be read again at once under the new generation.
void Panel::forgetFrames() {
  ++frames;
  bitmaps = {};
  loading = {};
  shown.clear();
  wanted.clear();
  failed.clear();
  retried.clear();
  retryAt = 0;
}

// Dropping the held press means that a release arriving later sends nothing.
void Panel::forget() {
  held.reset();
  text.clear();
  safe = false;
}

// Never waits: it gives the kept picture or null, and starts a read when one is due. A later build
// asks again after landed() has stored the result.
std::shared_ptr<const fw::Bitmap> Panel::bitmap(const std::string& path) {
  // Set before any return, even for an empty path, so that landed() can tell a result that is no
  // longer asked for.
  wanted = path;
  if (path.empty()) return nullptr;
  if (auto it = bitmaps.find(path); it != bitmaps.end()) return it->second;
  // No second read starts while one is in flight, nor for the path that failed last; retryFailed()
  // lifts the latter by clearing failed.
  if (loading.contains(path) || path == failed || !post) return nullptr;
  loading[path] = true;
  std::erase_if(tasks_->running, [](const tasks::task& t) { return t.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<bool> alive = alive_;
  tasks_->running.push_back(
      {done, std::jthread([this, alive, done, path, generation = frames, post_fn = post] {
         auto result = canvas::DecodeFile(path);
         post_fn([this, alive, path, generation, r = std::move(result)]() mutable {
           if (alive.lock()) landed(path, generation, std::move(r));
         });
         done->store(true);
       })});
  return nullptr;
}

void Panel::landed(const std::string& path, uint64_t generation,
                   base::Result<uiscene::Image> result) {
  // Checked before the loading mark is erased: after forgetFrames() the same path may be loading
  // again, and an old result must not clear the newer read's mark.
  if (generation != frames) return;
  loading.erase(path);
  // A picture overtaken by a newer frame is neither kept nor counted as failed, so it can be read
  // again if it is wanted later.
  if (path != wanted) return;
  base::Result<std::shared_ptr<fw::Bitmap>> bmp = base::Fail(base::Errorf("no picture"));
  if (result) {
    bmp = fw::Bitmap::FromRgba(static_cast<int>(result->Width), static_cast<int>(result->Height),
                               result->Pix, false);
  } else {
    bmp = base::Fail(result.error());
  }
  if (!bmp) {
    failed = path;
    // Zero means that no retry is scheduled, so retryFailed() starts a full wait for this failure.
    retryAt = 0;
    base::Log("mirror", "frame %s: %v", std::filesystem::path(path).filename().string(),
              bmp.error());
    return;
  }
  // At most two pictures stay: the one on screen and the one that just landed. With f1 shown,
  // landing f2 keeps both; once f2 is shown, landing f3 drops f1.
  std::erase_if(bitmaps, [&](const auto& kv) { return kv.first != shown && kv.first != path; });
  bitmaps[path] = std::move(*bmp);
}

// Gives a failed picture one more read while the walk runs. It must come before bitmap() in a
// build, since clearing failed is what lets bitmap() start that read.
void Panel::retryFailed(fw::Ui& ui, const std::string& path, bool running) {
  if (path.empty() || path != failed || path == retried || !running) return;
  const double now_ms = ui.FrameTime();
  // The wait runs from the first build that sees the failure: at frame time 1000 the retry is due
  // at 1400, and a build at 1100 asks for another in 300 ms.
  if (retryAt == 0) retryAt = now_ms + 400;
  if (retryAt > now_ms) {
    ui.RebuildAfter(retryAt - now_ms);
    return;
  }
  failed.clear();
  // Remembering the path makes a second failure final until forgetFrames() or the retry of another
  // path replaces it.
  retried = path;
  retryAt = 0;
}

// Fits the width first, then the height if that comes out too tall. For 1080 by 2400, 334 wide
// would be 742 high, so the box becomes 252 by 560 with about 4.29 picture pixels per unit. Sizes
// below 1 count as 1, which avoids dividing by zero.
Box BoxFor(int64_t w, int64_t h) {
  const float fw_ = static_cast<float>(std::max<int64_t>(w, 1)),
              fh = static_cast<float>(std::max<int64_t>(h, 1));
  Box b;
  b.w = 334;
  b.h = 334 * fh / fw_;
  if (b.h > 560) {
    b.h = 560;
    b.w = 560 * fw_ / fh;
  }
  b.scaleX = static_cast<double>(std::max<int64_t>(w, 1)) / b.w;
  b.scaleY = static_cast<double>(std::max<int64_t>(h, 1)) / b.h;
  return b;
}

std::optional<MirrorInput> released(const std::optional<press>& p, const fw::PointerEvent& up,
                                    fw::Point at_box, Time at) {
  if (!p || up.button != 1 || up.kind == fw::PointerEvent::Cancel) return std::nullopt;
  MirrorInput in;
  in.Hit = p->hit;
  in.DeviceType = "mouse";
  in.Pressed = p->at;
  in.DurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(at - p->at).count();
  // Exactly 12 units is still a tap or long press. The moved flag covers a pointer that went
  // further and came back to where it started.
  if (p->moved || std::hypot(at_box.x - p->x, at_box.y - p->y) > 12) {
    in.Kind = "swipe";
    in.To = {static_cast<float>(at_box.x * p->scaleX), static_cast<float>(at_box.y * p->scaleY)};
  } else if (in.DurationMs < 500) {
    in.Kind = "tap";
    in.DurationMs = 0;
  } else {
    in.Kind = "longPress";
  }
  return in;
}

namespace {

// Pointer input on the picture box. current: the frame whose picture is on
// screen, none while an older one is shown.
bool input(Panel& p, const MirrorState& s, const Ops& ops,
           const std::optional<MirrorFrame>& current, Box box, const fw::PointerEvent& e,
           fw::Point at) {
  switch (e.kind) {
    case fw::PointerEvent::Down:
      // A press begins only when the picture on screen belongs to the newest frame, so its
      // coordinates refer to what the user sees.
      if (e.button == 1 && s.Ready && current && s.Frame && current->SHA == s.Frame->SHA &&
          current->Seq == s.Frame->Seq) {
        MirrorHit hit;
        if (ops.HitMirror) hit = ops.HitMirror(at.x * box.scaleX, at.y * box.scaleY);
        // The scales are stored with the press, so a swipe's end is converted with the same
        // factors as its start even if the box changes meanwhile.
        p.held = press{hit, at.x, at.y, p.now(), false, box.scaleX, box.scaleY};
      }
      return true;
    case fw::PointerEvent::Move:
      if (!p.held) return false;
      if (std::hypot(at.x - p.held->x, at.y - p.held->y) > 12) p.held->moved = true;
      return true;
    case fw::PointerEvent::Up:
    case fw::PointerEvent::Cancel: {
      if (!p.held) return false;
      // The press is taken out before anything is sent. The reset is needed because moving from an
      // optional leaves it holding a value.
      std::optional<press> held = std::move(p.held);
      p.held.reset();
      if (auto in = released(held, e, at, p.now()); in && ops.SendMirror) ops.SendMirror(*in);
      return true;
    }
  }
  return false;
}

// Back ignores the text field and leaves it alone. Typing clears the text and the keep choice
// afterwards, so that choice covers one send.
void sendKeys(Panel& p, const MirrorState& s, const Ops& ops, bool type) {
  if (!s.Ready) return;
  if (type && p.text.empty()) return;
  MirrorInput in;
  in.Kind = type ? "type" : "back";
  in.DeviceType = "keyboard";
  in.Pressed = p.now();
  if (type) {
    in.Text = p.text;
    in.Safe = p.safe;
  }
  if (ops.SendMirror) ops.SendMirror(in);
  if (type) {
    p.text.clear();
    p.safe = false;
  }
}

void checkbox(fw::Ui& ui, Panel& p) {
  const theme::Tokens& k = theme::For(ui);
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.Gap(6);
  row.align_items = fw::Align::Center;
  row.align_self = fw::Align::Start;
  fw::ButtonOptions o;
  o.label = "Keep typed text in capture";
  o.on_click = [&p] { p.safe = !p.safe; };
  fw::ButtonState b = fw::BareButton(ui, "mirror-safe", row, o, [&] {
    fw::Style box;
    box.width = box.height = 14;
    box.radius = 3;
    box.border_width = 1;
    box.border_color = k.Border;
    box.align_items = fw::Align::Center;
    box.justify = fw::Justify::Center;
    if (p.safe) box.background = k.Accent;
    ui.Box("box", box, [&] {
      if (p.safe) theme::Icon(ui, "checkmark", 10, k.OnAccent);
    });
    fw::TextStyle ts;
    ts.size = 11;
    ts.color = k.TextBody;
    ui.Text("text", "Keep typed text in capture", ts);
  });
  // The button is given a toggle's role and state, so it is presented as something on or off.
  b.node.role = fw::Role::Toggle;
  b.node.checked = p.safe;
}

void typing(fw::Ui& ui, Panel& p, const MirrorState& s, const Ops& ops) {
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.Gap(6);
  row.align_items = fw::Align::Center;
  ui.Row("mirror-typing", row, [&] {
    fw::TextInputOptions o;
    o.placeholder = "Type on the device";
    o.label = "Text to type on the device";
    o.style.grow = 1;
    o.style.shrink = 1;
    o.style.min_width = 0;
    // The handler outlives this build, so it copies the state and ops and refers to the panel,
    // which must stay in place. Readiness is therefore that of the latest build.
    o.on_submit = [&p, s, ops] { sendKeys(p, s, ops, true); };
    fw::TextInput(ui, "mirror-text", &p.text, o);
    fw::Node& type = theme::PillButton(ui, "Type", 0, false);
    type.key = "mirror-type";
    type.label = "Type the text on the device";
    type.on_click = [&p, s, ops] { sendKeys(p, s, ops, true); };
    fw::Node& back = theme::PillButton(ui, "Back", 0, false);
    back.key = "mirror-back";
    back.label = "Press Back on the device";
    back.on_click = [&p, s, ops] { sendKeys(p, s, ops, false); };
  });
  checkbox(ui, p);
}

// Paints from the bottom up: picture, veil when unreadable, mark of the last press, then a dimming
// layer while the device is not ready.
void paintOver(fw::Painter& painter, const fw::Rect& r, const theme::Tokens& k,
               const MirrorState& s, std::shared_ptr<const fw::Bitmap> bmp, bool current,
               bool unreadable, Box box) {
  if (bmp) painter.Image(*bmp, r);
  if (unreadable) {
    fw::Color veil = k.Panel;
    veil.a *= 0.75f;
    painter.FillRect(r, veil);
  }
  const MirrorHit& h = s.Pressed;
  // The mark belongs to the frame that was pressed and is left out over any other picture. While
  // sending it is drawn even if the press found no element.
  if (current && s.Frame && h.FrameSHA == s.Frame->SHA && (s.Sending || h.Found)) {
    // Hit bounds are in picture pixels. Dividing by the scale gives box units: at 1080 pixels over
    // 252 units, x 540 lands 126 units from the left edge.
    const fw::Rect b{r.x + static_cast<float>(h.Bounds.x / box.scaleX),
                     r.y + static_cast<float>(h.Bounds.y / box.scaleY),
                     static_cast<float>(h.Bounds.w / box.scaleX),
                     static_cast<float>(h.Bounds.h / box.scaleY)};
    fw::Color fill = k.Accent;
    fill.a *= 0.16f;
    painter.FillRect(b, fill, 4);
    fw::Path outline;
    outline.AddRoundedRect(b, 4);
    fw::StrokeStyle st;
    st.width = 2;
    painter.StrokePath(outline, fw::Fill(k.Accent), st);
    const float cx = r.x + static_cast<float>(h.X / box.scaleX),
                cy = r.y + static_cast<float>(h.Y / box.scaleY);
    painter.FillRect({cx - 5, cy - 5, 10, 10}, k.Accent, 5);
  }
  if (!s.Ready) painter.FillRect(r, fw::Color::Rgb(0x000000, 31.0f / 255));
}

}  // namespace

// Needs a state with a frame, which it reads without checking.
void device(fw::Ui& ui, Panel& p, const MirrorState& s, const Ops& ops) {
  const theme::Tokens& k = theme::For(ui);
  const MirrorFrame& f = *s.Frame;
  const bool over = !s.Running && !s.Outcome.empty();
  p.retryFailed(ui, f.Image, s.Running);
  std::shared_ptr<const fw::Bitmap> bmp = p.bitmap(f.Image);
  std::optional<MirrorFrame> current;
  if (bmp) {
    // Updated only once the newest picture is there. Until then the previous one stays on screen,
    // with current empty so that it takes no presses.
    p.shown = f.Image;
    current = f;
  } else if (auto it = p.bitmaps.find(p.shown); !p.shown.empty() && it != p.bitmaps.end()) {
    bmp = it->second;
  }
  const bool unreadable = !current && f.Image == p.failed;
  std::string label = fmt::format("Device frame {}, {}x{} pixels", f.Seq, f.W, f.H);
  if (unreadable)
    label += ". Couldn't read screen; taps disabled";
  else if (!current)
    label += ", loading";
  const Box box = BoxFor(f.W, f.H);

  fw::Style row;
  row.axis = fw::Axis::Row;
  row.justify = fw::Justify::Center;
  row.shrink = 0;
  ui.Row("mirror-device-row", row, [&] {
    fw::Style bs;
    bs.width = box.w;
    bs.height = box.h;
    bs.shrink = 0;
    bs.radius = 10;
    bs.clip = true;
    bs.background = k.Well;
    if (over) bs.opacity = 0.4f;
    bs.align_items = fw::Align::Center;
    bs.justify = fw::Justify::Center;
    fw::Node& n = ui.Box("mirror-device", bs, [&] {
      fw::Style paint;
      paint.absolute = true;
      paint.left = paint.top = paint.right = paint.bottom = 0;
      // Painting happens after this build, so everything is captured by value; the shared pointer
      // keeps the picture alive even if landed() drops it from the kept ones.
      ui.Custom("picture", paint,
                [k, s, bmp, current = current.has_value(), unreadable, box](fw::Painter& painter,
                                                                            const fw::Rect& r) {
                  paintOver(painter, r, k, s, bmp, current, unreadable, box);
                });
      if (unreadable) {
        fw::Style col;
        col.Gap(4);
        col.padding = fw::Edges(20);
        col.align_items = fw::Align::Center;
        ui.Column("unreadable", col, [&] { theme::Strong(ui, "Couldn't read screen"); });
      }
    });
    n.label = label;
    n.role = fw::Role::Image;
    const fw::Node* boxn = &n;
    // Watching the whole window lets a swipe that began on the box end outside it.
    ui.WatchAllPointers(
        [&p, s, ops, current, box, boxn](const fw::PointerEvent& e, const fw::Node* hit) {
          bool inside = false;
          // The hit node may be the picture or the text inside the box, so its parents are
          // searched too.
          for (const fw::Node* q = hit; q; q = q->parent)
            if (q == boxn) inside = true;
          // A press must start inside. Moves and releases go through from anywhere, and input()
          // ignores them when nothing is held.
          if (e.kind == fw::PointerEvent::Down && !inside) return;
          input(p, s, ops, current, box, e, {e.at.x - boxn->bounds.x, e.at.y - boxn->bounds.y});
        });
  });
  status(ui, s);
  if (!over) typing(ui, p, s, ops);
}

}  // namespace tandrel::ui::mirror
