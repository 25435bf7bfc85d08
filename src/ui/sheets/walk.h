// The walk picker of the capture set-up panel (Data, Covers, Flow or Scope,
// Runs on) with the choices it remembers in the capture sheet, and what the
// sheets show about one walk: its readiness line with "Show Fix", the rows
// of folders it needs, its summary words and the inline fix pill.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/sheets/capture.h"
#include "ui/sheets/kit.h"
#include "ui/sheets/records.h"

namespace tandrel::ui::sheets {

// 0 fixtures, 1 real.
int dataKind(const CaptureWalk& w);
// 0 whole app, 1 one flow, 2 record by hand.
int scope(const CaptureWalk& w);

struct walkRow {
  std::string key;
  std::vector<const CaptureWalk*> walks;  // never empty
};
std::vector<walkRow> walkRows(const CaptureQuestion& q);
const CaptureWalk* shown(const walkRow& row, const CaptureQuestion& q, const std::map<std::string, std::string>& picked);

struct walkPick {
  const walkRow* row = nullptr;
  const CaptureWalk* walk = nullptr;
  explicit operator bool() const { return row != nullptr; }
};
walkPick pick(const CaptureSheet& s, const CaptureQuestion& q, const std::vector<walkRow>& rows, int data, int scope);
const CaptureWalk* onData(const CaptureSheet& s, const CaptureQuestion& q, const std::vector<walkRow>& rows, int data,
                          std::optional<int> scope);
bool picks(const std::vector<walkRow>& rows, int data, int scope);

// The picker's rows; writes Walk and Target; returns the walk shown.
const CaptureWalk* walkChoices(fw::Ui& ui, card& c, CaptureSheet& s, CaptureQuestion& q, const CaptureFuncs& f);

void walkStands(fw::Ui& ui, CaptureSheet& s, const CaptureQuestion* q, const CaptureWalk& w);
std::vector<DoctorRow> blockingRows(const CaptureQuestion* q, const CaptureWalk& w);
void walkFolders(fw::Ui& ui, card& c, const CaptureWalk& w, const CaptureFuncs& f);
bool lacksFolder(const CaptureWalk& w);
std::vector<WalkNeed> Folders(const CaptureWalk& w);
std::string folderName(std::string_view path);
std::string walkWords(const CaptureQuestion& q, const CaptureWalk& w);
std::string nameHelp(const CaptureWalk& w);
bool drawsMark(const CaptureWalk& w, std::string_view mark);
fw::Node& linePill(fw::Ui& ui, std::string_view key, std::string_view label);

// One item of a pop-up select.
struct selectItem {
  std::string value, label, tooltip, secondary;
  bool savedBefore = false;  // a "Saved flows" label goes before it
  bool disabled = false;
  std::string headingBefore = {};  // a heading that goes before it; empty: none
  bool ruleBefore = false;         // a rule goes before it
};
// A pop-up select whose choice, made between frames, the next build reports
// (a value other than current), else "".
std::string popUpSelect(fw::Ui& ui, const std::string& key, std::string_view a11y, const std::string& face_key,
                        std::string_view face, std::string_view tooltip, std::string_view current, float list_width,
                        const std::vector<selectItem>& items);

}  // namespace tandrel::ui::sheets
