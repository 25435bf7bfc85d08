// The update sheet's heads, groups and footers per updater status.
#include "ui/sheets/update.h"

#include <algorithm>

#include "ui/fw/controls/buttons.h"
#include "ui/fw/controls/scroll.h"
#include "ui/fw/markdown.h"
#include "ui/fw/painter.h"
#include "ui/sheets/addagent.h"
#include "ui/sheets/kit.h"
#include "ui/sheets/words.h"
#include "ui/theme/kit.h"
#include "ui/theme/looks.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::sheets {
namespace {

// Draws the update sheet anew from Snap on each build: View stops if the sheet is closed, and
// otherwise gives one panel a body and a footer that each choose their content by Status. A status
// outside 0 to 9 leaves both empty. Buttons act by calling a function from UpdateFuncs, by
// clearing Open, or both; they never change Snap, so a new state appears only after the owner has
// copied it in and the sheet is built again.
fw::Node& spinnerLine(fw::Ui& ui, std::string_view spinner_key, std::string_view spinner_label,
                      std::string_view text_key, std::string_view text) {
  fw::Style rs;
  rs.axis = fw::Axis::Row;
  rs.Gap(8);
  rs.align_items = fw::Align::Center;
  return ui.Row({}, rs, [&] {
    fw::Spinner(ui, std::string(spinner_key), 12).label = std::string(spinner_label);
    theme::Strong(ui, text).key = std::string(text_key);
  });
}

void progressRow(fw::Ui& ui, double frac) {
  fw::Style bs;
  bs.height = 4;
  bs.align_self = fw::Align::Stretch;
  progressBar(ui, "update-progress", bs, frac, "Download progress");
}

}  // namespace

bool opensLink(std::string_view url) {
  if (url.size() <= 8) return false;
  std::string scheme(url.substr(0, 8));
  // The cast matters: std::tolower is undefined for a negative value, which a plain char above
  // 0x7f can be.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Spaces, control characters and DEL are refused anywhere in the address. Compared as unsigned,
  // a byte such as 0xC3 is 195 and passes; as a signed char it would be -61 and be refused as a
  // control character.
  return scheme == "https://" && std::none_of(url.begin(), url.end(), [](char c) {
           return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
         });
}

void updateNotes(fw::Ui& ui, std::string_view notes) {
  // Notes can hold characters and still parse to no Markdown blocks, so both tests are needed to
  // avoid a heading over an empty card.
  if (blank(notes) || fw::MarkdownBlocks(notes).empty()) return;
  fw::Style cs;
  cs.Gap(4);
  ui.Column("update-notes", cs, [&] {
    groupHeading(ui, "What's new");
    fw::Style ss;
    // Caps the notes' height so that long ones scroll inside their card.
    ss.max_height = 200;
    ss.padding = fw::Edges(10, 12);
    ss.Gap(4);
    fw::Node& scroll = fw::ScrollView(ui, "update-notes-scroll", nullptr, ss, [&] {
      fw::MarkdownSettings ms = theme::MarkdownFor(theme::For(ui));
      ms.font_size = 12;
      // Release notes come from outside: a link is shown, never followed.
      fw::MarkdownContent(ui, "update-notes-text", notes, ms, {}, [](std::string_view) {});
    });
    theme::GroupCard(ui, scroll);
  });
}

void UpdateSheet::body(fw::Ui& ui) {
  const UpdateSnap& s = Snap;
  const std::string V = s.Version, C = s.CurrentVersion;
  switch (s.Status) {
    case 1:
      head(ui, "Checking for updates", "");
      group(ui, "update-checking", "", [&](card& c) {
        row(ui, c, "update-checking-row", "", 0, [&] {
          // The host is optional; without it the line is just "Checking…".
          const std::string host = FeedHost;
          spinnerLine(ui, "update-spinner", "Checking", "update-checking-text",
                      host.empty() ? "Checking…" : "Checking " + host + "…");
        });
      });
      return;
    case 3:
    case 7:
      head(ui, "Update available",
           C.empty() ? "Version " + V + " is available." : "Tandrel " + V + " is available — you have " + C + ".");
      // Statuses 3 and 7 share the head and the notes; only 7 can add a row saying why the update
      // must be done by hand, and only if a reason was given.
      if (s.Status == 7 && !s.ManualReason.empty())
        group(ui, "update-manual", "", [&](card& c) {
          stateRow(ui, c, "update-manual-reason", 2, s.ManualReason, "");
        });
      updateNotes(ui, s.Notes);
      return;
    case 4:
    case 5: {
      const std::string title = (s.Status == 4 ? "Downloading Tandrel " : "Installing Tandrel ") + V;
      head(ui, title, "");
      group(ui, "update-progress-group", "", [&](card& c) {
        noteRow(ui, c, "update-progress-row", [&] {
          // A bar needs a known size. A download whose Total is zero or less falls through to the
          // spinner, as does status 5 even when a size is still in the snapshot.
          if (s.Status == 4 && s.Total > 0) {
            progressRow(ui, downloadFraction(s.Downloaded, s.Total));
            // A negative count is shown as zero, but one above the total is shown as it is:
            // 3000000 of 1000000 reads "3.0 MB of 1.0 MB".
            theme::Muted(ui, wording::Bytes(std::max<int64_t>(s.Downloaded, 0)) + " of " + wording::Bytes(s.Total))
                .key = "update-progress-bytes";
            return;
          }
          spinnerLine(ui, "update-install-spinner", title, "update-install-phase",
                      s.Status == 4 ? "Preparing download…" : "Verifying signature and preparing update…");
        });
      });
      return;
    }
    case 6:
      head(ui, "Update ready", "Tandrel " + V + " has been verified and is ready to install.");
      if (!BusyReason.empty())
        group(ui, "update-ready-group", "", [&](card& c) { stateRow(ui, c, "update-busy", 2, BusyReason, ""); });
      updateNotes(ui, s.Notes);
      return;
    case 8:
      head(ui, "Update failed", "");
      errorGroup(ui, "update-error", s.Err);
      return;
    case 9:
      head(ui, "Updates unavailable", "Install a release build of Tandrel to receive updates automatically.");
      return;
    case 0:
    case 2:
      head(ui, "Tandrel is up to date", C.empty() ? "" : "Version " + C);
      return;
    default:
      return;
  }
}

void UpdateSheet::footerOffer(fw::Ui& ui, const UpdateFuncs& f, std::string_view key, std::string_view label) {
  fw::Node& skip = theme::GhostButton(ui, "Skip This Version", false);
  skip.key = "update-skip";
  skip.style.margin.left = -8;
  // The function is copied into the handler because the click comes after this build, when f may
  // be gone. Each handler here does the same and tolerates an empty function.
  skip.on_click = [this, fn = f.skip] {
    if (fn) fn();
    Open = false;
  };
  // An empty box that grows takes the spare width, which keeps the skip button apart from the
  // other two.
  fw::Style sp;
  sp.grow = 1;
  ui.Box({}, sp);
  fw::Node& later = theme::FooterPill(ui, "Later", 0, false);
  later.key = "update-later";
  later.on_click = [this] { Open = false; };
  fw::Node& go = theme::FooterPill(ui, label, 1, false);
  go.key = std::string(key);
  go.auto_focus = true;
  // The key chooses the action as well as naming the node. Installing leaves the sheet open, so
  // the next snapshot can show the transfer in it; any other key gets the release page action, so
  // a new key needs its own branch.
  if (key == "update-install") {
    go.on_click = [fn = f.install] {
      if (fn) fn();
    };
  } else {
    // The address is copied when the button is built, so a later change of Snap does not alter
    // this click. The sheet closes even if the address is refused or no function is set.
    go.on_click = [this, fn = f.openLink, url = Snap.DownloadURL] {
      // Only a web page opens; any other address would hand the desktop a program or a file.
      if (fn && opensLink(url)) fn(url);
      Open = false;
    };
  }
}

void UpdateSheet::footerTransfer(fw::Ui& ui, const UpdateFuncs& f, bool can_cancel) {
  fw::Node& cancel = theme::FooterPill(ui, "Cancel", 0, !can_cancel);
  cancel.key = "update-cancel";
  // During status 5 the button stays in place but is disabled and has no handler. A working cancel
  // leaves the sheet open, so the state that follows is seen.
  if (can_cancel)
    cancel.on_click = [fn = f.cancel] {
      if (fn) fn();
    };
  fw::Node& hide = theme::FooterPill(ui, "Hide", 0, false);
  hide.key = "update-hide";
  hide.on_click = [this] { Open = false; };
}

void UpdateSheet::footer(fw::Ui& ui, const UpdateFuncs& f) {
  // Makes a button that only closes the sheet and returns its node, so a caller can replace the
  // click handler, as the checking state does to cancel the check before closing.
  auto done = [&](std::string_view key, std::string_view label, int kind, bool focus) -> fw::Node& {
    fw::Node& b = theme::FooterPill(ui, label, kind, false);
    b.key = std::string(key);
    b.auto_focus = focus;
    b.on_click = [this] { Open = false; };
    return b;
  };
  switch (Snap.Status) {
    case 1:
      done("update-cancel", "Cancel", 0, false).on_click = [this, fn = f.cancel] {
        if (fn) fn();
        Open = false;
      };
      return;
    case 3:
      footerOffer(ui, f, "update-install", "Install Update");
      return;
    case 4:
      footerTransfer(ui, f, true);
      return;
    case 5:
      footerTransfer(ui, f, false);
      return;
    case 6: {
      // Both wordings only close the sheet; Mode changes the promise on the button, not what the
      // click does.
      done("update-later", Snap.Mode == 1 ? "On Next Quit" : "Later", 0, false);
      const bool busy = !BusyReason.empty();
      fw::Node& go = theme::FooterPill(ui, busy ? "Stop Work and Restart" : "Restart and Update", busy ? 2 : 1, false);
      go.key = "update-relaunch";
      go.auto_focus = true;
      // A failed relaunch comes back through the updater's snapshot.
      go.on_click = [fn = f.relaunch] {
        if (fn) (void)fn();
      };
      return;
    }
    case 7:
      footerOffer(ui, f, "update-download", "Download Update…");
      return;
    case 8: {
      done("update-done", "Close", 0, false);
      fw::Node& again = theme::FooterPill(ui, "Try Again", 1, false);
      again.key = "update-retry";
      again.auto_focus = true;
      again.on_click = [fn = f.check] {
        if (fn) fn();
      };
      return;
    }
    case 0:
    case 2:
    case 9:
      done("update-done", "Done", 1, true);
      return;
    default:
      return;
  }
}

void UpdateSheet::View(fw::Ui& ui, const UpdateFuncs& f) {
  if (!Open) return;
  // The panel gets the address of Open, the same flag the footer's buttons clear, so the sheet has
  // to stay at one address while the panel may use it.
  panel(ui, "update-sheet", &Open, [&] { body(ui); }, [&] { footer(ui, f); }, 480);
}

}  // namespace tandrel::ui::sheets
