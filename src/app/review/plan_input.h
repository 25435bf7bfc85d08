// The plan's input from a snapshot, the whole plan or one epic's share.
#pragma once

#include <string_view>

#include "plan/table.h"

namespace tandrel::app {

struct Snapshot;

}  // namespace tandrel::app

namespace tandrel::store {
struct Epic;
}  // namespace tandrel::store

namespace tandrel::app {

// The whole plan without only_epic. With it, that epic's own area and the
// signals filed in it, and the epic itself only when with_epic: a page built
// by plan::BuildPageOf reads the epic where the snapshot holds it. A caller
// that has found that epic's first entry in the snapshot passes it as
// known, which spares the search when the epic is left out.
plan::Input planInputOf(const Snapshot& snap, const std::string_view* only_epic, bool with_epic,
                        const store::Epic* known = nullptr);

// The input's two shares. The plan's own records (plan, epics, signals), as
// planInputOf gives them, are cheap; the map's share (mapped areas, captured
// screens, comments' screens and threads, walked journeys) walks the whole
// view and its index, so the window reads one a worker gathered.
plan::Input planOwnOf(const Snapshot& snap, const std::string_view* only_epic, bool with_epic,
                      const store::Epic* known);
plan::Input mapShareOf(const Snapshot& snap);
// Sets in's map share to a copy of share's.
void withMapShare(plan::Input& in, const plan::Input& share);

}  // namespace tandrel::app
