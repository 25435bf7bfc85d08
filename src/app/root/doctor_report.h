// The doctor's findings as the model holds and shows them: a check's row,
// a tools list's line, the machine-wide doctor, a project's and a project
// folder's tool check. Plain data;
// capture/doctor.h computes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolenv/report.h"

namespace tandrel::app {

// A row's status for tools that can't run on this machine at all: no fix
// to show, never counted among the tools that need one.
inline constexpr std::string_view kStatusOff = toolenv::kStatusOff;
// The one row that stands for iOS capture's tools on Linux.
inline constexpr std::string_view kIOSOff = toolenv::kIOSCheck;

// One check as the interface shows it.
struct DoctorRow {
  std::string ID;
  std::string Status;  // "ok", "warn", "fail", or kStatusOff
  std::string Found;
  std::string Required;
  std::string Fix;
  bool Blocking = false;
  std::string Source;  // where an ok tool was found, in words
  std::string Disables;
  bool Command = false;  // the fix is a command
  std::string FixCommand;
  std::string State;  // a core check's state phrase ("isn't running")
  bool operator==(const DoctorRow&) const = default;
};

// One line of a tools list.
struct ToolLine {
  std::string Words;
  bool Problem = false;
  bool Blocking = false;
  DoctorRow Row;
  bool operator==(const ToolLine&) const = default;
};

// The machine-wide doctor.
struct Doctor {
  bool Running = false;
  bool Ran = false;
  bool OK = false;
  std::vector<DoctorRow> Rows;
  std::vector<std::string> Disabled;
};

// What a project, core or walk needs. Not ran counts as ready.
struct ProjectDoctor {
  bool Ran = false;
  std::string Scope;  // a tool environment scope, or a walk's name
  bool OK = false;
  std::vector<DoctorRow> Rows;
  std::vector<std::string> Disabled;
  // Every row of the scope when some were left out of Rows.
  std::optional<std::vector<DoctorRow>> checks;

  // Whether the walk can go ahead, and the words for what blocks it.
  std::pair<bool, std::string> blocking() const;
  // Whether the named tools are ready, and the words for those that are not.
  std::pair<bool, std::string> ready(const std::vector<std::string>& tools) const;
  std::vector<ToolLine> ToolLines() const;
};

// The tool check of one project folder.
struct ProjectTools {
  std::string Root;
  std::string Name;
  bool Running = false;
  bool Ran = false;
  bool OK = false;
  std::vector<DoctorRow> Rows;

  std::vector<ToolLine> ToolLines() const;
};

}  // namespace tandrel::app
