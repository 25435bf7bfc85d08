// The gallery pages of the flows, share, join, session, update, blueprint,
// brief, capture-agent and settings sheets.
#include <memory>

#include "ui/fw/testing/gallery.h"
#include "ui/sheets/testing/fixtures.h"
#include "ui/sheets/testing/pages.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::sheets::testing {
namespace {

// Puts a muted line in the page before the body, so there is something to see behind an open
// sheet.
void page(fw::Ui& ui, const fw::Ui::Children& body) {
  PlainPage(ui, [&] {
    theme::Muted(ui, "Behind the sheet");
    body();
  });
}

using Make = std::function<fw::Tree::View(fw::testing::GalleryContext&)>;

// Gives its pages one size. The settings page needs another, so it registers itself directly.
void add(const std::string& name, Make make) { fw::testing::RegisterGalleryPage({name, {900, 760}, std::move(make)}); }

// The copy function of a page: the window's clipboard when there is a window.
CopyFn copyTo(fw::Host* host) {
  // The function keeps a plain pointer to the host, so the host must outlive it. Without a window
  // the pointer is null and copying does nothing.
  return [host](const std::string& text) {
    if (host) host->SetClipboardText(text);
  };
}

// Keeps the picture reader beside the sheet so both live as long as the view that uses them. The
// reader stays empty when there is no window.
struct FlowsPage {
  FlowsSheet sheet;
  FlowPictureFn reader;
};

}  // namespace

// Each page is a factory that makes its state and returns a view holding it by shared pointer.
// Sheet contents are set up once in the factory, while the view sets Open on each build, so a
// closed sheet returns at the next one.
void RegisterMoreSheetPages() {
  add("flows", [](fw::testing::GalleryContext& ctx) -> fw::Tree::View {
    auto st = std::make_shared<FlowsPage>();
    // Called in the factory and not in the view, so a rebuild doesn't load the flows again. "f3"
    // has to be an ID from FixtureFlows.
    st->sheet.Show(FixtureFlows(), "Shop", {"f3"});
    // Pictures load in the background only in a window: a still picture
    // shows the empty boxes every time.
    if (fw::Host* host = ctx.host) {
      // Invalidates the window's loop, so a picture loaded in the background can reach the screen
      // without waiting for input.
      st->sheet.Wake = [host] { host->loop().Invalidate(); };
      st->reader = [](const std::string& key) -> base::Result<std::string> { return FixtureFlowPicture(key); };
    }
    return [st](fw::Ui& ui) {
      page(ui, [&] {
        st->sheet.Open = true;
        // The callback reports success without storing the flows it is given.
        st->sheet.View(ui, [](const std::vector<std::string>&) { return base::Ok(); }, st->reader);
      });
    };
  });
  add("share", [](fw::testing::GalleryContext&) -> fw::Tree::View {
    auto st = std::make_shared<ShareSheet>();
    st->Name = "Ann Lee";
    st->Server = "tandrel://server/rooms.example.com:443";
    st->Err = "The link's server fingerprint is missing or damaged.";
    return [st](fw::Ui& ui) {
      page(ui, [&] {
        st->Open = true;
        st->View(ui, {});
      });
    };
  });
  add("share-recovery", [](fw::testing::GalleryContext& ctx) -> fw::Tree::View {
    auto st = std::make_shared<ShareSheet>();
    // Needs the owner's session: with false the fixture leaves OwnerLink unset and there would be
    // no link to show.
    st->Published = FixtureSession(true).OwnerLink;
    st->Err = "The room server closed the connection.";
    ShareActions a;
    a.Copy = copyTo(ctx.host);
    return [st, a](fw::Ui& ui) {
      page(ui, [&] {
        st->Open = true;
        st->View(ui, a);
      });
    };
  });
  add("join", [](fw::testing::GalleryContext&) -> fw::Tree::View {
    auto st = std::make_shared<JoinSheet>();
    st->Name = "Bo Chen";
    return [st](fw::Ui& ui) {
      page(ui, [&] {
        st->Open = true;
        st->View(ui, {});
      });
    };
  });
  for (bool owner : {true, false}) {
    // One factory serves both pages. owner is captured by value because the loop variable is gone
    // when the page is opened.
    add(owner ? "session" : "session-guest", [owner](fw::testing::GalleryContext& ctx) -> fw::Tree::View {
      auto st = std::make_shared<SessionSheet>();
      auto view = std::make_shared<SessionView>(FixtureSession(owner));
      CopyFn copy = copyTo(ctx.host);
      return [st, view, copy](fw::Ui& ui) {
        page(ui, [&] {
          st->Open = true;
          st->View(ui, copy, {}, *view);
        });
      };
    });
  }
  // Runs through 9 inclusive, giving ten pages. FixtureUpdate adds the extra fields for 4, 7 and
  // 8; status 6 gets its busy reason below because that field is on the sheet and not in Snap.
  for (int status = 0; status <= 9; ++status) {
    add("update-" + std::to_string(status), [status](fw::testing::GalleryContext&) -> fw::Tree::View {
      auto st = std::make_shared<UpdateSheet>();
      st->Snap = FixtureUpdate(status);
      st->FeedHost = "updates.example.com";
      if (status == 6) st->BusyReason = "A capture is running. Restarting now will stop it.";
      return [st](fw::Ui& ui) {
        page(ui, [&] {
          st->Open = true;
          st->View(ui, {});
        });
      };
    });
  }
  add("blueprint", [](fw::testing::GalleryContext&) -> fw::Tree::View {
    auto st = std::make_shared<BlueprintSheet>();
    st->ProjectName = "Shop";
    st->Library = FixtureBlueprints();
    // Attached and selected both name the first library row. The version is needed as well as the
    // ID because "web" is in the library twice.
    st->AttachedID = "web";
    st->AttachedVersion = "1.2.0";
    st->SelectedID = "web";
    st->SelectedVersion = "1.2.0";
    st->Stacks = {{"react", true}};
    st->Modules = {{"e2e", true}};
    st->Agents = {{"coder", "Coder"}};
    // Importing, attaching, detaching and applying do nothing on this page; only selecting changes
    // the sheet.
    st->OnImport = [] {};
    st->OnAttach = [](const std::string&, const std::string&, const std::vector<std::string>&,
                      const std::vector<std::string>&) {};
    st->OnDetach = [] {};
    st->OnApply = [](const std::string&) {};
    // The callback is stored in the sheet it changes. A shared pointer in it would make the sheet
    // own itself and never be freed, so it holds a weak one and does nothing once the sheet is
    // gone.
    std::weak_ptr<BlueprintSheet> weak = st;
    st->OnSelect = [weak](const std::string& id, const std::string& version) {
      if (auto s = weak.lock()) {
        s->SelectedID = id;
        s->SelectedVersion = version;
      }
    };
    return [st](fw::Ui& ui) {
      page(ui, [&] {
        st->Open = true;
        st->View(ui);
      });
    };
  });
  add("brief", [](fw::testing::GalleryContext&) -> fw::Tree::View {
    auto st = std::make_shared<BriefSheet>();
    st->Project = "Shop";
    st->Agents = FixtureAgents();
    st->Agent = "coder";
    st->Question = std::make_shared<LaunchQuestion>(LaunchQuestion{
        {"coder", "--brief", "/home/ann/src/shop/.tandrel/brief.md"}, "tandrel/setup-1", "/home/ann/.cache/tandrel/wt/setup-1",
        false, ""});
    return [st](fw::Ui& ui) {
      page(ui, [&] {
        st->Open = true;
        // Writes the choice back to the sheet, so the next build shows it. The question stays as
        // set above, with the command for "coder".
        st->View(ui, [st](const std::string& id, bool folder) {
          st->Agent = id;
          st->Folder = folder;
        }, {}, {});
      });
    };
  });
  add("capture-agent", [](fw::testing::GalleryContext&) -> fw::Tree::View {
    auto st = std::make_shared<CaptureAgentSheet>();
    st->Kind = "explore";
    st->Agents = FixtureAgents();
    st->Agent = "pilot";
    // Agrees with the question's fourth field, also true, and its empty second one; the brief page
    // shows the opposite case.
    st->Folder = true;
    st->Question = std::make_shared<LaunchQuestion>(LaunchQuestion{
        {"pilot", "run", "Explore the screens the crawl didn't reach"}, "", "/home/ann/src/shop", true,
        "Explore 3 unreached screens from the checkout flow and record the walks that reach them."});
    return [st](fw::Ui& ui) {
      page(ui, [&] {
        st->Open = true;
        st->View(ui, {}, {}, {});
      });
    };
  });
  // The settings window opens as a second window beside the page's.
  fw::testing::RegisterGalleryPage({"settings", {840, 680}, [](fw::testing::GalleryContext& ctx) -> fw::Tree::View {
    // Six agents are enough to reach a row with an update, at 3, and one with a reason, at 5. One
    // pass means the default alone, so the page starts as unchanged.
    auto st = std::make_shared<SettingsFixture>(6, 1);
    fw::Tree::View settings = [st](fw::Ui& ui) { SettingsWindow(ui, *st); };
    // Without a host the settings content is the page itself, which is what a still picture needs.
    // With one, it opens in its own window and this page shows only a note.
    if (!ctx.host) return settings;
    fw::WindowOptions o;
    o.title = "Tandrel Settings";
    o.size = {840, 680};
    (void)ctx.host->Open(o, settings);
    return [](fw::Ui& ui) {
      page(ui, [&] { theme::Muted(ui, "The settings window opens beside this one.").key = "settings-opened"; });
    };
  }});
}

}  // namespace tandrel::ui::sheets::testing
