// Capture set-up on an open project: its record and brief, blueprints, and the test of what an
// agent wrote.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/capture/setup.h"
#include "app/root/pending.h"
#include "app/root/project.h"
#include "app/root/project_settings.h"
#include "app/root/topic.h"
#include "base/context.h"
#include "base/result.h"
#include "store/collab/blueprint.h"

namespace tandrel::app {

class CaptureSetup final : public Topic {
 public:
  explicit CaptureSetup(Project& p) : p_(p) {}

  // Blueprints (blueprint.cpp). UI thread: the attached blueprint (false when
  // none), attaching and detaching it on a worker (done may be empty), and
  // the passes an agent run makes with these settings.
  std::pair<store::ProjectBlueprint, bool> Blueprint() const;
  void AttachBlueprint(std::string_view id, std::string_view version, std::vector<std::string> stacks,
                       std::vector<std::string> modules, std::function<void(base::Status)> done = {});
  void DetachBlueprint(std::function<void(base::Status)> done = {});
  std::vector<AgentPass> EffectivePasses(const AgentSettings& settings) const;
  base::Status attachRefused() const;

  // Capture set-up (setup.cpp, setup_check.cpp). UI thread unless said: the
  // record and its edits, where the capture files go, the brief, the test of
  // what an agent wrote (any thread, blocking), the page's test, and the
  // set-up agent run.
  app::Setup Setup() const { return p_.settings.SetupOf; }
  std::pair<int64_t, int64_t> SetupScreens() const;
  bool NeedsSetup() const;
  // A set-up whose last test passed (until a new test or set-up replaces
  // it) while the project holds no capture configuration
  // that reads: the words that say where it is (on the agent's branch, or
  // uncommitted in its folder) or that the project's file does not read;
  // else empty. No merge is made. Worked out on a worker (refreshSetupPlace)
  // whenever it could have changed before it is shown: the record moves,
  // the configuration is looked for, a capture ends, Set Up Capture… or
  // Capture… is chosen, the window gets the focus back.
  std::string SetupElsewhere() const { return place_.Words; }
  // The folder in the agent's worktree that holds the set-up's files; else empty.
  std::string SetupElsewhereFolder() const { return place_.Folder; }
  void refreshSetupPlace();
  // A reading made by another worker (the capture question's): its number,
  // asked on the UI thread, and its answer, kept unless a newer one was asked.
  uint64_t askSetupPlace() { return ++placeAsked_; }
  void setupPlaced(uint64_t asked, SetupPlace place);
  void detected(const std::shared_ptr<const recorder::DiscoveredConfig>& config) override;
  void editSetup(const std::function<void(app::Setup&)>& change);
  void SetSetupStep(std::string_view step);
  void SetSetupForm(std::string_view services, std::string_view sign_in, std::string_view hard,
                    std::string_view journeys, std::string_view never, std::string_view written_to);
  void SetSetupBrief(std::string_view text);
  void SkipSetup();
  // Also reads the folder again, so the page shows the project as it is now.
  void ResumeSetup();
  // A capture ended; passed with runs, a set-up page held open gives way to
  // the map.
  void captureEnded(bool passed);
  void CarrySetup();
  std::string SetupCaptureDir(std::string_view folder) const;
  std::string briefCaptureDir() const;
  bool SetupCaptureThere() const;
  std::string SetupBrief() const;
  std::string writtenBrief() const;
  std::string checkCommand() const;
  base::Result<SetupCheck> checkAgenticSetup(const base::Context& ctx, std::string_view capture_dir,
                                             std::string_view folder,
                                             std::function<void(const std::string&)> on_line,
                                             const std::vector<std::string>& hosts) const;
  void CheckSetupAgain();
  std::pair<bool, std::vector<app::RunCheck>> SetupChecking() const;
  void StopSetupCheck();
  std::shared_ptr<app::Run> SetupRun() const { return setup.run; }
  // Asks the live set-up run to test again when it waits for the person; set
  // by the agent runs when they are made.
  std::function<void()> testRunAgain;
  void endSetupCheck(const base::Result<SetupCheck>& got, bool cancelled, const std::string& folder);
  // While the project opens, after its first snapshot: a test that failed on
  // reading its configuration is forgotten when the configuration reads now
  // and the map holds captures. A failure of the script itself stays.
  void forgetStaleFailure();

  SetupNow setup;

 private:
  Project& p_;
  SetupPlace place_;
  uint64_t placeAsked_ = 0;  // the newest refresh; an older one's answer is dropped
};

inline CaptureSetup& Project::captureSetup() const { return static_cast<CaptureSetup&>(*captureSetup_); }

}  // namespace tandrel::app
