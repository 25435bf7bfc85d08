// The gallery's overlay pages: the in-window menu bar with an accelerator,
// and a popover, a menu and a select to look at.
#include <memory>
#include <string>

#include "base/format.h"
#include "ui/fw/overlay/menu.h"
#include "ui/fw/overlay/menubar.h"
#include "ui/fw/overlay/popover.h"
#include "ui/fw/overlay/select.h"
#include "ui/fw/sdl/menu_roles.h"
#include "ui/fw/testing/gallery.h"

namespace fw = tandrel::ui::fw;

namespace tandrel::gallery {
namespace {

// Builds a page with a menu bar, a popover, a menu and a select, and counts where presses of one
// chord end up. The menus are put together once, when the page is made; the returned view then
// draws the strip and the body from the shared model each time it runs. Three handlers feed three
// counters: the menu item, a key filter that sees keys first, and the pane's own key handler. The
// counters are shown as text, so the route a key took can be read off the window.
struct MenuBarModel {
  std::unique_ptr<fw::MenuBar> bar;
  int fired = 0, window_saw = 0, repeats = 0;
  bool popover = false, menu = false;
  int size = 1;
};

fw::Tree::View MenuBarPage(fw::testing::GalleryContext& ctx) {
  auto m = std::make_shared<MenuBarModel>();
  fw::Host* host = ctx.host;
  // Without a host, as when a page is rendered to a picture, a default bar stands in, so the strip
  // can still be drawn.
  m->bar = host ? std::make_unique<fw::MenuBar>(fw::HostMenuBar(*host)) : std::make_unique<fw::MenuBar>();
  fw::MenuBarItem go;
  go.label = "Go to…";
  go.accelerator = "CmdOrCtrl+K";
  go.click = [m] { m->fired++; };
  fw::MenuBarItem file;
  file.label = "File";
  file.type = fw::MenuBarItem::Type::Submenu;
  fw::MenuBarItem close;
  close.role = "close";
  // The list copies both items, so they must be complete by this line; a later change to go or
  // close would not reach the menu.
  file.submenu = {go, close};
  fw::MenuBarItem edit;
  edit.label = "Edit";
  edit.type = fw::MenuBarItem::Type::Submenu;
  for (const char* role : {"undo", "redo", "cut", "copy", "paste", "selectAll"}) {
    // These items set a role and nothing else, leaving label, accelerator and click at their
    // defaults.
    fw::MenuBarItem r;
    r.role = role;
    edit.submenu.push_back(r);
  }
  fw::MenuBarItem window;
  window.role = "windowMenu";
  m->bar->Set({file, edit, window}, [host] {
    if (host) host->Invalidate();
  });
  return [m](fw::Ui& ui) {
    // Sees every key first, to count the auto-repeats the accelerator swallows.
    ui.FilterKeys([m](const fw::KeyEvent& e) {
      // Modifiers are not tested, so holding a plain K counts too. Both cases of the letter are
      // accepted, and the filter returns false throughout so that it watches keys without taking
      // them.
      if (e.down && e.repeat && (e.key == "K" || e.key == "k")) m->repeats++;
      return false;
    });
    fw::Style page;
    page.grow = 1;
    page.background = fw::Color::Rgb(0xf6f7f9);
    ui.Column("page", page, [&] {
      m->bar->Strip(ui);
      fw::Style body;
      body.grow = 1;
      body.padding = fw::Edges(16);
      body.Gap(10);
      body.align_items = fw::Align::Start;
      fw::Node& pane = ui.Column("pane", body, [&] {
        ui.Text("fired", base::Sprintf("fired %d", m->fired), {});
        ui.Text("window", base::Sprintf("window %d", m->window_saw), {});
        ui.Text("repeats", base::Sprintf("repeats %d", m->repeats), {});
        fw::Style bs;
        bs.padding = fw::Edges(6, 12);
        bs.radius = 6;
        bs.background = fw::Color::Rgb(0xe3e7ee);
        fw::Node& b = ui.Box("open-popover", bs, [&] { ui.Text({}, "Popover", {}); });
        b.OnClick([m] { m->popover = !m->popover; });
        fw::PopoverOptions po;
        // The popover, the menu and the select get pointers into the model, not copies. They stay
        // valid from frame to frame because the view holds the model.
        po.open = &m->popover;
        // The anchor is a handle to the button's node, so the box has to be built before the
        // popover.
        po.anchor = ui.Handle(b);
        fw::Popover(ui, "popover", po, [&] { ui.Text("popover-text", "Inside the popover", {}); });
        fw::Node& mb = ui.Box("open-menu", bs, [&] { ui.Text({}, "Menu", {}); });
        fw::MenuButton(ui, mb, &m->menu, [](fw::Menu& menu) {
          menu.Item("Copy").Key(fw::KeyLabel("CmdOrCtrl+C"));
          menu.Item("Delete").Danger();
          menu.Separator();
          menu.Item("Split Across").Disable("Too narrow to split across");
          menu.Submenu("More", [](fw::Menu& sm) { sm.Item("Inner"); });
        });
        fw::Select(ui, "size", {{"Small", false, ""}, {"Medium", false, ""}, {"Large", false, ""}}, &m->size);
      });
      pane.Focusable();
      // The pane asks for focus so that its key handler can get keys without a click first.
      pane.auto_focus = true;
      // The window's own per-frame shortcut test for the same chord.
      pane.OnKey([m](const fw::KeyEvent& e) {
        // The modifiers must equal Ctrl exactly, so Ctrl+Shift+K is not counted. Repeats are not
        // filtered out here: each one that got this far would add to the count.
        if (e.down && e.mods == fw::kCtrl && (e.key == "K" || e.key == "k")) {
          m->window_saw++;
          return true;
        }
        return false;
      });
    });
  };
}

}  // namespace

void RegisterOverlayPages() { fw::testing::RegisterGalleryPage({"fw-menubar", {900, 600}, MenuBarPage}); }

}  // namespace tandrel::gallery
