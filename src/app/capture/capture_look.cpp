// Look captures: the question's look, the way to a missing screen, the look's
// device for later captures, and approving a way.
#include "app/capture/capture_look.h"

#include <algorithm>

#include "app/capture/capturing.h"
#include "app/map/map.h"
#include "app/root/app.h"
#include "app/root/project.h"

namespace tandrel::app {

// Captures a missing look by replaying recorded steps where it can. LookCaptureOf turns a "nolook"
// card into a LookCapture, and attaches a Way only when the core provides "capture/way" and wayTo
// finds a walk whose steps lead to the screen. ForLook puts that result on the question, and
// approveWay starts the capture from it. CaptureLook is the other route: it only adds the device
// to the saved settings.
void CaptureQuestion::ForLook(const LookCapture& lc) {
  look = std::make_shared<const LookCapture>(lc);
  lookWithWay = lc.Way != nullptr;
}

std::pair<std::string, std::string> CaptureQuestion::Builds() const {
  // Subject describes Commit, so it is left empty when the way's own commit is built instead.
  if (WalksWay() && look->Commit != Commit) return {look->Commit, ""};
  return {Commit, Subject};
}

std::string LookCapture::Words() const { return Title + " in " + Look.Name(); }

std::pair<coreproto::Way, bool> wayTo(const store::ProjectView& v, const store::FrameView& f,
                                      std::string_view platform) {
  if (f.ScreenID.empty() || platform.empty()) return {{}, false};
  for (const store::JourneyView& j : v.Journeys) {
    for (const store::Walk& w : j.Walks) {
      if (w.RunID != f.RunID) continue;
      const bool has = std::any_of(w.Steps.begin(), w.Steps.end(),
                                   [&](const store::StepView& s) { return s.ID == f.StepID && s.Group != "replay"; });
      if (!has) continue;
      coreproto::Way way;
      way.Journey = j;
      way.Facets.Platform = std::string(platform);
      way.Facets.Locale = w.Facets.Locale;
      way.Facets.Role = w.Facets.Role;
      way.Facets.Account = w.Facets.Account;
      way.Facets.Seed = w.Facets.Seed;
      for (const store::StepView& s : w.Steps) {
        // A step without an action leaves a gap no core could follow, so the search ends here with
        // no way instead of trying another walk.
        if (!s.Action) return {{}, false};
        const size_t slash = s.ID.rfind('/');
        // Only the part after the last slash is kept: "a/b/3" becomes "3", and an ID without a
        // slash stays whole.
        way.Steps.push_back(coreproto::WayStep{slash == std::string::npos ? s.ID : s.ID.substr(slash + 1), *s.Action});
        // The way ends at the first arrival on the screen, which may come before f's own step;
        // later steps are left out.
        if (s.After && s.After->ScreenID == f.ScreenID) return {std::move(way), true};
      }
    }
  }
  return {{}, false};
}

bool Capturing::CanCaptureLook(std::string_view, std::string_view device) const {
  if (!devices::ByID(device).second || isGuest(p_) || !p_.Core || !p_.Core->Manifest) return false;
  const auto& declared = p_.Core->Manifest->Capabilities.Settings;
  return std::find(declared.begin(), declared.end(), "devices") != declared.end();
}

std::pair<LookCapture, bool> Capturing::LookCaptureOf(const MapFrame& f) const {
  // 1.
  if (!f.Card || f.Card->Kind != "nolook") return {{}, false};
  auto [preset, known] = devices::ByID(f.Look.Device);
  if (!known || !CanCaptureLook(f.Look.Platform, f.Look.Device)) return {{}, false};
  // 2.
  LookCapture lc{f.Look, preset, f.Title, nullptr, ""};
  // 3.
  const store::ProjectView* view = p_.snap_.View.get();
  // CanCaptureLook has already ruled out a null Core or Manifest, so both can be followed here.
  const auto& provides = p_.Core->Manifest->Capabilities.Provides;
  if (view && std::find(provides.begin(), provides.end(), "capture/way") != provides.end()) {
    auto it = view->Frames.find(f.Base);
    if (it != view->Frames.end() && it->second) {
      for (const model::Run& r : view->Runs) {
        // The run supplies the commit the way must be built at, so a frame whose run is not in the
        // view gets no way.
        if (r.ID != it->second->RunID) continue;
        if (auto [way, found] = wayTo(*view, *it->second, f.Look.Platform); found) {
          lc.Way = std::make_shared<const coreproto::Way>(std::move(way));
          lc.Commit = r.Commit;
        }
        break;
      }
    }
  }
  // 4.
  return {lc, true};
}

bool Capturing::CaptureLook(std::string_view platform, std::string_view device) {
  if (!CanCaptureLook(platform, device)) return false;
  app::CaptureSettings s = p_.app_->CaptureSettings(p_.RootCommit);
  // A device already listed counts as success and is not added twice.
  if (std::find(s.Devices.begin(), s.Devices.end(), device) != s.Devices.end()) return true;
  s.Devices.emplace_back(device);
  p_.app_->SetCaptureSettings(p_.RootCommit, s);
  return true;
}

void Capturing::approveWay(const CaptureQuestion& q) {
  // 1.
  if (!admitCapture(q)) return;
  // The question must have WalksWay() true: the look and its Way are both dereferenced below.
  const LookCapture& lc = *q.look;
  // 2.
  std::optional<std::map<std::string, std::string>> options;
  if (q.core && q.core->Manifest) {
    options = p_.app_->CaptureSettings(p_.RootCommit).options(q.core->Manifest->Capabilities.Settings);
    options->erase("shards");
  }
  // 3, 4.
  captureSpec wanted;
  wanted.Walk = lc.Words();
  wanted.Options = std::move(options);
  wanted.Devices = {lc.Device};
  wanted.Way = *lc.Way;
  // Builds the commit the steps were recorded at, which may differ from q.Commit.
  startCaptureOn(q.core, lc.Commit, std::move(wanted));
}

}  // namespace tandrel::app
