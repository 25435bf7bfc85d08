// The words of delete confirmations and of what a deletion did.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/map/journey_index.h"
#include "app/review/delete.h"
#include "app/root/project.h"
#include "base/result.h"
#include "ui/sidebar/data.h"

namespace tandrel::ui::shell {

// A journey's name as a confirmation quotes it.
std::string journeyName(const app::IndexJourney& j);
// What deleting a whole section takes, by its title.
std::string sectionWhat(std::string_view title);
// What deleting the picked journeys (ids of them in all) says it takes: a
// whole section, or one journey and those going on from it; else empty,
// for the question's own words.
std::string journeysWhat(const app::MapIndex& index, const sidebar::JourneyPick& pick, size_t ids);
// (title, body) for deleting journeys that carry this many comments.
std::pair<std::string, std::string> journeysWords(const app::MapIndex& index, const std::vector<std::string>& ids,
                                                  const std::string& what, int64_t comments);
// (title, body) for deleting comments with this many task files.
std::pair<std::string, std::string> deleteWords(const std::vector<std::string>& ids, int64_t taskFiles,
                                                const app::Snapshot& snap);
// (title, body) for deleting boards.
std::pair<std::string, std::string> boardsWords(const app::Project& p, const std::vector<std::string>& ids);
// The notice after comments were deleted.
std::string deletedWords(const app::CommentsDeleted& got, const base::Status& err);
// The notice after journeys were deleted.
std::string journeysDeletedWords(const app::JourneysDeleted& got, const base::Status& err);
// The notice after boards were deleted.
std::string boardsDeletedWords(int64_t deleted, const base::Status& err);

}  // namespace tandrel::ui::shell
