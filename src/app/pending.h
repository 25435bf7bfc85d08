// The seams later parts of the model fill: each answers as the application
// does while nothing stands there yet, and goes when its filler lands.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/context.h"
#include "app/map.h"
#include "base/result.h"
#include "store/capture/project_view.h"
#include "store/collab/boards.h"
#include "store/store.h"

namespace tandrel::app {

class Project;

// The capture status the interface shows (its events and failed runs come
// with the capture).
struct CaptureState {
  bool Running = false;
  bool Partial = false;  // an earlier capture mapped only part of the app
  std::string Walk;
  std::string Commit;
  std::string Outcome;
  std::string Err;
  int64_t Runs = 0;
  int64_t Steps = 0;
  std::string Ended;
};

// The set-up page's state that is never stored (the stored part is Setup).
struct SetupNow {
  bool open = false;
  bool checking = false;
  std::vector<std::string> checks;
  std::function<void()> stop;
};

// Maps of other modes, each empty until its part lands: the server-calls
// map, the screen pair map and board maps fill the map being built.
void buildMerged(Map& m, const std::unordered_map<std::string, std::string>& runs, const MapInput& in);
void buildPair(Map& m, const std::unordered_map<std::string, std::string>& runs, const MapInput& in);
void buildBoard(Map& m, const std::unordered_map<std::string, std::string>& runs, const MapInput& in);
// A "ran:" search is a code query; none is one until code queries land.
bool isCodeQuery(std::string_view text);
void askRan(Project& p, std::string_view text);
void pruneLooks(Project& p);
// Screenshots: local paths of visible frames, thumbnails asked for the map.
std::map<std::string, std::string> screenshotPaths(const store::ProjectView& view);
void askThumbnails(Project& p);
// One picture's thumbnails (once per blob; nothing without blob or path).
void askThumbs(Project& p, const std::string& blob, const std::string& path);
// Boards, columns and the comment-link keeper.
base::Result<std::vector<store::BoardContents>> loadBoards(const base::Context& ctx, store::Store& st);
void followMap(Project& p);
void closeLinks(Project& p);
// Agent runs left running by an earlier process.
base::Status recoverRuns(const base::Context& ctx, store::Store& st);
void waitAgentRuns(const base::Context& ctx, Project& p);
// Capture.
void cancelCapture(Project& p);
void waitCapture(const base::Context& ctx, Project& p);
void resumeLandings(Project& p);
// The task-file watch.
void startTaskWatch(Project& p);
// The editor focus file.
void clearChosenStep(Project& p);
// Live screens.
bool mirrorRunning(const Project& p);
bool previewRunning(const Project& p);
void releaseMirror(Project& p);
// The project's tool lines.
void checkProjectTools(Project& p);

}  // namespace tandrel::app
