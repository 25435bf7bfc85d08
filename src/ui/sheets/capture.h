// The capture question sheet: what will be captured at which commit, what
// must be trusted, which tools are missing, and behind "What runs" the exact
// command, grants, declarations, plan, tool report and folders. The window
// shell owns one CaptureSheet per workspace, fills its shell fields and calls
// View on every rebuild; the sheet decides when the capture may go, keeps the
// question in step with the chosen commit (a check debounced by 500 ms) and
// reports every action through the shell's functions. It starts nothing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/sheets/kit.h"
#include "ui/sheets/records.h"

namespace tandrel::ui::sheets {

// The shell's functions; any may be absent, and an absent one is not called.
struct CaptureFuncs {
  std::function<void(const std::string& commit)> check;
  std::function<void()> approve;
  std::function<void(const std::string& option)> chooseFolder;
  std::function<void()> walkChosen;
  std::function<void(const std::string& text)> copy;
  std::function<void(const std::string& pick, const CaptureSettings& settings)> saveSettings;
  std::function<void()> start;
};

inline constexpr double kCheckDelayMs = 500;

// One whole-number field of the set-up panel, kept in the sheet by key so a
// half-typed number survives rebuilds.
struct numberEntry {
  std::string key, label, help, unit;
  std::string text;
  int* value = nullptr;  // a field of ctl
  int lo = 0, hi = 0;
  int last = 0;      // the value text last showed
  bool bad = false;  // focused with text that is no number within the bounds
  // Draws the field; true when the referenced value changed.
  bool build(fw::Ui& ui);
};
// The text as a decimal whole number (blanks trimmed, optionally signed).
std::optional<long long> typed(std::string_view text);

// The set-up controls in the form the widgets edit.
struct settingsControls {
  std::string commit;  // empty: the latest commit
  int crawl = 0;       // position in the budget choices
  int depth = 0, steps = 0;
  int scheme = 0;  // position in the appearance choices
  int shards = 0;  // position in the shards choices
  bool operator==(const settingsControls&) const = default;
};

struct CaptureSheet {
  bool Open = false;
  std::string Project;
  bool Other = false;
  std::string Commit;
  std::string Checked;
  std::shared_ptr<CaptureQuestion> Question;
  std::string Err, ErrFix;
  bool Busy = false;
  bool WhatRuns = false;
  std::string Lacking;
  double checkDue = 0;  // frame time the check falls due; 0: none
  bool entered = false;
  fw::FocusHandle commitInput;
  std::map<std::string, std::string> picked;
  std::map<std::pair<std::string, std::string>, std::string> flows;
  std::string fixFor;
  std::map<std::string, bool> fixOpen;  // the pop-overs' flags, which the framework may clear
  std::string copied;
  bool shown = false;
  CaptureSettings Settings;
  std::string Pick;
  std::vector<std::string> Kinds;
  std::vector<CommitChoice> Commits;
  settingsControls ctl, held;
  std::map<std::string, numberEntry> fields;
  bool devicesOpen = false;
  // The cache folder the plan line leaves out; the shell sets it.
  std::string CacheDir;

  void View(fw::Ui& ui, const CaptureFuncs& f);
  bool CanCapture() const;
  bool Stale() const;
  void Reset(std::string_view project);
  // Runs the commit check when it falls due; asks for a frame when it lies ahead.
  void dueCheck(fw::Ui& ui, const CaptureFuncs& f);
  // Asks for the check 500 ms from now (a later change pushes it out).
  void scheduleCheck(fw::Ui& ui);
  void checkNow(const CaptureFuncs& f);
  // While checking: due, running, or outdated.
  bool checking() const { return checkDue != 0 || Busy || Stale(); }
  bool unready() const;

  // Builders of the body, shared with the set-up panel.
  void summary(fw::Ui& ui, const CaptureFuncs& f);
  void facts(fw::Ui& ui, const CaptureFuncs& f);
  void whatRuns(fw::Ui& ui, const CaptureFuncs& f);
  void commitProblem(fw::Ui& ui, const CaptureFuncs& f);
  void commandFix(fw::Ui& ui, std::string_view name, std::string_view command, const CaptureFuncs& f);
  void toolFix(fw::Ui& ui, const DoctorRow& row);
  // The walk's folder rows and the lacking-platform note.
  void walkNeeds(fw::Ui& ui, card& c, const CaptureQuestion& q, const CaptureWalk& walk, const CaptureFuncs& f);
  void fixPopover(fw::Ui& ui, const std::string& id, fw::Node& anchor, const Body& body, float gap);

  // The set-up panel of the capture pop-over (same record, same functions).
  void Panel(fw::Ui& ui, const CaptureFuncs& f);
  void keepEntered(const CaptureFuncs& f);
  bool settled() const;
  void settle(fw::Ui& ui, const CaptureFuncs& f);
  std::pair<CaptureSettings, std::string> changed(CaptureSettings settings, std::string pick) const;
  void commitChoice(fw::Ui& ui, card& c, const CaptureFuncs& f);
  void commitField(fw::Ui& ui, const CaptureFuncs& f);
  void targetChoice(fw::Ui& ui, card& c, CaptureQuestion& q);
  void waitingRows(fw::Ui& ui, card& c);
  void panelFoot(fw::Ui& ui, const CaptureWalk* walk, const CaptureFuncs& f);
  void budgetRows(fw::Ui& ui, card& c);
  void shardsRow(fw::Ui& ui, card& c);
  void browserRows(fw::Ui& ui, card& c);
  void devicesRow(fw::Ui& ui, card& c, bool own_device, const CaptureFuncs& f);
  void devicesMenu(fw::Ui& ui, const CaptureFuncs& f);
  void numbersRow(fw::Ui& ui, card& c, std::string_view key, const std::vector<numberEntry*>& entries);
  numberEntry& field(std::string_view key, std::string_view label, std::string_view help, std::string_view unit,
                     int* value, int lo, int hi);
  // A choice menu writes its pick here in the build that sees the click; the
  // build after it takes the pick.
  struct pendingChoice {
    int shown = -2, clicked = -2;
  };
  std::map<std::string, pendingChoice> choices;
  int commitIndex = 0;
  std::string typedFrom;      // the commit text the field showed at the last rebuild
  std::string deviceClicked;  // a device picked between frames, handled by the next rebuild
  bool focusCommit = false;   // the typed-commit field takes the focus when it is next built
};

settingsControls controlsOf(const CaptureSettings& settings, std::string_view pick);
std::string shardsCost(int n);
std::vector<std::string> toggled(const std::vector<std::string>& ids, std::string_view id);
std::string devicesWords(const std::vector<std::string>& ids);
// What a target's list item says about it.
std::string targetStands(const CaptureTarget& t);

// The found-at words of a tool check.
std::string ToolFound(const DoctorRow& row);
// "Capture " + project, or "Capture this project".
std::string captureTitle(std::string_view project);
// The words for what the question will capture (the summary's headline).
std::string captureHeadline(const CaptureQuestion* q);

}  // namespace tandrel::ui::sheets
