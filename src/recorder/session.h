// A recording session: one run folder written record by record while journeys
// are declared and steps performed, ingested into the project's store while
// it grows, and closed by one Finish.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "base/sync.h"
#include "devices/devices.h"
#include "model/capture.h"
#include "recorder/driver.h"
#include "recorder/inspect.h"
#include "recorder/server_attribution.h"
#include "recorder/step.h"
#include "trace/records.h"
#include "trace/writer.h"
#include "weburl/url.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::recorder {

struct SessionConfig {
  std::string RepoRoot;
  std::shared_ptr<store::Store> Store;  // when given, the run lands in it live
  std::string CacheDir;                 // empty: the per-user cache folder
  std::string Platform;                 // "web" (the default) or "ios"
  std::string BaseURL;
  std::string Commit;  // empty: the repository's HEAD, else "unknown"
  bool Dirty = false;
  model::Source Source;          // empty: "agent"
  model::DataSource DataSource;  // empty: "fixture"
  model::ProofLevel ProofLevel;  // empty: "rendered-fixture"
  std::string Device;            // a device preset id; "mobile" means "phone"
  int64_t Width = 0;
  int64_t Height = 0;
  double Scale = 0;
  std::string ColorScheme;
  std::string Locale;
  std::string Timezone;
  std::string Seed;
  std::string Role;
  std::string Account;
  std::vector<std::string> AllowedHosts;  // normalized and approved by the caller
  std::string BrowserPath;
  std::string CEFHost;
  std::string IOSWorkDir;
  bool IOSDevice = false;  // a real device rather than a simulator
  std::string IOSUDID;
  std::string IOSDeviceSet;
  bool IOSNoBuild = false;
  bool IOSAttach = false;
  bool IOSFullScreenshot = false;
  std::shared_ptr<recorder::Driver> Driver;  // an open driver to use instead of one of ours
};

struct JourneyInput {
  std::string ID;
  std::string Name;
  std::string Section;
  std::string Intent;
  std::string Role;
  std::string ExpectedOutcome;
  std::string Seed;
  std::vector<model::SourceRef> SourceRefs;
};
TANDREL_JSON_DECLARE(JourneyInput);

struct FinishResult {
  std::string RunID;
  std::string RunDir;
  std::string Status;
  int64_t Journeys = 0;
  int64_t Steps = 0;
  int64_t FailedSteps = 0;
  std::string FirstFailure;
  int64_t Frames = 0;
  int64_t Attributions = 0;
  bool operator==(const FinishResult&) const = default;
};
TANDREL_JSON_DECLARE(FinishResult);

// The result is complete even when closing something failed; Err joins those
// failures, one a line.
struct FinishOutcome {
  FinishResult Result;
  base::Status Err;
};

inline const base::Error ErrSessionClosed = base::Sentinel("recording session is closed");

class Session;

// Opens the driver and the run folder and writes the meta record; ctx bounds
// only the start itself.
base::Result<std::shared_ptr<Session>> StartSession(const base::Context& ctx, SessionConfig cfg);

class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  base::Result<std::string> StartJourney(const JourneyInput& in);
  // Fails only when the session is closed or a record cannot be written; a
  // failed action is a result with status "failed".
  base::Result<StepResult> Step(const base::Context& ctx, const StepInput& in);
  base::Result<InspectResult> Inspect(const base::Context& ctx, bool screenshot);
  base::Status MarkUnreached(const base::Context& ctx, const std::vector<UnreachedInput>& routes);
  // The first call does the work; every call returns its result and error.
  FinishOutcome Finish(const base::Context& ctx, std::string_view status, std::string_view error);

  // Files a server attribution for the step that collects its request id.
  void AttachServerAttribution(const ServerAttribution& a);
  // The request id of the step in flight; empty between steps.
  std::string ActiveRequestID() const;

  const std::string& RunID() const { return run_id_; }
  const std::string& RunDir() const { return run_dir_; }

 private:
  friend base::Result<std::shared_ptr<Session>> StartSession(const base::Context& ctx, SessionConfig cfg);
  Session() = default;

  struct Artifacts {
    std::vector<trace::Artifact> list;
    std::string shot_path;
    std::string tree_path;
  };
  struct Collected {
    std::vector<trace::Attribution> records;
    std::vector<std::string> server_events;
    std::string proof_level;
  };

  base::Result<int64_t> performAction(const base::Context& ctx, const StepInput& in);
  DriverEvents drainAndScrubEvents(const std::vector<std::string>& needles, std::vector<NetworkEvent>* failed);
  std::vector<ElementSummary> summarizeElements(const base::Context& ctx, const std::vector<std::string>& needles);
  Artifacts captureStepArtifacts(const base::Context& ctx, int64_t seq, const DriverEvents& events);
  Collected collectStepAttributions(const base::Context& ctx, const std::string& step_id,
                                    const std::string& request_id, const std::vector<std::string>& needles);
  void startFollower();

  SessionConfig cfg_;
  std::optional<devices::Device> preset_;
  std::string platform_;
  bool redacts_shot_ = false;
  std::string run_id_;
  std::string run_dir_;
  std::shared_ptr<recorder::Driver> driver_;
  std::optional<weburl::URL> base_url_;
  std::unique_ptr<trace::Writer> writer_;
  std::chrono::system_clock::time_point wall_start_;

  // The live follower: stopped by follow_done_, cancelled by follow_cancel_.
  std::optional<base::Signal> follow_done_;
  base::CancelFunc follow_cancel_;
  base::Status follow_err_;
  std::thread follower_;
  base::Signal follower_returned_;

  mutable std::mutex mu_;  // guards closed_ and everything from seq_ to secrets_
  bool closed_ = false;
  base::Signal finish_done_;
  FinishOutcome finish_;  // written once, before finish_done_ is raised
  int64_t seq_ = 0;
  std::string journey_id_;
  int64_t journeys_ = 0;
  int64_t steps_ = 0;
  int64_t failed_steps_ = 0;
  std::string first_failure_;
  int64_t frames_ = 0;
  int64_t attributions_ = 0;
  std::string last_nav_;
  std::optional<trace::Artifact> last_shot_;
  std::vector<std::string> secrets_;

  mutable std::mutex server_mu_;  // guards active_req_id_ and server_attrs_
  std::string active_req_id_;
  std::map<std::string, std::vector<ServerAttribution>> server_attrs_;
};

}  // namespace tandrel::recorder
