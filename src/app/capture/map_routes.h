// A core's map folder: the routes the app declares and which of them the
// crawl reached, imported into the store per source; and the words the
// sidebar shows for an unreached route.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"
#include "store/capture/project_view.h"
#include "store/store.h"

namespace tandrel::app {

inline constexpr std::string_view kMapSchema = "tandrel.map/1";
inline constexpr int64_t kMapFileLimit = 64 << 20;

struct MapRoutes {
  int64_t Routes = 0;
  int64_t Unreached = 0;
  bool Partial = false;  // the crawl did not pass: no verdicts were stored
};

// Routes of "routes.json" (with "unreached.json"'s verdicts) as the source's
// routes and, unless the crawl did not pass, its verdicts.
base::Result<MapRoutes> importMapRoutes(const base::Context& ctx, store::Store& st, std::string_view folder,
                                        std::string_view source);

// Why a route is unreached, in sentences; empty for a reached one.
std::string RouteReason(const store::RouteStatus& r);
// The text with a capital first letter and one final full stop.
std::string sentence(std::string_view text);

}  // namespace tandrel::app
