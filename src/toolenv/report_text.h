// The doctor report as `tandrel doctor` prints it for a person, and the
// words of its scope option, apart from the option parsing itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "toolenv/report.h"

namespace tandrel::toolenv {

// One check: status, id padded to `width`, what was found, and for a check
// that did not pass what it needs and how to fix it, lined up under Found.
std::string CheckText(size_t width, const Check& c);
// The whole report: the head line, every check, the timing and what blocks.
std::string ReportText(const Report& r);
// The help text of --scope: "scope: agents, all, ...".
std::string ScopeHelp();
// For a scope that is not one of Scopes() (an empty one is "all"): the line
// "tandrel doctor: unknown scope %q: use one of %s\n".
std::optional<std::string> UnknownScope(std::string_view scope);
// 0 when nothing blocks, else 1.
inline int DoctorStatus(const Report& r) { return r.OK ? 0 : 1; }

}  // namespace tandrel::toolenv
