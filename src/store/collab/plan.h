// The plan: its signals (words brought in, waiting in the Inbox or filed in
// an epic as evidence), the aspiration, the ordered areas with objectives and
// bands, and each epic's place on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "store/actors.h"
#include "store/engine/tx.h"

namespace tandrel::store {

class Store;

// The Inbox takes a new signal only while it holds fewer than this.
inline constexpr int kInboxLimit = 500;
inline constexpr int kAreaListLimit = 200;

struct Signal {
  int64_t Number = 0;  // the row's no
  std::string ID;      // "sg_" and 20 lower-case hex digits
  Actor Author;
  std::string Source;  // where it came from, at most 120 characters
  std::string Ref;     // a link there, at most 240
  std::string Text;    // the words, 1 to 4,000
  std::string Screen;  // the map screen it is about, at most 240
  std::string EpicID;  // empty while in the Inbox
  bool Included = false;  // whether it goes into its epic's brief
  std::string CreatedAt;
  std::string UpdatedAt;
  bool operator==(const Signal&) const = default;
};
TANDREL_JSON_DECLARE(Signal);

struct Area {
  std::string Name;
  std::string Objective;
  std::string Band;  // shared by the areas it groups; empty for none
  int64_t Position = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  bool operator==(const Area&) const = default;
};
TANDREL_JSON_DECLARE(Area);

struct Plan {
  std::string Aspiration;
  std::vector<Area> Areas;  // by position, then creation
  bool operator==(const Plan&) const = default;
};
TANDREL_JSON_DECLARE(Plan);

// Signals.

// Inbox and filed alike, in the order they were added.
base::Result<std::vector<Signal>> ListSignals(const base::Context& ctx, Store& store);
// Of the record only Source, Ref, Text, Screen and EpicID are used; only a
// person adds one straight into an epic.
base::Result<Signal> AddSignal(const base::Context& ctx, Store& store, const Signal& signal,
                               const Actor& actor);
// An empty epic id sends the signal back to the Inbox.
base::Status FileSignal(const base::Context& ctx, Store& store, std::string_view signal_id,
                        std::string_view epic_id, const Actor& actor);
base::Status IncludeSignal(const base::Context& ctx, Store& store, std::string_view signal_id,
                           bool included, const Actor& actor);
base::Status DeleteSignal(const base::Context& ctx, Store& store, std::string_view signal_id,
                          const Actor& actor);

// The plan. All but PlaceEpic are a person's work only.

// Two separate reads: a write may land between them.
base::Result<Plan> ReadPlan(const base::Context& ctx, Store& store);
base::Status SetAspiration(const base::Context& ctx, Store& store, std::string_view text,
                           const Actor& actor);
// Gives the named areas the positions 1, 2, … and makes those that are not
// there; the others keep their rows and positions.
base::Status OrderAreas(const base::Context& ctx, Store& store,
                        const std::vector<std::string>& names, const Actor& actor);
base::Status SetObjective(const base::Context& ctx, Store& store, std::string_view area,
                          std::string_view objective, const Actor& actor);
// An empty band takes the area out of its band.
base::Status SetBand(const base::Context& ctx, Store& store, std::string_view area,
                     std::string_view band, const Actor& actor);
base::Status RenameBand(const base::Context& ctx, Store& store, std::string_view old_band,
                        std::string_view new_band, const Actor& actor);
// The epics on the area follow it to its new name.
base::Status RenameArea(const base::Context& ctx, Store& store, std::string_view old_name,
                        std::string_view new_name, const Actor& actor);
// The area's epics lose their area and keep their horizons.
base::Status DeleteArea(const base::Context& ctx, Store& store, std::string_view name,
                        const Actor& actor);
// Open to a person and to the epic's author. The area need not be a plan area.
base::Status PlaceEpic(const base::Context& ctx, Store& store, std::string_view epic_id,
                       std::string_view area, std::string_view horizon, const Actor& actor);

}  // namespace tandrel::store
