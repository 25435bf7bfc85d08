// The settings folder's state and operations, one object per workspace (so
// one per App): the questions asked inside the window, the shared session's
// capsule and people, and the sheets of settings, agents, blueprints,
// sessions and updates. The window reaches it through SettingsFace
// (window/settings_face.h); the folders above settings may use it whole.
// UI thread only, except where a member says otherwise.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "agentcatalog/offers.h"
#include "app/open/session.h"
#include "base/result.h"
#include "rooms/links/links.h"
#include "ui/canvas/canvas.h"
#include "ui/sheets/addagent.h"
#include "ui/sheets/agents.h"
#include "ui/sheets/about.h"
#include "ui/sheets/blueprints.h"
#include "ui/sheets/sessions.h"
#include "ui/sheets/settings.h"
#include "ui/sheets/update.h"
#include "ui/shell/settings/asks.h"
#include "ui/shell/settings/multiplayer.h"
#include "ui/shell/window/settings_face.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::app {
struct Question;
}

namespace tandrel::ui::shell {

class App;

class SettingsSheets final : public SettingsFace {
 public:
  explicit SettingsSheets(workspace& w);
  // Joins the stack detections still running.
  ~SettingsSheets() override;

  workspace& ws;
  App& a;

  // ** The questions inside the window (asks.cpp). **
  std::optional<giveAsk> giving;
  std::optional<tasksAsk> ask;
  std::string askPane;
  bool askUp = false;
  bool questionUp() const override;
  void hostQuestion() override;
  std::string askHost() const override;
  void asksView(fw::Ui& ui, app::Project& p, float w) override;
  void paneAsks(fw::Ui& ui, app::Project& p, const std::string& id) override;
  void dropAsks() override;
  void resetAsks() override;
  // The delete confirmation's card.
  void deleteAskView(fw::Ui& ui, app::Project& p, float w);

  // ** Shared sessions (multiplayer.cpp). **
  // The presence sent last, the pane whose canvas had the pointer, the
  // roster last announced, the persons drawn on every canvas (same storage
  // each frame).
  rooms::people::Presence here;
  std::string pointedOn;
  roster seen;
  std::vector<canvas::Person> people;
  // The share, join and session sheets, and an invite link that waits in
  // the join sheet for the person's Join.
  sheets::ShareSheet shareSheet;
  sheets::JoinSheet joinSheet;
  sheets::SessionSheet sessionSheet;
  // The words the last invite that could not be read or joined left on the
  // start page; the next link or Join Session… that opens the join sheet
  // takes them away (forgetInviteErr).
  std::string inviteErr;
  void forgetInviteErr();
  void ShareProject() override;
  void JoinSession() override;
  void OpenSession() override;
  void LeaveSession() override;
  void inviteArrived(std::string_view link) override;
  void sessionSheetsView(fw::Ui& ui) override;
  // The name the person goes by, and keeping the one typed.
  std::string sessionName() const;
  void keepSessionName(const std::string& name);
  void finishShare(const rooms::links::Invite& invite, const base::Status& err);
  // Another sheet than the share sheet is open.
  bool sheetBesidesShare();
  // The capsule and its faces.
  void syncPeople(fw::Ui& ui, app::Project& p) override;
  void sessionCapsule(fw::Ui& ui, app::Project& p) override;
  void capsuleOf(fw::Ui& ui, const app::Session& s);
  void sessionCount(fw::Ui& ui, const app::Session& s);
  void personFace(fw::Ui& ui, bool followed, const app::Session& s, const rooms::people::Person& person);
  // Following someone: onto their place, then their camera.
  void follow(const rooms::people::Person& person);
  void flyToWhere(const std::string& place);
  canvas::Canvas::PointerAt pointed();
  void announce(app::Project& p, const app::Session& s);
  canvas::Canvas* currentCanvas() const;
  std::string followedNow() const;

  // ** Any sheet of the folder is open. **
  bool sheetShowing() const override;

  // ** Agents added from the registry (add_agent.cpp). **
  // The sheet over the main window or inside the settings window, the
  // generation every answer for it carries, the plan the person is asked to
  // consent to, and the stop of the install that runs.
  sheets::AddAgentSheet addAgent;
  uint64_t addAgentGen = 0;
  agentcatalog::Plan addAgentPlan;
  std::function<void()> addAgentStop;
  bool addAgentOpen = false, addAgentInSettings = false;
  void openAddAgent(bool in_settings) override;
  void addAgentOver(fw::Ui& ui) override;
  void addAgentView(fw::Ui& ui);
  void chooseAgent(const std::string& id);
  void installAgent();
  // Stops the running install, once even when asked again from its stop.
  void stopAddAgent();
  void sayNotice(const std::string& words, bool failed);

  // ** The ask sheet (ask_sheet.cpp): the open project's pending core
  // question, the record drawn for it and the question it was made for. **
  sheets::AskSheet askSheet;
  std::shared_ptr<const app::Question> askFor;
  std::shared_ptr<const sheets::AskQuestion> askShown;
  bool askShowing() const;
  void askSheetView(fw::Ui& ui) override;

  // ** Blueprints (blueprint.cpp): the project blueprint sheet, the import
  // and the Blueprints page's data. Stack detections run on threads of
  // their own, joined by waitDetections and when this goes. **
  sheets::BlueprintSheet blueprintSheet;
  void openBlueprintSheet() override;
  void importBlueprintFromDialog() override;
  void blueprintSheetOver(fw::Ui& ui) override;
  void blueprintSheetView(fw::Ui& ui);
  void selectBlueprintInSheet(app::Project& p, const std::string& id, const std::string& version);
  void detectBlueprintStacks(app::Project& p, const std::string& id, const std::string& version);
  void applyBlueprint(app::Project& p, const std::string& agent);
  sheets::BlueprintsPage blueprintsPage();
  void waitDetections() override;
  // Any thread.
  void detectIn(const std::string& id, const std::string& version, const std::string& root,
                const std::shared_ptr<std::atomic<bool>>& alive);
  std::mutex detectionsMu_;
  // Each detection with the flag it raises when it ended.
  std::vector<std::pair<std::shared_ptr<std::atomic<bool>>, std::jthread>> detections_;

  // ** The settings window (settings.cpp): the record the settings sheet
  // draws (refilled every frame; the sheet keeps its page). Its Agents page
  // opens the add-agent sheet over it, and its Blueprints page is
  // blueprintsPage(). **
  sheets::Settings settings;
  std::optional<sheets::UpdatesSection> settingsUpdates;
  std::function<void(fw::Ui&)> SettingsView() override;
  void settingsView(fw::Ui& ui) override;
  std::vector<sheets::Choice> generalChoices();
  sheets::AgentsPage agentsPage();

  // ** Updates (update.cpp, update.h): the update sheet and the words. **
  sheets::UpdateSheet updateSheet;
  void OpenUpdateSheet() override;
  void updateSheetView(fw::Ui& ui) override;
  std::string updateTitle() const override;
  bool hasUpdateAttention() const override;
  std::string updateMenuTitle() const;
  // Only a web page over https is opened.
  void openExternalURL(std::string_view url);
  std::string busyForRestart() const;
  std::optional<sheets::UpdatesSection> updatesSettings();
};

inline SettingsSheets& workspace::settingsSheets() const { return static_cast<SettingsSheets&>(*settingsSheets_); }

}  // namespace tandrel::ui::shell
