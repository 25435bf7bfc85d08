/*
 * Builds short phrases from the counts, statuses and times in ServerCall and StepCalls. The phrase
 * builders collect their parts in a list, leave out those whose count or list is empty, and join
 * the rest, so no separator is left hanging. Nothing is stored or changed here.
 */
#include "app/call_words.h"

#include <string_view>
#include <vector>

#include "base/format.h"
#include "wording/wording.h"

namespace tandrel::app {

namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    // The test is on the text so far, not on the position: empty parts at the front bring no
    // separator, but one in the middle does.
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

std::string statuses(const ServerCall& c) {
  std::vector<std::string> parts;
  for (int64_t s : c.Statuses) parts.push_back(std::to_string(s));
  return joined(parts, ", ");
}

// Returns a view into s, so the result must not outlive the text passed in.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t a = s.find_first_not_of(kSpace);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}

}  // namespace

std::string EndpointName(const ServerCall& c) {
  if (!c.Operation.empty()) return c.Operation;
  // The sum is a temporary that lives until the end of this statement, so the view is copied into
  // a string here. With no method, " /cart" becomes "/cart".
  if (!c.Path.empty()) return std::string(trimmed(c.Method + " " + c.Path));
  return c.Controller + "#" + c.Action;
}

// A single request isn't counted aloud. Three requests with statuses 200 and 404, 12.4 ms and a
// write give "×3 · 200, 404 · 12 ms · writes".
std::string callWords(const ServerCall& c) {
  std::vector<std::string> parts;
  if (c.Requests > 1) parts.push_back("×" + std::to_string(c.Requests));
  if (!c.Statuses.empty()) parts.push_back(statuses(c));
  if (c.Ms > 0) parts.push_back(base::Sprintf("%.0f ms", c.Ms));
  if (!c.Written.empty()) parts.push_back("writes");
  return joined(parts, " · ");
}

std::string RequestsWords(const ServerCall& c) {
  std::vector<std::string> parts{std::to_string(c.Requests)};
  if (!c.Statuses.empty()) parts.push_back(statuses(c));
  if (c.Ms > 0) parts.push_back(base::Sprintf("%.0f ms", c.Ms));
  return joined(parts, " · ");
}

std::string LateWords(const StepCalls& s) {
  if (s.late == 0) return "";
  std::vector<std::string> names;
  for (const ServerCall& c : s.Late) names.push_back(c.Name());
  return base::Sprintf("%s for an earlier step: %s", wording::Count(s.late, "late answer"), joined(names, ", "));
}

std::string JoinWords(const StepCalls& s) {
  if (s.Served == 0) return "None answered during this step";
  // The short form needs every request joined by id, such as "Joined: 3 of 3 by id". With two by
  // id and one by time it reads "Joined: 2 by id, 1 by time alone".
  if (s.Unsure == 0 && s.ByWindow == 0 && s.ByID == s.requests) {
    return base::Sprintf("Joined: %d of %d by id", s.ByID, s.requests);
  }
  std::vector<std::string> parts;
  if (s.ByID > 0) parts.push_back(base::Sprintf("%d by id", s.ByID));
  if (s.ByWindow > 0) parts.push_back(base::Sprintf("%d by time alone", s.ByWindow));
  if (s.Unsure > 0) parts.push_back(base::Sprintf("%d maybe an earlier step's", s.Unsure));
  return "Joined: " + joined(parts, ", ");
}

}  // namespace tandrel::app
