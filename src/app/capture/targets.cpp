// The core's capture targets in the sheet's words, the static discovery that
// lists walks before trust, and the question's target choice.
#include "app/capture/targets.h"

#include <algorithm>
#include <chrono>

#include "app/capture/capture_question.h"
#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "app/root/proof_words.h"
#include "base/log.h"
#include "corehost/host.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

// Turns what a core declares and reports into the targets and walks a capture question can offer.
// For a trusted project captureTargets asks the session to detect the stack, and describeTargets
// then joins each reported target to its manifest entry by ID, words it and sets its readiness
// from the tool check. discoverWalks doesn't look at trust and asks for a static listing instead.
// Both first require the capability in the manifest, and that check is also what makes their later
// use of core and its Manifest valid. The question's own methods then search the finished list by
// target ID.
bool provides(const coreproc::Core* core, std::string_view cap) {
  if (!core || !core->Manifest) return false;
  const auto& list = core->Manifest->Capabilities.Provides;
  return std::find(list.begin(), list.end(), cap) != list.end();
}

// The order of the arguments is their priority. The result is a copy, so it doesn't depend on the
// lifetime of the views.
std::string firstOf(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    if (!t.empty()) return std::string(t);
  }
  return "";
}

std::string deviceWords(std::string_view device) {
  if (device == "browser") return "a headless browser";
  if (device == "emulator") return "an emulator";
  if (device == "simulator") return "a simulator";
  return "this computer";  // the machine the system runs on
}

}  // namespace

// With a null m the function returns early: Proof and Input stay empty, and the words fall back
// from name to id. Ready, Missing and Tools are left for describeTargets to fill.
CaptureTarget describeTarget(std::string_view id, std::string_view name, std::string_view platform,
                             std::string_view kind, const coreproc::Target* m) {
  // 1.
  CaptureTarget t;
  t.ID = std::string(id);
  t.Name = std::string(name);
  t.Platform = std::string(platform);
  t.Kind = std::string(kind);
  // 2.
  if (!m) {
    t.Words = firstOf({name, id});
    t.Badge = StepProofWords("", "", "", "");
    t.ProofWords = "The core doesn't say what a capture here proves. Each screen's badge will.";
    return t;
  }
  // 3.
  t.Words = firstOf({m->Name, name, id});
  t.Input = m->Input;
  // Replaces the name chosen above but doesn't return, so a mirror still gets its proof from the
  // branches below.
  if (kind == "mirror") {
    t.Mirror = true;
    t.Words = "Record by hand";
  }
  // Data is tested before input. A target with "fixture" data and "native-tap" input is therefore
  // a rendered fixture, not real input.
  if (m->Data == "fixture") {
    t.Proof = "rendered-fixture";
    t.Badge = StepProofWords(t.Proof, "fixture", m->Device, "");
    t.ProofWords = FrameMeaning(t.Proof, m->Device, m->Input, "");
  } else if (m->Input.find("native-tap") == std::string::npos) {
    t.Badge = StepProofWords("", "", "", "");
    t.ProofWords = "Each journey and each screen's badge says what it proves.";
  } else {
    t.Proof = "native-tap";
    t.Badge = "Real input";
    t.ProofWords = "The real app on " + deviceWords(m->Device) + ", with real taps.";
  }
  return t;
}

// Keeps the order of targets. Each result gets its own copy of the tool check, since an iOS target
// is judged by different rows.
std::vector<CaptureTarget> Capturing::describeTargets(const coreproc::Core& core,
                                                      const std::vector<coreproto::Target>& targets,
                                                      const ProjectDoctor& tools) const {
  std::vector<CaptureTarget> out;
  std::optional<ProjectDoctor> ios;  // the iOS check, run at most once per call
  for (const coreproto::Target& pt : targets) {
    // 1, 2.
    const coreproc::Target* m = core.Manifest ? core.Manifest->FindTarget(pt.ID) : nullptr;
    CaptureTarget t = describeTarget(pt.ID, pt.Name, pt.Platform, pt.Kind, m);
    // 3.
    ProjectDoctor d = tools;
    if (pt.Platform == "ios") {
      if (!ios) {
        // The general tools may carry adb and emulator rows, so these are removed after the merge,
        // from Rows and, when present, from checks as well.
        ProjectDoctor merged = mergeDoctors(tools, p_.app_->scopeDoctor("ios", p_.Root));
        auto android = [](const DoctorRow& r) { return r.ID == "adb" || r.ID == "emulator"; };
        std::erase_if(merged.Rows, android);
        if (merged.checks) std::erase_if(*merged.checks, android);
        ios = std::move(merged);
      }
      // A copy, not a move, because a later iOS target in the same call reads the merged check
      // again.
      d = *ios;
    }
    // 4.
    auto [ready, missing] = d.ready(m ? m->Needs : std::vector<std::string>{});
    t.Ready = ready;
    t.Missing = ready ? "" : missing;
    // Moving d empties it, so this has to come after ready() has been asked.
    t.Tools = std::move(d);
    out.push_back(std::move(t));
  }
  return out;
}

// An empty list has three causes that the note tells apart: no note when the core can't detect,
// one about trust, and one for a failed call. The untrusted case returns before the session is
// used.
Capturing::TargetsFound Capturing::captureTargets(const base::Context& ctx, const coreproc::Core* core,
                                                  corehost::Session* session, bool trusted,
                                                  const ProjectDoctor& tools) const {
  TargetsFound out;
  // 1, 2.
  if (!provides(core, "detect")) return out;
  if (!trusted) {
    out.note = "Walks show once you trust this project.";
    return out;
  }
  // 3.
  auto [limited, cancel] = base::WithTimeout(ctx, 60s);
  base::Result<coreproto::DetectResult> found = session->DetectStack(limited);
  // Cancelled before the result is looked at, so the failure path releases the timer too.
  cancel();
  if (!found) {
    base::Log("app", "capture targets: %v", found.error());
    out.note = "Couldn't list the walks, so this captures the default one: " + PlainError(found.error());
    return out;
  }
  // Reads found->Targets, so it must run before the next line moves the whole result away.
  out.targets = describeTargets(*core, found->Targets, tools);
  out.found = std::move(*found);
  return out;
}

std::optional<coreproto::DetectResult> Capturing::discoverWalks(const base::Context& ctx, const coreproc::Core* core,
                                                                corehost::Session* session,
                                                                const app::CaptureSettings& settings) const {
  // 1.
  if (!provides(core, "discover")) return std::nullopt;
  // 2.
  coreproto::DiscoverParams params;
  params.Mode = "static";
  // The plans come back inside the walks. walkSheet::plan uses them while the project is untrusted
  // and no plan can be asked for.
  params.Plans = true;
  params.Options = settings.options(core->Manifest->Capabilities.Settings);
  // Laid over the settings, so on the same key the folder wins.
  if (auto folders = walkFolders()) {
    for (const auto& [k, v] : *folders) params.Options[k] = v;
  }
  // 3, 4.
  auto [limited, cancel] = base::WithTimeout(ctx, 60s);
  base::Result<coreproto::DiscoverResult> r = session->Discover(limited, params);
  cancel();
  if (!r) {
    base::Log("app", "walks before trust: %v", r.error());
    return std::nullopt;
  }
  // An empty list gives the same result as a failed call, so the caller has a single case to
  // handle.
  if (r->Walks.empty()) return std::nullopt;
  coreproto::DetectResult out;
  out.Targets = std::move(r->Targets);
  out.Walks = std::move(r->Walks);
  return out;
}

// The pointer leads into Targets and is valid only until that list changes. It is null when no ID
// matches.
const CaptureTarget* CaptureQuestion::ChosenTarget() const {
  for (const CaptureTarget& t : Targets) {
    if (t.ID == Target) return &t;
  }
  return nullptr;
}

// Falls back to the question's own check when the target is unknown or its check hasn't run.
ProjectDoctor CaptureQuestion::TargetTools(std::string_view id) const {
  for (const CaptureTarget& t : Targets) {
    if (t.ID == id && t.Tools.Ran) return t.Tools;
  }
  return Tools;
}

// An ID may occur more than once. If the first "web" is not ready and the second is, the search
// goes on and "web" is chosen. On failure Target keeps its earlier value.
base::Status CaptureQuestion::Choose(std::string_view id) {
  const CaptureTarget* unready = nullptr;
  for (const CaptureTarget& t : Targets) {
    if (t.ID != id) continue;
    if (t.Ready) {
      Target = t.ID;
      return {};
    }
    // The first unready match is kept for the error, whose words and reason come from that entry.
    if (!unready) unready = &t;
  }
  if (unready) return base::Fail(base::Errorf("%s can't be captured here: %s", unready->Words, unready->Missing));
  return base::Fail(base::Errorf("the core offers no target %q", id));
}

}  // namespace tandrel::app
