// Routes read out of place texts ("/settings/profile (#avatar)", "crawl:home/3")
// and whether a declared route was reached, and the signature naming what a
// step did.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "model/capture.h"

namespace tandrel::identity {

// The route a place text names: cut at a "(" or "#" after its first character,
// a crawl place's route, else the trimmed text.
std::string RouteOf(std::string_view place);

// "crawl:<route>/<rest>" as (route, rest, true); ("", "", false) otherwise.
std::tuple<std::string, std::string, bool> CrawlPlace(std::string_view place);

// The place is the route, names it, or matches it as a path pattern
// ("/orders/[id]", "/docs/[...slug]", "/docs/[[...slug]]", ":id", "*").
bool RouteReached(std::string_view route, std::string_view place);

// A stable text naming what a step did ("tap:#row-#", "fill:testId=email").
std::string ActionSignature(const model::Action& action);

// Inside the package:
bool pathMatches(std::string_view pattern, std::string_view path);

}  // namespace tandrel::identity
