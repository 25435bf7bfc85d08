// Presses, typing and keys during a walk by hand: the element under a press
// (so the core records the step against it), the check that the press was
// made on the frame still shown, one "mirror/input" at a time, and timings.
#include <algorithm>
#include <array>

#include "app/live/mirror.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"
#include "coreproto/conn.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

constexpr std::array<std::string_view, 9> interactiveRoles = {
    "button", "textfield", "secure-textfield", "checkbox", "switch", "link", "tab", "menuitem", "radio"};

constexpr std::string_view kHeldMoved =
    "Nothing was sent: the screen changed while you held the press. Press again on this frame.";
constexpr std::string_view kDeviceMoved =
    "Nothing was sent: the screen changed before the press reached the device. Press again on the new frame.";

bool pointerKind(std::string_view kind) { return kind == "tap" || kind == "longPress" || kind == "swipe"; }

bool equalBounds(const std::optional<model::Rect>& a, const std::optional<model::Rect>& b) {
  return a && b && a->X == b->X && a->Y == b->Y && a->W == b->W && a->H == b->H;
}

int64_t millis(Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Control characters of code points up to 255 become spaces.
std::string spacedControls(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (size_t i = 0; i < label.size(); ++i) {
    const auto c = static_cast<unsigned char>(label[i]);
    if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else if (c == 0xc2 && i + 1 < label.size() && static_cast<unsigned char>(label[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(label[i + 1]) <= 0x9f) {
      out += ' ';  // C1 controls, U+0080 to U+009F
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

bool interactiveRole(std::string_view role) {
  return std::find(interactiveRoles.begin(), interactiveRoles.end(), role) != interactiveRoles.end();
}

std::string innerLabel(const model::TreeNode& node) {
  for (const model::TreeNode& child : node.Children) {
    if (!child.Label.empty()) return child.Label;
    if (std::string below = innerLabel(child); !below.empty()) return below;
  }
  return "";
}

MirrorHit ResolveMirrorHit(const model::UITree* tree, double x, double y) {
  MirrorHit hit;
  hit.X = x;
  hit.Y = y;
  // 1.
  if (!tree) return hit;
  const std::vector<const model::TreeNode*> list = tree->HitTest(x, y);
  if (list.empty()) return hit;
  // 2.
  size_t chosen = list.size();
  bool interactive = false;
  for (size_t i = 0; i < list.size(); ++i) {
    if (interactiveRole(list[i]->Role)) {
      chosen = i;
      interactive = true;
      break;
    }
  }
  if (!interactive) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i]->Label.empty()) {
        chosen = i;
        break;
      }
    }
    if (chosen == list.size()) return hit;
  }
  // 3. An unlabelled control climbs to a parent that is the same control.
  if (interactive) {
    while (list[chosen]->Label.empty() && innerLabel(*list[chosen]).empty() && chosen + 1 < list.size()) {
      const model::TreeNode* parent = list[chosen + 1];
      if (!interactiveRole(parent->Role) && !equalBounds(list[chosen]->Bounds, parent->Bounds)) break;
      ++chosen;
    }
  }
  // 4.
  const model::TreeNode& node = *list[chosen];
  hit.Found = true;
  hit.Role = node.Role;
  hit.ID = node.ID;
  hit.Name = node.Name;
  // 5.
  for (size_t i = 0; i <= chosen; ++i) {
    if (!list[i]->Label.empty()) {
      hit.Label = list[i]->Label;
      break;
    }
  }
  if (hit.Label.empty() && interactive) hit.Label = innerLabel(node);
  // 6.
  if (node.Bounds) hit.Bounds = *node.Bounds;
  // 7.
  for (size_t i = list.size(); i-- > chosen;) hit.Path.push_back(list[i]->Name);
  return hit;
}

std::string MirrorHit::Describe() const {
  if (!Found) return "nothing there";
  std::string words = Role.empty() ? lower(Name) : Role;
  if (!Label.empty()) words += " \"" + spacedControls(Label) + "\"";
  return words;
}

std::optional<model::ActionTarget> MirrorHit::Target() const {
  if (!Found) return std::nullopt;
  model::ActionTarget t;
  t.Role = Role;
  t.Label = Label;
  t.ID = ID;
  t.Bounds = Bounds;
  for (size_t i = 0; i < Path.size(); ++i) t.Ref += (i ? "/" : "") + Path[i];
  return t;
}

MirrorHit HitMirror(Project& p, double x, double y) {
  p.app().assertUI();
  // 1.
  const auto start = std::chrono::steady_clock::now();
  MirrorState& s = Mirror(p);
  // 2.
  MirrorHit hit;
  if (s.Frame) {
    hit = ResolveMirrorHit(s.Frame->Tree.get(), x, y);
    hit.Frame = s.Frame->Seq;
    hit.FrameSHA = s.Frame->SHA;
  }
  // 3, 4.
  hit.X = x;
  hit.Y = y;
  hit.Took = std::chrono::steady_clock::now() - start;
  s.Pressed = hit;
  return hit;
}

std::pair<coreproto::MirrorInputParams, std::string> mirrorParams(const mirrorView& v, const MirrorInput& in) {
  const MirrorState& s = v.state;
  // 1.
  coreproto::MirrorInputParams req;
  req.JobID = s.JobID;
  req.Frame = s.Frame ? s.Frame->Seq : 0;
  req.Kind = in.Kind;
  req.DurationMs = in.DurationMs;
  req.Text = in.Text;
  req.Safe = in.Safe;
  req.Key = in.Key;
  req.DeviceType = in.DeviceType;
  req.HitTestNanos = std::chrono::duration_cast<std::chrono::nanoseconds>(in.Hit.Took).count();
  // 2.
  if (!pointerKind(in.Kind)) return {req, ""};
  // 3.
  if (!s.Ready || !s.Frame || in.Hit.FrameSHA != s.Frame->SHA || s.Frame->Seq < in.Hit.Frame) {
    return {req, std::string(kHeldMoved)};
  }
  // 4.
  req.Frame = in.Hit.Frame;
  req.Point = model::Point{in.Hit.X, in.Hit.Y};
  req.Target = in.Hit.Target();
  if (in.Kind == "swipe") req.To = in.To;
  return {req, ""};
}

void SendMirror(Project& p, const MirrorInput& in) {
  p.app().assertUI();
  mirrorView& v = mv(p);
  MirrorState& s = v.state;
  // 1, 2.
  if (!v.run || !s.Frame) return;
  if (!s.Ready && !pointerKind(in.Kind)) return;
  // 3.
  auto [req, refusal] = mirrorParams(v, in);
  if (!refusal.empty()) {
    base::Log("app", "mirror press on frame %d not sent: the view moved to frame %d while it was held", in.Hit.Frame,
              s.Frame->Seq);
    s.Err = refusal;
    s.Pressed.reset();
    return;
  }
  // 4, 5.
  s.Ready = false;
  s.Sending = true;
  s.Message = "Sent " + in.Kind + " to the device; waiting for the screen to settle";
  if (!pointerKind(in.Kind)) s.Pressed.reset();
  // 6, 7.
  const WallTime pressed = in.Pressed != WallTime{} ? in.Pressed : p.app().clock().Now();
  std::string words = in.Hit.Describe();
  if (in.Kind == "type") words = in.Safe ? "typed text" : "typed text (redacted)";
  // 8, 9.
  mirrorRun* run = v.run.get();
  run->shown = WallTime{};
  base::Log("app", "mirror press on frame %d at (%.0f, %.0f) resolved to %s in %d ns; sending %s", req.Frame,
            in.Hit.X, in.Hit.Y, words, req.HitTestNanos, in.Kind);
  // 10.
  std::shared_ptr<mirrorView> view;
  {
    mirrorViews& t = theMirrorViews();
    std::lock_guard lock(t.mu);
    view = t.views[&p];
  }
  const bool started = run->go([&p, run, view, req, words, pressed] {
    std::lock_guard one(run->sent);
    std::shared_ptr<corehost::Session> session;
    {
      std::lock_guard lock(run->mu);
      session = run->session;
    }
    coreproto::MirrorInputResult got;
    base::Status err = base::Ok();
    if (!session) {
      err = base::Fail(base::Error("the walk has not started yet"));
    } else {
      auto [limited, cancel] = base::WithTimeout(run->ctx, 120s);
      auto text = base::ToJson(req);
      base::Result<base::RawJson> raw =
          text ? session->Call(limited, "mirror/input", base::RawJson{*text}) : base::Fail(text.error());
      cancel();
      if (!raw) {
        err = base::Fail(raw.error());
      } else if (auto st = base::FromJson(raw->text, got); !st) {
        err = st;
      }
    }
    Clock& clock = p.app().clock();
    const Duration round = clock.Now() - pressed;
    if (err) landMirrorFrame(p, *run, got.Frame);
    p.postCapture([run, view, req, words, pressed, round, got, err](Project& q) {
      MirrorState& s = view->state;
      // 1.
      s.Sending = false;
      // 2.
      if (!err) {
        s.Message = "";
        const auto* rpc = base::As<coreproto::RPCError>(err.error());
        s.Err = rpc && rpc->Code == kFrameGone ? std::string(kDeviceMoved)
                                               : "The device didn't take that: " + err.error().Message();
        base::Log("app", "mirror %s on frame %d: %v", req.Kind, req.Frame, err.error());
        s.Ready = s.Running && s.coreReady && s.Frame && s.Frame->Tree;
        return;
      }
      // 3.
      const bool current = view->run.get() == run;
      MirrorTiming t;
      t.Step = got.Step;
      t.Kind = req.Kind;
      t.Element = words;
      t.HitNanos = req.HitTestNanos;
      t.RoundMs = millis(round);
      t.ShownMs = current && run->shown != WallTime{} ? millis(run->shown - pressed) : 0;
      t.ForwardMs = got.ForwardMs;
      t.SettleMs = got.SettleMs;
      t.Settled = got.Settled;
      s.Timings.push_back(t);
      s.Err.clear();
      s.Ready = s.Running && got.Frame.Ready && s.Frame && s.Frame->Tree;
      base::Log("app",
                "mirror %s %s: %s, hit test %d ns, forwarded in %d ms, settled in %d ms, frame shown %d ms and ready "
                "%d ms after the press",
                t.Step, t.Kind, t.Element, t.HitNanos, t.ForwardMs, t.SettleMs, t.ShownMs, t.RoundMs);
      (void)q;
    });
  });
  if (!started) s.Sending = false;
}

}  // namespace tandrel::app
