// What a task says about a comment: the comment's screen, journey, walk,
// picture facts and code ties gathered from its loaded bundle into the one
// record a task file is rendered from. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agents/comment_bundle.h"
#include "app/review/task_format.h"

namespace tandrel::app {

// Every field but Unlinked, Photos and Status, which the writer fills.
taskInput taskInputOf(int64_t number, std::string_view picture, const agents::CommentBundle& loaded);

// One line of words for a step of the walk.
std::string stepWords(std::string_view seed, const agents::JourneyStep& step);
std::string actionWords(const model::Action& action, std::string_view seed);
// The part of a route before its first "(", trimmed; the whole route when
// there is no "(", it leads, or that part is empty.
std::string RouteClass(std::string_view route);
// A plain class name as it is, anything else in curly quotes.
std::string routeWords(std::string_view route);

}  // namespace tandrel::app
