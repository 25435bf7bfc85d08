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

// A number typed into a set-up field: the text while it is edited.
struct numberEntry {
  std::string text;
  bool editing = false;  // focused at the last rebuild
};

// The set-up controls as edited during one rebuild.
struct settingsControls {
  int budget = 0;  // 0 Default, 1 Thorough, 2 Custom
  int depth = 0, taps = 0;
  int shards = 0;
  std::vector<std::string> devices;
  int appearance = 0;  // 0 System, 1 Light, 2 Dark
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
  void fixPopover(fw::Ui& ui, const std::string& id, fw::Node& anchor, const Body& body, float gap);
};

// The found-at words of a tool check.
std::string ToolFound(const DoctorRow& row);
// "Capture " + project, or "Capture this project".
std::string captureTitle(std::string_view project);
// The words for what the question will capture (the summary's headline).
std::string captureHeadline(const CaptureQuestion* q);

}  // namespace tandrel::ui::sheets
