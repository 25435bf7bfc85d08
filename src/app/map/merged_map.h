// The server-calls map: every journey one row of one of its walks, each
// screen with a card of what that step asked the server and which server
// code answered; and the words people read about it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/code/core_project.h"
#include "app/code/server_calls.h"
#include "app/map/map.h"
#include "app/map/once.h"

namespace tandrel::app {

// One call on a card and the server's own steps that reached its endpoint.
struct MapCall {
  std::shared_ptr<const ServerCall> Call;  // shares the server-calls table
  std::vector<CoreReach> Reaches;
};

// One drawn row.
struct MergedJourney {
  std::string ID, Title, Section, RunID, Commit;
  int64_t Steps = 0;    // steps with a frame after them
  int64_t Watched = 0;  // of those, with an entry in the table
  int64_t Calling = 0;  // of those, with an answered call or a request sent
  int64_t Calls = 0;    // distinct endpoints answered or late
  int64_t Requests = 0;
};

// What one build of the server-calls map drew and left out. Every journey
// with a walk lands in exactly one of: a row, Unmatched, NoScreen,
// PastBudget (these four make up Joined), Hidden, Others.
struct MergedMap {
  std::string Server;
  std::vector<std::string> Servers;
  std::vector<MergedJourney> Journeys;
  int64_t Joined = 0;
  int64_t Others = 0;
  int64_t OthersFixture = 0;
  int64_t NoScreen = 0;
  int64_t Hidden = 0;
  int64_t PastBudget = 0;
  int64_t Unmatched = 0;
  std::string Query;
  int64_t Budget = 0;
  std::shared_ptr<const CoreProject> Core;
  int64_t Steps = 0;
  int64_t Watched = 0;
  int64_t Calling = 0;
  int64_t Calls = 0;
  int64_t Requests = 0;
  int64_t Late = 0;
};

// Card geometry in the map's layout units.
inline constexpr double kCardLine = 17;
inline constexpr double kCardPad = 40;
inline constexpr double kCardGap = 18;     // frame bottom to the first card
inline constexpr double kCardBetween = 8;  // between two cards of a frame
inline constexpr double kCardRoom = 48;    // kept under a frame with cards

using stepCards = textMap<std::vector<MapCard>>;  // by step id
// A store frame's step; views into the project view, which outlives a build.
using frameSteps = std::unordered_map<std::string_view, std::string_view>;

// What the build lays out: the rows with room kept for their cards, the
// cards by step id, every frame's step, and the record so far.
struct mergedPlan {
  mapRows rows;
  stepCards cards;
  frameSteps frameStep;
  std::shared_ptr<MergedMap> merged;
};
// The build up to its layout; m gives the journey index for a search.
mergedPlan planMerged(const Map& m, const std::unordered_map<std::string, std::string>& runs, const MapInput& in);

// Fills the map being built (its View, Budget and Index set) as the
// server-calls map: rows, frames, cards, the record and the counts.
void buildMerged(Map& m, const std::unordered_map<std::string, std::string>& runs, const MapInput& in);

// The one card of a step: entry may be null (not recorded). step_id is the
// client step's id; its part after the last "/" finds the server's reaches.
MapCard cardsFor(const std::shared_ptr<const ServerCalls>& table, const StepCalls* entry, const std::string& server,
                 const std::shared_ptr<const CoreProject>& core, const clientWalk* walk,
                 std::string_view step_id);
double cardHeight(const MapCard& c);

// The summary line, its explanation, the server project's title and
// explanation, and the names of the servers. An absent map gives "".
std::string Words(const MergedMap* m);
std::string Help(const MergedMap* m);
std::string emptyWords(const MergedMap& m);
std::string CoreWords(const MergedMap* m);
std::string CoreHelp(const MergedMap* m);
std::string serverWords(const MergedMap& m);

}  // namespace tandrel::app
