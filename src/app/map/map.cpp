// Building a journey-rows map: which walk each journey shows, which journeys
// the view asks for, how many fit the screen budget, and the filling of the
// laid-out map from the layout's frames.
#include "app/map/map.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "app/map/boards.h"
#include "app/map/journey_index.h"
#include "app/map/looks.h"
#include "app/map/merged_map.h"
#include "app/map/once.h"
#include "app/map/pair.h"
#include "app/map/pins.h"
#include "app/map/text_table.h"
#include "app/root/actions.h"
#include "app/root/pending.h"
#include "app/root/proof_words.h"
#include "app/root/words.h"
#include "base/json_codec.h"
#include "devices/devices.h"
#include "identity/routes.h"
#include "text/unicode.h"
#include "wording/wording.h"

namespace tandrel::app {

namespace {

constexpr char kNul = '\0';

bool blank(std::string_view s) { return text::TrimSpace(s).empty(); }

// A layout screen without its platform mark (the text before a NUL).
std::string_view screenOf(std::string_view screen) {
  size_t at = screen.find(kNul);
  return at == std::string_view::npos ? screen : screen.substr(at + 1);
}

}  // namespace

bool MapView::Searching() const { return !blank(Query); }

bool MapView::EachOnce() const {
  return !Core && Screen.empty() && Board.empty() && Journey.empty() && blank(Query);
}

std::string MapInput::path(const std::string& blob) const {
  if (!Paths || blob.empty()) return "";
  auto it = Paths->find(blob);
  return it == Paths->end() ? "" : it->second;
}

std::pair<MapFrame, bool> Map::Frame(std::string_view id) const {
  for (const MapFrame& f : Frames) {
    if (f.ID == id) return {f, true};
  }
  return {MapFrame{}, false};
}

std::pair<MapFrame, bool> Map::FrameFor(std::string_view frame_id) const {
  for (const MapFrame& f : Frames) {
    if (f.FrameID == frame_id) return {f, true};
  }
  return {MapFrame{}, false};
}

std::pair<MapJourney, bool> Map::Journey(std::string_view id) const {
  for (const MapJourney& j : Journeys) {
    if (j.ID == id) return {j, true};
  }
  return {MapJourney{}, false};
}

void mapRows::clear() {
  nolooks.clear();
  matches.clear();
  journeys.clear();
  rows.clear();
  refs.clear();
}

textTable mapRows::refsByFrame() const {
  textTable out(refs.size());
  for (size_t i = 0; i < refs.size(); ++i) out.emplace(refs[i].first, static_cast<int64_t>(i));
  return out;
}

const std::string* mapRows::commitAt(const std::string& run) const {
  if (!runs) return nullptr;
  auto it = runs->find(run);
  return it == runs->end() ? nullptr : &it->second;
}

std::string mapRows::commitOf(const std::string& run) const {
  const std::string* c = commitAt(run);
  return c ? *c : "";
}

std::string labelOf(const stepRecord& r) {
  return r.action ? ActionLabel(r.kind, r.target, r.typed) : std::string();
}

namespace {

// The route of a place, counted once per walk.
void readRoute(walkRecord& out, std::string_view nav, std::unordered_set<std::string>& seen) {
  if (nav.empty()) return;  // most steps name no place
  std::string route = identity::RouteOf(std::string(nav));
  if (!route.empty() && seen.insert(route).second) out.routes.push_back(std::move(route));
}

}  // namespace

void readWalkFacts(walkRecord& out, const store::Walk& w) {
  std::unordered_set<std::string> seen;
  for (const store::StepView& s : w.Steps) {
    if (s.After) ++out.afters;
    readRoute(out, s.NavAfter, seen);
  }
}

namespace {

// Each walk is read at its records' ends, which lie apart from the walk and
// from each other: those of a journey some places ahead are asked for, their
// walk's fields further ahead still.
constexpr size_t kWalksPrefetched = 4;

void prefetchWalks(const store::JourneyView& j) {
  for (const store::Walk& w : j.Walks) __builtin_prefetch(&w.Records);
}

// What a journey's row reads of its walk (the platform, then the run, its
// status and proof at the end), which lies apart from the picks.
void prefetchRowWalk(const store::Walk& w) {
  __builtin_prefetch(&w.RunID);
  __builtin_prefetch(&w.Status);
  __builtin_prefetch(&w.Facets.Platform);
}

void prefetchRecordEnds(const store::JourneyView& j) {
  for (const store::Walk& w : j.Walks) {
    const std::vector<stepRecord>& rs = w.Records.Steps;
    if (rs.empty()) continue;
    __builtin_prefetch(&rs.front().step);
    __builtin_prefetch(&rs.back().step);
  }
}

}  // namespace

mapSteps::mapSteps(std::shared_ptr<const store::ProjectView> view) : view_(std::move(view)) {
  if (!view_) return;
  const std::vector<store::JourneyView>& journeys = view_->Journeys;
  size_t walks = view_->Unassigned.size();
  for (const store::JourneyView& j : journeys) walks += j.Walks.size();
  walks_.reserve(walks);
  reserve(walks);
  for (size_t i = 0; i < journeys.size(); ++i) {
    // The list of a journey's walks lies in the (large) journey: that first.
    if (i + 4 * kWalksPrefetched < journeys.size()) {
      __builtin_prefetch(&journeys[i + 4 * kWalksPrefetched].Walks);
    }
    if (i + 2 * kWalksPrefetched < journeys.size()) prefetchWalks(journeys[i + 2 * kWalksPrefetched]);
    if (i + kWalksPrefetched < journeys.size()) prefetchRecordEnds(journeys[i + kWalksPrefetched]);
    for (const store::Walk& w : journeys[i].Walks) add(w);
  }
  for (const store::Walk& w : view_->Unassigned) add(w);
}

mapSteps::mapSteps(const std::vector<const store::Walk*>& walks) {
  reserve(walks.size());
  for (const store::Walk* w : walks) {
    if (w) add(*w);
  }
}

void mapSteps::reserve(size_t n) {
  size_t cap = 16;
  while (cap < n * 2) cap *= 2;
  at_.assign(cap, {nullptr, 0});
  mask_ = cap - 1;
}

size_t mapSteps::slot(const store::Walk* w) const {
  // Fibonacci hashing of the address: walks lie a fixed size apart, so its
  // low bits alone would crowd.
  const uint64_t h = (reinterpret_cast<uintptr_t>(w) >> 3) * 0x9E3779B97F4A7C15ull;
  for (size_t i = (h >> 32) & mask_;; i = (i + 1) & mask_) {
    if (at_[i].first == w || !at_[i].first) return i;
  }
}

const walkRecord* mapSteps::find(const store::Walk* w) const {
  if (!w || at_.empty()) return nullptr;
  const auto& s = at_[slot(w)];
  return s.first ? &walks_[s.second] : nullptr;
}

void mapSteps::add(const store::Walk& w) {
  const size_t at = slot(&w);
  if (at_[at].first) return;  // held already
  at_[at] = {&w, static_cast<uint32_t>(walks_.size())};
  walkRecord wr;
  bool places = true;
  if (w.Records.Of(w)) {
    // Made by the load with the steps: read, not copied.
    wr.steps = w.Records.Steps;
    wr.afters = w.Records.Afters;
    places = w.Records.Places > 0;
  } else {
    std::vector<stepRecord>& rs = own_.emplace_back();
    rs.reserve(w.Steps.size());
    for (const store::StepView& s : w.Steps) {
      const store::FrameView* stored = nullptr;
      if (s.After && view_) {
        auto it = view_->Frames.find(s.After->ID);
        stored = it == view_->Frames.end() ? nullptr : it->second.get();
      }
      rs.push_back(store::RecordOf(s, texts_, view_ != nullptr, stored));
      if (s.After) ++wr.afters;
    }
    wr.steps = rs;
  }
  std::unordered_set<std::string> seen;
  if (places) {
    for (const stepRecord& r : wr.steps) readRoute(wr, r.nav, seen);
  }
  walks_.push_back(std::move(wr));
}

std::pair<layout::Step, bool> mapRows::step(std::string_view journey, std::string_view mark,
                                            const store::StepView& s) {
  std::vector<layout::Step> one;
  if (!stepInto(one, journey, mark, s)) return {layout::Step{}, false};
  return {std::move(one.back()), true};
}

bool mapRows::stepInto(std::vector<layout::Step>& out, std::string_view journey, std::string_view mark,
                       const store::StepView& s) {
  return stepInto(out, journey, mark, store::RecordOf(s, *texts));
}

bool mapRows::stepInto(std::vector<layout::Step>& out, std::string_view journey, std::string_view mark,
                       const stepRecord& r) {
  if (!r.after) return false;
  // Made in place: every picked journey's steps are made for the first trial.
  layout::Step& ls = out.emplace_back();
  ls.Frame = r.frame;
  if (mark.empty() || r.screen.empty()) {
    ls.Screen = r.screen;
  } else {
    ls.Screen = texts->nulJoined(mark, r.screen);
  }
  if (!r.action) {
    // No action, no label.
  } else if (!r.viewed) {
    ls.Action = texts->copy(labelOf(r));
  } else {
    if (!labelled || r.kind != labelKind || r.target != labelTarget || r.typed != labelTyped) {
      label = texts->copy(labelOf(r));
      labelKind = r.kind;
      labelTarget = r.target;
      labelTyped = r.typed;
      labelled = true;
    }
    ls.Action = label;
  }
  ls.Width = r.w;
  ls.Height = r.h;
  std::string_view frame = r.frame;
  if (index) {
    const store::FrameView& after = *r.step->After;
    if (auto lk = looks.Screens.find(after.ScreenID); lk != looks.Screens.end()) {
      auto [cp, match] = index->counterpart(after, lk->second);
      if (cp) {
        frame = cp->ID;
        ls.Frame = cp->ID;
        if (cp->Image) {
          ls.Width = cp->Image->W;
          ls.Height = cp->Image->H;
        }
        matches[cp->ID] = std::move(match);
      } else {
        // The map's key outlives the refs that view it.
        auto [nl, _] = nolooks.try_emplace("look:" + after.ScreenID, lk->second);
        frame = nl->first;
        ls.Frame = texts->copy(nl->first);  // outlives clear(), as journeys laid out before do
        auto [d, known] = devices::ByID(lk->second.Device);
        ls.Width = known ? d.Width : 0;
        ls.Height = known ? d.Height : 0;
      }
    }
  }
  const bool viewed = r.viewed && frame.data() == r.frame.data();
  if (makesRefs) refs.emplace_back(frame, stepRef{r.step, journey, viewed ? r.stored : nullptr, viewed});
  return true;
}

void mapRows::add(const std::string& id, const std::string& name, const std::string& section,
                  const store::Walk& walk, bool stays) {
  std::vector<stepRecord> steps;
  steps.reserve(walk.Steps.size());
  for (const store::StepView& s : walk.Steps) steps.push_back(store::RecordOf(s, *texts));
  add(id, name, section, walk, steps, stays);
}

void mapRows::add(const std::string& id, const std::string& name, const std::string& section,
                  const store::Walk& walk, std::span<const stepRecord> steps, bool stays) {
  mapRow row;
  row.journey.ID = id;
  row.journey.Title = name.empty() ? id : name;
  std::string mark;
  const std::string& wp = walk.Facets.Platform;
  if (!platform.empty() && !wp.empty() && wp != platform) {
    row.journey.Title += " · " + PlatformMark(wp);
    mark = wp;
  }
  size_t n = steps.size();
  while (n > 1 && steps[n - 1].stay) --n;

  layout::Journey lj;
  lj.ID = id;
  lj.Title = row.journey.Title;
  lj.Section = section;
  lj.Steps.reserve(n);
  bool own_found = false;
  int64_t kept = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t at = lj.Steps.size();
    if (!stepInto(lj.Steps, id, mark, steps[i])) continue;
    if (!own_found && !steps[i].replay) {
      row.own = static_cast<int64_t>(at);
      own_found = true;
    }
    ++kept;
  }
  if (lj.Steps.empty()) return;
  row.first = journeys.size();
  std::vector<layout::Step> base;
  if (stays && n < steps.size()) base = lj.Steps;  // stay journeys repeat the row's steps
  journeys.push_back(std::move(lj));
  if (stays) {
    int64_t i = 0;
    for (size_t at = n; at < steps.size(); ++at, ++i) {
      if (!steps[at].after) continue;
      layout::Journey sj;
      sj.ID = id;
      sj.ID.push_back(kNul);
      sj.ID += "stay" + std::to_string(i);
      sj.Section = section;
      sj.Steps.reserve(base.size() + 1);
      sj.Steps = base;
      stepInto(sj.Steps, id, mark, steps[at]);
      journeys.push_back(std::move(sj));
      ++row.stays;
      ++kept;
    }
  }
  row.journey.Section = section;
  row.journey.Steps = kept;
  row.journey.RunID = walk.RunID;
  row.journey.Platform = wp;
  row.journey.Proof = walk.ProofLevel;
  row.journey.Status = walk.Status;
  row.journey.Commit = commitOf(walk.RunID);
  rows.push_back(std::move(row));
}

std::pair<int64_t, const layout::Placement*> fitted(
    int64_t n, int64_t budget, const std::function<const layout::Placement&(int64_t)>& trial) {
  auto frames = [](const layout::Placement& p) { return static_cast<int64_t>(p.Frames.size()); };
  const layout::Placement& all = trial(n);
  if (frames(all) <= budget) return {n, &all};
  int64_t lo = 0, hi = n;
  while (hi > lo) {
    int64_t mid = (lo + hi + 1) / 2;
    if (frames(trial(mid)) > budget) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  // The last trial must be the one kept: the builder holds its rows.
  return {lo, &trial(lo)};
}

int64_t cutFirst(mapRows& rows, int64_t budget, double aspect, double width, layout::Placement& laid) {
  if (rows.journeys.empty() || rows.rows.empty()) return 0;
  // The pick's other layout journeys (stays, other ways) go: the cut row is
  // its first journey's first steps alone.
  rows.journeys.resize(1);
  rows.rows.resize(1);
  rows.rows.front().stays = 0;
  std::vector<layout::Step> all = std::move(rows.journeys.front().Steps);
  auto lay = [&](int64_t k) {
    rows.journeys.front().Steps.assign(all.begin(), all.begin() + k);
    layout::Compute(rows.journeys, true, aspect, width, laid);
    return static_cast<int64_t>(laid.Frames.size());
  };
  // Most steps draw one frame each: the budget's count of steps is tried first.
  int64_t lo = 0, hi = static_cast<int64_t>(all.size());
  if (int64_t guess = std::min(budget, hi); guess > 0) {
    if (lay(guess) > budget) {
      hi = guess - 1;
    } else {
      lo = guess;
    }
  }
  while (hi > lo) {
    int64_t mid = (lo + hi + 1) / 2;
    if (lay(mid) > budget) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  // The last layout must be the one kept.
  if (lo > 0) lay(lo);
  return lo;
}

std::string mapPlatform(const store::ProjectView& view, const MapInput& in,
                        const std::unordered_map<std::string, std::string>& runs) {
  if (!in.Choices.Looks.Map.Platform.empty()) return in.Choices.Looks.Map.Platform;
  std::map<std::string, int64_t> counts;  // byte order for the tie
  // Walks in a row are mostly of one platform: its count is kept at hand.
  std::map<std::string, int64_t>::iterator last = counts.end();
  for (const store::JourneyView& j : view.Journeys) {
    for (const store::Walk& w : j.Walks) {
      if (in.hidden(w.RunID)) continue;
      if (!in.Commit.empty()) {
        auto it = runs.find(w.RunID);
        if (it == runs.end() || it->second != in.Commit) continue;
      }
      if (last == counts.end() || last->first != w.Facets.Platform) {
        last = counts.try_emplace(w.Facets.Platform).first;
      }
      ++last->second;
    }
  }
  if (counts.contains("android")) return "android";
  std::string best;
  int64_t most = 0;
  for (const auto& [p, c] : counts) {
    if (c > most) {
      best = p;
      most = c;
    }
  }
  return best;
}

const store::Walk* journeyWalk(const store::JourneyView& j, const MapInput& in,
                               std::string_view platform,
                               const std::unordered_map<std::string, std::string>& runs) {
  auto at_commit = [&](const store::Walk& w) {
    if (in.Commit.empty()) return true;
    auto it = runs.find(w.RunID);
    return it != runs.end() && it->second == in.Commit;
  };
  const Look& look = in.Choices.Looks.Map;
  const store::Walk* same_platform = nullptr;
  const store::Walk* any_at_commit = nullptr;
  const store::Walk* any_platform = nullptr;
  const store::Walk* any = nullptr;
  for (const store::Walk& w : j.Walks) {
    if (in.hidden(w.RunID)) continue;
    if (!at_commit(w)) {
      // A walk of another commit stands in first for one of the map's
      // platform: the map keeps the platform it shows.
      if (!any) any = &w;
      if (!any_platform && (platform.empty() || w.Facets.Platform == platform)) any_platform = &w;
      continue;
    }
    if (!any) any = &w;
    if (!look.Platform.empty() || !look.Device.empty()) {
      if (w.Facets.Platform == look.Platform) {
        auto [d, ok] = w.Device();
        if ((ok ? d.ID : std::string()) == look.Device) return &w;
      }
    }
    if (!any_at_commit) any_at_commit = &w;
    if (!same_platform && (platform.empty() || w.Facets.Platform == platform)) same_platform = &w;
  }
  if (same_platform) return same_platform;
  if (any_at_commit) return any_at_commit;
  if (any_platform) return any_platform;
  return any;
}

std::vector<picked> pick(const MapIndex& index, const std::vector<const IndexJourney*>& offered,
                         const MapView& view, const mapSteps* steps) {
  std::vector<picked> out;
  if (!view.Journey.empty()) {
    auto it = index.byID.find(view.Journey);
    if (it != index.byID.end() && index.Journeys[it->second].walk) {
      out.push_back(picked{&index.Journeys[it->second], {}});
    }
    return out;
  }
  if (view.Searching()) {
    // Turns across the sections, so a capped search still shows each of them.
    std::vector<std::vector<const IndexJourney*>> sections;
    std::unordered_map<std::string, size_t> at;
    for (size_t pos : index.Found(view.Query, view.Ran ? &view.Ran->journeys : nullptr)) {
      const IndexJourney& j = index.Journeys[pos];
      if (!j.walk) continue;
      auto [it, fresh] = at.try_emplace(j.Section, sections.size());
      if (fresh) sections.emplace_back();
      sections[it->second].push_back(&j);
    }
    for (size_t turn = 0;; ++turn) {
      bool took = false;
      for (const auto& s : sections) {
        if (turn < s.size()) {
          out.push_back(picked{s[turn], {}});
          took = true;
        }
      }
      if (!took) break;
    }
    return out;
  }
  std::vector<const IndexJourney*> all;
  for (const IndexJourney& j : index.Journeys) {
    if (j.walk) all.push_back(&j);
  }
  all.insert(all.end(), offered.begin(), offered.end());
  return once(index, all, steps);
}

std::vector<std::string> Listed(const MapIndex* index, const MapView& view) {
  std::vector<std::string> out;
  if (!index) return out;
  for (const picked& p : pick(*index, {}, view)) out.push_back(p.journey->ID);
  return out;
}

namespace {

// The frame of a map frame's store source, or null.
const store::FrameView* storeFrame(const store::ProjectView& view, const std::string& id) {
  if (id.empty()) return nullptr;
  auto it = view.Frames.find(id);
  return it == view.Frames.end() || !it->second ? nullptr : it->second.get();
}

}  // namespace

void fill(Map& m, const store::ProjectView& view, const mapRows& rows, const MapInput& in,
          const layout::Placement& laid, std::vector<const store::FrameView*>* stored) {
  // Each frame's ref and frame among the view's, found first: the frames lie
  // apart in memory, so all are asked for before any is read. And the
  // screens the layout shows, each once, numbered in the order first shown.
  textTable refs = rows.refsByFrame();
  auto refOf = [&](std::string_view source) -> const stepRef* {
    const int64_t* at = refs.find(source);
    return at ? &rows.refs[static_cast<size_t>(*at)].second : nullptr;
  };
  const size_t count = laid.Frames.size();
  std::vector<const stepRef*> ref_at(count, nullptr);
  std::vector<const store::FrameView*> own_stored;
  std::vector<const store::FrameView*>& sfs = stored ? *stored : own_stored;
  sfs.assign(count, nullptr);
  std::vector<uint32_t> screen_at(count, 0);
  std::vector<std::string_view> named;
  textTable shown(count);
  for (size_t i = 0; i < count; ++i) {
    const layout::Frame& lf = laid.Frames[i];
    auto [number, fresh] = shown.emplace(screenOf(lf.Screen), static_cast<int64_t>(named.size()));
    screen_at[i] = static_cast<uint32_t>(*number);
    if (fresh) named.emplace_back();
    const stepRef* ref = ref_at[i] = refOf(lf.Source);
    if (!rows.nolooks.empty() && rows.nolooks.contains(lf.Source)) continue;
    // The ref knows the frame among the view's when its record did; others are looked up.
    const store::FrameView* sf = ref && ref->viewed ? ref->stored : storeFrame(view, lf.Source);
    sfs[i] = sf;
    if (sf) {
      __builtin_prefetch(&sf->RunID);
      __builtin_prefetch(&sf->Image);
      __builtin_prefetch(&sf->ProofLevel);
      __builtin_prefetch(&sf->DataSource);
      __builtin_prefetch(&sf->Platform);
    }
  }
  // Their names, found in one pass over the view's screens (which may be many
  // more than the budget's frames). The first screen of an id names it, so
  // the pass ends once every shown screen is named.
  size_t unnamed = named.size();
  for (auto s = view.Screens.begin(); unnamed > 0 && s != view.Screens.end(); ++s) {
    if (int64_t* at = shown.find(s->ID); at && named[*at].data() == nullptr) {
      named[*at] = s->Name;
      --unnamed;
    }
  }
  // The screen's name; a view of nothing when it is not among the view's screens.
  auto nameAt = [&](size_t number) -> std::optional<std::string_view> {
    if (named[number].data() == nullptr) return std::nullopt;
    return named[number];
  };
  auto nameOf = [&](std::string_view screen) -> std::optional<std::string_view> {
    int64_t* at = shown.find(screen);
    return at ? nameAt(static_cast<size_t>(*at)) : std::nullopt;
  };
  m.Bounds = laid.Bounds;
  m.Sections.reserve(laid.Sections.size());
  for (const layout::Section& s : laid.Sections) m.Sections.push_back(MapSection{s.Title, s.Rect, s.Room, false});

  const Ran* ran = in.Show.Ran && in.Show.Ran->Err.empty() ? in.Show.Ran.get() : nullptr;
  // Frames of a screen seen so far, by the screen's number.
  std::vector<int64_t> seen_screens(named.size(), 0);
  // The frames' commit when they all share one (empty ones aside).
  const std::string* commit = nullptr;
  bool commits = false;
  // Frames in a row mostly share their proof and data: the last badge's
  // words are kept, and shared by every frame of the same pair.
  std::string badge_proof, badge_data;
  SharedText badge, badge_help;
  bool badged = false;
  static const SharedText kSeen(kSeenBefore), kSeenHelp(kSeenBeforeHelp);
  const std::string* last_run = nullptr;
  const std::string* last_commit = nullptr;
  m.Frames.reserve(count);
  for (const layout::Frame& lf : laid.Frames) {
    const size_t at = m.Frames.size();
    MapFrame& f = m.Frames.emplace_back();  // made in place: a frame is large
    f.ID = lf.ID;
    f.Rect = lf.Rect;
    f.Reference = lf.Reference;
    f.RefOf = lf.RefOf;
    f.FrameID = lf.Source;
    f.Screen.assign(screenOf(lf.Screen));
    if (f.Screen.empty()) {
      f.Key = f.ID;
    } else {
      int64_t n = ++seen_screens[screen_at[at]];
      f.Key = f.Screen;
      if (n > 1) f.Key += "#" + std::to_string(n);
    }
    const stepRef* ref = ref_at[at];
    if (auto nl = rows.nolooks.find(lf.Source); nl != rows.nolooks.end()) {
      f.FrameID.clear();
      f.Look = nl->second;
      auto nm = nameOf(f.Screen);
      f.Title = !nm || nm->empty() ? f.Screen : std::string(*nm);
      bool known = rows.takesDevices && devices::ByID(f.Look.Device).second;
      f.Card = std::make_shared<const MapCard>(noLookCard(f.Title, f.Look.Platform, f.Look.Device, known));
      if (ref) {
        f.Journey = ref->journey;
        if (ref->step->After) f.Base = ref->step->After->ID;
      }
      continue;
    }
    if (auto lk = rows.looks.Screens.find(f.Screen); lk != rows.looks.Screens.end()) {
      f.Look = lk->second;
      if (auto mt = rows.matches.find(lf.Source); mt != rows.matches.end()) f.Match = mt->second;
    }
    if (const store::FrameView* sf = sfs[at]) {
      // Frames in a row are mostly of one run: its commit is looked up once.
      if (!last_run || *last_run != sf->RunID) {
        last_run = &sf->RunID;
        last_commit = rows.commitAt(sf->RunID);
      }
      if (const std::string* c = last_commit; c && !c->empty()) {
        if (!commit) {
          commit = c;
        } else if (*commit != *c) {
          commits = true;
        }
      }
      f.StepID = sf->StepID;
      f.Proof = sf->ProofLevel;
      f.Data = sf->DataSource;
      // Most often the frame's own screen, whose number is known.
      if (auto nm = sf->ScreenID == f.Screen ? nameAt(screen_at[at]) : nameOf(sf->ScreenID)) f.Title.assign(*nm);
      if (sf->Image) {
        f.Image = sf->Image->Blob;
        f.W = sf->Image->W;
        f.H = sf->Image->H;
        f.Path = in.path(f.Image);
      }
      f.Platform = sf->Platform;
      if (ran && !f.Reference) {
        f.NotRan = !ran->StepRan(f.StepID, f.Screen);
      }
      f.Other = !rows.platform.empty() && !f.Platform.empty() && f.Platform != rows.platform;
    }
    if (ref) f.Journey = ref->journey;
    if (f.Title.empty()) f.Title = f.Screen;
    if (f.Other) f.Title += " · " + PlatformMark(f.Platform);
    if (f.Reference) {
      f.Badge = kSeen;
      f.BadgeHelp = kSeenHelp;
    } else {
      if (!badged || f.Proof != badge_proof || f.Data != badge_data) {
        badge = StepProofWords(f.Proof, f.Data, "", "");
        badge_help = ProofMeaning(f.Proof, "");
        badge_proof = f.Proof;
        badge_data = f.Data;
        badged = true;
      }
      f.Badge = badge;
      f.BadgeHelp = badge_help;
    }
  }

  m.Edges.reserve(laid.Edges.size());
  // Most arrows say one of a few actions: the last one's words are kept.
  const std::string* last_action = nullptr;
  std::string arrow;
  for (const layout::Edge& e : laid.Edges) {
    MapEdge& me = m.Edges.emplace_back();  // made in place, not moved in
    me.From = e.From;
    me.To = e.To;
    me.Action = e.Action;
    if (e.Label.empty()) continue;
    if (!last_action || *last_action != e.Action) {
      arrow = ArrowLabel(e.Action);
      last_action = &e.Action;
    }
    me.Label = arrow;
  }

  m.Journeys.reserve(rows.rows.size());
  for (const mapRow& r : rows.rows) {
    MapJourney j = r.journey;
    if (r.first < laid.Walks.size()) {
      j.Frames = laid.Walks[r.first].Frames;
      for (int64_t s = 1; s <= r.stays && r.first + s < laid.Walks.size(); ++s) {
        const auto& w = laid.Walks[r.first + s].Frames;
        if (!w.empty()) j.Frames.push_back(w.back());
      }
    }
    if (r.own >= 0 && static_cast<size_t>(r.own) < j.Frames.size()) j.Own = j.Frames[r.own];
    if (m.Index) {
      if (auto it = m.Index->byID.find(j.ID); it != m.Index->byID.end()) {
        const IndexJourney& ij = m.Index->Journeys[it->second];
        j.Kind = ij.Kind;
        j.Depth = ij.Depth;
        j.Children = static_cast<int64_t>(ij.Children.size());
      }
    }
    m.Journeys.push_back(std::move(j));
  }
  if (commit && !commits) m.Commit = *commit;
  placePins(m, view, laid.Merged, sfs);
}

// What a build chooses from its input before laying out: the map's platform,
// each journey's walk and the index of them, the walks in no journey as
// journeys, and (when first asked for) the overview's picks. Never changed
// once made, but for the picks, made once under their lock.
struct mapChosen {
  std::string commit;
  std::shared_ptr<const std::unordered_set<std::string>> hidden;
  app::Look look;
  std::vector<std::string> walked;
  // Runs walked by hand at another commit than the map's: their journeys are
  // reached alone or by a search, never on the overview, which keeps one commit.
  std::unordered_set<std::string> aside;
  std::string platform;
  std::shared_ptr<const MapIndex> index;
  std::vector<IndexJourney> runOnly;

  // The each-screen-once map's picks over the index's journeys and runOnly.
  const std::vector<picked>& overview(const mapSteps* steps) const {
    std::lock_guard<std::mutex> lock(mu_);
    if (!overview_) {
      std::vector<const IndexJourney*> all;
      for (const IndexJourney& j : index->Journeys) {
        if (j.walk && !aside.contains(j.walk->RunID)) all.push_back(&j);
      }
      for (const IndexJourney& j : runOnly) all.push_back(&j);
      overview_ = once(*index, all, steps);
    }
    return *overview_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::optional<std::vector<picked>> overview_;
};

namespace {

// Each journey's walk by its place. Journeys sharing an id share the walk
// chosen for the first of them that has one, as a table by id would give.
std::vector<const store::Walk*> chosenWalks(const store::ProjectView& view, const MapInput& in,
                                            std::string_view platform,
                                            const std::unordered_map<std::string, std::string>& runs) {
  const size_t n = view.Journeys.size();
  std::vector<const store::Walk*> walks(n, nullptr);
  textTable ids(n);
  bool shared = false;
  for (size_t i = 0; i < n; ++i) {
    const store::JourneyView& j = view.Journeys[i];
    walks[i] = journeyWalk(j, in, platform, runs);
    if (!ids.emplace(j.ID, static_cast<int64_t>(i)).second) shared = true;
  }
  if (!shared) return walks;
  textTable first(n);  // id to the first place whose journey has a walk
  for (size_t i = 0; i < n; ++i) {
    if (walks[i]) first.emplace(view.Journeys[i].ID, static_cast<int64_t>(i));
  }
  std::vector<const store::Walk*> out(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    if (const int64_t* at = first.find(view.Journeys[i].ID)) out[i] = walks[static_cast<size_t>(*at)];
  }
  return out;
}

std::shared_ptr<const mapChosen> makeChosen(const MapInput& in,
                                            const std::unordered_map<std::string, std::string>& runs,
                                            const mapSteps* steps) {
  const store::ProjectView& view = *in.View;
  auto c = std::make_shared<mapChosen>();
  c->commit = in.Commit;
  c->hidden = in.Hidden;
  c->look = in.Choices.Looks.Map;
  c->walked = in.Choices.WalkedByHand;
  if (!in.Commit.empty()) {
    for (const std::string& id : c->walked) {
      auto it = runs.find(id);
      if (it != runs.end() && it->second != in.Commit) c->aside.insert(id);
    }
  }
  c->platform = mapPlatform(view, in, runs);
  c->index = std::make_shared<const MapIndex>(
      buildPlacedIndex(view, chosenWalks(view, in, c->platform, runs), c->platform, steps));
  // Walks in no journey are offered on the overview only, as run-only journeys.
  for (const store::Walk& w : view.Unassigned) {
    if (in.hidden(w.RunID)) continue;
    if (!in.Commit.empty()) {
      auto it = runs.find(w.RunID);
      if (it == runs.end() || it->second != in.Commit) continue;
    }
    IndexJourney j;
    j.ID = "run:" + w.RunID;
    j.Name = "Run " + w.RunID;
    j.Section = "Not in a journey";
    j.walk = &w;
    j.Platform = w.Facets.Platform;
    c->runOnly.push_back(std::move(j));
  }
  return c;
}

}  // namespace

std::shared_ptr<const mapChosen> mapSteps::chosenFor(const MapInput& in,
                                                     const std::unordered_map<std::string, std::string>& runs) const {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (chosen_ && chosen_->commit == in.Commit && chosen_->hidden == in.Hidden &&
        chosen_->look == in.Choices.Looks.Map && chosen_->walked == in.Choices.WalkedByHand) {
      return chosen_;
    }
  }
  auto c = makeChosen(in, runs, this);
  std::lock_guard<std::mutex> lock(mu_);
  chosen_ = c;
  return c;
}

Map buildMap(const MapInput& in) {
  Map m;
  m.View = in.Show;
  m.input = in;
  m.viewVersion = in.ShowVersion;
  m.Budget = in.Budget > 0 ? in.Budget : kDefaultBudget;
  if (!in.View) return m;
  const store::ProjectView& view = *in.View;

  std::unordered_map<std::string, std::string> runs;
  runs.reserve(view.Runs.size());
  for (const model::Run& r : view.Runs) runs.try_emplace(r.ID, r.Commit);
  // Journey rows read the step records: the input's when made from this view,
  // else new ones, kept with the map for the builds after it, with what the
  // build chose from the input.
  const bool rows_map = !in.Show.Core && in.Show.Screen.empty() && in.Show.Board.empty();
  std::shared_ptr<const mapSteps> steps;
  if (in.steps && in.steps->view() == in.View.get()) {
    steps = in.steps;
  } else if (rows_map) {
    steps = std::make_shared<const mapSteps>(in.View);
  }
  m.input.steps = steps;
  std::shared_ptr<const mapChosen> chosen = steps ? steps->chosenFor(in, runs) : makeChosen(in, runs, nullptr);
  const std::string& platform = chosen->platform;
  const std::shared_ptr<const MapIndex>& index = chosen->index;
  m.Index = index;

  if (in.Show.Core) {
    buildMerged(m, runs, in);
    return m;
  }
  if (!in.Show.Screen.empty()) {
    buildPair(m, runs, in);
    return m;
  }
  if (!in.Show.Board.empty()) {
    buildBoard(m, runs, in);
    return m;
  }

  auto started = std::chrono::steady_clock::now();
  mapRows rows;
  rows.runs = &runs;
  rows.platform = platform;
  rows.looks = in.Choices.Looks;
  rows.takesDevices = in.Choices.TakesDevices;
  if (!in.Choices.Looks.Screens.empty()) rows.index = newLookIndex(in);
  // The overview's picks are kept with the choice; others are made here.
  std::vector<picked> own_picks;
  if (!in.Show.EachOnce()) own_picks = pick(*index, {}, in.Show, steps.get());
  const std::vector<picked>& picks = in.Show.EachOnce() ? chosen->overview(steps.get()) : own_picks;
  m.Asked = static_cast<int64_t>(picks.size());
  double aspect = in.Show.Aspect != 0 ? in.Show.Aspect : in.Aspect;
  // Every trial lays out a prefix of the picked entries, and the builder's
  // rows of a prefix are the prefix of its rows of all: so the rows are made
  // once and each trial lays out the first journeys of that list.
  const size_t n = picks.size();
  std::vector<size_t> journeys_end(n + 1, 0), rows_end(n + 1, 0), refs_end(n + 1, 0);
  auto addPick = [&](const picked& p) {
    if (!p.ways.empty()) {
      addWays(rows, *p.journey, p.ways);
    } else {
      const store::Walk& w = *p.journey->walk;
      if (const walkRecord* wr = steps ? steps->find(&w) : nullptr) {
        rows.add(p.journey->ID, p.journey->Name, p.journey->Section, w, steps->steps(*wr), true);
      } else {
        rows.add(p.journey->ID, p.journey->Name, p.journey->Section, w, true);
      }
    }
  };
  {
    size_t made = 0, lays = 0;
    for (const picked& p : picks) {
      if (p.ways.empty()) {
        made += p.journey->walk->Steps.size();
        ++lays;
      }
      for (const way& w : p.ways) made += w.steps.size();
      lays += p.ways.size();
    }
    // A map of more steps than the budget most often shows few of its
    // picks: their refs are made once the count is known.
    rows.makesRefs = made <= static_cast<size_t>(m.Budget);
    if (rows.makesRefs) rows.refs.reserve(made);
    rows.journeys.reserve(lays);
    rows.rows.reserve(n);
  }
  for (size_t i = 0; i < n; ++i) {
    // The walk's address lies at the end of its (large) index journey: that
    // is asked for further ahead than the walk itself.
    if (i + 2 * kWalksPrefetched < n) __builtin_prefetch(&picks[i + 2 * kWalksPrefetched].journey->walk);
    if (i + kWalksPrefetched < n) {
      if (const store::Walk* ahead = picks[i + kWalksPrefetched].journey->walk) prefetchRowWalk(*ahead);
    }
    addPick(picks[i]);
    journeys_end[i + 1] = rows.journeys.size();
    rows_end[i + 1] = rows.rows.size();
    refs_end[i + 1] = rows.refs.size();
  }
  // The layouts are written over the last build's on this thread, whose
  // strings keep their room: a fresh placement is mostly new pages. fill
  // copies what it reads, so nothing the map holds views it.
  thread_local layout::Placement laid;
  // The journeys past the trial's, the last first: a trial moves only those
  // between its end and the last trial's, not the whole tail out and back.
  std::vector<layout::Journey> rest;
  rest.reserve(rows.journeys.size());
  auto trial = [&](int64_t k) -> const layout::Placement& {
    const size_t end = journeys_end[k];
    while (rows.journeys.size() > end) {
      rest.push_back(std::move(rows.journeys.back()));
      rows.journeys.pop_back();
    }
    while (rows.journeys.size() < end) {
      rows.journeys.push_back(std::move(rest.back()));
      rest.pop_back();
    }
    layout::Compute(rows.journeys, true, aspect, in.Show.Width, laid);
    return laid;
  };
  auto [shown, result] = fitted(m.Asked, m.Budget, trial);
  if (shown == 0 && n > 0) {
    // Even the first journey is over the budget: an empty map would say
    // there is nothing captured, so it is laid out cut to its first screens.
    rows.journeys.clear();
    rows.journeys.push_back(std::move(rest.back()));
    rest.clear();
    if (int64_t to = cutFirst(rows, m.Budget, aspect, in.Show.Width, laid); to > 0) {
      m.CutOf = rows.rows.front().journey.Steps;
      m.CutTo = to;
      rows.rows.front().journey.Steps = to;
      // The journey's own line says it is cut, where its steps would be counted.
      rows.rows.front().journey.Detail = wording::Number(to) + " of " + wording::Count(m.CutOf, "screen");
      result = &laid;
      shown = 1;
    } else {
      rows.journeys.clear();
      result = &trial(0);
    }
  }
  m.Shown = shown;
  if (!m.Cut()) {
    rows.journeys.resize(journeys_end[shown]);
    rows.rows.resize(rows_end[shown]);
  }
  if (rows.makesRefs) {
    rows.refs.resize(refs_end[shown]);
  } else {
    // The shown picks made again, as before, for their refs alone: their
    // journeys and rows go into room of their own and are dropped.
    std::vector<layout::Journey> journeys;
    std::vector<mapRow> made_rows;
    std::swap(journeys, rows.journeys);
    std::swap(made_rows, rows.rows);
    rows.makesRefs = true;
    for (int64_t i = 0; i < shown; ++i) addPick(picks[static_cast<size_t>(i)]);
    std::swap(journeys, rows.journeys);
    std::swap(made_rows, rows.rows);
  }
  m.LayoutTook = std::chrono::steady_clock::now() - started;
  std::vector<const store::FrameView*> stored;
  fill(m, view, rows, in, *result, &stored);
  if (in.Show.EachOnce()) {
    // The cards now; the ways, which read every step, when first asked for.
    auto once = std::make_shared<onceSource>();
    once->index = index;
    once->view = in.View;
    once->chosen = chosen;
    for (const IndexJourney& j : index->Journeys) {
      if (j.walk) once->journeys.push_back(&j);
    }
    for (const IndexJourney& j : chosen->runOnly) once->journeys.push_back(&j);
    once->cards = onceCardKeys(m, index.get(), stored);
    m.once = std::move(once);
  }
  if (m.Commit.empty() && m.Frames.empty()) m.Commit = in.Commit;
  return m;
}

std::optional<std::vector<std::string>> MapRuns(const MapInput& in) {
  if (!in.View || !in.Show.EachOnce() || in.Show.Ran || !in.Choices.Looks.IsZero()) return std::nullopt;
  const store::ProjectView& view = *in.View;
  for (const store::JourneyView& j : view.Journeys) {
    std::string kind = JourneyKind(j.ID);
    if (kind == "typed" || kind == "scenario") return std::nullopt;
  }
  std::unordered_map<std::string, std::string> runs;
  runs.reserve(view.Runs.size());
  for (const model::Run& r : view.Runs) runs.try_emplace(r.ID, r.Commit);
  const std::string platform = mapPlatform(view, in, runs);
  std::vector<std::string> out;
  auto add = [&](const std::string& run) {
    if (std::find(out.begin(), out.end(), run) == out.end()) out.push_back(run);
  };
  for (const store::JourneyView& j : view.Journeys) {
    if (const store::Walk* w = journeyWalk(j, in, platform, runs)) add(w->RunID);
  }
  // As buildMap offers the walks in no journey.
  for (const store::Walk& w : view.Unassigned) {
    if (in.hidden(w.RunID)) continue;
    if (!in.Commit.empty()) {
      auto it = runs.find(w.RunID);
      if (it == runs.end() || it->second != in.Commit) continue;
    }
    add(w.RunID);
  }
  return out;
}

namespace {

base::JsonValue rectJson(const MapRect& r) { return base::JsonValue{{"x", r.X}, {"y", r.Y}, {"w", r.W}, {"h", r.H}}; }

}  // namespace

base::JsonValue MapJson(const Map& m) {
  base::JsonValue frames = base::JsonValue::array();
  for (const MapFrame& f : m.Frames) {
    base::JsonValue j{{"id", f.ID},       {"frameId", f.FrameID}, {"key", f.Key},     {"screen", f.Screen},
                      {"title", f.Title}, {"badge", f.Badge.str()},     {"device", f.Device}, {"card", f.Card ? f.Card->Kind : ""},
                      {"rect", rectJson(f.Rect)}};
    j["journey"] = f.Journey;
    j["reference"] = f.Reference;
    j["refOf"] = f.RefOf;
    j["other"] = f.Other;
    j["image"] = f.Image;
    if (m.Merged && f.Card) {
      base::JsonValue lines = base::JsonValue::array();
      for (const CardLine& l : f.Card->Lines) {
        lines.push_back(base::JsonValue{{"text", l.Text}, {"detail", l.Detail}, {"warn", l.Warn}});
      }
      j["cardTitle"] = f.Card->Title;
      j["cardTone"] = f.Card->Tone;
      j["cardLines"] = std::move(lines);
      j["under"] = f.Card->Under;
      j["step"] = f.StepID;
    }
    frames.push_back(std::move(j));
  }
  base::JsonValue sections = base::JsonValue::array();
  for (const MapSection& s : m.Sections) {
    sections.push_back(base::JsonValue{{"title", s.Title}, {"rect", rectJson(s.Rect)}, {"room", s.Room}});
  }
  base::JsonValue edges = base::JsonValue::array();
  for (const MapEdge& e : m.Edges) {
    edges.push_back(base::JsonValue{{"from", e.From}, {"to", e.To}, {"label", e.Label}, {"action", e.Action}});
  }
  base::JsonValue journeys = base::JsonValue::array();
  for (const MapJourney& j : m.Journeys) {
    journeys.push_back(base::JsonValue{{"id", j.ID},         {"title", j.Title},   {"section", j.Section},
                                       {"frames", j.Frames}, {"steps", j.Steps},   {"own", j.Own},
                                       {"kind", j.Kind},     {"device", j.Device}, {"proofWords", j.ProofWords}});
  }
  base::JsonValue pins = base::JsonValue::array();
  for (const MapPin& p : m.Pins) {
    pins.push_back(base::JsonValue{{"id", p.ID}, {"frame", p.Frame}, {"number", p.Number}, {"x", p.X}, {"y", p.Y}});
  }
  base::JsonValue merged;
  if (m.Merged) {
    const MergedMap& mm = *m.Merged;
    merged = base::JsonValue{{"server", mm.Server},         {"servers", mm.Servers},   {"joined", mm.Joined},
                             {"others", mm.Others},         {"othersFixture", mm.OthersFixture},
                             {"noScreen", mm.NoScreen},     {"hidden", mm.Hidden},     {"pastBudget", mm.PastBudget},
                             {"unmatched", mm.Unmatched},   {"query", mm.Query},       {"budget", mm.Budget},
                             {"steps", mm.Steps},           {"watched", mm.Watched},   {"calling", mm.Calling},
                             {"calls", mm.Calls},           {"requests", mm.Requests}, {"late", mm.Late}};
  }
  base::JsonValue out{{"frames", std::move(frames)},
                      {"sections", std::move(sections)},
                      {"edges", std::move(edges)},
                      {"journeys", std::move(journeys)},
                      {"pins", std::move(pins)},
                      {"asked", m.Asked},
                      {"shown", m.Shown},
                      {"capped", m.Capped()},
                      {"budget", m.Budget},
                      {"commit", m.Commit},
                      {"bounds", rectJson(m.Bounds)},
                      {"layoutTook", m.LayoutTook.count()}};
  if (m.Merged) out["merged"] = std::move(merged);
  if (m.Cut()) {
    out["cutTo"] = m.CutTo;
    out["cutOf"] = m.CutOf;
  }
  return out;
}

}  // namespace tandrel::app
