// The update sheet: the self-updater's state as the shell copies it in on
// every rebuild, and the next step each state offers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::sheets {

// The updater's snapshot as plain values. Status: 0 idle, 1 checking, 2 up
// to date, 3 available, 4 downloading, 5 verifying, 6 ready, 7 by hand
// only, 8 failed, 9 unavailable in this build; any other draws nothing.
struct UpdateSnap {
  int Status = 0;
  int Mode = 0;  // 1: installs on the next quit
  std::string CurrentVersion, Version, Notes;
  int64_t Downloaded = 0, Total = 0;
  std::string ManualReason, DownloadURL, Err;
};

struct UpdateFuncs {
  std::function<void()> check, install, cancel, skip;
  std::function<base::Status()> relaunch;
  // Opens a release page in the desktop's browser; only https links reach it.
  std::function<void(const std::string& url)> openLink;
};

// Whether a release link may be opened: an https address.
bool opensLink(std::string_view url);

struct UpdateSheet {
  bool Open = false;
  UpdateSnap Snap;
  std::string BusyReason;  // what a restart now would stop; empty: nothing
  std::string FeedHost;    // the update feed's host, for the checking line

  void View(fw::Ui& ui, const UpdateFuncs& f);

 private:
  void body(fw::Ui& ui);
  void footer(fw::Ui& ui, const UpdateFuncs& f);
  void footerOffer(fw::Ui& ui, const UpdateFuncs& f, std::string_view key, std::string_view label);
  void footerTransfer(fw::Ui& ui, const UpdateFuncs& f, bool can_cancel);
};

// "What's new" over the notes, drawn as Markdown whose links never open;
// nothing when the notes hold no text.
void updateNotes(fw::Ui& ui, std::string_view notes);

}  // namespace tandrel::ui::sheets
