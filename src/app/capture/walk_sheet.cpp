// Building one walk of the question from a core walk and a target, its tool
// check and plan, the trust a plan still needs, and the walk chosen by
// default.
#include "app/capture/walk_sheet.h"

#include <algorithm>
#include <chrono>

#include "app/capture/capture_question.h"
#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/root/proof_words.h"
#include "app/root/words.h"
#include "base/json_codec.h"
#include "base/log.h"
#include "corehost/host.h"
#include "paths/paths.h"

namespace tandrel::app {

using namespace std::chrono_literals;

// The parameters of a "capture/plan" call.
struct planParams {
  std::string Target;
  std::string Journey;
  OptionMap Options;
};
// Empty options are left out of the JSON altogether.
TANDREL_JSON_DEFINE(planParams, (Target, "target"), (Journey, "journey"), (Options, "options", kOmitEmpty))

walkSheet newWalkSheet(const Project& p, const base::Context& ctx, const coreproc::Core* core,
                       corehost::Session* session, bool trusted, const std::vector<coreproto::Walk>& walks,
                       const CaptureSettings& settings) {
  walkSheet sh;
  // The project, session and core are borrowed as plain pointers, so all three must outlive the
  // sheet.
  sh.p = &p;
  sh.ctx = ctx;
  sh.s = session;
  sh.core = core;
  sh.trusted = trusted;
  // 1.
  sh.folders = p.capturing().walkFolders();
  // 2.
  if (core && core->Manifest) {
    const auto& declared = core->Manifest->Capabilities.Settings;
    sh.settings = settings.options(declared);
    sh.kept = p.capturing().keptBy(core->Manifest->ID);
    // For a core that doesn't declare "devices" the list stays empty, and takes() then reckons
    // with a single run.
    if (std::ranges::find(declared, "devices") != declared.end()) sh.devices = settings.held().Drawn();
  }
  // 3, 4. A failed ask leaves plans off without a word.
  bool described = std::ranges::any_of(walks, [](const coreproto::Walk& w) { return !w.Plans.empty(); });
  // An untrusted project whose walks carry no plans has no use for the answer, so the session
  // isn't asked.
  if (session && (trusted || described)) {
    if (auto caps = session->Capabilities(ctx)) sh.plans = caps->Has("capture/plan");
  }
  // 5.
  sh.canPlan = sh.trusted && sh.plans;
  return sh;
}

// Fills the walk from the target first, then lets the walk's own values override. Ready starts as
// the target's, and the later steps can only clear it. The order matters for Missing, because a
// later step that fails replaces the words of an earlier one.
app::CaptureWalk walkSheet::choice(const coreproto::Walk& w, const CaptureTarget& t) {
  app::CaptureWalk walk;
  // 1.
  walk.ID = w.ID + "@" + t.ID;
  walk.Journey = w.ID;
  walk.Target = t.ID;
  walk.Name = w.Name;
  walk.Intent = w.Intent;
  walk.Covers = w.Covers;
  walk.On = walkOn(t.Words, w.Platforms);
  // Drops blanks and duplicates and puts the target's platform first: a target on "android" with
  // walk platforms "ios" and "android" gives "android", "ios".
  auto draw = [&](const std::string& platform) {
    if (!platform.empty() && std::ranges::find(walk.Draws, platform) == walk.Draws.end()) walk.Draws.push_back(platform);
  };
  draw(t.Platform);
  for (const std::string& platform : w.Platforms) draw(platform);
  walk.Whole = w.Whole;
  walk.Data = w.DataSource.empty() ? "fixture" : w.DataSource;
  walk.Kept = w.Kept || kept.contains(w.ID);
  walk.Budgeted = w.BudgetSeconds >= 1 || w.BudgetSteps > 0;
  walk.Proof = t.Proof;
  walk.ProofWords = t.ProofWords;
  walk.Badge = walkBadge(w, t);
  walk.Taps = TapsShort(w.Input.empty() ? t.Input : w.Input);
  // A default walk is the default on one target, the first it lists. With targets web and android,
  // the pair with android is not marked.
  walk.Default = w.Default && !w.Targets.empty() && w.Targets.front() == t.ID;
  walk.Ready = t.Ready;
  walk.Missing = t.Missing;
  walk.OwnDevice = std::ranges::find(w.OwnDevice, t.ID) != w.OwnDevice.end();
  // 2, 3.
  if (!walk.OwnDevice) walk.Devices = devices;
  walk.settings = walk.own(settings);
  // 4, 5.
  if (!w.Proof.empty()) walk.Proof = w.Proof;
  // These words replace the target's. Proof was settled just above, and the badge was made earlier
  // from the walk and target themselves.
  if (w.DataSource == "local-core") {
    walk.ProofWords = w.Input == "native-tap" ? "Real taps on an emulator, against a local server."
                                              : "The real app on an emulator, against a local server.";
    if (w.Proof == "server-asserted") walk.ProofWords += " Steps the server confirms say so.";
  }
  // 6.
  takes(walk, w);
  // 7.
  for (const coreproto::WalkNeed& n : w.Needs) {
    WalkNeed need{n, ""};
    // A folder that isn't set leaves Value empty, which is what the search for a lacking folder
    // looks for further down.
    if (n.Kind == "folder" && folders) {
      if (auto it = folders->find(n.Option); it != folders->end()) need.Value = it->second;
    }
    walk.Needs.push_back(std::move(need));
  }
  // 8.
  if (walk.Budgeted && walk.Devices.size() > 1) {
    walk.Ready = false;
    walk.Missing = "Single device only";
    walk.MissingHelp = "Discovery runs on one device at a time. Select a single device.";
  }
  // 9.
  if (!w.Doctor.empty()) checkTools(walk, w.Doctor);
  // 10. The first folder need without a folder speaks for all of them.
  auto lacking = std::ranges::find_if(walk.Needs, [](const WalkNeed& n) { return n.Kind == "folder" && n.Value.empty(); });
  if (lacking != walk.Needs.end()) {
    walk.Ready = false;
    // Tests the target's own reason, not the walk's. A reason from the target stays, while one
    // from the device or tool check above gives way to the folder's.
    if (t.Missing.empty()) {
      const std::string& o = lacking->Option;
      walk.Missing = "Needs " + std::string(o == "coreRepo" ? "Core folder" : o == "harnessRepo" ? "Seed folder" : "a folder");
      walk.MissingHelp = lacking->Words;
    }
  }
  // 11.
  plan(walk, w);
  return walk;
}

namespace {

// On overflow the sign of the true product picks the limit: operands of unlike sign give
// INT64_MIN, others INT64_MAX.
int64_t saturatingMul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
  return r;
}

// A sum can overflow only when both operands have the same sign, so the sign of b alone tells
// which limit to return.
int64_t addClamped(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

}  // namespace

// Entries for other targets are skipped. The loop doesn't stop at a match, so the last entry for
// this target wins.
void walkSheet::takes(app::CaptureWalk& walk, const coreproto::Walk& w) const {
  const int64_t n = static_cast<int64_t>(walk.Devices.size());
  for (const coreproto::WalkTakes& e : w.Takes) {
    if (e.Target != walk.Target) continue;
    // 1.
    int64_t typical = budgeted(e.Seconds, walk.settings, w);
    int64_t first = budgeted(e.FirstSeconds, walk.settings, w);
    // 2.
    int64_t total = typical;
    // The devices are reckoned one after another, and the slower first run counts once. With 60
    // typical seconds, 90 for the first run and 3 devices, total is 180 and first is 90 + 2 * 60 =
    // 210. A first of 0 is left at 0.
    if (n >= 2) {
      total = saturatingMul(typical, n);
      if (first > 0) first = addClamped(first, saturatingMul(typical, n - 1));
    }
    // 3.
    walk.Takes = total > 0 ? "~" + aboutDuration(total) : "";
    if (n >= 2) walk.Takes += " \u00b7 " + std::to_string(n) + " devices";
    // 4.
    walk.TakesHelp = TakesHelp(total, first);
  }
}

// One sheet asks the same tool question once and reuses the answer. The journey is part of the
// key, so two walks with the same check and options but different journeys are asked separately.
void walkSheet::checkTools(app::CaptureWalk& walk, std::string_view name) {
  // 1, 2.
  OptionMap options = walk.options().value_or(OptionMap{});
  options["journey"] = walk.Journey;
  std::string key = doctorQuestion(name, options);
  // 3.
  auto it = doctors.find(key);
  // The doctor runs only on a miss, and the answer is kept as long as the sheet.
  if (it == doctors.end()) it = doctors.emplace(key, p->capturing().walkDoctor(ctx, s, name, options)).first;
  // 4, 5.
  walk.Tools = it->second;
  auto [go, words] = walk.Tools.blocking();
  // A check that passes changes nothing, so it can't make a walk ready that an earlier step ruled
  // out.
  if (!go) {
    walk.Ready = false;
    walk.Missing = words;
  }
}

// Either asks the core for a plan, which needs trust, or takes the one that came with the walk for
// this target. In other cases the walk has no plan and its readiness stands.
void walkSheet::plan(app::CaptureWalk& walk, const coreproto::Walk& w) {
  if (canPlan) {
    p->capturing().planWalk(ctx, s, walk);
    return;
  }
  if (!trusted && plans) {
    if (auto it = w.Plans.find(walk.Target); it != w.Plans.end()) {
      p->capturing().applyPlan(walk, it->second);
      walk.planBeforeTrust = true;
    }
  }
}

void Capturing::planWalk(const base::Context& ctx, corehost::Session* session, app::CaptureWalk& walk) const {
  // 1, 2.
  planParams params{walk.Target, walk.Journey, walk.options().value_or(OptionMap{})};
  auto text = base::ToJson(params);
  auto [limited, cancel] = base::WithTimeout(ctx, 60s);
  // A failed encoding and a null session both become a failed result here, so there is one error
  // path below.
  base::Result<base::RawJson> raw = !text      ? base::Fail(text.error())
                                    : session ? session->Call(limited, "capture/plan", base::RawJson{*text})
                                              : base::Fail(base::Error("no core session"));
  cancel();
  coreproto::CapturePlan plan;
  base::Status st = raw ? base::FromJson(raw->text, plan) : base::Status(base::Fail(raw.error()));
  // 3, 4.
  if (!st) {
    // A walk whose plan fails keeps its readiness. The failure shows in the log alone.
    base::Log("app", "plan of %s: %v", walk.ID, st.error());
    return;
  }
  applyPlan(walk, plan);
}

// Sorts the plan's projects into those already granted and those whose request must still be put
// to the person. A project that can't be run or requested makes the walk unready, but the loop
// goes on, so the others are still sorted and the last failure's words are the ones that stay.
void Capturing::applyPlan(app::CaptureWalk& walk, const coreproto::CapturePlan& plan) const {
  // 1.
  walk.Plan = plan;
  for (const coreproto::PlanProject& pp : plan.Projects) {
    // 2.
    if (pp.Root.empty() || pp.Root.starts_with("<")) continue;
    // The core's own repository is called "Core", and others go by the last part of the path:
    // /src/shop becomes "shop".
    std::string name = pp.Option == "coreRepo" ? "Core" : paths::Base(pp.Root);
    // 3.
    const coreproc::Core* runs = nullptr;
    for (const coreproc::Core& c : p_.app_->cores().Cores) {
      if (c.Manifest && c.Manifest->ID == pp.Core) {
        runs = &c;
        break;
      }
    }
    // 4.
    if (!runs) {
      walk.Ready = false;
      walk.Missing = "Missing " + Capitalized(pp.Core) + " core";
      walk.MissingHelp = "This walk runs " + name + "'s code through a core this app doesn't have.";
      continue;
    }
    // 5.
    auto req = coreproc::projectRequest(base::Background(), *runs, pp.Root, absCommand(*runs), pp.Root);
    if (!req) {
      walk.Ready = false;
      walk.Missing = "Can't trust " + name + "'s code";
      walk.MissingHelp = req.error().Message();
      continue;
    }
    auto checked = p_.app_->trust()->Check(*req);
    // A failed check counts as not granted, so the request goes to Grants and the person is asked.
    if (checked && checked->granted) {
      walk.Granted.push_back(pp);
    } else {
      walk.Grants.push_back(std::move(*req));
    }
  }
}

// Tries a rule on all walks before going on to the next, so a better rule beats an earlier place
// in the list. If A is merely ready and B is a ready default, and neither is whole, B is chosen
// even when A comes first. All the rules demand Ready, so the result is empty when no walk is
// ready.
std::string firstWalk(const std::vector<app::CaptureWalk>& walks) {
  using Rule = bool (*)(const app::CaptureWalk&);
  static constexpr Rule kRules[] = {
      [](const app::CaptureWalk& w) { return w.Default && w.Ready && w.Whole && !w.Mirror; },
      [](const app::CaptureWalk& w) { return w.Ready && w.WholeMap() && !w.Mirror; },
      [](const app::CaptureWalk& w) { return w.Default && w.Ready; },
      [](const app::CaptureWalk& w) { return w.Ready && !w.Mirror; },
      [](const app::CaptureWalk& w) { return w.Ready; },
  };
  for (Rule rule : kRules) {
    for (const app::CaptureWalk& w : walks) {
      if (rule(w)) return w.ID;
    }
  }
  return "";
}

}  // namespace tandrel::app
