/*
 * Builds the context menu for one captured screen and runs its rows. What is live, and whether it
 * is stopping, is read once while the menu is built and fixes the titles and disabled states. The
 * handlers run later, so they hold copies of the pane name and frame and go back to the workspace
 * for current state. A demo project skips the comment, Live, board and remark rows.
 */
#include <functional>
#include <string_view>

#include "ui/shell/map/map_panes.h"
#include "ui/shell/map/screen_menu.h"

#include "app/map/map.h"
#include "app/root/project.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/overlay/menu.h"
#include "ui/shell/map/devices.h"
#include "ui/shell/map/frame_actions.h"
#include "ui/shell/map/looks.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/pane_types.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

bool liveCandidate(const app::MapFrame& f) {
  if (f.Platform == "android" || f.Platform == "ios") return f.Data == "fixture";
  if (f.Platform == "web") return f.Data == "fixture" || f.Data == "local-core";
  return false;
}

fw::MenuItem& plainMenuItem(fw::Menu& m, std::string label, const std::string& note, bool disabled) {
  fw::MenuItem& it = m.Item(std::move(label));
  if (disabled) it.Disable(note);
  else if (!note.empty()) it.Tooltip(note);
  return it;
}

void ScreenMenus::screenMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv,
                             const app::MapFrame& f, double x, double y) {
  bool liveHere = false;
  const liveSeams& live = ws.mapPanes().live;
  // Pane and frame must both match: Live on the same frame in "pane-2" leaves liveHere false for a
  // menu in "map". An unset liveOn also means not live.
  if (live.liveOn) {
    auto [onCanvas, frame] = live.liveOn();
    liveHere = onCanvas == pane && frame == f.ID;
  }
  bool stopping = live.liveStopping && live.liveStopping();
  if (!p.Demo) {
    if (liveHere) {
      plainMenuItem(m, "Stop and Comment", "", stopping).OnChoose([this] {
        ws.capture().stopLive(true);
      });
    } else {
      canvas::Canvas* cp = &cv;
      m.Item("Add Comment Here").OnChoose([this, pane, cp, x, y] {
        ws.choosePane(pane);
        // The canvas may have gone with its pane since the menu opened.
        if (ws.canvasNamed(pane) != cp) return;
        // A false result means no comment was started, so the notice line says why, using
        // kComposingComment without its last character.
        if (!cp->CommentAt(x, y)) ws.say("%s", kComposingComment.substr(0, kComposingComment.size() - 1));
      });
    }
    if (liveCandidate(f)) {
      if (liveHere) {
        plainMenuItem(m, "Stop Live", "", stopping).OnChoose([this] { ws.capture().stopLive(false); });
      } else {
        // A non-empty reason both disables Start Live and becomes its subtitle; an empty one
        // leaves the row choosable.
        std::string why = ws.capture().liveUnavailable(p, pane, f);
        plainMenuItem(m, "Start Live", why, !why.empty()).OnChoose([this, pane, f] {
          if (auto& start = ws.mapPanes().live.startLive) start(pane, f);
        });
      }
    }
  }
  ws.mapPanes().devices.devicesItem(p, m, pane, f);
  std::string boardID;
  // Stays empty unless the pane's subject is a board, and that emptiness is what lets the
  // add-to-board rows in below.
  if (auto [bs, ok] = ws.tiles.spec(pane); ok && ws.paneKinds.subject(bs.Kind) == paneSubject::board) boardID = bs.Subject;
  ws.mapPanes().looks.lookMenu(p, m, boardID, f);
  if (!p.Demo) {
    if (boardID.empty()) ws.plan().addToBoardMenu(p, m, pane, cv, f.ID);
    ws.plan().remarkItem(p, m, f.FrameID);
  }
  m.Separator();
  m.Item(liveHere ? "Open Recorded Screen in New Pane" : "Open Screen in New Pane").OnChoose([this, f] {
    ws.openInPane({"", "screen", f.FrameID, false});
  });
  if (!f.Journey.empty() && !f.Reference)
    m.Item("Open Journey in New Pane").OnChoose([this, f] { ws.openInPane({"", "journey", f.Journey, false}); });
}

}  // namespace tandrel::ui::shell
