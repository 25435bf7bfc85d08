// Captures for the tests, the peer program and the benchmarks of derivation,
// the read model and dropping: short builders of runs, steps and frames, the
// landing of one run through BeginIngest and Commit, and one small project
// whose screens, edges and view the golden files hold.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "identity/elements.h"
#include "model/capture.h"
#include "model/collab.h"
#include "store/capture/ingest.h"
#include "store/internal/raw.h"
#include "store/store.h"

namespace tandrel::store::storetest {

inline model::Run makeRun(std::string id, std::string platform, std::string proof,
                          std::string device_model = "") {
  model::Run r;
  r.ID = std::move(id);
  r.Commit = "c0ffee";
  r.Facets.Platform = std::move(platform);
  r.Facets.DeviceModel = std::move(device_model);
  r.Facets.Locale = "en-GB";
  r.Source = "agent";
  r.DataSource = "fixture";
  r.ProofLevel = std::move(proof);
  r.WallStart = "2025-01-02T03:04:05.000000000Z";
  return r;
}

inline model::Journey makeJourney(std::string id, std::string name) {
  model::Journey j;
  j.ID = std::move(id);
  j.Name = std::move(name);
  return j;
}

struct StepSpec {
  std::string id;
  std::string run;
  int64_t seq = 0;
  std::string journey;
  std::string before;
  std::string after;
  std::string tap;  // the label of the tapped control; empty: a key press
  std::vector<std::string> replay = {};
  std::string proof = "";
};

inline StepInput makeStep(const StepSpec& s) {
  StepInput in;
  in.Step.ID = s.id;
  in.Step.RunID = s.run;
  in.Step.Seq = s.seq;
  in.Step.JourneyID = s.journey;
  in.Step.FrameBeforeID = s.before;
  in.Step.FrameAfterID = s.after;
  in.Step.Status = "passed";
  in.Step.ReplayPath = s.replay;
  in.Step.ProofLevel = s.proof;
  model::Action a;
  if (s.tap.empty()) {
    a.Kind = "key";
  } else {
    a.Kind = "tap";
    a.Target = model::ActionTarget{};
    a.Target->Role = "button";
    a.Target->Label = s.tap;
  }
  in.Action = a;
  return in;
}

// A list of elements that is the same for the same seed and shares little
// with the lists of other seeds.
inline std::vector<identity::Element> makeElements(int seed, int count = 6) {
  std::vector<identity::Element> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({i % 2 ? "text" : "button", "item " + std::to_string(seed * 100 + i),
                   100 + 150 * ((i + seed) % 6), 60 + 110 * ((i * 7 + seed) % 9)});
  }
  return out;
}

struct FrameSpec {
  std::string id;
  std::string run;
  std::string step;
  std::string phase;
  std::string claim = "";  // a typed claim's key
  std::string name = "";
  std::string nav = "";
  int elements = 0;  // the seed of its elements; 0: none
  std::string method = "typed";
  std::string image = "";  // blob hash of its picture
};

inline FrameInput makeFrame(const FrameSpec& f) {
  FrameInput in;
  in.Frame.ID = f.id;
  in.Frame.RunID = f.run;
  in.Frame.StepID = f.step;
  in.Frame.Phase = f.phase;
  in.Frame.WallTime = "2025-01-02T03:04:06.000000000Z";
  if (!f.image.empty()) in.Frame.Image = model::ImageRef{f.image, 390, 844, 3, false};
  if (!f.claim.empty()) in.Claim = model::Identity{f.method, f.claim, 1};
  in.Name = f.name;
  in.Nav = f.nav;
  if (f.elements != 0) in.Elements = makeElements(f.elements);
  return in;
}

// The run, its journeys, steps and frames as one finished capture.
inline base::Status landRun(const base::Context& ctx, Store& store, const model::Run& run,
                            Batch batch, std::string status = "passed") {
  TRY_STATUS(BeginIngest(ctx, store, "/runs/" + run.ID, "", run, {}));
  batch.Finish = store::Finish{run.ID, std::move(status), "", "", true};
  return Commit(ctx, store, batch);
}

// An open comment on a frame, written as the comment code writes its rows,
// with thread entries and anchors in the given states.
inline base::Status addComment(const base::Context& ctx, Store& store, const std::string& id,
                               const std::string& frame_id, const std::string& step_id,
                               const std::string& journey_id,
                               const std::vector<std::string>& thread = {},
                               const std::vector<std::string>& anchor_states = {}) {
  const std::string at = "2025-01-03T00:00:00.000000000Z";
  model::Comment c;
  c.ID = id;
  c.FrameID = frame_id;
  c.Text = "the button is cut off";
  c.Intent = "fix";
  c.Author = "Ada";
  c.CreatedAt = at;
  std::vector<Statement> stmts = {
      {"INSERT INTO comments(id, frame_id, step_id, journey_id, status, status_actor_kind, "
       "status_actor, status_at, doc) VALUES (?, ?, ?, ?, 'open', 'person', 'Ada', ?, ?)",
       {id, frame_id, step_id, journey_id, at, TRY(base::ToJson(c))}}};
  for (const std::string& text : thread) {
    model::ThreadEntry e;
    e.Author = "Ada";
    e.Text = text;
    e.At = at;
    stmts.push_back({"INSERT INTO comment_thread(comment_id, doc) VALUES (?, ?)",
                     {id, TRY(base::ToJson(e))}});
  }
  int n = 0;
  for (const std::string& state : anchor_states) {
    model::AnchorCurrent cur;
    cur.State = state;
    stmts.push_back({"INSERT INTO anchors(id, comment_id, role, granularity, origin, current) "
                     "VALUES (?, ?, 'renders', 'file', '{}', ?)",
                     {id + "/an" + std::to_string(++n), id, TRY(base::ToJson(cur))}});
  }
  TRY_STATUS(dbOf(store).write(ctx, std::move(stmts)));
  return base::Ok();
}

// Two journeys over two runs: sign-in walked on Android and on iOS, and a
// browse walk on Android that replays the sign-in steps before its own.
inline base::Status landFixtureProject(const base::Context& ctx, Store& store) {
  Batch a;
  a.Journeys = {makeJourney("j_signin", "Sign in"), makeJourney("j_browse", "Browse")};
  a.Steps = {
      makeStep({"a1", "r_a", 1, "j_signin", "fa0", "fa1", "Sign in"}),
      makeStep({"a2", "r_a", 2, "j_signin", "fa1", "fa2", ""}),
      makeStep({"a3", "r_a", 3, "j_browse", "fa2", "fa3", "Shop", {"a1", "a2"}, "typed-only"}),
  };
  a.Frames = {
      makeFrame({"fa0", "r_a", "a1", "before", "app.login", "Login", "/login"}),
      makeFrame({"fa1", "r_a", "a1", "after", "app.home", "Home", "/home"}),
      makeFrame({"fa2", "r_a", "a2", "after", "", "", "/home"}),
      makeFrame({"fa3", "r_a", "a3", "after", "", "", "", 3}),
  };
  TRY_STATUS(landRun(ctx, store, makeRun("r_a", "android", "native-tap", "Pixel 7"), a));

  Batch b;
  b.Steps = {makeStep({"b1", "r_b", 1, "j_signin", "fb0", "fb1", "Sign in"})};
  b.Frames = {
      makeFrame({"fb0", "r_b", "b1", "before", "", "", "/login"}),
      makeFrame({"fb1", "r_b", "b1", "after", "app.home", "Home", "/home"}),
  };
  return landRun(ctx, store, makeRun("r_b", "ios", "rendered-fixture", "iPhone 15"), b,
                 "failed");
}

// A run of n steps in one chain of frames, for volume: a quarter of the
// frames claim a screen, a quarter only name its nav, a quarter have elements
// alone and a quarter claim visually; the steps walk `journeys` journeys in
// turns of 50 steps.
inline Batch syntheticRun(const std::string& run_id, int n, int journeys = 4, int screens = 40) {
  Batch b;
  for (int j = 0; j < journeys; ++j) {
    b.Journeys.push_back(makeJourney("j" + std::to_string(j), "Journey " + std::to_string(j)));
  }
  std::string before;
  for (int i = 0; i < n; ++i) {
    const std::string frame_id = run_id + "/f" + std::to_string(i);
    const std::string step_id = run_id + "/s" + std::to_string(i);
    const int screen = (i / 4 + i % 7) % screens;
    const std::string key = "app.s" + std::to_string(screen);
    const std::string nav = "/s" + std::to_string(screen);
    FrameSpec f{frame_id, run_id, step_id, "after"};
    switch (i % 4) {
      case 0:
        f.claim = key;
        f.name = "Screen " + std::to_string(screen);
        f.nav = nav;
        break;
      case 1:
        f.nav = nav;
        break;
      case 2:
        f.elements = screen + 1;
        break;
      default:
        f.claim = key;
        f.method = "visual";
        f.elements = screen + 1;
    }
    b.Frames.push_back(makeFrame(f));
    b.Steps.push_back(makeStep({step_id, run_id, i + 1, "j" + std::to_string((i / 50) % journeys),
                                before, frame_id, i % 3 ? "Next" : ""}));
    before = frame_id;
  }
  return b;
}

}  // namespace tandrel::store::storetest
