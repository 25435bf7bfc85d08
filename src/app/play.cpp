// Play mode over the loaded snapshot: the index of recorded presses, the
// transitions of a shown frame, their places in layered scenes, a stored
// frame as a map frame and the pins on a played frame.
#include "app/play.h"

#include <algorithm>
#include <cstring>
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

// A quick hash of the index's short texts: eight bytes at a time, each
// mixed in by a multiply, and the end mixed so the low bits pick slots well.
size_t hashOf(std::string_view s) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (s.size() * 0xff51afd7ed558ccdull);
  const char* p = s.data();
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = (h ^ v) * 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 29;
  }
  if (n > 0) {
    uint64_t v = 0;
    std::memcpy(&v, p, n);
    h = (h ^ v) * 0xc4ceb9fe1a85ec53ull;
  }
  h ^= h >> 32;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 29;
  return static_cast<size_t>(h);
}

size_t mix(size_t h, size_t v) { return (h ^ v) * 0x9e3779b97f4a7c15ull + (h >> 31); }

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

// What a press's signature and sentence are made of: the kind, the typed
// texts and the target's id, role, label and selectors (never its box or
// ref). Actions equal in these share their texts.
bool sameWords(const model::Action& a, const model::Action& b) {
  if (a.Kind != b.Kind || !(a.Semantic == b.Semantic) || a.Target.has_value() != b.Target.has_value()) return false;
  if (!a.Target) return true;
  const model::ActionTarget &x = *a.Target, &y = *b.Target;
  return x.Label == y.Label && x.ID == y.ID && x.Role == y.Role && x.Selectors == y.Selectors;
}

// sameBounds for two boxes at hand (each of X, Y, W and H within 1.5), made
// inline for the grouping loop.
bool closeBoxes(const model::Rect& a, const model::Rect& b) {
  constexpr double kNear = 1.5;
  auto near = [](double x, double y) { return x - y <= kNear && y - x <= kNear; };
  return near(a.X, b.X) && near(a.Y, b.Y) && near(a.W, b.W) && near(a.H, b.H);
}

// A press's box as fractions of a picture of pw × ph, clipped to it; none
// when nothing of it is left.
std::optional<model::Rect> hotBox(const model::Rect& b, double pw, double ph) {
  const double left = std::max(b.X / pw, 0.0), top = std::max(b.Y / ph, 0.0);
  const double right = std::min((b.X + b.W) / pw, 1.0), bottom = std::min((b.Y + b.H) / ph, 1.0);
  if (left >= right || top >= bottom) return std::nullopt;
  return model::Rect{left, top, right - left, bottom - top};
}

size_t wordsHash(const model::Action& a) {
  size_t h = hashOf(a.Kind);
  if (a.Target) h = mix(mix(h, hashOf(a.Target->Label)), hashOf(a.Target->ID));
  return h;
}

}  // namespace

size_t stateKeyHash::operator()(const stateKey& k) const {
  size_t h = mix(hashOf(k.screen), hashOf(k.print));
  h = mix(h, static_cast<size_t>(k.w));
  return mix(h, static_cast<size_t>(k.h));
}

void placeChains::reset(size_t keys, size_t places) {
  size_t cap = 16;
  while (cap < keys * 2) cap *= 2;
  slots_.assign(keys == 0 ? 0 : cap, slot{});
  mask_ = cap - 1;
  next_.resize(places);
}

std::string_view textArena::put(std::string_view s) {
  if (s.empty()) return {};
  if (s.size() > left_) {
    const size_t size = std::max<size_t>(s.size(), 64 << 10);
    blocks_.push_back(std::make_unique<char[]>(size));
    at_ = blocks_.back().get();
    left_ = size;
  }
  std::memcpy(at_, s.data(), s.size());
  std::string_view kept(at_, s.size());
  at_ += s.size();
  left_ -= s.size();
  return kept;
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
  this->view = snap.View;
  const store::ProjectView& view = *snap.View;
  // 1. The tables the walks are judged and named by.
  std::unordered_map<std::string_view, std::string_view> commits;
  for (const model::Run& r : view.Runs) commits.try_emplace(r.ID, r.Commit);
  textTable names(view.Screens.size());  // the first screen of an id names it
  for (size_t i = 0; i < view.Screens.size(); ++i) {
    names.emplace(view.Screens[i].ID, hashOf(view.Screens[i].ID), static_cast<int64_t>(i));
  }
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
    // The keys of the two frames last read: a before-frame is mostly the
    // step before's after-frame, whose keys were just made.
    const store::FrameView* seen[2] = {nullptr, nullptr};
    pressKeys seen_keys[2];
    size_t older = 0;  // the entry made first, replaced next
    auto keysOf = [&](const store::FrameView& f) -> const pressKeys& {
      if (seen[0] == &f) return seen_keys[0];
      if (seen[1] == &f) return seen_keys[1];
      const size_t at = older;
      older ^= 1;
      seen[at] = &f;
      pressKeys& k = seen_keys[at];
      k = pressKeys{};
      k.id = texts.put(f.ID);
      k.idHash = hashOf(k.id);
      if (f.Image) {
        k.blob = texts.put(f.Image->Blob);
        if (!k.blob.empty()) k.blobHash = hashOf(k.blob);
        k.w = f.Image->W;
        k.h = f.Image->H;
      }
      if (hasState(f)) {
        k.stated = true;
        k.screen = texts.put(f.ScreenID);
        k.print = texts.put(f.Fingerprints.ContentAware);
        k.stateHash = stateKeyHash{}(stateKey{k.screen, k.print, k.w, k.h});
      }
      return k;
    };
    for (size_t i = 0; i < walk.Steps.size(); ++i) {
      // 3. Every step counts, so seq is the recording order across walks.
      ++presses;
      const store::StepView& step = walk.Steps[i];
      const store::FrameView* before = step.Before.get();
      if (!before && i > 0) before = walk.Steps[i - 1].After.get();
      if (!leaving(step, before)) continue;
      // 4, 5. The candidate, made in place.
      candidate& c = all.emplace_back();
      c.step = &step;
      c.journey = journey;
      c.stepID = texts.put(step.ID);
      if (journey) c.journeyName = journey->Name;
      // A screen id of no screen is kept as unnamed (-1), which reads as fast.
      const std::string_view screen = step.After->ScreenID;
      const int64_t name = *names.emplace(screen, hashOf(screen), -1).first;
      c.title = name >= 0 && !view.Screens[static_cast<size_t>(name)].Name.empty()
                    ? std::string_view(view.Screens[static_cast<size_t>(name)].Name)
                    : screen;
      c.box = *step.Action->Target->Bounds;
      c.before = before;
      c.chain = scrolledFrom(walk, i, before);
      c.seq = presses;
      c.keys = keysOf(*before);
      if (c.chain) {
        const pressKeys& from = keysOf(*c.chain);
        c.keys.chain = from.id;
        c.keys.chainHash = from.idHash;
      }
      const pressKeys& to = keysOf(*step.After);
      c.to = to.id;
      c.toHash = to.idHash;
      c.toBlob = to.blob;
      c.toBlobHash = to.blobHash;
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
    blobbed += !c.keys.blob.empty();
    stated += c.keys.stated;
  }
  const size_t n = all.size();
  byFrame.reset(n, n);
  byChain.reset(chained, n);
  byBlob.reset(blobbed, n);
  byState.reset(stated, n);
  // The actions' texts, made once for each different action: an
  // open-addressing table of places in words, compared with the first
  // action of each.
  struct spokenSlot {
    size_t hash = 0;
    uint32_t words = placeChains::kEnd;
  };
  size_t cap = 64;  // grown with the few different actions, not the presses
  std::vector<spokenSlot> spoken(cap);
  std::unordered_map<std::string, uint32_t> signatures;
  for (uint32_t at = 0; at < n; ++at) {
    candidate& c = all[at];
    const pressKeys& k = c.keys;
    byFrame.file(k.idHash, at, [&](uint32_t p) { return all[p].keys.id == k.id; });
    if (c.chain) byChain.file(k.chainHash, at, [&](uint32_t p) { return all[p].keys.chain == k.chain; });
    if (!k.blob.empty()) byBlob.file(k.blobHash, at, [&](uint32_t p) { return all[p].keys.blob == k.blob; });
    if (k.stated) {
      byState.file(k.stateHash, at, [&](uint32_t p) {
        const pressKeys& o = all[p].keys;
        return o.screen == k.screen && o.print == k.print && o.w == k.w && o.h == k.h;
      });
    }
  const model::Action& action = *c.step->Action;
  if ((words.size() + 1) * 2 > cap) {
    cap *= 2;
    std::vector<spokenSlot> grown(cap);
    for (const spokenSlot& old : spoken) {
      if (old.words == placeChains::kEnd) continue;
      size_t i = old.hash & (cap - 1);
      while (grown[i].words != placeChains::kEnd) i = (i + 1) & (cap - 1);
      grown[i] = old;
    }
    spoken = std::move(grown);
  }
  const size_t h = wordsHash(action);
  for (size_t i = h & (cap - 1);; i = (i + 1) & (cap - 1)) {
    spokenSlot& slot = spoken[i];
    if (slot.words == placeChains::kEnd) {
      slot = spokenSlot{h, static_cast<uint32_t>(words.size())};
      const auto [sig, fresh] =
          signatures.try_emplace(identity::ActionSignature(action), static_cast<uint32_t>(signatures.size()));
      words.push_back(pressWords{&action, sig->second, ActionSentence(&action)});
    } else if (slot.hash != h || !sameWords(*words[slot.words].action, action)) {
      continue;
    }
    c.words = slot.words;
    break;
  }
  c.sig = words[c.words].sig;
  }
  // 7. The records queries read, each group's side by side: presses of one
  // screen state, else of one picture, else each alone, in recording order.
  hotAt.assign(n, placeChains::kEnd);
  hot.reserve(n);
  std::vector<uint32_t> group;
  for (uint32_t at = 0; at < n; ++at) {
    if (hotAt[at] != placeChains::kEnd) continue;
    const pressKeys& k = all[at].keys;
    group.clear();
    if (k.stated) {
      auto same = [&](uint32_t p) {
        const pressKeys& o = all[p].keys;
        return o.screen == k.screen && o.print == k.print && o.w == k.w && o.h == k.h;
      };
      for (uint32_t p = byState.head(k.stateHash, same); p != placeChains::kEnd; p = byState.next(p)) {
        group.push_back(p);
      }
    } else if (!k.blob.empty()) {
      auto same = [&](uint32_t p) { return all[p].keys.blob == k.blob; };
      for (uint32_t p = byBlob.head(k.blobHash, same); p != placeChains::kEnd; p = byBlob.next(p)) {
        if (!all[p].keys.stated) group.push_back(p);
      }
    } else {
      group.push_back(at);
    }
    // Chains run latest first.
    for (auto it = group.rbegin(); it != group.rend(); ++it) {
      if (hotAt[*it] != placeChains::kEnd) continue;
      const candidate& c = all[*it];
      hotAt[*it] = static_cast<uint32_t>(hot.size());
      hot.push_back(pressHot{c.box, c.to, c.toBlob, c.toHash, c.toBlobHash, c.sig, *it, c.stepID, c.title,
                             c.journeyName, words[c.words].says, c.keys.id, c.keys.chain});
    }
  }
}

std::vector<matched> transIndex::candidatesOf(const store::FrameView& shown) const {
  // Each place is tagged with the table that found it; the tables are in the
  // order of the matches they stand for, so a place's smallest tag is its
  // match, and no press's frame is read again.
  enum : uint64_t { kFrame, kBlob, kState, kChain };
  constexpr int64_t kMatch[] = {1, 2, 3, 1};
  // Scratch lists are kept per thread, so a query allocates only what it hands back.
  thread_local std::vector<uint64_t> places;
  places.clear();
  auto take = [&](const placeChains& table, size_t hash, auto&& same, uint64_t tag) {
    for (uint32_t at = table.head(hash, same); at != placeChains::kEnd; at = table.next(at)) {
      places.push_back(uint64_t(at) << 2 | tag);
    }
  };
  const size_t id_hash = hashOf(shown.ID);
  const std::string_view id = shown.ID;
  take(byFrame, id_hash, [&](uint32_t p) { return all[p].keys.id == id; }, kFrame);
  if (const std::string_view blob = blobOf(shown); !blob.empty()) {
    take(byBlob, hashOf(blob), [&](uint32_t p) { return all[p].keys.blob == blob; }, kBlob);
  }
  if (hasState(shown)) {
    const stateKey key = stateOf(shown);
    take(byState, stateKeyHash{}(key), [&](uint32_t p) {
      const pressKeys& o = all[p].keys;
      return o.screen == key.screen && o.print == key.print && o.w == key.w && o.h == key.h;
    }, kState);
  }
  take(byChain, id_hash, [&](uint32_t p) { return all[p].keys.chain == id; }, kChain);
  // Places follow seq, so sorting them is recording order and repeats sit together.
  std::sort(places.begin(), places.end());
  std::vector<matched> kept;
  kept.reserve(places.size());
  for (size_t i = 0; i < places.size(); ++i) {
    if (i > 0 && places[i] >> 2 == places[i - 1] >> 2) continue;
    kept.push_back(matched{&hot[hotAt[places[i] >> 2]], kMatch[places[i] & 3]});
  }
  return kept;
}

std::vector<uint32_t> transIndex::byControl(const std::vector<matched>& list) const {
  // Each control's first press is kept at hand, and the controls of one
  // signature are linked in order, so a press is compared only with the
  // controls of its own signature.
  constexpr uint32_t kNone = UINT32_MAX;
  struct front {
    uint32_t sig;
    uint32_t next;  // the next control of this signature
    model::Rect box;
  };
  size_t cap = 16;
  while (cap < list.size() * 2) cap *= 2;
  thread_local std::vector<uint32_t> first;  // a signature's first control, by slot
  thread_local std::vector<front> fronts;
  first.assign(cap, kNone);
  fronts.clear();
  std::vector<uint32_t> control(list.size());
  for (size_t k = 0; k < list.size(); ++k) {
    const pressHot& c = *list[k].press;
    size_t i = (c.sig * 0x9e3779b9u) & (cap - 1);
    while (first[i] != kNone && fronts[first[i]].sig != c.sig) i = (i + 1) & (cap - 1);
    uint32_t g = first[i], last = kNone;
    while (g != kNone && !closeBoxes(fronts[g].box, c.box)) {
      last = g;
      g = fronts[g].next;
    }
    if (g == kNone) {
      g = static_cast<uint32_t>(fronts.size());
      fronts.push_back(front{c.sig, kNone, c.box});
      if (last == kNone) {
        first[i] = g;
      } else {
        fronts[last].next = g;
      }
    }
    control[k] = g;
  }
  return control;
}

Outcome OutcomeView::Owned() const {
  return Outcome{std::string(StepID), std::string(FrameID), std::string(Title), std::string(Journey), Match};
}

bool OutcomeView::operator==(const Outcome& o) const {
  return StepID == o.StepID && FrameID == o.FrameID && Title == o.Title && Journey == o.Journey && Match == o.Match;
}

std::vector<Outcome> Transition::OwnedOutcomes() const {
  std::vector<Outcome> out;
  out.reserve(Outcomes.size());
  for (const OutcomeView& o : Outcomes) out.push_back(o.Owned());
  return out;
}

Transition OwnTransition(model::Rect hot, std::string says, std::vector<Outcome> outcomes, std::string step,
                         std::string frame, bool scrolled) {
  struct owned {
    std::string says, step, frame;
    std::vector<Outcome> outs;
    std::vector<pressHot> presses;
    std::vector<outcomeRef> refs;
  };
  auto own = std::make_shared<owned>(
      owned{std::move(says), std::move(step), std::move(frame), std::move(outcomes), {}, {}});
  for (const Outcome& o : own->outs) {
    pressHot p;
    p.stepID = o.StepID;
    p.to = o.FrameID;
    p.title = o.Title;
    p.journeyName = o.Journey;
    own->refs.push_back(outcomeRef{static_cast<uint32_t>(own->presses.size()), static_cast<uint32_t>(o.Match)});
    own->presses.push_back(p);
  }
  Transition t;
  t.Hot = hot;
  t.Says = own->says;
  t.Scrolled = scrolled;
  t.Outcomes = OutcomeList(own->presses.data(), own->refs.data(), own->refs.size());
  t.sceneStep = own->step;
  t.sceneFrame = own->frame;
  t.keep = std::move(own);
  return t;
}

frameWays transIndex::waysOf(const store::FrameView& shown) const {
  const std::vector<matched> list = candidatesOf(shown);
  const std::vector<uint32_t> control = byControl(list);
  // 1. Controls by first appearance; in each the best match first,
  // recording order among equals.
  thread_local std::vector<uint32_t> order;
  order.resize(list.size());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (control[a] != control[b]) return control[a] < control[b];
    if (list[a].match != list[b].match) return list[a].match < list[b].match;
    return a < b;
  });
  frameWays found;
  if (!shown.Image || shown.Image->W <= 0 || shown.Image->H <= 0) return found;
  const double pw = static_cast<double>(shown.Image->W), ph = static_cast<double>(shown.Image->H);
  found.ways.reserve(list.size());
  found.outs.reserve(list.size());
  // A control is a handful of presses: lists searched in place beat sets,
  // and texts are compared only when their hashes agree.
  using hashed = std::pair<size_t, std::string_view>;
  thread_local std::vector<hashed> ids, blobs;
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
    const pressHot* lead = nullptr;
    for (size_t k = at; k < end; ++k) {
      const matched& m = list[order[k]];
      const pressHot& c = *m.press;
      const std::string_view to = c.to, blob = c.toBlob;
      if (seen(ids, c.toHash, to) || (!blob.empty() && seen(blobs, c.toBlobHash, blob))) continue;
      ids.emplace_back(c.toHash, to);
      if (!blob.empty()) blobs.emplace_back(c.toBlobHash, blob);
      found.outs.push_back(outcomeRef{static_cast<uint32_t>(&c - hot.data()), static_cast<uint32_t>(m.match)});
      if (!lead) lead = &c;
    }
    at = end;
    // 4. Nowhere new.
    if (!lead) continue;
    // 5, 6. The hot box, clipped to the picture; nothing of it left: no spot.
    if (!hotBox(lead->box, pw, ph)) {
      found.outs.resize(first);
      continue;
    }
    found.ways.push_back(playWay{static_cast<uint32_t>(lead - hot.data()), static_cast<uint32_t>(first),
                                 static_cast<uint32_t>(found.outs.size())});
  }
  return found;
}

std::vector<Transition> transIndex::transitions(const frameWays& found, const store::FrameView& shown,
                                                const std::shared_ptr<const void>& keep) const {
  std::vector<Transition> list;
  list.reserve(found.ways.size());
  const double pw = static_cast<double>(shown.Image->W), ph = static_cast<double>(shown.Image->H);
  for (const playWay& w : found.ways) {
    // 7. The rest from the leading press.
    const pressHot& lead = hot[w.lead];
    list.push_back(Transition{*hotBox(lead.box, pw, ph), lead.says, std::nullopt,
                              !lead.chain.empty() && lead.chain == shown.ID,
                              OutcomeList(hot.data(), found.outs.data() + w.from, w.to - w.from), lead.stepID,
                              lead.from, keep});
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
  // 2. The snapshot's index, else one for this call alone, kept by its answer.
  if (!tr) {
    auto fresh = std::make_shared<transIndex>();
    fresh->build(*this);
    auto& found = fresh->memo.try_emplace(shown->ID, fresh->waysOf(*shown)).first->second;
    return fresh->transitions(found, *shown, fresh);
  }
  const transIndex& index = transitionIndex();
  // 3. Found before for this snapshot: entries are never changed once kept,
  // so the one found is read without the lock.
  const frameWays* kept = nullptr;
  {
    std::lock_guard lock(tr->mu);
    if (auto it = tr->memo.find(shown->ID); it != tr->memo.end()) kept = &it->second;
  }
  // 4. Else candidates, by control, one transition each; found without the
  // lock, so two callers may both find a frame's and the first kept stays.
  // 5. Kept, also when empty, before the answer views it.
  if (!kept) {
    frameWays found = index.waysOf(*shown);
    std::lock_guard lock(tr->mu);
    kept = &tr->memo.try_emplace(shown->ID, std::move(found)).first->second;
  }
  return index.transitions(*kept, *shown, tr);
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
