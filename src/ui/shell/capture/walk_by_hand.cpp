// Record by Hand: the walk-by-hand panel over the window, drawn from the open
// project's mirror state as the panel's records give it, and the panel's
// operations handed to the project's mirror.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/live/mirror.h"
#include "app/root/app.h"
#include "app/root/clock.h"
#include "app/root/pending.h"
#include "app/root/project.h"
#include "model/capture.h"
#include "model/geometry.h"
#include "ui/fw/ui.h"
#include "ui/mirror/mirror.h"
#include "ui/mirror/records.h"
#include "ui/shell/capture/capture.h"
#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

namespace {

mirror::MirrorHit panelHit(const app::MirrorHit& h) {
  mirror::MirrorHit out;
  out.X = h.X;
  out.Y = h.Y;
  out.FrameSHA = h.FrameSHA;
  out.Found = h.Found;
  out.Label = h.Label;
  out.Bounds = {float(h.Bounds.X), float(h.Bounds.Y), float(h.Bounds.W), float(h.Bounds.H)};
  return out;
}

}  // namespace

struct CaptureChrome::walkPanel {
  explicit walkPanel(mirror::Panel::Post post) : panel(std::move(post)) {}
  mirror::Panel panel;
  mirror::MirrorState state;  // one address for the window's life: walks differ by their start
  std::shared_ptr<const app::CaptureQuestion> asked;
  std::shared_ptr<const sheets::CaptureQuestion> shown;
  std::optional<app::MirrorHit> hit;  // the last element resolved, with what the panel's hit leaves out
};

void CaptureChrome::walkByHand() {
  if (ws.a.SheetShowing() || !ws.a.ctl().Project() || ws.a.inDemo()) return;
  auto& p = ws.a.ctl().Project();
  if (app::isGuest(*p)) return;
  app::OpenMirror(*p);
  ws.a.redraw();
}

void CaptureChrome::walkByHandView(fw::Ui& ui) {
  auto p = ws.a.ctl().Project();
  if (!walk_)
    walk_ =
        std::make_shared<walkPanel>([this](std::function<void()> f) { ws.a.post(std::move(f)); });
  walkPanel& w = *walk_;
  if (!p || ws.a.Content || p->Demo) {
    mirror::View(ui, w.panel, nullptr, {});
    return;
  }
  const app::MirrorState& m = app::Mirror(*p);
  if (m.Question != w.asked) {
    w.asked = m.Question;
    w.shown = m.Question ? sheetQuestion(*m.Question) : nullptr;
  }
  mirror::MirrorState& s = w.state;
  s.Open = m.Open && !m.Preview;
  s.Asking = m.Asking;
  s.Question = w.shown;
  s.Running = m.Running;
  s.Phase = m.Phase;
  s.Message = m.Message;
  s.Log = m.Log;
  s.Started = m.Started;
  s.Frame.reset();
  if (m.Frame) s.Frame = mirror::MirrorFrame{m.Frame->Seq, m.Frame->Image, m.Frame->SHA, m.Frame->W, m.Frame->H};
  s.Ready = m.Ready;
  s.Sending = m.Sending;
  s.Pressed = m.Pressed ? panelHit(*m.Pressed) : mirror::MirrorHit{};
  s.Steps = m.Steps;
  s.Timings.clear();
  for (const auto& t : m.Timings) s.Timings.push_back({t.Kind, t.RoundMs, t.Settled});
  s.Outcome = m.Outcome;
  s.Err = m.Err;

  std::weak_ptr<app::Project> weak = p;
  mirror::Ops ops;
  ops.HitMirror = [this, weak](double x, double y) {
    auto pp = weak.lock();
    if (!pp) return mirror::MirrorHit{};
    app::MirrorHit h = app::HitMirror(*pp, x, y);
    walk_->hit = h;
    return panelHit(h);
  };
  ops.SendMirror = [this, weak](const mirror::MirrorInput& in) {
    auto pp = weak.lock();
    if (!pp) return;
    app::MirrorInput out;
    out.Kind = in.Kind;
    // The element as the model resolved it, when it is the one pressed.
    if (walk_->hit && walk_->hit->X == in.Hit.X && walk_->hit->Y == in.Hit.Y) out.Hit = *walk_->hit;
    else {
      out.Hit.X = in.Hit.X;
      out.Hit.Y = in.Hit.Y;
      out.Hit.FrameSHA = in.Hit.FrameSHA;
    }
    if (in.Kind == "swipe") out.To = model::Point{in.To.x, in.To.y};
    out.DurationMs = in.DurationMs;
    out.Text = in.Text;
    out.Safe = in.Safe;
    out.DeviceType = in.DeviceType;
    out.Pressed = in.Pressed;
    app::SendMirror(*pp, out);
  };
  ops.StartMirror = [weak](const sheets::CaptureQuestion&) {
    // The panel shows the model's question; the model starts from its own.
    auto pp = weak.lock();
    if (!pp) return;
    if (auto q = app::Mirror(*pp).Question) app::StartMirror(*pp, q);
  };
  ops.StopMirror = [weak] {
    if (auto pp = weak.lock()) app::StopMirror(*pp);
  };
  ops.OpenMirror = [weak] {
    if (auto pp = weak.lock()) app::OpenMirror(*pp);
  };
  ops.CloseMirror = [weak] {
    if (auto pp = weak.lock()) app::CloseMirror(*pp);
  };
  mirror::View(ui, w.panel, &s, ops);
}

}  // namespace tandrel::ui::shell
