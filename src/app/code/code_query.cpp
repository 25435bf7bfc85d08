// Code queries: the text form, the asking worker with its stale check, and
// the nearby queries offered when nothing ran the code.
#include "app/code/code_query.h"

#include <chrono>
#include <memory>
#include <unordered_map>

#include "app/code/code_views.h"
#include "app/root/actions.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/log.h"
#include "store/capture/attributions.h"
#include "text/ascii.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

constexpr std::string_view kPrefix = "ran:";
// The most rows nearQueries asks the store for; a name found only beyond them cannot be offered.
constexpr int64_t kNearRows = 50000;
constexpr int64_t kNearMost = 3;

}  // namespace

// Cuts the symbol off at the first '#' before looking for lines, so the colons of a symbol like
// "A::b" are not taken for a line separator. "ran:a.rb:10-20#save" gives the path "a.rb:10-20",
// then the file "a.rb" with From 10 and To 20.
std::pair<store::CodeQuery, bool> ParseCodeQuery(std::string_view text) {
  text = text::TrimASCIISpace(text);
  if (!text.starts_with(kPrefix)) return {{}, false};
  std::string_view rest = text::TrimASCIISpace(text.substr(kPrefix.size()));
  if (rest.empty()) return {{}, false};
  store::CodeQuery q;
  std::string_view path = rest;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    q.Symbol = std::string(text::TrimASCIISpace(rest.substr(hash + 1)));
    path = text::TrimASCIISpace(rest.substr(0, hash));
  }
  // The whole path is the file unless ParseLines accepts what follows the last colon, so a file
  // name may itself hold a colon.
  q.File = std::string(path);
  if (size_t colon = path.rfind(':'); colon != std::string_view::npos) {
    auto [from, to, ok] = store::ParseLines(path.substr(colon + 1));
    if (ok) {
      q.File = std::string(text::TrimASCIISpace(path.substr(0, colon)));
      q.From = from;
      q.To = to;
    }
  }
  // "ran:#" gets this far but names neither a file nor a symbol; lines alone are no query either.
  if (q.File.empty() && q.Symbol.empty()) return {{}, false};
  return {std::move(q), true};
}

std::string CodeQueryText(const store::CodeQuery& q) {
  std::string out(kPrefix);
  out += q.File;
  // From 10 with To 20 gives ":10-20", From and To both 10 give ":10", and a From of 0 writes no
  // lines.
  if (q.From > 0) {
    out += ':';
    out += std::to_string(q.From);
    if (q.From < q.To) {
      out += '-';
      out += std::to_string(q.To);
    }
  }
  if (!q.Symbol.empty()) {
    out += '#';
    out += q.Symbol;
  }
  return out;
}

std::vector<std::string> nearQueriesAmong(const std::vector<model::Attribution>& rows,
                                          const store::CodeQuery& q) {
  const bool by_file = !q.File.empty();
  // Each distinct candidate once, with the file of the first row bringing it.
  std::vector<std::string> candidates;
  // The views point into rows, not into candidates, whose strings may move as the vector grows;
  // rows must stay unchanged while this map is used.
  std::unordered_map<std::string_view, std::string_view> file_of;
  for (const model::Attribution& a : rows) {
    if (!a.Repo.empty()) continue;
    const std::string& name = by_file ? a.File : a.Symbol;
    if (name.empty()) continue;
    if (file_of.try_emplace(name, a.File).second) candidates.push_back(name);
  }
  std::vector<std::string> out;
  for (std::string& name : ClosestNames(by_file ? q.File : q.Symbol, candidates, kNearMost)) {
    store::CodeQuery near;
    // The asked lines are not carried over, as they belong to the file that was asked for.
    if (by_file) {
      near.File = name;
      near.Symbol = q.Symbol;
    } else {
      // Each candidate was entered in file_of when it was added, so at() finds the names chosen
      // from them.
      near.File = std::string(file_of.at(name));
      near.Symbol = name;
    }
    out.push_back(CodeQueryText(near));
  }
  return out;
}

bool Ran::StepRan(std::string_view step_id, std::string_view screen_id) const {
  return steps.contains(std::string(step_id)) || wholeScreens.contains(std::string(screen_id));
}

void Ran::fill() {
  journeys.insert(Impact.Journeys.begin(), Impact.Journeys.end());
  for (const store::ImpactScreen& s : Impact.Screens) {
    for (const store::ImpactStep& st : s.Steps) steps.insert(st.StepID);
    // With a StepCount of 12 and 5 steps listed, the other 7 cannot be named, so StepRan accepts
    // any step of that screen.
    if (s.StepCount > static_cast<int64_t>(s.Steps.size())) wholeScreens.insert(s.ScreenID);
  }
}

std::vector<std::string> CodeViews::nearQueries(const base::Context& ctx, const store::CodeQuery& q) {
  store::AttributionFilter filter;
  filter.ExcludeFlags = {std::string(store::kFlagAccessor)};
  filter.Limit = kNearRows;
  auto rows = store::ListAttributions(ctx, *p_.st_, filter);
  // A store error is only logged: the caller gets an empty list, the same as when no name is near.
  if (!rows) {
    base::Log("app", "nearest code: %v", rows.error());
    return {};
  }
  return nearQueriesAmong(*rows, q);
}

}  // namespace tandrel::app
