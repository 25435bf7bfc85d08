// What the model answers at each seam while the part that fills it is not
// there yet: empty server-calls, screen pair and board maps, plain searches
// for code queries, no boards, no agent runs and the default agent
// settings, an empty agent catalog, no capture or crawl result, no task
// watch, no live screens, no secrets. Each filler deletes its lines.
#include "app/pending.h"

#include "app/app.h"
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
std::string loadLinkState(std::string_view) { return ""; }
void followMap(Project&) {}
void closeLinks(Project&) {}
AgentSettings LoadAgentSettings(const App&) {
  return AgentSettings{{AgentPass{"Cleanup",
                                  "Review your changes for dead code, unnecessary duplication, and leftover "
                                  "complexity. Simplify where it improves clarity without changing behavior.",
                                  true}},
                       "",
                       ""};
}
const agentcatalog::Catalog& App::Agents() const { return catalog_; }

base::Status recoverRuns(const base::Context&, store::Store&) { return base::Ok(); }
void waitAgentRuns(const base::Context&, Project&) {}
void cancelCapture(Project&) {}
void waitCapture(const base::Context&, Project&) {}
void resumeLandings(Project&) {}
std::shared_ptr<const Discovery> LatestDiscovery(const Project&) { return nullptr; }
void startTaskWatch(Project&) {}
void clearChosenStep(Project&) {}
bool mirrorRunning(const Project&) { return false; }
bool previewRunning(const Project&) { return false; }
void releaseMirror(Project&) {}
void PreemptPreview(Project&, std::function<void()> then) {
  if (then) then();
}
base::Result<std::string> App::Secret(const base::Context&, const corehost::SecretRequest&) {
  return base::Fail(base::Error("this app has no secrets to offer"));
}
bool isGuest(const Project&) { return false; }
void leaveSession(Project&) {}
void keepGuestShots(const Snapshot&, Snapshot&) {}
std::shared_ptr<project::WriteInterface> guestWrites(Project&) { return nullptr; }
bool setupRunActive(const Project&) { return false; }
void checkProjectTools(Project&) {}

}  // namespace tandrel::app
