// Inside the package: how one epic reads on the plan (its counts, stage,
// column and planned screens), shared by the table, the Inbox and the epic
// page. The reader indexes the input once so a plan of a thousand epics reads
// in one pass.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plan/index.h"
#include "plan/table.h"

namespace tandrel::plan {

// How much of an epic's reading a caller needs: the table only counts; the
// page takes the planned screens whole.
enum class Detail { Counts, Screens };

struct Reading {
  plan::Epic Epic;
  plan::Column Column = Column::Later;
  std::vector<Screen> Screens;  // with Detail::Screens
};

// A reader is made per call and used by one thread: it keeps scratch lists
// of the epic being read, so reading an epic allocates no lists of its own.
class Reader {
 public:
  // Keeps a reference to the input, which must outlive the reader.
  explicit Reader(const Input& in);

  // The epic's counts, stage and column, and as much of its planned screens
  // as asked for.
  Reading read(const store::Epic& epic, Detail detail = Detail::Screens) const;
  // The same reading written over what the caller holds, with the planned
  // screens when screens is not null: a screen already there is assigned
  // rather than made, so a caller that keeps them reuses their memory.
  void readInto(const store::Epic& epic, plan::Epic& out, Column& column, std::vector<Screen>* screens) const;
  // Starts fetching what reading the epic will look up first, its comments'
  // screens and, unless statuses is false, their statuses, so that a pass
  // over the epics can call it for the next epic before reading this one.
  void ahead(const store::Epic& epic, bool statuses = true) const;
  // Whether the epic is at stage Captured; reads no further than it takes
  // to know.
  bool launched(const store::Epic& epic) const;
  // The captured screen that shows the planned screen, fresh when it is of
  // kind "new": a new one is found by its name, else it is the screen the
  // record names. A view into the input.
  std::string_view shown(const store::EpicScreen& planned, bool fresh) const {
    if (fresh) {
      const std::uint32_t i = by_name_.find(planned.Name);
      if (i != TextIndex::kNone) return in_.Captured[i].Key;
    }
    return planned.Screen;
  }
  // The first captured screen with the key, or nullptr. Indexed on first use:
  // the table never asks.
  const MapScreen* captured(std::string_view key) const;
  // The first journey with the id, or nullptr.
  const Journey* journey(std::string_view id) const;
  const Input& input() const { return in_; }

 private:
  struct Task {
    std::string_view on;  // the screen key the comment sits on, or empty
    char last;            // on's last character, kept here to pass most screens quickly
    std::uint8_t marks;   // what its status counts for
  };
  // What a planned screen is, read from its record in one pass over the
  // epic's screens, whose lookups do not wait on each other.
  struct Look {
    std::string_view shown;
    bool fresh;  // of kind "new"
    bool kept;   // of kind "kept"
  };
  struct ScreenReading {
    plan::Cards cards;
    ScreenState state = ScreenState::Draft;
  };
  // The epic's comments that have a status, in the epic's order, into tasks_.
  void tasks(const store::Epic& epic) const;
  // The epic's planned screens, in order, into looks_.
  void look(const store::Epic& epic) const;
  // A screen of the epic whose tasks_ are read. With cards false, a kept
  // screen's cards are not counted: its state needs none.
  ScreenReading screen(const Look& look, bool cards) const;

  const Input& in_;
  mutable std::vector<std::size_t> buckets_;  // of the epic ahead
  mutable std::vector<Task> tasks_;           // the epic being read
  mutable std::uint64_t lasts_ = 0;           // a bit for each last character of its tasks' screens
  mutable std::vector<Look> looks_;  // its planned screens
  mutable TextIndex by_key_;         // Captured by key, once keyed_
  mutable bool keyed_ = false;
  TextIndex by_name_;   // Captured by name
  TextIndex journeys_;  // Journeys by id
};

// Whether the text is the word. Inlined with a constant word, the compare is
// a load or two rather than a call; the plan makes this test on every
// planned screen.
[[gnu::always_inline]] inline bool is(std::string_view text, std::string_view word) {
  return text.size() == word.size() && std::memcmp(text.data(), word.data(), word.size()) == 0;
}

// A planned screen's record spans several cache lines, and its kind, name
// and key, which every reading looks at, straddle two or three of them; a
// pass over the epics fetches the records a few places ahead so that it
// seldom waits for one. The helpers are always inlined: GCC takes a function
// that only prefetches for one without effects and drops its calls.
inline constexpr std::size_t kAhead = 8;
[[gnu::always_inline]] inline void fetch(const store::EpicScreen& s) {
  __builtin_prefetch(&s.Kind);
  __builtin_prefetch(&s.Screen);
  __builtin_prefetch(reinterpret_cast<const char*>(&s.Screen + 1) - 1);
}
// The record kAhead places after screen i, when there is one.
[[gnu::always_inline]] inline void fetchAhead(const std::vector<store::EpicScreen>& screens, std::size_t i) {
  if (i + kAhead < screens.size()) fetch(screens[i + kAhead]);
}
// The first records of an epic about to be read.
[[gnu::always_inline]] inline void fetchStart(const store::Epic& epic) {
  const std::size_t n = epic.Screens.size() < kAhead ? epic.Screens.size() : kAhead;
  for (std::size_t i = 0; i < n; ++i) fetch(epic.Screens[i]);
}

// What one comment of that status counts for: a bit for each count of Cards.
inline constexpr std::uint8_t kAll = 1, kOut = 2, kResolved = 4, kWaiting = 8;
std::uint8_t marksOf(std::string_view status);
void add(Cards& cards, std::uint8_t marks);

}  // namespace tandrel::plan
