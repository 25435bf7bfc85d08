// Capturing on an open project: the capture question, its runs on the cores, discovery and the
// project's own capture script.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/capture/capture.h"
#include "app/capture/capture_question.h"
#include "app/capture/capture_state.h"
#include "app/capture/discovery.h"
#include "app/capture/doctor.h"
#include "app/root/project.h"
#include "app/root/topic.h"
#include "base/context.h"
#include "base/result.h"
#include "corehost/host.h"
#include "recorder/config.h"
#include "store/capture/ingest.h"

namespace tandrel::app {

// Capture (capture.cpp, capture_lands.cpp): cancelled at the close, waited
// for at quit, half-landed runs resumed at the start.
void cancelCapture(Project& p);
void waitCapture(const base::Context& ctx, Project& p);
void resumeLandings(Project& p);

class Capturing final : public Topic {
 public:
  explicit Capturing(Project& p) : p_(p) {}
  // A local project resumes its half-landed runs and has its tools checked;
  // detection hands over the capture script found; a running capture holds
  // the store watch's reload; the close cancels the capture and a quit waits
  // for it.
  void startedHere() override;
  void detected(const std::shared_ptr<const recorder::DiscoveredConfig>& config) override;
  bool holdsReload() const override;
  void loaded(bool again, const MapChoices& asked) override;
  void closing() override;
  void quitting(const base::Context& ctx) override;

  // Capture choices: the devices a core captures on (none unless it takes the
  // setting "devices"), the walk last chosen, and walks.json's folders.
  std::vector<devices::Device> devicesFor(const coreproc::Core& core) const;
  std::string CaptureWalk() const { return p_.settings.CaptureWalk; }
  void SetCaptureWalk(std::string_view id);
  std::optional<std::map<std::string, std::string>> walkFolders() const;
  std::string WalkFolder(std::string_view option) const;
  base::Status SetWalkFolder(std::string_view option, std::string_view folder);
  // Crawl results and kept flows: keeping a crawl's result (its core set),
  // the flows of a crawl or a core already kept, keeping the person's choice
  // (replacing this crawl's earlier choice), a flow's picture at a width, and
  // forgetting the results of dropped runs.
  base::Status keepDiscovery(const Discovery& d, std::string_view raw);
  bool hasCore(std::string_view core) const;
  std::set<std::string> KeptFlows(const Discovery* d) const;
  std::set<std::string> keptBy(std::string_view core) const;
  base::Status KeepFlows(const Discovery* d, const std::vector<std::string>& chosen);
  // A picture's bytes (at most max_bytes, more is an error) where the open
  // project keeps it: the narrowest thumbnail at least width wide, else a
  // guest's preview from the room, else the picture itself. Any thread; a
  // guest's may wait on the room.
  base::Result<std::string> FlowPicture(std::string_view hash, int64_t width, int64_t max_bytes) const;
  void forgetDiscoveries(const std::vector<std::string>& runs);
  // What the core says one walk needs (180 s); blocking, for workers.
  ProjectDoctor walkDoctor(const base::Context& ctx, corehost::Session* session, std::string_view walk,
                           const std::map<std::string, std::string>& options) const;

  // The capture question: asked on the UI thread, built on a worker from a
  // copy of the capture settings, handed to done on the UI thread.
  void PrepareCapture(std::string_view commit,
                      std::function<void(std::shared_ptr<CaptureQuestion>, base::Status)> done);
  base::Result<CaptureQuestion> prepareCapture(const base::Context& ctx, const coreproc::Core* core,
                                               std::string_view commit, const app::CaptureSettings& settings,
                                               const std::vector<std::string>& approved = {});
  // Its parts, all for the worker: targets with their note and the core's
  // detection, walks before trust, targets in words, walks, and plans.
  struct TargetsFound {
    std::vector<CaptureTarget> targets;
    std::string note;
    coreproto::DetectResult found;
  };
  TargetsFound captureTargets(const base::Context& ctx, const coreproc::Core* core, corehost::Session* session,
                              bool trusted, const ProjectDoctor& tools) const;
  std::optional<coreproto::DetectResult> discoverWalks(const base::Context& ctx, const coreproc::Core* core,
                                                       corehost::Session* session,
                                                       const app::CaptureSettings& settings) const;
  std::vector<CaptureTarget> describeTargets(const coreproc::Core& core, const std::vector<coreproto::Target>& targets,
                                             const ProjectDoctor& tools) const;
  std::vector<app::CaptureWalk> captureWalks(const base::Context& ctx, const coreproc::Core* core,
                                        corehost::Session* session, const std::vector<CaptureTarget>& targets,
                                        bool trusted, const coreproto::DetectResult& found,
                                        const app::CaptureSettings& settings) const;
  void planWalk(const base::Context& ctx, corehost::Session* session, app::CaptureWalk& walk) const;
  void applyPlan(app::CaptureWalk& walk, const coreproto::CapturePlan& plan) const;

  CaptureState Capture;
  std::shared_ptr<const Discovery> Found;  // the latest crawl result, or none
  int64_t FoundCount = 0;
  // Whether a journey deletion runs, so captures, walks by hand and previews
  // hold off; set by the comments when they are made (unset: none runs).
  std::function<bool()> journeysDeleting;
  bool deletingJourneys() const { return journeysDeleting && journeysDeleting(); }
  // Walks by hand and previews share the devices with capturing: a capture
  // waits while a walk runs, a mirror target's question starts a walk, and a
  // running preview gives way to a capture, which starts once it has ended.
  // Set by the live screens when they are made.
  struct LiveHooks {
    std::function<bool()> walking;
    std::function<void(std::shared_ptr<const CaptureQuestion>)> walk;
    std::function<bool()> previewing;
    std::function<void(std::function<void()> then)> preemptPreview;
  };
  LiveHooks live;

  // Capturing (capture.cpp, capture_job.cpp, capture_devices.cpp,
  // capture_pass.cpp, capture_lands.cpp). UI thread unless said: approving a
  // question, admitting it, starting a core capture, cancelling it, the
  // stamp, and the record of the capture running now (none when none runs).
  void ApproveCapture(std::shared_ptr<const CaptureQuestion> q);
  bool admitCapture(const CaptureQuestion& q);
  void startCaptureOn(const coreproc::Core* core, std::string commit, captureSpec wanted);
  void CancelCapture();
  void stampCapture(CaptureState& s, const coreproc::Core* core) const;
  std::shared_ptr<captureRun> capture;
  // Looks a screen is missing in (capture_look.cpp).
  bool CanCaptureLook(std::string_view platform, std::string_view device) const;
  std::pair<LookCapture, bool> LookCaptureOf(const MapFrame& f) const;
  bool CaptureLook(std::string_view platform, std::string_view device);
  void approveWay(const CaptureQuestion& q);
  // Hosts approved for project captures (project_capture.cpp): sorted, each once.
  std::vector<std::string> AllowedHosts() const;
  void ApproveHosts(const std::vector<std::string>& hosts);
  // The project's own capture script (project_capture.cpp): its configuration
  // (an atomic read; any thread), a fresh look for it on a worker, its
  // question on the question's worker with a copy of the approved hosts, and
  // the start of an approved run.
  std::shared_ptr<const recorder::DiscoveredConfig> ProjectCapture() const;
  void RefreshCaptureConfig();
  base::Result<CaptureQuestion> prepareProjectCapture(const base::Context& ctx,
                                                      std::shared_ptr<const recorder::DiscoveredConfig> config,
                                                      std::string_view commit,
                                                      const std::vector<std::string>& approved);
  void startProjectCapture(std::shared_ptr<const recorder::DiscoveredConfig> config, std::string commit,
                           bool diff_only);
  // The driver thread's: the plan check, the devices, one device's job and
  // its parts.
  base::Status samePlan(const base::Context& ctx, corehost::Session& session, const captureSpec& wanted);
  std::pair<std::string, base::Status> runDevices(const base::Context& ctx, captureRun& run,
                                                  const coreproc::Core* core, const std::string& commit,
                                                  const captureSpec& wanted);
  std::pair<std::string, base::Status> runCapture(const base::Context& ctx, captureRun& run,
                                                  const coreproc::Core* core, const std::string& commit,
                                                  const deviceRun* dev, const captureSpec& wanted);
  struct jobLanded {
    tally got;
    base::Status err;
    corejob::JobOutcome outcome;
  };
  jobLanded landCapture(const base::Context& ctx, captureRun& run, capturePass& pass,
                        const std::shared_ptr<corejob::Job>& job);
  void declareRoutes(const base::Context& ctx, corehost::Session& session, const coreproc::Core* core);
  base::Status keepWhatItFound(captureRun& run, const coreproc::Core* core, const std::string& out_dir,
                               const captureSpec& wanted);
  corehost::Project sessionProject(const coreproc::Core* core) const;
  void countUnlanded(captureRun& run, const tally& before);
  void sayFailed(std::string_view outcome, const base::Status& err, const tally& added,
                 const devices::Device& device, int64_t devices);
  base::Result<std::unique_ptr<capturePass>> newPass(const base::Context& ctx, const std::string& commit,
                                                     bool whole);
  // Half-landed runs of an earlier process, on a worker.
  void resumeLandings(const base::Context& ctx, const std::vector<store::IngestState>& left);
  bool crashedAsTaken(const base::Context& ctx, const std::string& trace, const store::IngestState& s);

 private:
  // The project's open hands over the half-landed runs; the resume's worker
  // reads them.
  friend base::Result<std::shared_ptr<Project>> loadProject(const base::Context& ctx, App* app, std::string root,
                                                            std::string root_commit, bool demo);
  friend void resumeLandings(Project& p);

  base::Result<std::string> guestPicture(std::string_view hash, int64_t width, int64_t max_bytes) const;

  Project& p_;
  std::shared_ptr<const recorder::DiscoveredConfig> projectCapture_;  // atomic by std::atomic_load
  std::vector<store::IngestState> leftLanding_;
  // Capture threads: each capture's driver, and the resumed landings.
  std::vector<std::jthread> captureDrivers_;
  std::jthread resumer_;
};

inline Capturing& Project::capturing() const { return static_cast<Capturing&>(*capturing_); }

}  // namespace tandrel::app
