// The settings mount as the window sees it.
//
// The settings folder (src/ui/shell/settings) owns the questions asked
// inside the window, the shared session's capsule and people, and the sheets
// of settings, agents, blueprints, sessions and updates. The window and the
// folders below settings reach all of that only through this face, which the
// workspace gives out (workspace::settings(), App::settings()); the folder's
// own type, SettingsSheets, implements it; being the folder's Mount too, it
// sits in the workspace's slot for settings. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ui/fw/ui.h"
#include "ui/shell/window/mount.h"

namespace tandrel::app {
class Project;
}

namespace tandrel::ui::shell {

class SettingsFace : public Mount {
 public:
  // ** The questions inside the window: give, write tasks and delete. **
  // A question or confirmation waits for the person.
  virtual bool questionUp() const = 0;
  // The pane focused when a question comes up hosts it.
  virtual void hostQuestion() = 0;
  // The pane that draws the question now; empty: the centre view does.
  virtual std::string askHost() const = 0;
  // The pending question's card over a host of width w.
  virtual void asksView(fw::Ui& ui, app::Project& p, float w) = 0;
  // The question's layer over pane id, when that pane hosts it.
  virtual void paneAsks(fw::Ui& ui, app::Project& p, const std::string& id) = 0;
  // Drops every pending question (a new one takes its place).
  virtual void dropAsks() = 0;
  // Forgets the questions and their host at a reset.
  virtual void resetAsks() = 0;

  // ** Shared sessions. **
  // Per frame: the people on every canvas, the notices of who came and went,
  // and this person's presence.
  virtual void syncPeople(fw::Ui& ui, app::Project& p) = 0;
  // The faces capsule in the lead map's header, while joined.
  virtual void sessionCapsule(fw::Ui& ui, app::Project& p) = 0;
  // The commands; each does nothing when its guard fails.
  virtual void ShareProject() = 0;
  virtual void JoinSession() = 0;
  virtual void OpenSession() = 0;
  virtual void LeaveSession() = 0;
  // An invite link handed over by the host waits in the join sheet.
  virtual void inviteArrived(std::string_view link) = 0;

  // ** The sheets over the main window, in the order the window stacks them. **
  // Any of them is open.
  virtual bool sheetShowing() const = 0;
  // The blueprint sheet, while open.
  virtual void blueprintSheetOver(fw::Ui& ui) = 0;
  // The add-agent sheet, unless the settings window draws it.
  virtual void addAgentOver(fw::Ui& ui) = 0;
  // The core's question during a capture.
  virtual void askSheetView(fw::Ui& ui) = 0;
  // The update sheet, while open.
  virtual void updateSheetView(fw::Ui& ui) = 0;
  // The share, join and session sheets.
  virtual void sessionSheetsView(fw::Ui& ui) = 0;

  // ** Opening them. **
  // The add-agent sheet, over the main window or inside the settings window.
  virtual void openAddAgent(bool in_settings) = 0;
  // The project blueprint sheet, and the import through the folder dialog.
  virtual void openBlueprintSheet() = 0;
  virtual void importBlueprintFromDialog() = 0;

  // ** Before the App goes. **
  // Joins the blueprint stack detections still running.
  virtual void waitDetections() = 0;

  // ** Updates. **
  virtual void OpenUpdateSheet() = 0;
  // The update command's title.
  virtual std::string updateTitle() const = 0;
  // The update manager asks for the person's attention.
  virtual bool hasUpdateAttention() const = 0;

  // ** The settings window. **
  // Its content, for the host's own window.
  virtual std::function<void(fw::Ui&)> SettingsView() = 0;
  virtual void settingsView(fw::Ui& ui) = 0;
};

}  // namespace tandrel::ui::shell
