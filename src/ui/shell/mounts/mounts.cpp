// Makes the pane states of every mount folder for a new workspace: the one
// place that knows all of them.
#include <memory>

#include "ui/shell/capture/capture_chrome.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/review/review_panes.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/mounts/mounts.h"
#include "ui/shell/window/mount.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

void makeMounts(workspace& ws) {
  ws.mapPanes_ = std::make_unique<MapPanes>(ws);
  ws.reviewPanes_ = std::make_unique<ReviewPanes>(ws);
  ws.planPanes_ = std::make_unique<PlanPanes>(ws);
  ws.captureChrome_ = std::make_unique<CaptureChrome>(ws);
  ws.settingsSheets_ = std::make_unique<SettingsSheets>(ws);
}

}  // namespace tandrel::ui::shell
