// The tool doctor as the model shows it: the machine-wide doctor, the doctor
// of a project's scope and of one walk, their rows and the words for what is
// missing; and the tool lines of a project folder.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/root/doctor_report.h"
#include "toolenv/report.h"

namespace tandrel::app {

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
