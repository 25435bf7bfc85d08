// Edits to a project's plan: its areas, bands, epics and signals, the task columns, and the work
// read from the plan.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/root/project.h"
#include "app/root/topic.h"
#include "base/context.h"
#include "base/result.h"
#include "plan/table.h"
#include "project/write_interface.h"
#include "store/actors.h"
#include "store/collab/epics.h"
#include "store/collab/plan.h"
#include "store/collab/task_columns.h"

namespace tandrel::app {

class PlanEdits final : public Topic {
 public:
  explicit PlanEdits(Project& p) : p_(p) {}

  // The plan (plan.cpp): its input from the snapshot and its edits. UI
  // thread; every callback runs on the UI thread and may be empty.
  using planWrite = std::function<base::Status(project::WriteInterface&, const base::Context&, const store::Actor&)>;
  plan::Input PlanInput() const;
  // The same with only the one epic among the epics, its area among the
  // areas and the signals filed in it: all that the epic's own page reads,
  // without copying the whole plan.
  plan::Input PlanInputFor(std::string_view epic_id) const;
  // The whole plan input as the window reads it every frame (the Plan
  // button's count, the plan pane): the snapshot's own plan records with
  // the map's share a worker gathered once per view and index, so a long
  // journey never costs a frame. While a newer share is being gathered the
  // last one stays (none before the first). Asking starts the gathering of
  // a snapshot not yet gathered; KeptSeen counts the shares kept, so a
  // reader rebuilds only when it or the project moved.
  plan::Input KeptInput();
  int64_t KeptSeen() const { return kept_.seen; }
  bool KeptGathering() const { return kept_.gathering; }
  void planEdit(planWrite fn, std::function<void(base::Status)> done);
  void planRows(planWrite fn, std::function<void(base::Status)> done);
  void SetAspiration(std::string_view text, std::function<void(base::Status)> done);
  void AddArea(std::string_view name, std::function<void(base::Status)> done);
  void MoveArea(std::string_view area, int64_t step, std::function<void(base::Status)> done);
  void SetObjective(std::string_view area, std::string_view text, std::function<void(base::Status)> done);
  void RenameArea(std::string_view area, std::string_view name, std::function<void(base::Status)> done);
  void DeleteArea(std::string_view area, std::function<void(base::Status)> done);
  void SetBand(std::string_view area, std::string_view band, std::function<void(base::Status)> done);
  void RenameBand(std::string_view band, std::string_view name, std::function<void(base::Status)> done);
  void NewPlanEpic(std::string_view name, std::string_view area, std::string_view horizon,
                   std::function<void(std::string, base::Status)> done);
  void PlaceEpic(std::string_view epic, std::string_view area, std::string_view horizon,
                 std::function<void(base::Status)> done);
  void EditEpic(std::string_view epic, const store::EpicEdit& edit, std::function<void(base::Status)> done);
  void AddEpicScreen(std::string_view epic, const store::EpicScreen& screen, std::function<void(base::Status)> done);
  void EditEpicScreen(std::string_view screen, const store::ScreenEdit& edit, std::function<void(base::Status)> done);
  void MoveEpicScreen(std::string_view screen, int64_t step, std::function<void(base::Status)> done);
  void RemoveEpicScreen(std::string_view screen, std::function<void(base::Status)> done);
  void AddSignal(const store::Signal& signal, std::function<void(base::Status)> done);
  void FileSignal(std::string_view signal, std::string_view epic, std::function<void(base::Status)> done);
  void NewEpicForSignal(std::string_view signal, std::string_view name, std::string_view area,
                        std::function<void(base::Status)> done);
  void IncludeSignal(std::string_view signal, bool included, std::function<void(base::Status)> done);
  void DeleteSignal(std::string_view signal, std::function<void(base::Status)> done);
  // Task columns and epics (columns.cpp).
  std::vector<store::Column> Columns() const;
  std::string CardColumn(std::string_view card) const;
  std::vector<store::Epic> Epics() const;
  void NewColumn(std::string_view name, std::function<void(std::string, base::Status)> done);
  void RenameColumn(std::string_view column, std::string_view name, std::function<void(base::Status)> done);
  void DeleteColumn(std::string_view column, std::function<void(base::Status)> done);
  void MoveColumn(std::string_view column, int64_t step, std::function<void(base::Status)> done);
  void SetCardsColumn(const std::vector<std::string>& cards, std::string_view column,
                      std::function<void(base::Status)> done);
  void NewEpic(std::string_view name, const std::vector<std::string>& cards,
               std::function<void(std::string, base::Status)> done);
  void MoveToEpic(const std::vector<std::string>& cards, std::string_view epic, std::function<void(base::Status)> done);
  void RenameEpic(std::string_view epic, std::string_view name, std::function<void(base::Status)> done);
  void DeleteEpic(std::string_view epic, std::function<void(base::Status)> done);
  // Planned screens into work (plan_work.cpp): task comments for an epic's
  // changed screens, saved one at a time and then filed in the epic;
  // whether the snapshot shows the cards filed; and a board of its planned
  // path.
  void CardsFromPlan(std::string_view epic_id, std::function<void(std::vector<std::string>, base::Status)> done);
  bool EpicHolds(std::string_view epic_id, const std::vector<std::string>& ids) const;
  void BoardFromPath(std::string_view epic_id, std::function<void(std::string, base::Status)> done);

 private:
  // The plan's input, with every epic or only the one named.
  plan::Input planInput(const std::string_view* only_epic) const;

  // What a gathered share was made from: the view and the map's index (not
  // the map: a map copied for new picture paths keeps its index).
  struct inputKey {
    const void *view = nullptr, *index = nullptr;
    bool operator==(const inputKey&) const = default;
  };
  inputKey keyNow() const;
  void gather();
  struct keptInput {
    std::shared_ptr<const plan::Input> in;  // the map's share only
    inputKey key;                           // of in
    bool gathering = false;  // single flight, UI thread only
    int64_t seen = 0;
  };
  keptInput kept_;

  Project& p_;
  // Held by a board-from-path write from its look at the store's boards to
  // the new board, so two quick requests never make two of one name.
  std::shared_ptr<std::mutex> boardFromPath_ = std::make_shared<std::mutex>();
};

inline PlanEdits& Project::planEdits() const { return static_cast<PlanEdits&>(*planEdits_); }

}  // namespace tandrel::app
