// The update sheet: heads and buttons per updater status, the progress row,
// the release notes, and which actions each button reaches.
#include "ui/sheets/update.h"

#include <gtest/gtest.h>

#include "ui/fw/testing/harness.h"
#include "ui/sheets/testing/probe.h"

namespace tandrel::ui::sheets {
namespace {

using fw::testing::Harness;
using testing::PillText;

// Builds the sheet in a harness, finds nodes by key, and checks their words, their enabled state
// and the functions their clicks reach. Calls supplies functions that count into itself, snap and
// openOn prepare an open sheet, and Drawn holds sheet, counters and harness together. Tests that
// need no counts pass an empty UpdateFuncs, which also exercises the handlers' checks for unset
// functions. After changing a live sheet's Snap or Open, a test steps the harness before it looks
// up the new nodes.
struct Calls {
  int check = 0, install = 0, cancel = 0, skip = 0, relaunch = 0;
  std::vector<std::string> opened;
  UpdateFuncs funcs() {
    UpdateFuncs f;
    f.check = [this] { ++check; };
    f.install = [this] { ++install; };
    f.cancel = [this] { ++cancel; };
    f.skip = [this] { ++skip; };
    // This one fails every time, so a test can show that the sheet ignores the returned error and
    // stays open.
    f.relaunch = [this]() -> base::Status {
      ++relaunch;
      return base::Fail(base::Error("the new version is gone"));
    };
    f.openLink = [this](const std::string& u) { opened.push_back(u); };
    return f;
  }
};

// Sets just the status and the two versions. Notes, sizes, address, reason and error stay empty or
// zero until a test fills them in.
UpdateSnap snap(int status) {
  UpdateSnap s;
  s.Status = status;
  s.CurrentVersion = "1.4.2";
  s.Version = "1.5.0";
  return s;
}

UpdateSheet openOn(UpdateSnap snap) {
  UpdateSheet s;
  s.Open = true;
  s.Snap = std::move(snap);
  return s;
}

// The sheet built twice at 900 × 800, reaching the counting functions.
struct Drawn {
  // The order of these members matters: the harness comes last, so the sheet and counters exist
  // before its first build and outlive it. Its build function holds this, so a Drawn must not be
  // copied or moved once made.
  UpdateSheet s;
  Calls calls;
  Harness h;
  explicit Drawn(UpdateSheet sheet)
      : s(std::move(sheet)), h([this](fw::Ui& ui) { s.View(ui, calls.funcs()); }, {900, 800}) {
    h.Step(2);
  }
};

TEST(Update, HeadsAndButtonsPerStatus) {
  struct Case {
    std::string name;
    UpdateSnap snap;
    std::string busy;
    std::string title, subtitle;
    // A case may name just some of the buttons. Those listed are checked, and an extra one on the
    // sheet does not fail the test: the case without a current version lists one of the three.
    std::vector<std::pair<std::string, std::string>> buttons;  // key, words
    std::vector<std::string> off;                              // disabled keys
  };
  // With no current version the subtitle cannot compare, so it falls back to "Version 1.5.0 is
  // available.".
  UpdateSnap no_current = snap(3);
  no_current.CurrentVersion.clear();
  // Mode 1 renames the closing button to "On Next Quit"; the busy reason in the same case renames
  // the restart button.
  UpdateSnap on_quit = snap(6);
  on_quit.Mode = 1;
  UpdateSnap failed = snap(8);
  failed.Err = "The signature doesn't match.";
  UpdateSnap idle = snap(0);
  idle.CurrentVersion.clear();
  const std::vector<Case> cases = {
      {"idle", snap(0), "", "Tandrel is up to date", "Version 1.4.2", {{"update-done", "Done"}}, {}},
      {"idle, no version", idle, "", "Tandrel is up to date", "", {{"update-done", "Done"}}, {}},
      {"checking", snap(1), "", "Checking for updates", "", {{"update-cancel", "Cancel"}}, {}},
      {"up to date", snap(2), "", "Tandrel is up to date", "Version 1.4.2", {{"update-done", "Done"}}, {}},
      {"available", snap(3), "", "Update available", "Tandrel 1.5.0 is available — you have 1.4.2.",
       {{"update-skip", "Skip This Version"}, {"update-later", "Later"}, {"update-install", "Install Update"}}, {}},
      {"available, no current", no_current, "", "Update available", "Version 1.5.0 is available.",
       {{"update-install", "Install Update"}}, {}},
      {"downloading", snap(4), "", "Downloading Tandrel 1.5.0", "", {{"update-cancel", "Cancel"}, {"update-hide", "Hide"}}, {}},
      {"verifying", snap(5), "", "Installing Tandrel 1.5.0", "", {{"update-cancel", "Cancel"}, {"update-hide", "Hide"}},
       {"update-cancel"}},
      {"ready", snap(6), "", "Update ready", "Tandrel 1.5.0 has been verified and is ready to install.",
       {{"update-later", "Later"}, {"update-relaunch", "Restart and Update"}}, {}},
      {"ready, on quit, busy", on_quit, "A capture is running. Restarting now will stop it.", "Update ready",
       "Tandrel 1.5.0 has been verified and is ready to install.",
       {{"update-later", "On Next Quit"}, {"update-relaunch", "Stop Work and Restart"}}, {}},
      {"by hand", snap(7), "", "Update available", "Tandrel 1.5.0 is available — you have 1.4.2.",
       {{"update-skip", "Skip This Version"}, {"update-download", "Download Update…"}}, {}},
      {"failed", failed, "", "Update failed", "", {{"update-done", "Close"}, {"update-retry", "Try Again"}}, {}},
      {"unavailable", snap(9), "", "Updates unavailable",
       "Install a release build of Tandrel to receive updates automatically.", {{"update-done", "Done"}}, {}},
      {"beyond 9", snap(10), "", "", "", {}, {}},
      {"negative", snap(-1), "", "", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateSheet sheet = openOn(c.snap);
    sheet.BusyReason = c.busy;
    Drawn d(std::move(sheet));
    // The names bind by reference to Drawn's members in the order they are declared, so reordering
    // those members would change what each name means.
    auto& [s, calls, h] = d;
    // An empty title marks a status that draws nothing, here 10 and -1. Four keys from different
    // footers stand for the rest.
    if (c.title.empty()) {
      EXPECT_FALSE(h.Find("sheet-title"));
      for (const char* k : {"update-done", "update-cancel", "update-install", "update-later"}) EXPECT_FALSE(h.Find(k)) << k;
      continue;
    }
    EXPECT_EQ(h.Find("sheet-title")->text, c.title);
    auto sub = h.Find("sheet-subtitle");
    // A missing subtitle node and an empty one count as the same.
    EXPECT_EQ(sub ? sub->text : "", c.subtitle);
    for (const auto& [key, words] : c.buttons) {
      ASSERT_TRUE(h.Find(key)) << key;
      // A button without pill text is compared by its label instead.
      EXPECT_EQ(PillText(h, key).empty() ? h.Find(key)->label : PillText(h, key), words) << key;
      const bool off = std::find(c.off.begin(), c.off.end(), key) != c.off.end();
      EXPECT_EQ(h.Find(key)->enabled, !off) << key;
    }
    // Runs for each titled case, so it also proves that the busy row is absent when there is no
    // reason.
    EXPECT_EQ(h.Find("update-busy").has_value(), !c.busy.empty());
    if (c.snap.Status == 8) {
      EXPECT_EQ(h.Find("update-error")->text, c.snap.Err);
    }
  }
}

TEST(Update, ProgressRow) {
  struct Case {
    std::string name;
    int status;
    int64_t done, total;
    // Tells which of two exclusive drawings is expected: true for the bar with its byte count,
    // false for the spinner with its phase.
    bool bar;
    std::string words;  // the bytes, or the phase beside the spinner
  };
  // The cases cover both sides of the choice. Status 4 with a total of 0 has no bar although 1200
  // bytes have come, and status 5 has none although its size is known.
  const std::vector<Case> cases = {
      {"size unknown", 4, 1200, 0, false, "Preparing download…"},
      {"size known", 4, 500000, 1000000, true, "500 KB of 1.0 MB"},
      {"beyond the total", 4, 3000000, 1000000, true, "3.0 MB of 1.0 MB"},
      {"verifying with a size", 5, 1000000, 1000000, false, "Verifying signature and preparing update…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateSheet s;
    s.Open = true;
    s.Snap = snap(c.status);
    s.Snap.Downloaded = c.done;
    s.Snap.Total = c.total;
    Harness h([&](fw::Ui& ui) { s.View(ui, {}); }, {900, 800});
    h.Step(2);
    EXPECT_EQ(h.Find("update-progress").has_value(), c.bar);
    EXPECT_EQ(h.Find("update-install-spinner").has_value(), !c.bar);
    if (c.bar) {
      EXPECT_EQ(h.Find("update-progress-bytes")->text, c.words);
      EXPECT_EQ(h.Find("update-progress")->label, "Download progress");
      // 500000 of 1000000 gives 50%, while 3000000 of 1000000 stops at 100% even though its byte
      // text keeps the larger number. Another bar case with a different share would need its own
      // expected value here.
      EXPECT_EQ(h.Find("update-progress")->value, c.done >= c.total ? "100%" : "50%");
    } else {
      EXPECT_EQ(h.Find("update-install-phase")->text, c.words);
      // The spinner's label repeats the sheet's title, so both must change together.
      EXPECT_EQ(h.Find("update-install-spinner")->label, h.Find("sheet-title")->text);
    }
  }
}

TEST(Update, Notes) {
  struct Case {
    std::string name, notes;
    bool shown;
  };
  // Blank lines with spaces and a tab count as no notes, the same as an empty string. The last
  // case carries a file link, which must not keep the notes from being drawn.
  const std::vector<Case> cases = {
      {"none", "", false},
      {"blank lines", "\n   \n\t\n", false},
      {"heading and bullets", "## Fixes\n- Faster maps\n- [site](file:///etc/passwd)\n", true},
  };
  // These are the statuses whose body draws release notes.
  for (int status : {3, 6, 7}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " " + std::to_string(status));
      UpdateSheet s;
      s.Open = true;
      s.Snap = snap(status);
      s.Snap.Notes = c.notes;
      Harness h([&](fw::Ui& ui) { s.View(ui, {}); }, {900, 800});
      h.Step(2);
      EXPECT_EQ(h.Find("update-notes").has_value(), c.shown);
      EXPECT_EQ(h.FindText("What's new").has_value(), c.shown);
      if (c.shown) {
        EXPECT_TRUE(h.FindText("Faster maps"));
      }
    }
  }
}

TEST(Update, Actions) {
  {
    SCOPED_TRACE("skip");
    Drawn d(openOn(snap(3)));
    auto& [s, calls, h] = d;
    ASSERT_TRUE(h.Click("update-skip"));
    // Builds again after the click, so that the lookup below sees the closed sheet, which draws
    // nothing.
    h.Step(2);
    EXPECT_EQ(calls.skip, 1);
    EXPECT_FALSE(s.Open);
    EXPECT_FALSE(h.Find("update-skip"));
  }
  {
    SCOPED_TRACE("install stays open; cancel during a download stays open");
    Drawn d(openOn(snap(3)));
    auto& [s, calls, h] = d;
    ASSERT_TRUE(h.Click("update-install"));
    EXPECT_EQ(calls.install, 1);
    EXPECT_TRUE(s.Open);
    // Plays the updater's part: the click alone changes no status. The step that follows is needed
    // because the cancel button does not exist in the drawing for status 3.
    s.Snap = snap(4);
    h.Step(1);
    ASSERT_TRUE(h.Click("update-cancel"));
    EXPECT_EQ(calls.cancel, 1);
    EXPECT_TRUE(s.Open);
    ASSERT_TRUE(h.Click("update-hide"));
    EXPECT_FALSE(s.Open);
  }
  {
    SCOPED_TRACE("checking cancel closes; failed retries; relaunch error is not shown");
    UpdateSheet sheet = openOn(snap(1));
    sheet.FeedHost = "updates.example.com";
    Drawn d(std::move(sheet));
    auto& [s, calls, h] = d;
    EXPECT_EQ(h.Find("update-checking-text")->text, "Checking updates.example.com…");
    EXPECT_EQ(h.Find("update-spinner")->label, "Checking");
    ASSERT_TRUE(h.Click("update-cancel"));
    EXPECT_EQ(calls.cancel, 1);
    // Cancel closes the sheet while checking, unlike during the download above, where it stays
    // open.
    EXPECT_FALSE(s.Open);
    // The cancel has just closed the sheet, so it must be opened again before the failed state can
    // be drawn.
    s.Open = true;
    s.Snap = snap(8);
    h.Step(1);
    ASSERT_TRUE(h.Click("update-retry"));
    EXPECT_EQ(calls.check, 1);
    s.Snap = snap(6);
    h.Step(1);
    ASSERT_TRUE(h.Click("update-relaunch"));
    EXPECT_EQ(calls.relaunch, 1);
    // The relaunch function returned an error, yet the sheet is still open and waits for a new
    // snapshot.
    EXPECT_TRUE(s.Open);
  }
}

TEST(Update, DownloadOpensOnlyWebPages) {
  struct Case {
    std::string url;
    bool opens;
  };
  const std::vector<Case> cases = {
      {"https://example.com/tandrel/1.5.0", true},
      {"HTTPS://example.com/r", true},
      {"", false},
      {"http://example.com/r", false},
      {"file:///usr/bin/xterm", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--arg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The rule is checked alone and then through the button, so a button that skipped it would
    // fail on the count of opened links.
    EXPECT_EQ(opensLink(c.url), c.opens);
    UpdateSheet sheet = openOn(snap(7));
    sheet.Snap.DownloadURL = c.url;
    Drawn d(std::move(sheet));
    auto& [s, calls, h] = d;
    EXPECT_FALSE(h.Find("update-manual-reason"));  // no reason given
    ASSERT_TRUE(h.Click("update-download"));
    // The sheet closes for refused addresses too; only the number of opened links tells the cases
    // apart.
    EXPECT_FALSE(s.Open);
    EXPECT_EQ(calls.opened.size(), c.opens ? 1u : 0u);
  }
  // A separate sheet, since the loop above needs the reason row absent and this part needs it
  // present.
  UpdateSheet s;
  s.Open = true;
  s.Snap = snap(7);
  s.Snap.ManualReason = "This copy was installed by the system's package manager.";
  Harness h([&](fw::Ui& ui) { s.View(ui, {}); }, {900, 800});
  h.Step(2);
  EXPECT_EQ(h.Find("update-manual-reason")->text, s.Snap.ManualReason);
  ASSERT_TRUE(h.Click("update-download"));  // no open function: only closes
  EXPECT_FALSE(s.Open);
}

}  // namespace
}  // namespace tandrel::ui::sheets
