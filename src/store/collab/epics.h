// Epics: named pieces of work that collect comments for one coding agent,
// with a brief and a path of planned screens. Anybody makes one in their own
// name; only a person or its author changes it, checked here and again by
// triggers that read the acting actor from epic_actor.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "store/actors.h"

namespace tandrel::store {

class Store;

// Where an epic stands on the plan: "now", "next", "later", or "" when not placed.
using Horizon = std::string;
inline constexpr std::string_view kHorizonNow = "now";
inline constexpr std::string_view kHorizonNext = "next";
inline constexpr std::string_view kHorizonLater = "later";

// "new" (not there yet), "changed" (a captured screen that changes), "kept"
// (a captured screen that stays).
using ScreenKind = std::string;
inline constexpr std::string_view kScreenNew = "new";
inline constexpr std::string_view kScreenChanged = "changed";
inline constexpr std::string_view kScreenKept = "kept";

inline constexpr int kEpicScreenLimit = 40;

// What a planned screen is to be; stored as JSON in epic_screens.spec.
struct ScreenSpec {
  std::string Change;  // what changes
  std::string On;      // what is on the screen
  std::string From;    // the way to it
  std::string States;
  bool operator==(const ScreenSpec&) const = default;
};
TANDREL_JSON_DECLARE(ScreenSpec);

struct EpicScreen {
  std::string ID;  // "es_" and 20 lower-case hex digits
  std::string EpicID;
  int64_t Position = 0;  // the path reads by position, ties in creation order
  ScreenKind Kind;
  std::string Name;    // 1 to 80 characters, trimmed
  std::string Screen;  // the captured screen's key; empty for a new screen
  ScreenSpec Spec;
  std::string CreatedAt;
  std::string UpdatedAt;
  bool operator==(const EpicScreen&) const = default;
};
TANDREL_JSON_DECLARE(EpicScreen);

struct Epic {
  int64_t Number = 0;  // the row's no
  std::string ID;      // "ep_" and 20 lower-case hex digits
  std::string Name;    // 1 to 120 characters, trimmed
  std::string Area;
  std::string Horizon;  // a Horizon
  // The brief.
  std::string Why;
  std::string Appetite;
  std::string NotDoing;
  std::string Journey;
  std::vector<EpicScreen> Screens;  // in path order
  Actor Author;                     // never changes
  std::string CreatedAt;
  std::string UpdatedAt;
  std::vector<std::string> CommentIDs;  // in the order they joined
  bool operator==(const Epic&) const = default;
};
TANDREL_JSON_DECLARE(Epic);

// The brief fields to set; an absent one stays, an empty one clears.
struct EpicEdit {
  std::optional<std::string> Why;
  std::optional<std::string> Appetite;
  std::optional<std::string> NotDoing;
  std::optional<std::string> Journey;
  bool operator==(const EpicEdit&) const = default;
};
TANDREL_JSON_DECLARE(EpicEdit);

struct ScreenEdit {
  std::optional<std::string> Name;
  std::optional<ScreenSpec> Spec;  // replaces the whole description
  bool operator==(const ScreenEdit&) const = default;
};
TANDREL_JSON_DECLARE(ScreenEdit);

// Epics.

// The answer has the id, the trimmed name, the author and two equal times;
// its Number is 0 and its lists are empty until it is listed.
base::Result<Epic> AddEpic(const base::Context& ctx, Store& store, std::string_view name,
                           const Actor& actor);
base::Status RenameEpic(const base::Context& ctx, Store& store, std::string_view epic_id,
                        std::string_view name, const Actor& actor);
// Frees its comments, removes its planned screens and sends its signals back
// to the Inbox, in one transaction.
base::Status DeleteEpic(const base::Context& ctx, Store& store, std::string_view epic_id,
                        const Actor& actor);
// Every epic in creation order, with its comments and planned screens.
base::Result<std::vector<Epic>> ListEpics(const base::Context& ctx, Store& store);
// Files the comments in the epic, taking them out of any other.
base::Status AddEpicComments(const base::Context& ctx, Store& store, std::string_view epic_id,
                             const std::vector<std::string>& comment_ids, const Actor& actor);
base::Status RemoveEpicComments(const base::Context& ctx, Store& store, std::string_view epic_id,
                                const std::vector<std::string>& comment_ids, const Actor& actor);

// The brief and the planned screens.

base::Status EditEpic(const base::Context& ctx, Store& store, std::string_view epic_id,
                      const EpicEdit& edit, const Actor& actor);
// Appends to the path; of the record only Kind, Name, Screen and Spec are used.
base::Result<EpicScreen> AddEpicScreen(const base::Context& ctx, Store& store,
                                       std::string_view epic_id, const EpicScreen& screen,
                                       const Actor& actor);
base::Status EditEpicScreen(const base::Context& ctx, Store& store, std::string_view screen_id,
                            const ScreenEdit& edit, const Actor& actor);
// One place earlier for a negative step, one later otherwise.
base::Status MoveEpicScreen(const base::Context& ctx, Store& store, std::string_view screen_id,
                            int64_t step, const Actor& actor);
base::Status RemoveEpicScreen(const base::Context& ctx, Store& store, std::string_view screen_id,
                              const Actor& actor);

// A planned screen's name made from another text: its words joined by single
// spaces, cut to 79 characters and "…" when longer than 80.
std::string PlannedName(std::string_view text);

}  // namespace tandrel::store
