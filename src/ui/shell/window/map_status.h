// The words of what the map shows: its status line and detail ("1,204
// screens", "3 found"), a code query's status, and the Journeys tab's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/map/map.h"
#include "app/map/pair.h"
#include "app/root/project.h"
#include "ui/sidebar/data.h"

namespace tandrel::ui::shell {

// Whether a query is empty or only spaces, tabs and line ends.
bool blank(std::string_view s);

// The status words and their detail; both empty when there are none.
std::pair<std::string, std::string> mapStatus(size_t journeys, const app::Map& m);
std::pair<std::string, std::string> ranStatus(const app::Map& m);

// The status memo: recounted only for a new version or index size.
struct statusMemo {
  int64_t version = 0;
  size_t journeys = 0;
  bool ok = false;
  std::string words, help;
};

// The words of the pair's platforms that were walked without reaching the
// screen, joined by " · ".
std::string pairUnreached(const app::ScreenPair& pair);
// "Variant " and the pair's variant id, then each side's title and pairing,
// one a line.
std::string pairHelp(const app::ScreenPair& pair);

// Trims spaces, drops one leading "→" and trims again: a view into text.
std::string_view arrowless(std::string_view text);
// A found flow's name split at " › " into its path and title.
std::pair<std::string, std::string> crawlWay(std::string_view name);
// Retitles repeated titles by the end of their paths.
void tellApart(std::vector<sidebar::Journey>& rows);

// The journeys the map draws, by id; for a screen pair the journeys the rows
// view would list, each with Steps -1.
std::map<std::string, app::MapJourney> drawnJourneys(const app::Map& m);

// The sections of the Journeys tab, in index order, as a tree or, with a
// search, as the matching rows; the cached part of the sidebar's data.
sidebar::Data journeysData(const app::Snapshot& snap);

}  // namespace tandrel::ui::shell
