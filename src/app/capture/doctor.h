// The tool doctor as the model shows it: the machine-wide doctor, the doctor
// of a project's scope and of one walk, their rows and the words for what is
// missing; and the tool lines of a project folder.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolenv/report.h"

namespace tandrel::app {

// One check as the interface shows it.
// A row's status for tools that can't run on this machine at all: no fix
// to show, never counted among the tools that need one.
inline constexpr std::string_view kStatusOff = "off";
// The one row that stands for iOS capture's tools on Linux.
inline constexpr std::string_view kIOSOff = "ios";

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
// iOS capture runs only on a Mac (a capture for it is refused at once here):
// its tools' rows (Xcode, the simulators, Quillon) become one kIOSOff row in
// their first row's place, which says so with nothing to fix.
void iosOff(std::vector<DoctorRow>& rows);

struct ProjectTools {
  std::string Root;
  std::string Name;
  bool Running = false;
  bool Ran = false;
  bool OK = false;
  std::vector<DoctorRow> Rows;

  std::vector<ToolLine> ToolLines() const;
};

DoctorRow rowOf(const toolenv::Check& c);
// The machine rows in display order, then every other failing one.
Doctor summarize(const toolenv::Report& r);
ProjectDoctor mergeDoctors(const ProjectDoctor& base, const ProjectDoctor& other);
std::vector<DoctorRow> mergeRows(const std::vector<DoctorRow>& base, const std::vector<DoctorRow>& other);
// The cache key of a walk's doctor question.
std::string doctorQuestion(std::string_view walk, const std::map<std::string, std::string>& options);

// Display names: of cores' check names first, else of tool ids.
std::string ToolWords(std::string_view id);
std::string toolWords(std::string_view id);
std::string missingWords(const std::vector<std::string>& names);
// Where an ok tool was found, in the person's words.
std::string sourceWords(std::string_view source);

// The tool checks a folder's marker files call for.
std::vector<std::string> checksFor(const std::string& folder);
std::vector<ToolLine> toolLines(const std::vector<DoctorRow>& rows, std::string (*name)(std::string_view));

}  // namespace tandrel::app
