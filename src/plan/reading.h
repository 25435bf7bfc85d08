// Inside the package: how one epic reads on the plan (its counts, stage,
// column and planned screens), shared by the table, the Inbox and the epic
// page. The reader indexes the input once so a plan of a thousand epics reads
// in one pass.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plan/table.h"

namespace tandrel::plan {

// How much of an epic's reading a caller needs: the table only counts; the
// page takes the planned screens whole; the Inbox needs which captured screen
// shows each planned screen and each task, and whether the epic is at stage
// Captured, and no more: its counts stop once the epic is known not to be.
enum class Detail { Counts, Screens, Near };

struct Reading {
  plan::Epic Epic;
  plan::Column Column = Column::Later;
  std::vector<Screen> Screens;           // with Detail::Screens
  std::vector<std::string_view> Shown;   // with Detail::Near, into the input
  std::vector<std::string_view> TaskOn;  // with Detail::Near: the screen of each task
};

class Reader {
 public:
  // Keeps a reference to the input, which must outlive the reader.
  explicit Reader(const Input& in);

  // The epic's counts, stage and column, and as much of its planned screens
  // as asked for.
  Reading read(const store::Epic& epic, Detail detail = Detail::Screens) const;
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
    Cards counts;         // what its status counts for, 0 or 1 each
  };
  struct ScreenReading {
    std::string_view shown;
    plan::Cards cards;
    ScreenState state = ScreenState::Draft;
    bool kept = false;
  };
  // The epic's comments that have a status, in the epic's order.
  std::vector<Task> tasks(const store::Epic& epic) const;
  // With counted false, only what shows the screen is read.
  ScreenReading screen(const store::EpicScreen& planned, const std::vector<Task>& tasks,
                       bool counted) const;

  const Input& in_;
  mutable std::unordered_map<std::string_view, const MapScreen*> by_key_;
  mutable bool keyed_ = false;
  std::unordered_map<std::string_view, const MapScreen*> by_name_;
  std::unordered_map<std::string_view, const Journey*> journeys_;
};

// What one comment of that status counts for: 0 or 1 in each count.
Cards countOf(std::string_view status);
void add(Cards& cards, const Cards& more);

}  // namespace tandrel::plan
