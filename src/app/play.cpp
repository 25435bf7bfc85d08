// Play mode over the loaded snapshot: the index of recorded presses, the
// transitions of a shown frame, their places in layered scenes, a stored
// frame as a map frame and the pins on a played frame.
#include "app/play.h"

#include <algorithm>
#include <functional>

#include "app/actions.h"
#include "app/app.h"
#include "app/frame_elements.h"
#include "app/pins.h"
#include "app/project.h"
#include "app/proof_words.h"
#include "app/text_table.h"
#include "identity/routes.h"
#include "store/blobs.h"
#include "store/capture/frame_scenes.h"
#include "store/capture/runs.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

constexpr int64_t kMaxSceneRecord = 32 << 20;

const store::FrameView* viewFrame(const store::ProjectView& view, std::string_view id) {
  if (id.empty()) return nullptr;
  auto it = view.Frames.find(std::string(id));
  return it == view.Frames.end() ? nullptr : it->second.get();
}

bool hasPicture(const store::FrameView& f) { return f.Image.has_value(); }

std::string_view blobOf(const store::FrameView& f) { return f.Image ? std::string_view(f.Image->Blob) : ""; }

size_t hashOf(std::string_view s) { return std::hash<std::string_view>{}(s); }

bool sameID(const store::FrameView& f, std::string_view id) { return f.ID == id; }

// Whether the frame has a screen state presses can be found by.
bool hasState(const store::FrameView& f) {
  return f.Image && !f.ScreenID.empty() && !f.Fingerprints.ContentAware.empty();
}

stateKey stateOf(const store::FrameView& f) {
  return stateKey{f.ScreenID, f.Fingerprints.ContentAware, f.Image->W, f.Image->H};
}

std::string_view lastPart(std::string_view id) {
  size_t at = id.rfind('/');
  return at == std::string_view::npos ? id : id.substr(at + 1);
}

}  // namespace

size_t stateKeyHash::operator()(const stateKey& k) const {
  size_t h = std::hash<std::string_view>{}(k.screen);
  h = h * 31 + std::hash<std::string_view>{}(k.print);
  h = h * 31 + std::hash<int64_t>{}(k.w);
  return h * 31 + std::hash<int64_t>{}(k.h);
}

void placeChains::reset(size_t keys, size_t places) {
  size_t cap = 16;
  while (cap < keys * 2) cap *= 2;
  slots_.assign(keys == 0 ? 0 : cap, slot{});
  mask_ = cap - 1;
  next_.resize(places);
}

const store::FrameView* scrolledFrom(const store::Walk& walk, size_t i, const store::FrameView* before) {
  if (i == 0 || i >= walk.Steps.size()) return nullptr;
  const store::FrameView* prev = walk.Steps[i - 1].After.get();
  if (!before || !prev || prev->ID == before->ID) return nullptr;
  if (!hasPicture(*before) || !hasPicture(*prev)) return nullptr;
  if (prev->ScreenID.empty() || prev->ScreenID != before->ScreenID) return nullptr;
  if (prev->RunID != before->RunID) return nullptr;
  if (prev->Image->W != before->Image->W || prev->Image->H != before->Image->H) return nullptr;
  return prev;
}

bool leaving(const store::StepView& step, const store::FrameView* before) {
  if (!before || !step.After || !step.Action) return false;
  const std::string& kind = step.Action->Kind;
  if (kind != "tap" && kind != "type" && kind != "longPress") return false;
  return step.Action->Target && step.Action->Target->Bounds;
}

int64_t matchOf(const store::FrameView& shown, const store::FrameView& before) {
  if (shown.ID == before.ID) return 1;
  if (!hasPicture(shown) || !hasPicture(before)) return 0;
  if (!before.Image->Blob.empty() && before.Image->Blob == shown.Image->Blob) return 2;
  if (!before.ScreenID.empty() && before.ScreenID == shown.ScreenID && before.Image->W == shown.Image->W &&
      before.Image->H == shown.Image->H && !before.Fingerprints.ContentAware.empty() &&
      before.Fingerprints.ContentAware == shown.Fingerprints.ContentAware) {
    return 3;
  }
  return 0;
}

void transIndex::build(const Snapshot& snap) {
  if (!snap.View) return;
  const store::ProjectView& view = *snap.View;
  // 1. The tables the walks are judged and named by.
  std::unordered_map<std::string_view, std::string_view> commits;
  for (const model::Run& r : view.Runs) commits.try_emplace(r.ID, r.Commit);
  textTable names(view.Screens.size());  // the first screen of an id names it
  for (size_t i = 0; i < view.Screens.size(); ++i) names.emplace(view.Screens[i].ID, static_cast<int64_t>(i));
  std::string_view map_commit = snap.Map ? std::string_view(snap.Map->Commit) : "";

  size_t steps = 0;
  for (const store::JourneyView& j : view.Journeys) {
    for (const store::Walk& w : j.Walks) steps += w.Steps.size();
  }
  for (const store::Walk& w : view.Unassigned) steps += w.Steps.size();
  all.reserve(steps);

  int64_t presses = 0;
  auto visit = [&](const store::Walk& walk, const store::JourneyView* journey) {
    // 2. Agent-made runs and runs at another commit are not played.
    if (snap.Hidden && snap.Hidden->contains(walk.RunID)) return;
    if (!map_commit.empty()) {
      auto c = commits.find(walk.RunID);
      if (c == commits.end() || c->second != map_commit) return;
    }
    for (size_t i = 0; i < walk.Steps.size(); ++i) {
      // 3. Every step counts, so seq is the recording order across walks.
      ++presses;
      const store::StepView& step = walk.Steps[i];
      const store::FrameView* before = step.Before.get();
      if (!before && i > 0) before = walk.Steps[i - 1].After.get();
      if (!leaving(step, before)) continue;
      // 4, 5. The candidate.
      candidate c;
      c.step = &step;
      c.journey = journey;
      const int64_t* name = names.find(step.After->ScreenID);
      c.title = name && !view.Screens[static_cast<size_t>(*name)].Name.empty()
                    ? std::string_view(view.Screens[static_cast<size_t>(*name)].Name)
                    : std::string_view(step.After->ScreenID);
      c.to = step.After->ID;
      if (step.After->Image) c.toBlob = step.After->Image->Blob;
      c.toHash = hashOf(c.to);
      if (!c.toBlob.empty()) c.toBlobHash = hashOf(c.toBlob);
      c.box = *step.Action->Target->Bounds;
      c.before = before;
      c.chain = scrolledFrom(walk, i, before);
      c.seq = presses;
      all.push_back(c);
    }
  };
  for (const store::JourneyView& j : view.Journeys) {
    for (const store::Walk& w : j.Walks) visit(w, &j);
  }
  for (const store::Walk& w : view.Unassigned) visit(w, nullptr);

  // 6. Each press filed under every way a shown frame can find it, once all
  // are known, so every table is sized once.
  size_t chained = 0, blobbed = 0, stated = 0;
  for (const candidate& c : all) {
    chained += c.chain != nullptr;
    blobbed += !blobOf(*c.before).empty();
    stated += hasState(*c.before);
  }
  const size_t n = all.size();
  byFrame.reset(n, n);
  byChain.reset(chained, n);
  byBlob.reset(blobbed, n);
  byState.reset(stated, n);
  for (uint32_t at = 0; at < n; ++at) {
    const candidate& c = all[at];
    const store::FrameView& b = *c.before;
    byFrame.file(hashOf(b.ID), at, [&](uint32_t p) { return sameID(*all[p].before, b.ID); });
    if (c.chain) {
      const store::FrameView& from = *c.chain;
      byChain.file(hashOf(from.ID), at, [&](uint32_t p) { return sameID(*all[p].chain, from.ID); });
    }
    if (const std::string_view blob = blobOf(b); !blob.empty()) {
      byBlob.file(hashOf(blob), at, [&](uint32_t p) { return blobOf(*all[p].before) == blob; });
    }
    if (hasState(b)) {
      const stateKey key = stateOf(b);
      byState.file(stateKeyHash{}(key), at, [&](uint32_t p) { return stateOf(*all[p].before) == key; });
    }
  }
  sigs = std::make_unique<lazyText[]>(all.size());
  says = std::make_unique<lazyText[]>(all.size());
}

std::vector<matched> transIndex::candidatesOf(const store::FrameView& shown) const {
  // Each place is tagged with the table that found it; the tables are in the
  // order of the matches they stand for, so a place's smallest tag is its
  // match, and no press's frame is read again.
  enum : uint64_t { kFrame, kBlob, kState, kChain };
  constexpr int64_t kMatch[] = {1, 2, 3, 1};
  std::vector<uint64_t> places;
  auto take = [&](const placeChains& table, size_t hash, auto&& same, uint64_t tag) {
    for (uint32_t at = table.head(hash, same); at != placeChains::kEnd; at = table.next(at)) {
      places.push_back(uint64_t(at) << 2 | tag);
    }
  };
  const size_t id_hash = hashOf(shown.ID);
  take(byFrame, id_hash, [&](uint32_t p) { return sameID(*all[p].before, shown.ID); }, kFrame);
  if (const std::string_view blob = blobOf(shown); !blob.empty()) {
    take(byBlob, hashOf(blob), [&](uint32_t p) { return blobOf(*all[p].before) == blob; }, kBlob);
  }
  if (hasState(shown)) {
    const stateKey key = stateOf(shown);
    take(byState, stateKeyHash{}(key), [&](uint32_t p) { return stateOf(*all[p].before) == key; }, kState);
  }
  take(byChain, id_hash, [&](uint32_t p) { return sameID(*all[p].chain, shown.ID); }, kChain);
  // Places follow seq, so sorting them is recording order and repeats sit together.
  std::sort(places.begin(), places.end());
  std::vector<matched> kept;
  kept.reserve(places.size());
  for (size_t i = 0; i < places.size(); ++i) {
    if (i > 0 && places[i] >> 2 == places[i - 1] >> 2) continue;
    kept.push_back(matched{&all[places[i] >> 2], kMatch[places[i] & 3]});
  }
  return kept;
}

std::vector<uint32_t> transIndex::byControl(const std::vector<matched>& list) const {
  // Bounds are compared first: signatures are made only for presses whose
  // boxes agree.
  std::vector<uint32_t> control(list.size());
  std::vector<size_t> fronts;  // the first press of each control, by place in list
  auto sig = [&](size_t k) -> const std::string& {
    const candidate& c = *list[k].press;
    return sigs[&c - all.data()].get([&] { return identity::ActionSignature(*c.step->Action); });
  };
  for (size_t k = 0; k < list.size(); ++k) {
    const model::Rect& box = list[k].press->box;
    size_t g = 0;
    for (; g < fronts.size(); ++g) {
      if (sameBounds(list[fronts[g]].press->box, box) && sig(fronts[g]) == sig(k)) break;
    }
    if (g == fronts.size()) fronts.push_back(k);
    control[k] = static_cast<uint32_t>(g);
  }
  return control;
}

Outcome candidate::outcome(int64_t match) const {
  Outcome o;
  o.StepID = step->ID;
  o.FrameID.assign(to);
  o.Title.assign(title);
  if (journey) o.Journey = journey->Name;
  o.Match = match;
  return o;
}

frameWays transIndex::waysOf(const store::FrameView& shown) const {
  const std::vector<matched> list = candidatesOf(shown);
  const std::vector<uint32_t> control = byControl(list);
  // 1. Controls by first appearance; in each the best match first,
  // recording order among equals.
  std::vector<uint32_t> order(list.size());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (control[a] != control[b]) return control[a] < control[b];
    if (list[a].match != list[b].match) return list[a].match < list[b].match;
    return a < b;
  });
  frameWays found;
  if (!shown.Image || shown.Image->W <= 0 || shown.Image->H <= 0) return found;
  const double pw = static_cast<double>(shown.Image->W), ph = static_cast<double>(shown.Image->H);
  // A control is a handful of presses: lists searched in place beat sets,
  // and texts are compared only when their hashes agree.
  using hashed = std::pair<size_t, std::string_view>;
  std::vector<hashed> ids, blobs;
  auto seen = [](const std::vector<hashed>& list, size_t hash, std::string_view v) {
    for (const hashed& e : list) {
      if (e.first == hash && e.second == v) return true;
    }
    return false;
  };
  const hashed shown_id{hashOf(shown.ID), shown.ID};
  const std::string_view shown_blob = blobOf(shown);
  const size_t shown_blob_hash = shown_blob.empty() ? 0 : hashOf(shown_blob);
  for (size_t at = 0; at < order.size();) {
    size_t end = at;
    while (end < order.size() && control[order[end]] == control[order[at]]) ++end;
    // 2, 3. One outcome per destination the shown frame is not already.
    ids.assign(1, shown_id);
    blobs.clear();
    if (!shown_blob.empty()) blobs.emplace_back(shown_blob_hash, shown_blob);
    const size_t first = found.outs.size();
    const candidate* lead = nullptr;
    for (size_t k = at; k < end; ++k) {
      const matched& m = list[order[k]];
      const candidate& c = *m.press;
      const std::string_view to = c.to, blob = c.toBlob;
      if (seen(ids, c.toHash, to) || (!blob.empty() && seen(blobs, c.toBlobHash, blob))) continue;
      ids.emplace_back(c.toHash, to);
      if (!blob.empty()) blobs.emplace_back(c.toBlobHash, blob);
      found.outs.emplace_back(static_cast<uint32_t>(&c - all.data()), m.match);
      if (!lead) lead = &c;
    }
    at = end;
    // 4. Nowhere new.
    if (!lead) continue;
    // 5, 6. The hot box, clipped to the picture; nothing of it left: no spot.
    const model::Rect& b = lead->box;
    const double left = std::max(b.X / pw, 0.0), top = std::max(b.Y / ph, 0.0);
    const double right = std::min((b.X + b.W) / pw, 1.0), bottom = std::min((b.Y + b.H) / ph, 1.0);
    if (left >= right || top >= bottom) {
      found.outs.resize(first);
      continue;
    }
    found.ways.push_back(playWay{model::Rect{left, top, right - left, bottom - top},
                             static_cast<uint32_t>(lead - all.data()), static_cast<uint32_t>(first),
                             static_cast<uint32_t>(found.outs.size())});
  }
  return found;
}

std::vector<Transition> transIndex::transitions(const frameWays& found, const store::FrameView& shown) const {
  std::vector<Transition> list(found.ways.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const playWay& w = found.ways[i];
    Transition& t = list[i];
    t.Hot = w.hot;
    t.Outcomes.reserve(w.to - w.from);
    for (uint32_t k = w.from; k < w.to; ++k) t.Outcomes.push_back(all[found.outs[k].first].outcome(found.outs[k].second));
    // 7. The rest from the leading press.
    const candidate& lead = all[w.lead];
    t.Says = says[w.lead].get([&] { return ActionSentence(lead.step->Action); });
    t.Scrolled = lead.chain && lead.chain->ID == shown.ID;
    t.sceneStep = lead.step->ID;
    t.sceneFrame = lead.before->ID;
  }
  return list;
}

const transIndex& Snapshot::transitionIndex() const {
  tr->once.Do([&] { tr->build(*this); });
  return *tr;
}

std::vector<Transition> Snapshot::Transitions(std::string_view frame_id) const {
  // 1. Only a frame of the view with a sized picture has hot spots.
  if (!View) return {};
  const store::FrameView* shown = viewFrame(*View, frame_id);
  if (!shown || !shown->Image || shown->Image->W <= 0 || shown->Image->H <= 0) return {};
  // 2. The snapshot's index, else one for this call alone.
  if (!tr) {
    transIndex fresh;
    fresh.build(*this);
    return fresh.transitions(fresh.waysOf(*shown), *shown);
  }
  const transIndex& index = transitionIndex();
  // 3. Found before for this snapshot: entries are never changed once kept,
  // so the one found is read without the lock.
  const frameWays* kept = nullptr;
  {
    std::lock_guard lock(tr->mu);
    if (auto it = tr->memo.find(shown->ID); it != tr->memo.end()) kept = &it->second;
  }
  if (kept) return index.transitions(*kept, *shown);
  // 4. Candidates, by control, one transition each; found without the lock,
  // so two callers may both find a frame's and the first kept stays.
  frameWays found = index.waysOf(*shown);
  std::vector<Transition> list = index.transitions(found, *shown);
  // 5. Kept, also when empty.
  std::lock_guard lock(tr->mu);
  tr->memo.try_emplace(shown->ID, std::move(found));
  return list;
}

std::optional<uiscene::Action> sceneAction(const base::Context& ctx, store::Store& store, std::string_view step,
                                           std::string_view frame, int64_t w, int64_t h) {
  // 1. The step's scene records.
  store::EvidenceFilter filter;
  filter.StepID = std::string(step);
  filter.Kind = std::string(store::kEvidenceScene);
  auto records = store::ListEvidence(ctx, store, filter);
  if (!records) return std::nullopt;
  // 2. The first of this frame that can be read.
  const model::Evidence* record = nullptr;
  for (const model::Evidence& e : *records) {
    if (e.FrameID == frame && !e.Blob.empty() && e.SizeBytes <= kMaxSceneRecord) {
      record = &e;
      break;
    }
  }
  if (!record) return std::nullopt;
  // 3. Its document.
  auto doc = store::ReadBlob(ctx, store, record->Blob);
  if (!doc) return std::nullopt;
  auto scene = uiscene::Parse(std::string_view(reinterpret_cast<const char*>(doc->data()), doc->size()));
  if (!scene) return std::nullopt;
  // 4. Only a scene of the picture's size places the press on it.
  if (scene->Viewport.W != w || scene->Viewport.H != h) return std::nullopt;
  return scene->Action;
}

void placeInScenes(const base::Context& ctx, store::Store& store, std::vector<Transition>& list, int64_t w,
                   int64_t h) {
  const size_t n = std::min(list.size(), kScenesLooked);
  for (size_t i = 0; i < n; ++i) list[i].In = sceneAction(ctx, store, list[i].sceneStep, list[i].sceneFrame, w, h);
  // A press on a scrolled state cannot be drawn without its place in the scene.
  std::erase_if(list, [](const Transition& t) { return t.Scrolled && !t.In; });
}

void Project::LoadTransitions(std::string_view frame_id,
                              std::function<void(std::vector<Transition>, base::Status)> done) {
  app_->assertUI();
  // 1. The transitions and the picture's size, on the UI thread.
  std::vector<Transition> list = snap_.Transitions(frame_id);
  int64_t w = 0, h = 0;
  if (snap_.View) {
    if (const store::FrameView* f = viewFrame(*snap_.View, frame_id); f && f->Image) {
      w = f->Image->W;
      h = f->Image->H;
    }
  }
  std::shared_ptr<store::Store> st = st_;
  base::Context ctx = ctx_;
  App* app = app_;
  // 2-4. The scene reads on a worker; a limit or close only leaves places unfound.
  startMapWorker([st, ctx, app, w, h, list = std::move(list), done = std::move(done)]() mutable {
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    placeInScenes(limited, *st, list, w, h);
    cancel();
    app->postUI([done = std::move(done), list = std::move(list)]() mutable { done(std::move(list), base::Ok()); });
  });
}

std::pair<MapFrame, bool> Snapshot::StoredFrame(std::string_view frame_id) const {
  if (!View) return {MapFrame{}, false};
  const store::FrameView* f = viewFrame(*View, frame_id);
  if (!f) return {MapFrame{}, false};
  MapFrame m;
  m.ID = f->ID;
  m.FrameID = f->ID;
  m.StepID = f->StepID;
  m.Title = f->ScreenID;
  for (const store::ScreenView& s : View->Screens) {
    if (s.ID == f->ScreenID) {
      if (!s.Name.empty()) m.Title = s.Name;
      break;
    }
  }
  m.Proof = f->ProofLevel;
  m.Data = f->DataSource;
  m.Platform = f->Platform;
  if (f->Image) {
    m.Image = f->Image->Blob;
    m.W = f->Image->W;
    m.H = f->Image->H;
    if (Map) m.Path = Map->input.path(f->Image->Blob);
  }
  // The journey whose own step it is, else the first that replays it.
  std::string replayed;
  for (const store::JourneyView& j : View->Journeys) {
    for (const store::Walk& w : j.Walks) {
      for (const store::StepView& s : w.Steps) {
        if (s.ID != f->StepID) continue;
        if (s.Group != "replay") {
          m.Journey = j.ID;
          break;
        }
        if (replayed.empty()) replayed = j.ID;
      }
      if (!m.Journey.empty()) break;
    }
    if (!m.Journey.empty()) break;
  }
  if (m.Journey.empty()) m.Journey = replayed;
  m.Badge = StepProofWords(f->ProofLevel, f->DataSource, "", "");
  m.BadgeHelp = ProofMeaning(f->ProofLevel, "");
  return {std::move(m), true};
}

bool Snapshot::followsScreen(std::string_view comment_frame, const store::FrameView& shown) const {
  if (!View) return false;
  const store::FrameView* cf = viewFrame(*View, comment_frame);
  if (!cf || shown.ScreenID.empty() || shown.ScreenID != cf->ScreenID) return false;
  // A comment the map shows on its own frame stays there.
  if (Map) {
    for (const MapFrame& m : Map->Frames) {
      if (m.FrameID == cf->ID) return false;
    }
  }
  return originalReplayStep(lastPart(cf->StepID)) == originalReplayStep(lastPart(shown.StepID));
}

std::vector<MapPin> Snapshot::PinsOn(std::string_view frame_id) const {
  if (!View) return {};
  const store::FrameView* shown = viewFrame(*View, frame_id);
  if (!shown) return {};
  std::vector<MapPin> pins;
  for (const store::CommentView& c : View->Comments) {
    if (c.FrameID != shown->ID && !followsScreen(c.FrameID, *shown)) continue;
    MapPin p;
    p.ID = c.ID;
    p.Frame = shown->ID;
    p.X = c.Pin.X;
    p.Y = c.Pin.Y;
    p.Number = c.Number;
    p.Status = c.Status;
    p.Type = c.Type;
    p.Text = c.Text;
    p.Author = c.Author;
    p.Areas = c.Areas;
    p.Scroll = c.Scroll;
    pins.push_back(std::move(p));
  }
  return pins;
}

}  // namespace tandrel::app
