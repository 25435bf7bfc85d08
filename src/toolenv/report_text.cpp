// The doctor report's text layout.
#include "toolenv/report_text.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/format.h"

namespace tandrel::toolenv {

namespace {

// Lays out a finished Report as text for a person to read and words the message for a wrong scope
// name. ReportText writes the heading, lets CheckText print each row, and closes with what blocks
// or is turned off. The functions only read their arguments and return strings, so printing is
// left to the caller.
std::string joined(const std::vector<std::string>& list, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i ? std::string(sep) : "") + list[i];
  return out;
}

}  // namespace

std::string CheckText(size_t width, const Check& c) {
  // The status takes at least 4 columns and the id is padded to width. With two blanks after each,
  // Found starts at width + 8, the indent used for the lines below it.
  std::string out = fmt::format("{:<4}  {:<{}}  {}", c.Status, c.ID, width, c.Found);
  if (c.Status == kStatusOff) return out + "\n";
  if (c.Status == kStatusOK) {
    // The path and source are added only where Found does not already contain them.
    if (!c.Path.empty() && c.Found.find(c.Path) == std::string::npos) out += "  " + c.Path;
    if (!c.Source.empty() && c.Found.find("from " + c.Source) == std::string::npos) out += "  [" + c.Source + "]";
    return out + "\n";
  }
  out += "\n";
  const std::string indent(width + 8, ' ');
  out += indent + "needs: " + c.Required + "\n";
  if (!c.Disables.empty()) out += indent + "off until fixed: " + c.Disables + "\n";
  if (c.Fix) {
    out += indent + "fix (" + c.Fix->Kind + "): " + c.Fix->Value + "\n";
    if (!c.Fix->Command.empty()) out += indent + "command: " + c.Fix->Command + "\n";
    if (!c.Fix->First.empty()) out += indent + "first: " + c.Fix->First + "\n";
  }
  return out;
}

std::string ReportText(const Report& r) {
  std::string out = fmt::format("Tandrel doctor: scope {}, project {}\n\n", r.Scope,
                                r.ProjectRoot.empty() ? "none" : r.ProjectRoot);
  size_t width = 0;
  // The widest id must be known before the first row is printed, hence two passes.
  for (const Check& c : r.Checks) width = std::max(width, c.ID.size());
  for (const Check& c : r.Checks) out += CheckText(width, c);
  out += fmt::format("\nchecked in {} ms (load {})\n", r.DurationMS, r.LoadAverage);
  std::vector<std::string> blocking = r.Blocking();
  if (!blocking.empty()) {
    out += "blocked by: " + joined(blocking, ", ") + "\n";
  } else {
    out += "nothing is blocking\n";
    // Shown only when nothing blocks. Otherwise each row's own line still says what is off.
    if (!r.Disabled.empty()) out += "off until fixed: " + joined(r.Disabled, "; ") + "\n";
  }
  // What this system cannot run, said as such, not as a fault.
  for (const Check& c : r.Checks)
    if (c.Status == kStatusOff && !c.Disables.empty())
      out += c.Disables + " stays off on Linux: it needs " + c.Required + "\n";
  return out;
}

std::string ScopeHelp() { return "scope: " + joined(Scopes(), ", "); }

// No value means that the scope can be used, and an empty scope counts as such. Otherwise the
// result is the whole message, line end included.
std::optional<std::string> UnknownScope(std::string_view scope) {
  if (scope.empty()) return std::nullopt;
  std::vector<std::string> scopes = Scopes();
  if (std::find(scopes.begin(), scopes.end(), scope) != scopes.end()) return std::nullopt;
  return base::Sprintf("tandrel doctor: unknown scope %q: use one of %s\n", scope, joined(scopes, ", "));
}

}  // namespace tandrel::toolenv
