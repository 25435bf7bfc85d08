// Walks by hand driven from the command line: one JSON line per action, each
// waiting (60 s at most) for what it started to show in the mirror state.
#include "mirror_actions.h"

#include <chrono>

#include "answers.h"
#include "app/live/mirror.h"
#include "app/root/project.h"
#include "base/json_codec.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

namespace {

// Frame, Pressed and Question begin as JSON null and are filled only when the state holds them.
// Their keys are therefore present in each answer, and a script can test for null instead of for a
// missing key. Of the frame's tree only its presence is told, as true or false.
JsonValue stateJson(const app::MirrorState& s) {
  JsonValue frame;
  if (s.Frame) {
    frame = JsonValue{{"seq", s.Frame->Seq}, {"image", s.Frame->Image}, {"sha", s.Frame->SHA},
                      {"w", s.Frame->W},     {"h", s.Frame->H},         {"tree", s.Frame->Tree != nullptr}};
  }
  JsonValue pressed;
  if (s.Pressed) {
    pressed = JsonValue{{"found", s.Pressed->Found}, {"role", s.Pressed->Role}, {"label", s.Pressed->Label},
                        {"words", s.Pressed->Describe()}};
  }
  JsonValue question;
  if (s.Question) question = JsonValue{{"commit", s.Question->Commit}, {"target", s.Question->Target}};
  JsonValue timings = JsonValue::array();
  // Each timing goes through the codec to text and is parsed back, so its keys are the codec's
  // own. A timing that fails to encode is left out, which makes the list shorter than s.Timings.
  for (const app::MirrorTiming& t : s.Timings) {
    auto text = base::ToJson(t);
    if (text) timings.push_back(JsonValue::parse(*text));
  }
  return JsonValue{{"open", s.Open},       {"asking", s.Asking},     {"question", question}, {"running", s.Running},
                   {"jobId", s.JobID},     {"runId", s.RunID},       {"phase", s.Phase},     {"message", s.Message},
                   {"ready", s.Ready},     {"frame", frame},         {"pressed", pressed},   {"sending", s.Sending},
                   {"steps", s.Steps},     {"timings", timings},     {"outcome", s.Outcome}, {"err", s.Err},
                   {"log", s.Log}};
}

}  // namespace

// Takes act[0] unchecked, so act must hold at least the action's name.
std::optional<JsonValue> MirrorActions::Run(const std::vector<std::string>& act) {
  const std::string& name = act[0];
  // The name is checked before the project, so a foreign action gives none even when no project is
  // open.
  if (name != "mirror-open" && name != "mirror-start" && name != "mirror-stop" && name != "mirror-close" &&
      name != "mirror" && name != "press" && name != "type" && name != "back") {
    return std::nullopt;
  }
  auto p = app_.Project();
  if (!p) return failed(name, "no project is open");
  // Held by reference: the waits below watch this same state change while the loop runs.
  app::MirrorState& s = app::Mirror(*p);
  // Gives none once the condition holds and a finished failure line when 60 s pass, so a caller
  // returns whatever it gets back.
  auto wait = [&](const std::function<bool()>& until, std::string_view what) -> std::optional<JsonValue> {
    if (auto st = loop_.RunUntil(until, what, 60s); !st) return failed(name, st.error().Message());
    return std::nullopt;
  };
  auto answer = [&] { return JsonValue{{"action", name}, {"ok", true}, {"mirror", stateJson(app::Mirror(*p))}}; };
  if (name == "mirror-open") {
    // Detection has to be over before the mirror is opened; the second wait is for the question
    // itself.
    if (auto bad = wait([&] { return !p->Detecting; }, "the detection")) return bad;
    app::OpenMirror(*p);
    if (auto bad = wait([&] { return !s.Asking; }, "the question")) return bad;
  } else if (name == "mirror-start") {
    if (!s.Question) return failed(name, "no question is held; mirror-open first");
    // Starts from a copy, so a target named on the command line changes this run's question and
    // leaves the held one as it was.
    auto q = std::make_shared<app::CaptureQuestion>(*s.Question);
    if (act.size() > 1) q->Target = act[1];
    app::StartMirror(*p, q);
    // A run that ends before a frame is ready ends this wait too. The answer then still says ok,
    // and the mirror's err and outcome tell what happened.
    if (auto bad = wait([&] { return s.Ready || !s.Running; }, "a ready frame")) return bad;
  } else if (name == "mirror-stop" || name == "mirror-close") {
    name == "mirror-stop" ? app::StopMirror(*p) : app::CloseMirror(*p);
    // Waits for both the shown state and the run object behind it to be gone.
    if (auto bad = wait([&] { return !s.Running && !app::mv(*p).run; }, "the walk to end")) return bad;
  } else if (name == "press" || name == "type" || name == "back") {
    app::MirrorInput in;
    if (name == "press") {
      if (act.size() < 3) return failed(name, "press needs X and Y");
      double x = 0, y = 0;
      try {
        x = std::stod(act[1]);
        y = std::stod(act[2]);
      } catch (const std::exception&) {
        return failed(name, "press needs numbers X and Y");
      }
      // The fourth word is the kind of press: "press 10 20" is a tap, while "press 10 20 hold"
      // sends the kind "hold".
      in.Kind = act.size() > 3 ? act[3] : "tap";
      in.Hit = app::HitMirror(*p, x, y);
      in.DeviceType = "mouse";
    } else {
      // Typing and Back name no place on a frame, but they too wait until a frame is ready or the
      // run has ended.
      if (auto bad = wait([&] { return s.Ready || !s.Running; }, "a ready frame")) return bad;
      in.Kind = name;
      in.DeviceType = "keyboard";
      if (name == "type") {
        if (act.size() < 2) return failed(name, "type needs the text");
        in.Text = act[1];
        // The flag counts only as the third word, right after the text.
        in.Safe = act.size() > 2 && act[2] == "--safe";
      }
    }
    app::SendMirror(*p, in);
    if (auto bad = wait([&] { return !s.Sending; }, "the device's answer")) return bad;
  }
  return answer();
}

}  // namespace tandrel::appdrive
