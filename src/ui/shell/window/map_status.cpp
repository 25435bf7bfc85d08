/*
 * Turns a map's counts and limits into a short status and a longer detail. mapStatus tests its
 * cases in a fixed order: a pair or merged map has no status, a code query goes to ranStatus, a
 * text query counts its hits in the index, and what remains counts the drawn screens. Where the
 * screen budget kept something off the map, the detail says how much. The map is only read.
 */
#include "ui/shell/window/map_status.h"

#include <memory>

#include "app/code/code_query.h"
#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "base/format.h"
#include "store/capture/impact.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// View.Ran must be set, since it is read without a check; mapStatus tests it first. A lookup that
// ended in an error gives no words.
std::pair<std::string, std::string> ranStatus(const app::Map& m) {
  const app::Ran& r = *m.View.Ran;
  if (!r.Err.empty()) return {};
  // A symbol names the target when there is one; otherwise the last part of the file's path does,
  // so src/home.view reads as home.view.
  std::string target = r.Query.Symbol;
  if (target.empty()) {
    auto slash = r.Query.File.rfind('/');
    target = slash == std::string::npos ? r.Query.File : r.Query.File.substr(slash + 1);
  }
  if (r.Screens() == 0) {
    // A file given without a slash may lack its folder, so only then does the detail ask for a
    // full path.
    bool bare = !r.Query.File.empty() && r.Query.File.find('/') == std::string::npos;
    return {"No capture ran " + target, bare ? "Use a path relative to the repository root." : ""};
  }
  std::string words = wording::Count(r.Screens(), "screen") + " on " + wording::Count(r.Journeys(), "journey") +
                      " ran " + target;
  std::string detail;
  if (m.Capped())
    detail = base::Sprintf("The map shows %s of the journeys to stay within %s screens.", wording::Number(m.Shown),
                           wording::Number(m.Budget > 0 ? m.Budget : app::kDefaultBudget));
  return {words, detail};
}

std::pair<std::string, std::string> mapStatus(size_t journeys, const app::Map& m) {
  if (m.Pair || m.Merged) return {};
  if (m.View.Ran) return ranStatus(m);
  // A budget of zero or less stands for the default.
  const int64_t budget = m.Budget > 0 ? m.Budget : app::kDefaultBudget;
  if (!blank(m.View.Query)) {
    // Without an index nothing counts as found, which ends in no status.
    size_t found = m.Index ? m.Index->Found(m.View.Query).size() : 0;
    if (found == 0) return {};
    std::string words = wording::Number(int64_t(found)) + " found";
    if (m.Asked == 0) return {words, "None of them was walked, so the map has nothing to draw."};
    // The cut is tested before the journeys left off, so a search with both reports the cut.
    if (m.Cut())
      return {words, base::Sprintf("The first journey is cut to %s of its %s screens, to stay within %s screens.",
                                   wording::Number(m.CutTo), wording::Number(m.CutOf), wording::Number(budget))};
    if (m.Shown < m.Asked)
      return {words, base::Sprintf("The map draws %s of them, to stay within %s screens. Narrow the filter to "
                                   "draw the rest.",
                                   wording::Number(m.Shown), wording::Number(budget))};
    return {words, ""};
  }
  if (journeys == 0) return {};
  int64_t screens = 0;
  for (const auto& f : m.Frames)
    if (!f.Reference) ++screens;
  // The header counts what the map leaves out at the opening zoom: a cut
  // journey in the words its own line has ("969 of 3,000 screens"), and the
  // journeys left off by number (their steps may show screens drawn already).
  std::string words = wording::Count(screens, "screen");
  // With CutTo 969, CutOf 3000, Asked 5 and Shown 1 the words become "969 of 3,000 screens · 4
  // journeys left off".
  if (m.Cut()) words = wording::Number(m.CutTo) + " of " + wording::Count(m.CutOf, "screen");
  if (m.Shown < m.Asked) words += " · " + wording::Count(m.Asked - m.Shown, "journey") + " left off";
  std::string detail;
  // Both limits together must be tested first, or the branches below would mention just one of
  // them.
  if (m.Cut() && m.Shown < m.Asked)
    detail = base::Sprintf("The first journey is cut to %s of its %s screens and %s are left off, to stay within "
                           "%s screens.",
                           wording::Number(m.CutTo), wording::Number(m.CutOf),
                           wording::Count(m.Asked - m.Shown, "more journey"), wording::Number(budget));
  else if (m.Cut())
    detail = base::Sprintf("The journey is cut to %s of its %s screens, to stay within %s screens.",
                           wording::Number(m.CutTo), wording::Number(m.CutOf), wording::Number(budget));
  else if (m.Shown < m.Asked)
    detail = base::Sprintf("The screens of %s more are left off, to stay within %s screens.",
                           wording::Count(m.Asked - m.Shown, "journey"), wording::Number(budget));
  return {words, detail};
}

}  // namespace tandrel::ui::shell
