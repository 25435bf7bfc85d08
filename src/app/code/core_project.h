// The server's own project: the server repository a client's join files
// name, found through the recent projects, and its store read (read-only,
// on a connection of its own) for which of its steps reached which
// endpoint. A problem never fails the load: Why and WhyHelp tell it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/code/server_calls.h"
#include "base/context.h"
#include "base/result.h"
#include "store/capture/project_view.h"
#include "store/store.h"

namespace tandrel::app {

class Project;

struct CoreJourney {
  std::string Name{};
  bool Driven = false;  // it has walks and all ran on the platform "server"
  bool operator==(const CoreJourney&) const = default;
};

// One step of the server project that reached an endpoint.
struct CoreReach {
  std::string Journey{};
  std::string JourneyName{};
  std::string RunID{};
  std::string StepID{};
  int64_t Seq = 0;
  std::string Action{};
  std::string Screen{};
  std::string FrameID{};
  std::string Image{};
  std::string At{};  // "after" or "before"
  int64_t Requests = 0;
  bool SameRequests = false;
  std::string SameBy{};
  bool Driven = false;
  std::vector<std::string> requestIDs{};

  // Whether this step handled the client call of the client step, and by
  // what ("request id" or "step"); empty when not.
  std::pair<bool, std::string> holds(std::string_view client_step_key, const ServerCall& call) const;
  bool operator==(const CoreReach&) const = default;
};

using wallTime = std::chrono::system_clock::time_point;

// A walk of the client project, for matching.
struct clientWalk {
  std::string journey{};
  std::set<std::string> steps{};  // step keys
  std::set<std::string> ids{};    // every request id of its steps' calls and late calls
  wallTime start{}, end{};        // zero when unknown
};

// A run of the server project, as far as matching needs.
struct serverRun {
  bool driven = false;
  std::string journey{};
  std::set<std::string> steps{};  // step keys
  std::set<std::string> ids{};    // request ids its steps handled
  wallTime start{}, end{};        // zero when unknown

  // This run is the server's side of the client walk (null: no).
  bool records(const clientWalk* walk) const;
};

struct CoreProject {
  std::string Repo{};
  std::string Name{};
  std::string Path{};
  std::string RootCommit{};
  std::string ProjectName{};
  bool Found = false;
  int64_t Runs = 0;
  std::vector<CoreJourney> Journeys{};
  std::vector<std::string> Commits{};
  std::map<std::string, std::vector<CoreReach>> Reaches{};
  std::vector<std::string> Endpoints{};
  std::string Why{};
  std::string WhyHelp{};
  std::map<std::string, serverRun> runs{};

  // The record says the server's project was read and holds runs.
  bool Captured() const { return Found && Runs > 0; }
  int64_t OwnJourneys() const;
  // The server steps shown for a client call: of runs that record the client
  // walk only those that handled the same requests, and every reach of the
  // other runs.
  std::vector<CoreReach> ReachesOf(std::string_view client_step_key, const clientWalk* walk,
                                   const ServerCall& call) const;
};

// The wall-clock span of a walk's steps in its run; zero when the run's start
// doesn't read.
std::pair<wallTime, wallTime> runSpan(const std::vector<store::StepView>& steps, const model::Run& run);
// A client walk with the request ids of its steps' server calls.
clientWalk clientWalkOf(const store::Walk& walk, const ServerCalls& calls,
                        const std::unordered_map<std::string, const model::Run*>& runs,
                        const store::JourneyView& journey);

// The server projects read so far, by repository, each with the stamp of the
// store it was read from.
struct coreCache {
  struct cachedCore {
    std::string key;
    std::shared_ptr<const CoreProject> core;
  };
  std::mutex mu;  // held only to look up and to store
  std::map<std::string, cachedCore, std::less<>> entries;
  std::atomic<int64_t> reads{0};  // server stores opened; tests read it
};

// The part of a step id after its last "/".
std::string_view stepKey(std::string_view step_id);
// The stamp of a store file: its modification time, and its log's time and
// size when it has a non-empty one. Empty when the store file can't be looked at.
std::string storeStamp(std::string_view root_commit, const std::string& db_path);

// The server's own project of a repository; never fails.
std::shared_ptr<const CoreProject> coreProject(const base::Context& ctx, Project& p, std::string_view repo);
// Fills the record from the store of the root commit.
base::Status readCoreProject(const base::Context& ctx, CoreProject& core, std::string_view root_commit);
// The "rails-window" requests of each step that has such evidence.
base::Result<std::map<std::string, std::vector<JoinRequest>>> windowsByStep(const base::Context& ctx,
                                                                           store::Store& st);

}  // namespace tandrel::app
