// Plan input from the snapshot (the stored plan and what the map knows) and
// the plan edits, each one boardDo of one write function.
#include "app/review/plan.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/review/board_ops.h"
#include "app/review/plan_input.h"
#include "app/review/plan_ops.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "plan/areas.h"
#include "text/unicode.h"

namespace tandrel::app {

namespace {

// The answer to an edit when the project offers no write interface.
base::Error planReadOnly() { return base::Error("the project can't be changed from here"); }

}  // namespace

// A null index, as before any map exists, gives an empty list. The order is that of first
// appearance, so changing it would change the order callers see.
std::vector<std::string> mappedAreas(const MapIndex* index) {
  std::vector<std::string> out;
  if (!index) return out;
  for (const IndexSection& s : index->Sections) {
    // Equal counts mean no journey here is anything but a test: 3 of 3 is skipped, 2 of 3 is kept.
    // A section with no journeys, 0 of 0, is skipped too.
    if (s.Tests == s.Journeys) continue;  // tests only
    std::string area = plan::AreaOfSection(s.Title);
    // Several sections may name one area; it keeps the place of the first.
    if (area.empty() || std::find(out.begin(), out.end(), area) != out.end()) continue;
    out.push_back(std::move(area));
  }
  return out;
}

plan::Input PlanEdits::PlanInput() const { return planInput(nullptr); }

// The pointer is to this call's own parameter. That is enough, since planInput has finished with
// it on return.
plan::Input PlanEdits::PlanInputFor(std::string_view epic_id) const { return planInput(&epic_id); }

// Gives edits an input that matches the current snapshot: the kept share is used only when its key
// is current, otherwise the map is walked here and now. KeptInput makes the opposite choice and
// accepts an older share.
plan::Input PlanEdits::planInput(const std::string_view* only_epic) const {
  // An edit asks once; the kept share of the map spares it the walk.
  if (only_epic || !kept_.in || kept_.key != keyNow()) return planInputOf(p_.snap_, only_epic, true);
  // The plan's own records are read anew each time, because the key covers the view and the index
  // but not the plan, epics or signals.
  plan::Input in = planOwnOf(p_.snap_, nullptr, true, nullptr);
  withMapShare(in, *kept_.in);
  return in;
}

// Identifies what a share was gathered from by the addresses of the view and the index, so
// comparing two keys costs nothing. A snapshot that changes only plan records keeps the key, and
// the share stays good.
PlanEdits::inputKey PlanEdits::keyNow() const {
  const Snapshot& s = p_.snap_;
  return {s.View.get(), s.Map ? s.Map->Index.get() : nullptr};
}

// For the window, which may ask on every frame: it never walks the map itself. Until the first
// gathering lands the map's fields are empty, and after a reload they are the previous snapshot's
// until the new share arrives.
plan::Input PlanEdits::KeptInput() {
  p_.app_->assertUI();
  // The flag keeps repeated asking from starting a second worker. A snapshot that changes during a
  // gathering is picked up when that gathering lands.
  if (!kept_.gathering && (!kept_.in || kept_.key != keyNow())) gather();
  plan::Input in = planOwnOf(p_.snap_, nullptr, true, nullptr);
  // The key is deliberately not compared: an older share is shown rather than none.
  if (kept_.in) withMapShare(in, *kept_.in);
  return in;
}

// Starts one walk on a worker and stores its result in kept_ when it lands. The caller makes sure
// that none is running.
void PlanEdits::gather() {
  if (p_.closed_) return;
  // Set before the worker starts, so a KeptInput asked in between doesn't start another.
  kept_.gathering = true;
  // Only the pieces the share reads; each is immutable once in a snapshot.
  Snapshot snap;
  // These copies keep the view and the map alive for the worker even when the project moves to a
  // new snapshot.
  snap.View = p_.snap_.View;
  snap.Map = p_.snap_.Map;
  // Taken together with the pieces above, so it names the snapshot that was walked and not the one
  // current when the result lands.
  const inputKey key = keyNow();
  Project* p = &p_;
  p_.startMapWorker([p, snap = std::move(snap), key] {
    // The worker reads only its own snap; kept_ is left to the posted step.
    auto in = std::make_shared<const plan::Input>(mapShareOf(snap));
    p->post([p, in = std::move(in), key] {
      PlanEdits& e = p->planEdits();
      // Cleared before the key check below, because the gather() called there sets it again;
      // cleared afterwards, it would hide the new worker.
      e.kept_.gathering = false;
      e.kept_.in = in;
      // The share and its key change together, since planInput trusts the share on the strength of
      // the key.
      e.kept_.key = key;
      ++e.kept_.seen;
      // The snapshot moved on meanwhile: its share follows at once.
      if (key != e.keyNow()) e.gather();
    });
  });
}

// The whole input at once on the calling thread, including the walk of the map. Where that is too
// slow, the two shares are taken apart as KeptInput does.
plan::Input planInputOf(const Snapshot& snap, const std::string_view* only_epic, bool with_epic,
                        const store::Epic* known) {
  plan::Input in = planOwnOf(snap, only_epic, with_epic, known);
  plan::Input share = mapShareOf(snap);
  // The five fields here are the ones mapShareOf fills. A further one has to be added there, here
  // and in withMapShare, or one of the two ways of building the input would leave it empty. They
  // can be moved because this share is a temporary.
  in.Mapped = std::move(share.Mapped);
  in.Captured = std::move(share.Captured);
  in.On = std::move(share.On);
  in.Threads = std::move(share.Threads);
  in.Journeys = std::move(share.Journeys);
  return in;
}

// Copies instead of moving, because the kept share is used again for the next question.
void withMapShare(plan::Input& in, const plan::Input& share) {
  in.Mapped = share.Mapped;
  in.Captured = share.Captured;
  in.On = share.On;
  in.Threads = share.Threads;
  in.Journeys = share.Journeys;
}

// Reads only the plan, epics and signals, never the view or the index. An absent piece of the
// snapshot leaves its field empty.
plan::Input planOwnOf(const Snapshot& snap, const std::string_view* only_epic, bool with_epic,
                      const store::Epic* known) {
  plan::Input in;
  if (!only_epic) {
    if (snap.Plan) in.Plan = *snap.Plan;
    if (snap.Epics) in.Epics = *snap.Epics;
    if (snap.Signals) in.Signals = *snap.Signals;
    return in;
  }
  // One epic's page reads only its own area and the signals filed in it.
  const store::Epic* first = with_epic ? nullptr : known;
  // The search is skipped only when the epic is left out and the caller already found it. When the
  // epic is wanted, known is ignored, since its entries have to be copied from the list anyway.
  if (snap.Epics && !first) {
    for (const store::Epic& e : *snap.Epics) {
      // The loop runs on after a match: with with_epic, every entry bearing this ID is copied,
      // while the first one alone decides the area.
      if (e.ID != *only_epic) continue;
      if (!first) first = &e;
      if (with_epic) in.Epics.push_back(e);
    }
  }
  if (snap.Plan) {
    in.Plan.Aspiration = snap.Plan->Aspiration;
    for (const store::Area& a : snap.Plan->Areas) {
      // An epic that wasn't found, or whose area the plan doesn't hold, leaves the list of areas
      // empty; the aspiration is there all the same.
      if (first && a.Name == first->Area) in.Plan.Areas.push_back(a);
    }
  }
  if (snap.Signals) {
    for (const store::Signal& g : *snap.Signals) {
      if (g.EpicID == *only_epic) in.Signals.push_back(g);
    }
  }
  return in;
}

// The screens come first because they fill keys, through which the comments and the journeys are
// then resolved. The work grows with the whole view, so the window leaves it to a worker.
plan::Input mapShareOf(const Snapshot& snap) {
  plan::Input in;
  // Without an index the screens and comments are still gathered, but no areas are mapped and no
  // journeys listed.
  const MapIndex* index = snap.Map ? snap.Map->Index.get() : nullptr;
  in.Mapped = mappedAreas(index);
  if (!snap.View) return in;
  const store::ProjectView& v = *snap.View;
  // Captured screens with an identity key, each in the area most of its journeys are.
  std::unordered_map<std::string_view, std::string_view> keys;  // into the view
  // The keys and values are views of strings held by the snapshot's view, which therefore has to
  // outlive this function's use of them. What goes into the result is copied.
  keys.reserve(v.Screens.size());
  for (const store::ScreenView& s : v.Screens) {
    // A screen without a key is missing from keys as well, so comments on it get no entry in On
    // and journeys through it don't list it.
    if (s.Identity.Key.empty()) continue;
    keys.emplace(s.ID, s.Identity.Key);
    std::vector<std::string> sections;
    if (index) {
      for (const std::string& j : s.Journeys) {
        // Repeats are kept, as they are the votes for the area: two journeys in one section and
        // one in another count 2 to 1. A journey the index doesn't know casts none.
        if (auto [ij, ok] = index->Journey(j); ok) sections.push_back(ij.Section);
      }
    }
    in.Captured.push_back(plan::MapScreen{s.Identity.Key, s.Name, plan::AreaOfMost(sections)});
  }
  // Comments: the key of the screen they sit on, and their threads.
  for (const store::CommentView& c : v.Comments) {
    // The frame may be missing from the view or be null; either way the comment just gets no
    // screen.
    if (auto f = v.Frames.find(c.FrameID); f != v.Frames.end() && f->second) {
      if (auto k = keys.find(f->second->ScreenID); k != keys.end()) in.On.emplace(c.ID, k->second);
    }
    // Independent of the frame, so a comment whose screen can't be found still brings its thread.
    if (!c.Thread.empty()) in.Threads.emplace(c.ID, c.Thread);
  }
  // Walked journeys with their frames and screens.
  if (!index) return in;
  for (const IndexJourney& j : index->Journeys) {
    // A journey without a walk or without steps has nothing to list.
    if (!j.walk || j.Steps == 0) continue;
    // The step count is the index's, while Frames holds only steps that have a frame after them,
    // so the two can differ.
    plan::Journey pj{j.ID, j.Name, j.AuditID, j.Steps, {}, {}};
    pj.Frames.reserve(j.walk->Steps.size());
    // Each screen once: a set, since a long journey passes thousands of them.
    std::unordered_set<std::string_view> passed;
    for (const store::StepView& s : j.walk->Steps) {
      if (!s.After) continue;
      pj.Frames.push_back(s.After->ID);
      auto k = keys.find(s.After->ScreenID);
      // Screens are told apart by identity key, not by ID, and keep the order in which they are
      // first passed: home, cart, home gives three frames but two screens.
      if (k != keys.end() && passed.insert(k->second).second) pj.Screens.emplace_back(k->second);
    }
    in.Journeys.push_back(std::move(pj));
  }
  return in;
}

// The one way from here to the store: the public edits end in this call, which hands fn to boardDo
// and the outcome to done. fn may run after the caller has returned, so the edits copy their
// string views into owned strings.
void PlanEdits::planEdit(planWrite fn,
                         std::function<void(base::Status)> done) {
  auto w = p_.writes();
  p_.boardEdits().boardDo([w, fn = std::move(fn)](const base::Context& ctx, const store::Actor& a) -> base::Status {
    // Checked inside the write, so a refusal reaches done by the same route as any failed write.
    if (!w) return base::Fail(planReadOnly());
    return fn(*w, ctx, a);
  }, std::move(done));
}

// For edits that name an area or a band shown in the table. The table can show areas known only
// from the map, and the write after this needs them in the store.
void PlanEdits::planRows(planWrite fn,
                         std::function<void(base::Status)> done) {
  // The table's order is stored first when it shows areas the store lacks.
  plan::Table t = plan::Build(PlanInput());
  bool missing = false;
  // A row with an empty area isn't one to store. If Shop is kept and Payments isn't, missing
  // becomes true and both names are written in table order.
  for (const plan::Row& r : t.Rows) missing = missing || (!r.Area.empty() && !r.Kept);
  // Left empty when the store already has every area shown, which spares the extra write below.
  std::vector<std::string> order = missing ? t.Areas() : std::vector<std::string>{};
  planEdit([order, fn = std::move(fn)](project::WriteInterface& w, const base::Context& ctx,
                                       const store::Actor& a) -> base::Status {
    // The order must be stored before fn runs; if that fails, fn is not called and done gets the
    // failure.
    if (!order.empty()) TRY_STATUS(w.OrderAreas(ctx, order, a));
    return fn(w, ctx, a);
  }, std::move(done));
}

void PlanEdits::SetAspiration(std::string_view text, std::function<void(base::Status)> done) {
  planEdit([text = std::string(text)](auto& w, const auto& ctx, const auto& a) { return w.SetAspiration(ctx, text, a); },
           std::move(done));
}

// Compares the trimmed name with every area in the table, those from the map included, so a new
// area can't double one already on show. The comparison is exact, so a different case makes a
// different name.
void PlanEdits::AddArea(std::string_view name, std::function<void(base::Status)> done) {
  p_.app_->assertUI();
  std::string n(text::TrimSpace(name));
  std::vector<std::string> order = plan::Build(PlanInput()).Areas();
  if (std::find(order.begin(), order.end(), n) != order.end()) {
    // Answered within this call, without a write.
    if (done) done(base::Fail(Problem{"An area named \u201c" + n + "\u201d already exists.", "", ""}.Err()));
    return;
  }
  // The whole order is written, with the new area last, so areas that came only from the map are
  // stored along with it.
  order.push_back(n);
  planEdit([order](auto& w, const auto& ctx, const auto& a) { return w.OrderAreas(ctx, order, a); }, std::move(done));
}

void PlanEdits::MoveArea(std::string_view area, int64_t step, std::function<void(base::Status)> done) {
  p_.app_->assertUI();
  auto order = plan::Build(PlanInput()).Moved(area, step);
  // No order means there is nothing to move, which counts as success and writes nothing.
  if (!order) {
    if (done) done(base::Ok());
    return;
  }
  planEdit([order = *order](auto& w, const auto& ctx, const auto& a) { return w.OrderAreas(ctx, order, a); },
           std::move(done));
}

// Goes through planRows because the objective may be the first thing ever stored about an area the
// map supplied.
void PlanEdits::SetObjective(std::string_view area, std::string_view text, std::function<void(base::Status)> done) {
  planRows([area = std::string(area), text = std::string(text)](auto& w, const auto& ctx, const auto& a) {
    return w.SetObjective(ctx, area, text, a);
  }, std::move(done));
}

void PlanEdits::RenameArea(std::string_view area, std::string_view name, std::function<void(base::Status)> done) {
  planRows([area = std::string(area), name = std::string(name)](auto& w, const auto& ctx, const auto& a) {
    return w.RenameArea(ctx, area, name, a);
  }, std::move(done));
}

void PlanEdits::DeleteArea(std::string_view area, std::function<void(base::Status)> done) {
  planRows([area = std::string(area)](auto& w, const auto& ctx, const auto& a) { return w.DeleteArea(ctx, area, a); },
           std::move(done));
}

// Works out its own order instead of using planRows, because changing the band can also change the
// area's place in the table.
void PlanEdits::SetBand(std::string_view area, std::string_view band, std::function<void(base::Status)> done) {
  p_.app_->assertUI();
  auto order = plan::Build(PlanInput()).Banded(area, band);
  planEdit([order, area = std::string(area), band = std::string(band)](auto& w, const auto& ctx,
                                                                        const auto& a) -> base::Status {
    // The order is stored first, and its failure leaves the band unset. With no order to store,
    // only the band is written.
    if (order) TRY_STATUS(w.OrderAreas(ctx, *order, a));
    return w.SetBand(ctx, area, band, a);
  }, std::move(done));
}

void PlanEdits::RenameBand(std::string_view band, std::string_view name, std::function<void(base::Status)> done) {
  planRows([band = std::string(band), name = std::string(name)](auto& w, const auto& ctx, const auto& a) {
    return w.RenameBand(ctx, band, name, a);
  }, std::move(done));
}

void PlanEdits::NewPlanEpic(std::string_view name, std::string_view area, std::string_view horizon,
                            std::function<void(std::string, base::Status)> done) {
  // Shared by the write and the callback, so the new epic's ID can travel from one to the other
  // while boardDo passes only a status.
  auto cell = std::make_shared<std::string>();
  planEdit([cell, name = std::string(name), area = std::string(area), horizon = std::string(horizon)](
               auto& w, const auto& ctx, const auto& a) -> base::Status {
    // A failure here returns at once and leaves the cell empty, so done gets an empty ID with the
    // error.
    store::Epic e = TRY(w.AddEpic(ctx, name, a));
    *cell = e.ID;
    // The cell is already filled by now: if placing fails, done gets the ID and the error
    // together.
    return w.PlaceEpic(ctx, e.ID, area, horizon, a);
  }, [cell, done](base::Status st) {
    if (done) done(*cell, st);
  });
}

void PlanEdits::PlaceEpic(std::string_view epic, std::string_view area, std::string_view horizon,
                          std::function<void(base::Status)> done) {
  planEdit([epic = std::string(epic), area = std::string(area), horizon = std::string(horizon)](
               auto& w, const auto& ctx, const auto& a) { return w.PlaceEpic(ctx, epic, area, horizon, a); },
           std::move(done));
}

void PlanEdits::EditEpic(std::string_view epic, const store::EpicEdit& edit, std::function<void(base::Status)> done) {
  planEdit([epic = std::string(epic), edit](auto& w, const auto& ctx, const auto& a) { return w.EditEpic(ctx, epic, edit, a); },
           std::move(done));
}

void PlanEdits::AddEpicScreen(std::string_view epic, const store::EpicScreen& screen,
                              std::function<void(base::Status)> done) {
  planEdit([epic = std::string(epic), screen](auto& w, const auto& ctx, const auto& a) -> base::Status {
    // The write returns a value as well as a possible error; the edit reports only a status, so
    // the value is dropped.
    TRY(w.AddEpicScreen(ctx, epic, screen, a));
    return base::Ok();
  }, std::move(done));
}

void PlanEdits::EditEpicScreen(std::string_view screen, const store::ScreenEdit& edit,
                               std::function<void(base::Status)> done) {
  planEdit([screen = std::string(screen), edit](auto& w, const auto& ctx, const auto& a) {
    return w.EditEpicScreen(ctx, screen, edit, a);
  }, std::move(done));
}

// The step goes to the store as it is, unlike MoveArea, which works out the new order here.
void PlanEdits::MoveEpicScreen(std::string_view screen, int64_t step, std::function<void(base::Status)> done) {
  planEdit([screen = std::string(screen), step](auto& w, const auto& ctx, const auto& a) {
    return w.MoveEpicScreen(ctx, screen, step, a);
  }, std::move(done));
}

void PlanEdits::RemoveEpicScreen(std::string_view screen, std::function<void(base::Status)> done) {
  planEdit([screen = std::string(screen)](auto& w, const auto& ctx, const auto& a) { return w.RemoveEpicScreen(ctx, screen, a); },
           std::move(done));
}

void PlanEdits::AddSignal(const store::Signal& signal, std::function<void(base::Status)> done) {
  planEdit([signal](auto& w, const auto& ctx, const auto& a) -> base::Status {
    // As with a new screen, the returned value is dropped and only a failure is passed on.
    TRY(w.AddSignal(ctx, signal, a));
    return base::Ok();
  }, std::move(done));
}

void PlanEdits::FileSignal(std::string_view signal, std::string_view epic, std::function<void(base::Status)> done) {
  planEdit([signal = std::string(signal), epic = std::string(epic)](auto& w, const auto& ctx, const auto& a) {
    return w.FileSignal(ctx, signal, epic, a);
  }, std::move(done));
}

// Makes an epic and files the signal in it within one board edit, so done is called for the group
// and not for each write.
void PlanEdits::NewEpicForSignal(std::string_view signal, std::string_view name, std::string_view area,
                                 std::function<void(base::Status)> done) {
  planEdit([signal = std::string(signal), name = std::string(name), area = std::string(area)](
               auto& w, const auto& ctx, const auto& a) -> base::Status {
    // First, because both later writes need the new ID.
    store::Epic e = TRY(w.AddEpic(ctx, name, a));
    // Without an area the epic is left unplaced. A failed placement returns before the signal is
    // filed.
    if (!area.empty()) TRY_STATUS(w.PlaceEpic(ctx, e.ID, area, "", a));
    return w.FileSignal(ctx, signal, e.ID, a);
  }, std::move(done));
}

void PlanEdits::IncludeSignal(std::string_view signal, bool included, std::function<void(base::Status)> done) {
  planEdit([signal = std::string(signal), included](auto& w, const auto& ctx, const auto& a) {
    return w.IncludeSignal(ctx, signal, included, a);
  }, std::move(done));
}

void PlanEdits::DeleteSignal(std::string_view signal, std::function<void(base::Status)> done) {
  planEdit([signal = std::string(signal)](auto& w, const auto& ctx, const auto& a) { return w.DeleteSignal(ctx, signal, a); },
           std::move(done));
}

}  // namespace tandrel::app
