// Live sessions driven from the command line: one JSON line per action, each
// waiting (60 s at most) for what it started. The display's token is never
// part of any line.
#include "live_actions.h"

#include <chrono>

#include "answers.h"
#include "app/live/mirror.h"
#include "app/root/project.h"
#include "base/json_codec.h"

namespace tandrel::appdrive {

using base::JsonValue;
using namespace std::chrono_literals;

namespace {

// Without a session or a question the keys live and question stay in the line as null, so a reader
// finds the same keys in each state.
JsonValue liveJson(const app::MirrorState& s) {
  JsonValue live;
  if (s.Live) {
    live = JsonValue{{"frameId", s.Live->FrameID}, {"stepId", s.Live->StepID},   {"runId", s.Live->RunID},
                     {"platform", s.Live->Platform}, {"restored", s.Live->Restored}, {"message", s.Live->Message}};
  }
  JsonValue question;
  if (s.Question) question = JsonValue{{"commit", s.Question->Commit}, {"target", s.Question->Target}};
  return JsonValue{{"open", s.Open},       {"asking", s.Asking},       {"question", question},
                   {"running", s.Running}, {"jobId", s.JobID},         {"live", live},
                   {"liveReady", s.LiveReady}, {"message", s.Message}, {"err", s.Err}};
}

// The map frame with this id, else the one showing this stored frame.
std::optional<app::MapFrame> mapFrame(const app::Project& p, const std::string& id) {
  const app::Snapshot snap = p.Snapshot();
  if (!snap.Map) return std::nullopt;
  // Two passes, so an ID match anywhere wins over an earlier FrameID match. With frames (ID a,
  // FrameID b) and (ID b, FrameID c), the id b finds the second; one combined pass would have
  // returned the first.
  for (const app::MapFrame& f : snap.Map->Frames) {
    if (f.ID == id) return f;
  }
  for (const app::MapFrame& f : snap.Map->Frames) {
    if (f.FrameID == id) return f;
  }
  return std::nullopt;
}

}  // namespace

std::optional<JsonValue> LiveActions::Run(const std::vector<std::string>& act) {
  const std::string& name = act[0];
  if (name != "live" && name != "live-take" && name != "live-send" && name != "live-copy") return std::nullopt;
  auto p = app_.Project();
  if (!p) return failed(name, "no project is open");
  // A reference, not a copy: the conditions below must see what changes in the state while the
  // loop runs.
  app::MirrorState& s = app::Mirror(*p);
  // The result is the reverse of a status: nullopt means the wait succeeded, and a value is the
  // failure line to return.
  auto wait = [&](const std::function<bool()>& until, std::string_view what) -> std::optional<JsonValue> {
    if (auto st = loop_.RunUntil(until, what, 60s); !st) return failed(name, st.error().Message());
    return std::nullopt;
  };
  auto answer = [&] { return JsonValue{{"action", name}, {"ok", true}, {"mirror", liveJson(app::Mirror(*p))}}; };
  if (name == "live") {
    if (act.size() < 2) return failed(name, "live needs a frame id");
    // Comes before the lookup, which reads the map once and would miss frames that a running
    // detection has yet to add.
    if (auto bad = wait([&] { return !p->Detecting; }, "the detection")) return bad;
    auto frame = mapFrame(*p, act[1]);
    if (!frame) return failed(name, "no such frame on the map: " + act[1]);
    // Stays empty when no options were given, which differs from passing {}: that gives a map with
    // no entries.
    std::optional<std::map<std::string, std::string>> options;
    if (act.size() > 2) {
      std::map<std::string, std::string> o;
      if (auto st = base::FromJson(act[2], o); !st) return failed(name, "live options: " + st.error().Message());
      options = std::move(o);
    }
    app::OpenLive(*p, std::move(options), std::move(*frame));
    if (auto bad = wait([&] { return !s.Asking; }, "the question")) return bad;
    // A session that needs no trust starts at once: wait for its screen.
    if (s.Running) {
      // Also ends when the session stops before its screen is ready. The action is then still ok,
      // and the mirror's running, message and err tell what happened.
      if (auto bad = wait([&] { return s.LiveReady || !s.Running; }, "the live screen")) return bad;
    }
    return answer();
  }
  if (name == "live-take") {
    JsonValue out;
    // This condition does work each time the loop tests it: it tries to take a frame, and with
    // none there it ends the wait only if the session has stopped. The sequence and size are
    // copied out before the frame is given back, as the move leaves f unusable.
    auto got = [&] {
      app::LiveFrame f = app::TakeLiveFrame(*p);
      if (!f) return !s.Running;
      out = JsonValue{{"seq", f->Seq}, {"w", f->W}, {"h", f->H}};
      app::ReleaseLiveFrame(*p, std::move(f));
      return true;
    };
    if (auto bad = wait(got, "a live frame")) return bad;
    // The wait succeeded but no frame was taken, so the session has stopped; its own error is
    // preferred to the general sentence.
    if (out.is_null()) return failed(name, s.Err.empty() ? "Live has stopped." : s.Err);
    JsonValue a = answer();
    a["frame"] = out;
    return a;
  }
  if (name == "live-send") {
    if (act.size() < 2) return failed(name, "live-send needs the input as JSON");
    coreproto::DisplayInput in;
    if (auto st = base::FromJson(act[1], in); !st) return failed(name, "live input: " + st.error().Message());
    // Whether the input was queued is a field of its own and leaves ok true, so a caller has to
    // read queued as well.
    const bool queued = app::SendLive(*p, std::move(in));
    JsonValue a = answer();
    a["queued"] = queued;
    return a;
  }
  // live-copy
  const bool cut = act.size() > 1 && act[1] == "--cut";
  bool done = false;
  std::string text;
  std::string err;
  app::CopyLive(*p, cut, [&](std::string t, base::Status st) {
    done = true;
    text = std::move(t);
    if (!st) err = st.error().Message();
  });
  // Covers a copy that never calls back; one that calls back with an error is reported by the
  // check after it.
  if (auto bad = wait([&] { return done; }, "the clipboard")) return bad;
  if (!err.empty()) return failed(name, err);
  JsonValue a = answer();
  a["text"] = text;
  return a;
}

}  // namespace tandrel::appdrive
