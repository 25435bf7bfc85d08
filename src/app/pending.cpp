// What the model answers at each seam while the part that fills it is not
// there yet: empty server-calls, screen pair and board maps, plain searches, no boards, no agent runs, no
// capture, no task watch, no live screens. Each filler deletes its lines.
#include "app/pending.h"

#include "app/project.h"

namespace tandrel::app {

void buildMerged(Map&, const std::unordered_map<std::string, std::string>&, const MapInput&) {}
void buildPair(Map&, const std::unordered_map<std::string, std::string>&, const MapInput&) {}
void buildBoard(Map&, const std::unordered_map<std::string, std::string>&, const MapInput&) {}
bool isCodeQuery(std::string_view) { return false; }
void askRan(Project&, std::string_view) {}
void pruneLooks(Project&) {}
std::map<std::string, std::string> screenshotPaths(const store::ProjectView&) { return {}; }
void askThumbnails(Project&) {}
void askThumbs(Project&, const std::string&, const std::string&) {}
base::Result<std::vector<store::BoardContents>> loadBoards(const base::Context&, store::Store&) {
  return std::vector<store::BoardContents>{};
}
void followMap(Project&) {}
void closeLinks(Project&) {}
base::Status recoverRuns(const base::Context&, store::Store&) { return base::Ok(); }
void waitAgentRuns(const base::Context&, Project&) {}
void cancelCapture(Project&) {}
void waitCapture(const base::Context&, Project&) {}
void resumeLandings(Project&) {}
void startTaskWatch(Project&) {}
void clearChosenStep(Project&) {}
bool mirrorRunning(const Project&) { return false; }
bool previewRunning(const Project&) { return false; }
void releaseMirror(Project&) {}
void checkProjectTools(Project&) {}

}  // namespace tandrel::app
