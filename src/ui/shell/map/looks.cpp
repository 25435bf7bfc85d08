/*
 * Builds the menu rows that choose which device the map, a screen or a board's item is shown as,
 * and the actions on a card whose look has no capture. The facts about a frame are gathered into a
 * MenuState first, lookCommands turns them into commands, and a chosen look is applied through
 * changeLooks, which also offers Undo. Commands run later than they are built, so they carry
 * copies of the facts and fetch the project again when chosen. Throughout, an empty item means the
 * target is a screen, and a zero Look means no look of its own.
 */
#include "ui/shell/map/looks.h"

#include "app/capture/capturing.h"
#include "app/map/map_ops.h"
#include "ui/shell/window/capture_words.h"

#include "app/map/devices.h"
#include "app/open/session.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"

namespace tandrel::ui::shell {

// An empty result means nothing stands in the way; lookCardActions shows any other text as the
// reason.
std::string captureBlocked(const app::Project& p) { return captureBlocked(readinessOf(p)); }

// Fills in either the board's item or the screen, not both. A frame without the key it needs gives
// back an empty state, which lookMenuRows takes as no rows to show. MapLook and LooksUndo are left
// for the caller to set.
MenuState LookMenus::lookFacts(app::Project& p, const std::string& board, const app::MapFrame& f) const {
  MenuState m;
  if (!board.empty()) {
    if (f.Key.empty()) return m;
    m.LookBoard = board;
    m.LookItem = f.ID;
  } else {
    if (f.Screen.empty()) return m;
    m.LookScreen = f.Screen;
  }
  m.LookOwn = !f.Look.IsZero();
  // Without a look of its own the frame takes the one the snapshot has for its FrameID, so the
  // list of looks can still tick the current one.
  m.LookNow = m.LookOwn ? f.Look : p.Snapshot().LookOf(f.FrameID);
  return m;
}

void LookMenus::changeLooks(app::Project& p, const std::string& words,
                            const std::function<void(app::Project&)>& apply) {
  // apply runs here, before this method returns, and is not kept; that is what lets callers pass
  // lambdas that capture their locals by reference.
  apply(p);
  // Held weakly so that a lingering Undo does not keep a closed project alive.
  std::weak_ptr<app::Project> was = p.weak_from_this();
  // The words go in as an argument to "%s", so a percent sign in a device's name is not read as a
  // format.
  ws.sayWith("Undo", [this, was] {
    auto now = ws.project();
    // Undo does nothing once another project is open. The null check is needed too: with no
    // project open and the old one gone, both sides would be null and compare equal.
    if (now && now == was.lock()) undoLooks(*now);
  }, "%s", words);
}

void LookMenus::undoLooks(app::Project& p) {
  if (p.map().UndoLooks()) ws.say("Looks restored");
  else ws.say("No look change to undo");
}

void LookMenus::showMapAs(app::Project& p, const app::Look& look) {
  std::string words = look.IsZero() ? "Map shown on its default device" : "Map shown as " + look.Name();
  changeLooks(p, words, [look](app::Project& q) { q.map().SetMapLook(look); });
}

namespace {

Command lookRadio(App& a, const std::string& title, bool on, std::string_view why, std::function<void()> run) {
  Command c = a.commandWhy(title, why, std::move(run));
  // Looks are titled by device name, and none of these rows should carry a shortcut.
  c.Key.clear();
  c.Radio = true;
  c.Checked = on;
  return c;
}

Command heading(std::string title) {
  Command c;
  c.Title = std::move(title);
  c.Disabled = true;
  return c;
}

}  // namespace

std::vector<Command> LookMenus::lookChoices(
    const app::Look& current, std::string_view default_title, std::string_view why,
    std::function<void(app::Project&, const app::Look&)> choose) {
  // Static because lookChoicesFrom takes the list by reference, and with no project open there is
  // no other list to refer to.
  static const std::vector<app::OfferedLook> none;
  auto p = ws.a.ctl().Project();
  return lookChoicesFrom(p ? ws.a.menuFactsOf(*p).offered : none, current, default_title, why, std::move(choose));
}

std::vector<Command> LookMenus::lookChoicesFrom(const std::vector<app::OfferedLook>& offered, const app::Look& current,
                                          std::string_view default_title, std::string_view why,
                                          std::function<void(app::Project&, const app::Look&)> choose) {
  // Each row gets its own copy of choose and of its look, because it runs after this method has
  // returned.
  auto pick = [this, choose](app::Look look) {
    return [this, choose, look] { ws.withProject([&](app::Project& p) { choose(p, look); }); };
  };
  std::vector<Command> rows;
  // Show Screen As passes an empty title and so gets no default row; going back to the default is
  // left to the separate Match Map Device command.
  if (!default_title.empty()) {
    rows.push_back(lookRadio(ws.a, std::string(default_title), current.IsZero(), why, pick(app::Look{})));
    rows.push_back(separatorRow());
  }
  // Two passes keep the offered order within each group: with A and C captured and B not, the rows
  // are A, C, a separator, the heading, then B.
  bool missing = false;
  for (const auto& o : offered) {
    if (!o.Captured) {
      missing = true;
      continue;
    }
    rows.push_back(lookRadio(ws.a, o.Look.Name(), o.Look == current, why, pick(o.Look)));
  }
  if (missing) {
    rows.push_back(separatorRow());
    rows.push_back(heading("Not Captured"));
    for (const auto& o : offered)
      if (!o.Captured) rows.push_back(lookRadio(ws.a, o.Look.Name(), o.Look == current, why, pick(o.Look)));
  }
  // Reached only when there is no default row and nothing is offered, so the submenu is never
  // empty.
  if (rows.empty()) rows.push_back(heading("No Captures Yet"));
  return rows;
}

std::vector<Command> LookMenus::lookCommands(std::string_view reason, const MenuState& m) {
  const std::vector<std::string> lookWords = {"look",  "device",  "phone", "desktop", "tablet",
                                              "web",   "android", "ios",   "size",    "platform"};
  // The reasons build on each other: screen starts from the general reason and own starts from
  // screen, so the broadest cause comes first.
  std::string screen = firstOf({reason, when(m.LookScreen.empty() && m.LookItem.empty(), "Select a screen first")});
  std::string own = firstOf({screen, when(!m.LookOwn, m.LookItem.empty() ? "This screen already matches the map's device"
                                                                          : "This screen already uses its captured look")});
  // The rows act on the facts of the moment the menu was built.
  std::string board = m.LookBoard, item = m.LookItem, key = m.LookScreen;
  app::Look now = m.LookNow;
  // The commands keep this pointer and reach the look menus through it, so the workspace must
  // outlive them.
  workspace* w = &ws;

  Command mapAs = subRow(
      "Show Map As", std::string(reason), lookWords,
      lookChoices(m.MapLook, "Default Device", reason, [w](app::Project& p, const app::Look& look) {
        w->mapPanes().looks.showMapAs(p, look);
      }));
  Command screenAs = subRow(
      "Show Screen As", screen, lookWords,
      lookChoices(now, "", screen, [w, board, item, key](app::Project& p, const app::Look& look) {
        w->mapPanes().looks.changeLooks(p, "Screen shown as " + look.Name(), [&](app::Project& q) {
          if (!item.empty()) q.map().SetItemLook(board, item, look);
          else q.map().SetScreenLook(key, look);
        });
      }));
  Command match = ws.a.commandWhy(item.empty() ? "Match Map Device" : "Use Captured Look", own,
                                  [w, board, item, key] {
                                    w->withProject([&](app::Project& p) {
                                      w->mapPanes().looks.changeLooks(
                                          p,
                                          item.empty() ? "Screen now matches the map's device"
                                                       : "Screen restored to captured look",
                                          [&](app::Project& q) {
                                            if (!item.empty())
                                              q.map().SetItemLook(board, item, app::Look{});
                                            else
                                              q.map().SetScreenLook(key, app::Look{});
                                          });
                                    });
                                  },
                                  {"inherit", "reset", "override", "look"});
  // Looked up by the fixed name, so the row keeps the same shortcut when it is titled "Use
  // Captured Look".
  match.Key = theme::KeyFor("Match Map Device");
  Command all = ws.a.commandWhy(
      "Apply Look to All", firstOf({screen, when(now.IsZero(), "This screen has no look of its own")}),
      [w, board, item, now] {
        w->withProject([&](app::Project& p) {
          w->mapPanes().looks.changeLooks(p, "All screens shown as " + now.Name(), [&](app::Project& q) {
            if (!item.empty()) q.map().ApplyLookToBoard(board, now);
            else q.map().ApplyLookToAll(now);
          });
        });
      },
      {"every", "all", "switch", "look"});
  Command undo = ws.a.commandWhy("Undo Look Change", firstOf({reason, when(!m.LooksUndo, "No look change to undo")}),
                            [w] { w->withProject([&](app::Project& p) { w->mapPanes().looks.undoLooks(p); }); },
                            {"look", "device", "revert", "back", "previous"});
  // lookMenuRows picks from this list by position, so a new or moved command must be matched
  // there.
  return {mapAs, screenAs, match, all, undo};
}

std::vector<Command> LookMenus::lookMenuRows(app::Project& p, const std::string& board, const app::MapFrame& f) {
  MenuState m = lookFacts(p, board, f);
  if (m.LookScreen.empty() && m.LookItem.empty()) return {};
  // Both facts must be set before lookCommands runs: one ticks a row under Show Map As, the other
  // decides whether Undo Look Change is on.
  m.MapLook = p.map().MapLook();
  m.LooksUndo = p.map().CanUndoLooks();
  auto rows = lookCommands(when(ws.a.SheetShowing(), "Close the open sheet first"), m);
  // Starts at 1 to leave out Show Map As, which is not about this frame. Show Screen As stays even
  // when it is disabled; the later rows appear only when they can be used.
  std::vector<Command> out{separatorRow(), rows[1]};
  for (size_t i = 2; i < rows.size(); ++i)
    if (!rows[i].Disabled) out.push_back(rows[i]);
  return out;
}

void LookMenus::lookMenu(app::Project& p, fw::Menu& menu, const std::string& board, const app::MapFrame& f) {
  menuCommands(menu, lookMenuRows(p, board, f));
}

void LookMenus::lookCardMenu(app::Project& p, fw::Menu& menu, const std::string& board, const app::MapFrame& f) {
  for (auto& act : lookCardActions(p, f)) {
    auto& item = menu.Item(act.Name);
    if (act.Off) {
      // When an action is off, its Help holds the reason rather than a description.
      item.Disable(act.Help);
    } else {
      item.Tooltip(act.Help);
      item.OnChoose(act.Do);
    }
  }
  lookMenu(p, menu, board, f);
}

std::vector<canvas::FrameAction> LookMenus::lookCardActions(app::Project& p, const app::MapFrame& f) {
  // Other frames get no actions, so lookCardMenu then shows just the look rows.
  if (!f.Card || f.Card->Kind != "nolook") return {};
  std::string name = app::DeviceName(f.Look.Device);
  auto [capture, can] = p.capturing().LookCaptureOf(f);
  canvas::FrameAction now, add;
  now.Key = "frame-capture-look-now";
  now.Symbol = "camera.viewfinder";
  now.Name = "Capture Now";
  now.Help = capture.Way ? "Captures this screen on " + name
                         : "Captures the full journey on " + name + ": this screen can't be captured alone";
  add.Key = "frame-capture-look";
  add.Symbol = "plus";
  add.Name = "Add to Capture";
  add.Help = "Next capture will also include " + name;
  if (!can) {
    now.Off = add.Off = true;
    now.Help = add.Help = "This project can't capture on that device";
    // A function that does nothing, not an empty one: calling an empty std::function throws.
    now.Do = add.Do = [] {};
    return {now, add};
  }
  std::weak_ptr<app::Project> was = p.weak_from_this();
  // Gives the project back only while it is still the open one, and null otherwise, so an action
  // kept past a project switch does nothing.
  auto same = [this, was]() -> std::shared_ptr<app::Project> {
    auto cur = ws.project();
    return cur && cur == was.lock() ? cur : nullptr;
  };
  std::string blocked = captureBlocked(p);
  // Only Capture Now is held back; Add to Capture starts nothing, so it stays on.
  if (!blocked.empty()) {
    now.Off = true;
    now.Help = blocked;
    now.Do = [this, blocked] { ws.say("%s", blocked); };
  } else {
    now.Do = [this, same, capture] {
      auto cur = same();
      // Checked again when chosen, since a capture may have started after the menu was built.
      if (!cur || cur->Demo || cur->capturing().Capture.Running) return;
      if (quickCapture) quickCapture(capture);
    };
  }
  app::Look look = f.Look;
  add.Do = [this, same, look, name] {
    auto cur = same();
    if (cur && cur->capturing().CaptureLook(look.Platform, look.Device)) ws.say("Next capture will include %s", name);
  };
  return {now, add};
}

}  // namespace tandrel::ui::shell
