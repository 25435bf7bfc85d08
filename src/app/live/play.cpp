// Play mode over the loaded snapshot: the index of recorded presses, the
// transitions of a shown frame, their places in layered scenes, a stored
// frame as a map frame and the pins on a played frame.
#include "app/live/play.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/code/frame_elements.h"
#include "app/live/live_screens.h"
#include "app/map/pins.h"
#include "app/map/text_table.h"
#include "app/root/actions.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/proof_words.h"
#include "base/same_text.h"
#include "identity/routes.h"
#include "store/blobs.h"
#include "store/capture/frame_scenes.h"
#include "store/capture/runs.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

constexpr int64_t kMaxSceneRecord = 32 << 20;
constexpr size_t kRun = 16;  // steps read ahead at once while building

const store::FrameView* viewFrame(const store::ProjectView& view, std::string_view id) {
  if (id.empty()) return nullptr;
  auto it = view.Frames.find(std::string(id));
  return it == view.Frames.end() ? nullptr : it->second.get();
}

bool hasPicture(const store::FrameView& f) { return f.Image.has_value(); }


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
    // The last one to seven bytes in at most two loads, overlapping when
    // they must (the size is mixed in already): bytes copied one by one
    // into a word would be read back before the copies land.
    uint64_t v;
    if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      v = uint64_t(lo) | uint64_t(hi) << 32;
    } else {
      v = uint64_t(uint8_t(p[0])) | uint64_t(uint8_t(p[n / 2])) << 8 | uint64_t(uint8_t(p[n - 1])) << 16;
    }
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

std::string_view lastPart(std::string_view id) {
  size_t at = id.rfind('/');
  return at == std::string_view::npos ? id : id.substr(at + 1);
}

// What a press's signature and sentence are made of: the kind, the typed
// texts and the target's id, role, label and selectors (never its box or
// ref). Actions equal in these share their texts.
bool sameWords(const model::Action& a, const model::Action& b) {
  if (!base::SameText(a.Kind, b.Kind) || !(a.Semantic == b.Semantic) || a.Target.has_value() != b.Target.has_value()) return false;
  if (!a.Target) return true;
  const model::ActionTarget &x = *a.Target, &y = *b.Target;
  return base::SameText(x.Label, y.Label) && base::SameText(x.ID, y.ID) && base::SameText(x.Role, y.Role) && x.Selectors == y.Selectors;
}

// Whether two actions with targets agree in all sameWords compares but the
// kind and the target's label.
bool sameRest(const model::Action& a, const model::Action& b) {
  const model::ActionSemantic &s = a.Semantic, &t = b.Semantic;
  const model::ActionTarget &x = *a.Target, &y = *b.Target;
  // Mostly all of it is empty in both, which the sizes tell at once.
  const size_t sizes = s.TypedAction.size() | s.TypedRoute.size() | s.Operation.size() | x.ID.size() |
                       x.Role.size() | x.Selectors.size() | t.TypedAction.size() | t.TypedRoute.size() |
                       t.Operation.size() | y.ID.size() | y.Role.size() | y.Selectors.size();
  if (sizes == 0) return true;
  return s == t && base::SameText(x.ID, y.ID) && base::SameText(x.Role, y.Role) && x.Selectors == y.Selectors;
}

// sameBounds for two boxes at hand (each of X, Y, W and H within 1.5), made
// inline for the grouping loop. All four are judged without a branch: which
// of them tells two controls apart varies, so a branch on each guesses badly.
bool closeBoxes(const model::Rect& a, const model::Rect& b) {
  constexpr double kNear = 1.5;
#if defined(__SSE2__)
  // Two coordinates at a time: the same subtractions, absolute values and
  // comparisons as below.
  static_assert(offsetof(model::Rect, Y) == offsetof(model::Rect, X) + sizeof(double) &&
                offsetof(model::Rect, H) == offsetof(model::Rect, W) + sizeof(double));
  const __m128d sign = _mm_set1_pd(-0.0), near = _mm_set1_pd(kNear);
  const __m128d xy = _mm_andnot_pd(sign, _mm_sub_pd(_mm_loadu_pd(&a.X), _mm_loadu_pd(&b.X)));
  const __m128d wh = _mm_andnot_pd(sign, _mm_sub_pd(_mm_loadu_pd(&a.W), _mm_loadu_pd(&b.W)));
  return _mm_movemask_pd(_mm_and_pd(_mm_cmple_pd(xy, near), _mm_cmple_pd(wh, near))) == 3;
#else
  auto near = [](double x, double y) { return static_cast<unsigned>(std::fabs(x - y) <= kNear); };
  return (near(a.X, b.X) & near(a.Y, b.Y) & near(a.W, b.W) & near(a.H, b.H)) != 0;
#endif
}

// A press's box as fractions of a picture of pw × ph, clipped to it; none
// when nothing of it is left.
std::optional<model::Rect> hotBox(const model::Rect& b, double pw, double ph) {
  const double left = std::max(b.X / pw, 0.0), top = std::max(b.Y / ph, 0.0);
  const double right = std::min((b.X + b.W) / pw, 1.0), bottom = std::min((b.Y + b.H) / ph, 1.0);
  if (left >= right || top >= bottom) return std::nullopt;
  return model::Rect{left, top, right - left, bottom - top};
}

// A hash of all sameWords compares, made once per press. Most of the texts
// are empty: those add only their size.
size_t wordsHash(const model::Action& a) {
  size_t h = hashOf(a.Kind);
  auto add = [&h](const std::string& s) { h = mix(h, s.empty() ? 0 : hashOf(s)); };
  add(a.Semantic.TypedAction);
  add(a.Semantic.TypedRoute);
  add(a.Semantic.Operation);
  if (!a.Target) return h;
  const model::ActionTarget& t = *a.Target;
  add(t.Label);
  add(t.ID);
  add(t.Role);
  for (const model::Selector& sel : t.Selectors) {
    add(sel.Strategy);
    add(sel.Value);
  }
  return mix(h, t.Selectors.size() + 1);
}

// A read asked for before it is needed.
void ahead(const void* p) { __builtin_prefetch(p); }
// Where the action's fields lie from the start of a step's room for it,
// found once on an action of the same type: a step's lines are asked for
// by place, without reading first whether it has an action and a target
// (those reads would wait for the very lines asked for).
struct actionPlaces {
  std::ptrdiff_t kind, typed, operation, target, label, bounds;
};
const actionPlaces& placesInAction() {
  static const actionPlaces places = [] {
    std::optional<model::Action> held;
    held.emplace();
    held->Target.emplace();
    const char* at = reinterpret_cast<const char*>(&held);
    auto from = [at](const void* p) { return static_cast<const char*>(p) - at; };
    return actionPlaces{from(&held->Kind),           from(&held->Semantic.TypedAction),
                        from(&held->Semantic.Operation), from(&held->Target) + static_cast<std::ptrdiff_t>(sizeof(held->Target)) - 1,
                        from(&held->Target->Label),  from(&held->Target->Bounds)};
  }();
  return places;
}
void aheadStep(const store::StepView& s) {
  static const actionPlaces& at = placesInAction();
  ahead(&s.ID);
  ahead(&s.After);
  const char* a = reinterpret_cast<const char*>(&s.Action);
  ahead(a + sizeof(s.Action) - 1);  // whether it has one
  ahead(a + at.kind);
  ahead(a + at.typed);
  ahead(a + at.operation);
  ahead(a + at.target);  // whether it has one
  ahead(a + at.label);
  ahead(a + at.bounds);
}
// A frame's lines, by place: reading whether it has a picture would wait
// for the very line asked for.
void aheadFrame(const store::FrameView* f) {
  if (!f) return;
  ahead(&f->ID);
  ahead(&f->Image);
  ahead(reinterpret_cast<const char*>(&f->Image) + sizeof(f->Image) - 1);
  ahead(&f->Fingerprints.ContentAware);
}
// Reads what the index reads of each of the steps and of their frames, in
// a loop short enough that the reads of many steps are under way at once,
// as they are in a plain pass; the index's own loop over the steps is too
// long for that, and then finds them at hand. A text's first byte is read
// too, for texts kept outside their string.
void readAhead(std::span<const store::StepView> steps) {
  uint64_t sum = 0;
  auto text = [&sum](const std::string& s) {
    sum += s.size();
    if (!s.empty()) sum += static_cast<uint8_t>(s[0]);
  };
  auto frame = [&](const store::FrameView* f) {
    if (!f) return;
    text(f->ID);
    text(f->ScreenID);
    text(f->Fingerprints.ContentAware);
    if (f->Image) {
      text(f->Image->Blob);
      sum += static_cast<uint64_t>(f->Image->W);
    }
  };
  for (const store::StepView& s : steps) {
    text(s.ID);
    frame(s.Before.get());
    frame(s.After.get());
    if (!s.Action) continue;
    const model::Action& a = *s.Action;
    text(a.Kind);
    sum += a.Semantic.TypedAction.size() + a.Semantic.TypedRoute.size() + a.Semantic.Operation.size();
    if (!a.Target) continue;
    const model::ActionTarget& t = *a.Target;
    text(t.Label);
    sum += t.ID.size() + t.Role.size() + t.Selectors.size() + t.Bounds.has_value();
  }
  // Kept, so the reads are made.
  asm volatile("" : : "r"(sum));
}

}  // namespace

bool sameText(std::string_view a, std::string_view b) { return base::SameText(a, b); }

void numberTable::reserve(size_t n) {
  // Filled to three quarters at most: probes mostly stay in one line of
  // slots, and a table of every frame id stays half the size it would be
  // at half full.
  size_t cap = 64;
  while (cap * 3 < n * 4) cap *= 2;
  if (cap <= slots_.size()) return;
  std::vector<slot> grown(cap);
  for (const slot& old : slots_) {
    if (old.n == kNone) continue;
    size_t i = old.hash & (cap - 1);
    while (grown[i].n != kNone) i = (i + 1) & (cap - 1);
    grown[i] = old;
  }
  slots_ = std::move(grown);
  mask_ = cap - 1;
}

std::string_view textArena::put(std::string_view s) {
  if (s.empty()) return {};
  if (s.size() > left_) {
    const size_t size = std::max<size_t>(s.size(), 64 << 10);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    at_ = blocks_.back().get();
    left_ = size;
  }
  base::PutText(at_, s);
  std::string_view kept(at_, s.size());
  at_ += s.size();
  left_ -= s.size();
  return kept;
}

const store::FrameView* scrolledFrom(const store::Walk& walk, size_t i, const store::FrameView* before) {
  if (i == 0 || i >= walk.Steps.size()) return nullptr;
  const store::FrameView* prev = walk.Steps[i - 1].After.get();
  if (!before || !prev || prev == before || prev->ID == before->ID) return nullptr;
  if (!hasPicture(*before) || !hasPicture(*prev)) return nullptr;
  if (prev->ScreenID.empty() || prev->ScreenID != before->ScreenID) return nullptr;
  if (prev->RunID != before->RunID) return nullptr;
  if (prev->Image->W != before->Image->W || prev->Image->H != before->Image->H) return nullptr;
  return prev;
}

bool leaving(const store::StepView& step, const store::FrameView* before) {
  if (!before || !step.After || !step.Action) return false;
  const std::string_view kind = step.Action->Kind;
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

uint32_t transIndex::idOf(std::string_view id, size_t hash) const {
  return ids.find(hash, [&](uint32_t n) { return base::SameText(idTexts[n], id); });
}

uint32_t transIndex::blobOf(std::string_view blob) const {
  if (blob.empty()) return numberTable::kNone;
  return blobs.find(hashOf(blob), [&](uint32_t n) { return base::SameText(blobTexts[n], blob); });
}

namespace {

size_t stateHash(std::string_view screen, std::string_view print, int64_t w, int64_t h) {
  return mix(mix(mix(hashOf(screen), hashOf(print)), static_cast<size_t>(w)), static_cast<size_t>(h));
}

}  // namespace

bool transIndex::hasStateOf(const store::FrameView& f, uint32_t state) const {
  if (state == numberTable::kNone || !hasState(f)) return false;
  const stateText& s = stateTexts[state];
  return s.w == f.Image->W && s.h == f.Image->H && base::SameText(s.screen, f.ScreenID) &&
         base::SameText(s.print, f.Fingerprints.ContentAware);
}

uint32_t transIndex::stateOf(const store::FrameView& f) const {
  if (!hasState(f)) return numberTable::kNone;
  const std::string_view screen = f.ScreenID, print = f.Fingerprints.ContentAware;
  const int64_t w = f.Image->W, h = f.Image->H;
  return states.find(stateHash(screen, print, w, h), [&](uint32_t n) {
    const stateText& s = stateTexts[n];
    return s.w == w && s.h == h && base::SameText(s.screen, screen) && base::SameText(s.print, print);
  });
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
  auto titleOf = [&](std::string_view screen) -> std::string_view {
    // A screen id of no screen is kept as unnamed (-1), which reads as fast.
    const int64_t name = *names.emplace(screen, hashOf(screen), -1).first;
    return name >= 0 && !view.Screens[static_cast<size_t>(name)].Name.empty()
               ? std::string_view(view.Screens[static_cast<size_t>(name)].Name)
               : screen;
  };
  auto newTitle = [&](std::string_view screen) {
    titles.push_back(titleOf(screen));
    return static_cast<uint32_t>(titles.size() - 1);
  };
  std::string_view map_commit = snap.Map ? std::string_view(snap.Map->Commit) : "";

  size_t steps = 0;
  for (const store::JourneyView& j : view.Journeys) {
    for (const store::Walk& w : j.Walks) steps += w.Steps.size();
  }
  for (const store::Walk& w : view.Unassigned) steps += w.Steps.size();
  keys.reserve(steps);
  hot.reserve(steps);
  ids.reserve(steps + 1);
  idTexts.reserve(steps + 1);
  idFrames.reserve(steps + 1);
  idPictures.reserve(steps + 1);

  // A frame's numbers, each key numbered on first meeting.
  struct frameNumbers {
    const store::FrameView* f = nullptr;
    uint32_t id = 0, blob = numberTable::kNone, state = numberTable::kNone;
    uint32_t title = numberTable::kNone;  // made when the frame is first an after-frame
  };
  // The after-frame of the step at hand, whose id was hashed ahead, and
  // that hash.
  const store::FrameView* hashed = nullptr;
  size_t hashed_id = 0;
  auto pictureOf = [&](const store::FrameView& f, frameNumbers& k) {
    bool fresh = false;
    if (!f.Image) return;
    if (const std::string_view blob = f.Image->Blob; !blob.empty()) {
      k.blob = blobs.put(hashOf(blob), [&](uint32_t n) { return base::SameText(blobTexts[n], blob); }, fresh);
      if (fresh) {
        blobTexts.push_back(texts.put(blob));
        blobState.push_back(numberTable::kNone);
      }
      if (hasStateOf(f, blobState[k.blob])) {
        k.state = blobState[k.blob];
        return;
      }
    }
    if (hasState(f)) {
      const std::string_view screen = f.ScreenID, print = f.Fingerprints.ContentAware;
      const int64_t w = f.Image->W, h = f.Image->H;
      k.state = states.put(stateHash(screen, print, w, h), [&](uint32_t n) {
        const stateText& s = stateTexts[n];
        return s.w == w && s.h == h && base::SameText(s.screen, screen) && base::SameText(s.print, print);
      }, fresh);
      if (fresh) stateTexts.push_back(stateText{texts.put(screen), texts.put(print), w, h, newTitle(screen)});
      if (k.blob != numberTable::kNone) blobState[k.blob] = k.state;
    }
  };
  auto numbersOf = [&](const store::FrameView& f, frameNumbers& k) {
    k = frameNumbers{&f, 0, numberTable::kNone, numberTable::kNone, numberTable::kNone};
    bool fresh = false;
    const std::string_view id = f.ID;
    k.id = ids.put(&f == hashed ? hashed_id : hashOf(id), [&](uint32_t n) { return base::SameText(idTexts[n], id); }, fresh);
    if (fresh) {
      idTexts.push_back(texts.put(id));
      idFrames.push_back(&f);
    }
    pictureOf(f, k);
    if (fresh) idPictures.push_back(framePicture{k.blob, k.state});
  };

  std::unordered_map<std::string, uint32_t> signatures;
  // Actions by kind and label alone, each pair naming the texts of the
  // first action met with it (by number in words).
  numberTable byKindLabel;
  std::vector<uint32_t> pairWords;
  int64_t presses = 0;
  // Each press's before-frame state and picture numbers, so laying the
  // presses out reads these rather than the presses; and past the largest
  // number a press scrolled from.
  std::vector<uint64_t> grouped;
  grouped.reserve(steps);
  uint32_t chains = 0;
  auto visit = [&](const store::Walk& walk, const store::JourneyView* journey) {
    // 2. Agent-made runs and runs at another commit are not played.
    if (snap.Hidden && snap.Hidden->contains(walk.RunID)) return;
    if (!map_commit.empty()) {
      auto c = commits.find(walk.RunID);
      if (c == commits.end() || c->second != map_commit) return;
    }
    journeys.push_back(journey ? std::string_view(journey->Name) : "");
    const uint32_t journey_name = static_cast<uint32_t>(journeys.size() - 1);
    // The numbers of the two frames last read: a before-frame is mostly the
    // step before's after-frame, whose numbers were just made.
    frameNumbers seen[2];
    size_t older = 0;  // the entry made first, replaced next
    auto keysOf = [&](const store::FrameView& f) -> frameNumbers& {
      if (seen[0].f == &f) return seen[0];
      if (seen[1].f == &f) return seen[1];
      frameNumbers& k = seen[older];
      older ^= 1;
      numbersOf(f, k);
      return k;
    };
    const size_t count = walk.Steps.size();
    size_t run_hashes[kRun] = {};
    for (size_t i = 0; i < count; ++i) {
      // The steps are read in runs of kRun ahead of their use; then, with
      // their frames at hand, the after-frames' ids are hashed and the id
      // table's slots they hash to asked for, all at once (a table of all
      // frame ids is too large to stay at hand).
      if (i % kRun == 0) {
        const std::span run = std::span(walk.Steps).subspan(i, std::min(kRun, count - i));
        readAhead(run);
        for (size_t r = 0; r < run.size(); ++r) {
          if (const store::FrameView* f = run[r].After.get()) {
            run_hashes[r] = hashOf(f->ID);
            ids.prefetch(run_hashes[r]);
          }
        }
      }
      // The step a run ahead is asked for meanwhile, so the next run's
      // pass finds its lines under way.
      if (i + kRun < count) aheadStep(walk.Steps[i + kRun]);
      if (i + kRun / 2 < count) aheadFrame(walk.Steps[i + kRun / 2].After.get());
      hashed = walk.Steps[i].After.get();
      hashed_id = run_hashes[i % kRun];
      // 3. Every step counts toward recording order, kept as places.
      ++presses;
      const store::StepView& step = walk.Steps[i];
      const store::FrameView* before = step.Before.get();
      if (!before && i > 0) before = walk.Steps[i - 1].After.get();
      if (!leaving(step, before)) continue;
      // 4, 5. The press, made in place.
      pressKey& k = keys.emplace_back();
      k.box = *step.Action->Target->Bounds;
      {
        const frameNumbers& b = keysOf(*before);
        k.id = b.id;
        k.blob = b.blob;
        k.state = b.state;
        grouped.push_back(uint64_t(b.state) << 32 | b.blob);
      }
      if (const store::FrameView* chain = scrolledFrom(walk, i, before)) {
        k.chain = keysOf(*chain).id;
        chains = std::max(chains, k.chain + 1);
      }
      frameNumbers& to = keysOf(*step.After);
      k.to = to.id;
      k.toBlob = to.blob;
      if (to.title == numberTable::kNone) {
        to.title = to.state != numberTable::kNone ? stateTexts[to.state].title : newTitle(step.After->ScreenID);
      }
      k.seq = static_cast<uint32_t>(hot.size());
      hot.push_back(pressHot{step.ID, to.id, to.title, journey_name});
      // The action's texts, made once for each different action. Most
      // presses share their texts with the first action of their kind and
      // label, which is found by those two alone; the rest of the action
      // is then only compared, and hashed only for an action unlike that
      // first one.
      const model::Action& action = *step.Action;
      const std::string_view kind = action.Kind, label = action.Target->Label;
      bool new_pair = false;
      const uint32_t pair = byKindLabel.put(mix(hashOf(kind), hashOf(label)), [&](uint32_t n) {
        const model::Action& a = *words[pairWords[n]].action;
        return base::SameText(a.Kind, kind) && base::SameText(a.Target->Label, label);
      }, new_pair);
      if (!new_pair && sameRest(*words[pairWords[pair]].action, action)) {
        k.words = pairWords[pair];
        continue;
      }
      const size_t h = wordsHash(action);
      bool fresh = false;
      k.words = wordsBy.put(h, [&](uint32_t n) {
        return words[n].hash == h && sameWords(*words[n].action, action);
      }, fresh);
      if (new_pair) pairWords.push_back(k.words);
      if (fresh) {
        const auto [sig, made] =
            signatures.try_emplace(identity::ActionSignature(action), static_cast<uint32_t>(signatures.size()));
        words.push_back(pressWords{&action, h, sig->second, ActionSentence(&action)});
      }
    }
  };
  for (const store::JourneyView& j : view.Journeys) {
    for (const store::Walk& w : j.Walks) visit(w, &j);
  }
  for (const store::Walk& w : view.Unassigned) visit(w, nullptr);
  sigs = static_cast<uint32_t>(signatures.size());
  named = outcomeTexts{hot.data(), idTexts.data(), titles.data(), journeys.data()};
  memo.assign(ids.size(), nullptr);

  // 6. The keys laid out by group, counted first so each is moved once.
  const size_t n = keys.size();
  {
    const size_t by_state = states.size(), by_blob = by_state + blobs.size();
    auto groupOf = [&](size_t at) {
      const uint32_t state = static_cast<uint32_t>(grouped[at] >> 32), blob = static_cast<uint32_t>(grouped[at]);
      if (state != numberTable::kNone) return size_t{state};
      if (blob != numberTable::kNone) return by_state + blob;
      return by_blob + at;
    };
    std::vector<uint32_t> start(by_blob + n + 1, 0);
    for (size_t at = 0; at < n; ++at) ++start[groupOf(at) + 1];
    for (size_t g = 1; g < start.size(); ++g) start[g] += start[g - 1];
    // A state's presses are one run of places: kept as its bounds.
    stateStart.assign(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(by_state + 1));
    // The texts move with their keys, so a shown frame's leading presses
    // are read side by side too. Each is moved in place along the cycles
    // of the moves, each move putting one at its place: no second array of
    // either is made (and cleared) for them.
    std::vector<uint32_t> dest(n);
    for (size_t at = 0; at < n; ++at) dest[at] = start[groupOf(at)]++;
    for (uint32_t at = 0; at < n; ++at) {
      for (uint32_t to = dest[at]; to != at; to = dest[at]) {
        std::swap(keys[at], keys[to]);
        std::swap(hot[at], hot[to]);
        std::swap(dest[at], dest[to]);
      }
    }
  }
  // The controls of each state's presses among themselves, as byControl
  // finds them for a shown frame whose presses are exactly the state's.
  stateControl.resize(stateStart.back());
  {
    std::vector<matched> run;
    std::vector<uint32_t> control;
    for (size_t st = 0; st + 1 < stateStart.size(); ++st) {
      run.clear();
      for (uint32_t at = stateStart[st]; at < stateStart[st + 1]; ++at) run.push_back(matched{at, 0});
      byControl(run, control);
      std::copy(control.begin(), control.end(), stateControl.begin() + stateStart[st]);
    }
  }
  // 7. Each press filed under every way a shown frame can find it, once all
  // are known, so every table is sized once.
  byFrame.reset(ids.size(), n);
  byChain.reset(chains, n);
  byBlob.reset(blobs.size(), n);
  for (uint32_t at = 0; at < n; ++at) {
    const pressKey& k = keys[at];
    byFrame.file(k.id, at);
    if (k.chain != numberTable::kNone) byChain.file(k.chain, at);
    if (k.blob != numberTable::kNone) byBlob.file(k.blob, at);
  }
}

std::pair<const store::FrameView*, uint32_t> transIndex::frameOf(std::string_view id) const {
  if (id.empty()) return {nullptr, numberTable::kNone};
  const uint32_t n = idOf(id, hashOf(id));
  return {n == numberTable::kNone ? nullptr : idFrames[n], n};
}

transIndex::shownNumbers transIndex::numbersOf(const store::FrameView& shown, uint32_t id) const {
  shownNumbers n;
  n.id = id;
  // The walks' frame of the id was numbered while building; a state tells
  // its picture's size too.
  if (id != numberTable::kNone && idFrames[id] == &shown) {
    if (const framePicture& p = idPictures[id]; p.state != numberTable::kNone) {
      n.blob = p.blob;
      n.state = p.state;
      n.w = stateTexts[p.state].w;
      n.h = stateTexts[p.state].h;
      return n;
    }
  }
  if (shown.Image) {
    n.blob = blobOf(shown.Image->Blob);
    n.state = n.blob != numberTable::kNone && hasStateOf(shown, blobState[n.blob]) ? blobState[n.blob] : stateOf(shown);
    n.w = shown.Image->W;
    n.h = shown.Image->H;
  }
  return n;
}

bool transIndex::candidatesOf(const shownNumbers& shown, std::vector<matched>& list) const {
  // Each place is tagged with the table that found it; the tables are in the
  // order of the matches they stand for, so a place's smallest tag is its
  // match, and no press's frame is read again.
  enum : uint64_t { kFrame, kBlob, kState, kChain };
  constexpr uint32_t kMatch[] = {1, 2, 3, 1};
  // Scratch lists are kept per thread, so a query allocates only what it hands back.
  thread_local std::vector<uint64_t> places;
  places.clear();
  auto place = [&](uint32_t at, uint64_t tag) {
    return uint64_t(keys[at].seq) << 32 | uint64_t(at) << 2 | tag;
  };
  auto take = [&](const numberChains& table, uint32_t key, uint64_t tag) {
    for (uint32_t at = table.head(key); at != numberChains::kEnd; at = table.next(at)) places.push_back(place(at, tag));
  };
  auto at = [](uint64_t p) { return static_cast<uint32_t>(p >> 2) & 0x3fffffffu; };
  const uint32_t id = shown.id, blob = shown.blob;
  take(byFrame, id, kFrame);
  take(byBlob, blob, kBlob);
  take(byChain, id, kChain);
  list.clear();
  if (shown.state != numberTable::kNone) {
    const uint32_t start = stateStart[shown.state], end = stateStart[shown.state + 1];
    bool inside = true;
    for (const uint64_t p : places) inside &= at(p) >= start && at(p) < end;
    if (inside) {
      // Mostly the presses found otherwise are of the shown frame's state
      // too: then they are the state's run, in recording order already,
      // each with the best match of the tables that found it.
      // Their keys are read next, for grouping: asked for now.
      for (uint32_t a = start; a < end; ++a) ahead(&keys[a]);
      thread_local std::vector<uint8_t> tags;
      tags.assign(end - start, kState);
      for (const uint64_t p : places) tags[at(p) - start] = std::min<uint8_t>(tags[at(p) - start], p & 3);
      for (uint32_t k = 0; k < end - start; ++k) list.push_back(matched{start + k, kMatch[tags[k]]});
      return true;
    }
    for (uint32_t a = start; a < end; ++a) places.push_back(place(a, kState));
  }
  // Sorted, they are in recording order with repeats side by side, the best
  // match first.
  std::sort(places.begin(), places.end());
  for (size_t i = 0; i < places.size(); ++i) {
    if (i > 0 && places[i] >> 32 == places[i - 1] >> 32) continue;
    list.push_back(matched{at(places[i]), kMatch[places[i] & 3]});
  }
  return false;
}

void transIndex::byControl(const std::vector<matched>& list, std::vector<uint32_t>& control) const {
  // The controls of one signature are kept side by side, each as the box of
  // its first press, so a press is compared only with the controls of its
  // own signature, in one run with no link to follow. A signature has room
  // for as many controls as it has presses, counted first.
  thread_local std::vector<uint32_t> room;  // by signature number: its presses, then its first front
  thread_local std::vector<uint32_t> used;  // by signature number: its controls so far
  thread_local std::vector<uint32_t> met;   // the signatures met, in order
  thread_local std::vector<model::Rect> boxes;
  thread_local std::vector<uint32_t> names;  // each front's control number
  if (room.size() < sigs) {
    room.resize(sigs, 0);
    used.resize(sigs, 0);
  }
  met.clear();
  for (const matched& m : list) {
    const uint32_t sig = words[keys[m.press].words].sig;
    if (room[sig]++ == 0) met.push_back(sig);
  }
  uint32_t fronts = 0;
  for (const uint32_t sig : met) {
    const uint32_t n = room[sig];
    room[sig] = fronts;
    fronts += n;
  }
  boxes.resize(fronts);
  names.resize(fronts);
  control.resize(list.size());
  uint32_t controls = 0;
  for (size_t k = 0; k < list.size(); ++k) {
    const pressKey& c = keys[list[k].press];
    const uint32_t sig = words[c.words].sig;
    const uint32_t from = room[sig], to = from + used[sig];
    uint32_t g = from;
    while (g < to && !closeBoxes(boxes[g], c.box)) ++g;
    if (g == to) {
      boxes[g] = c.box;
      names[g] = controls++;
      ++used[sig];
    }
    control[k] = names[g];
  }
  // Left unset for the next query.
  for (const uint32_t sig : met) room[sig] = used[sig] = 0;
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
    std::vector<std::string_view> ids, titles, journeys;
    outcomeTexts named;
    std::vector<outcomeRef> refs;
  };
  auto own = std::make_shared<owned>();
  own->says = std::move(says);
  own->step = std::move(step);
  own->frame = std::move(frame);
  own->outs = std::move(outcomes);
  for (const Outcome& o : own->outs) {
    const auto at = static_cast<uint32_t>(own->presses.size());
    own->refs.push_back(outcomeRef{at, static_cast<uint32_t>(o.Match)});
    own->presses.push_back(pressHot{o.StepID, at, at, at});
    own->ids.push_back(o.FrameID);
    own->titles.push_back(o.Title);
    own->journeys.push_back(o.Journey);
  }
  own->named = outcomeTexts{own->presses.data(), own->ids.data(), own->titles.data(), own->journeys.data()};
  Transition t;
  t.Hot = hot;
  t.Says = own->says;
  t.Scrolled = scrolled;
  t.Outcomes = OutcomeList(&own->named, own->refs.data(), own->refs.size());
  t.sceneStep = own->step;
  t.sceneFrame = own->frame;
  t.keep = std::move(own);
  return t;
}

void transIndex::waysOf(const shownNumbers& numbers, std::vector<playWay>& ways, std::vector<outcomeRef>& outs) const {
  ways.clear();
  outs.clear();
  if (numbers.w <= 0 || numbers.h <= 0) return;
  thread_local std::vector<matched> list;
  thread_local std::vector<uint32_t> control;
  if (candidatesOf(numbers, list)) {
    control.resize(list.size());
    for (size_t k = 0; k < list.size(); ++k) control[k] = stateControl[list[k].press];
  } else {
    byControl(list, control);
  }
  // 1. Controls by first appearance; in each the best match first,
  // recording order among equals: one key each, sorted.
  thread_local std::vector<uint64_t> order;
  order.resize(list.size());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = (uint64_t(control[k]) << 34) | (uint64_t(list[k].match) << 32) | k;
  // Controls are numbered by first appearance, so the keys come mostly in
  // order already: a short list is sorted by insertion, which then only
  // checks most of them once.
  if (order.size() <= 64) {
    for (size_t i = 1; i < order.size(); ++i) {
      const uint64_t v = order[i];
      size_t j = i;
      for (; j > 0 && order[j - 1] > v; --j) order[j] = order[j - 1];
      order[j] = v;
    }
  } else {
    std::sort(order.begin(), order.end());
  }
  const double pw = static_cast<double>(numbers.w), ph = static_cast<double>(numbers.h);
  // A control is a handful of presses: its destinations' numbers are
  // searched in place.
  thread_local std::vector<uint32_t> tos, pictures;
  auto seen = [](const std::vector<uint32_t>& in, uint32_t v) {
    return std::find(in.begin(), in.end(), v) != in.end();
  };
  const uint32_t shown_id = numbers.id, shown_blob = numbers.blob;
  for (size_t at = 0; at < order.size();) {
    size_t end = at;
    while (end < order.size() && order[end] >> 34 == order[at] >> 34) ++end;
    // 2, 3. One outcome per destination the shown frame is not already; a
    // frame unknown to the index is none of them.
    tos.assign(1, shown_id);
    pictures.assign(1, shown_blob);
    const size_t first = outs.size();
    uint32_t lead = numberTable::kNone;
    for (size_t k = at; k < end; ++k) {
      const matched& m = list[static_cast<uint32_t>(order[k])];
      const pressKey& c = keys[m.press];
      if (seen(tos, c.to) || (c.toBlob != numberTable::kNone && seen(pictures, c.toBlob))) continue;
      tos.push_back(c.to);
      if (c.toBlob != numberTable::kNone) pictures.push_back(c.toBlob);
      outs.push_back(outcomeRef{m.press, m.match});
      if (lead == numberTable::kNone) lead = m.press;
    }
    at = end;
    // 4. Nowhere new.
    if (lead == numberTable::kNone) continue;
    // 5, 6. The hot box, clipped to the picture; nothing of it left: no spot.
    const std::optional<model::Rect> box = hotBox(keys[lead].box, pw, ph);
    if (!box) {
      outs.resize(first);
      continue;
    }
    const bool scrolled = shown_id != numberTable::kNone && keys[lead].chain == shown_id;
    ways.push_back(
        playWay{*box, lead, static_cast<uint32_t>(first), static_cast<uint32_t>(outs.size()), scrolled});
  }
}

const frameWays& transIndex::kept(const store::FrameView& shown, const shownNumbers& numbers) {
  const frameWays** entry = nullptr;
  {
    std::lock_guard lock(mu);
    entry = numbers.id != numberTable::kNone ? &memo[numbers.id] : &memoUnnumbered[shown.ID];
    if (*entry) return **entry;
  }
  // Found without the lock, so two callers may both find a frame's ways;
  // the first kept stays.
  thread_local std::vector<playWay> ways;
  thread_local std::vector<outcomeRef> outs;
  waysOf(numbers, ways, outs);
  std::lock_guard lock(mu);
  if (!*entry) {
    const frameWays found{room.put(ways.data(), ways.size()), room.put(outs.data(), outs.size()),
                          static_cast<uint32_t>(ways.size()), true};
    *entry = room.put(&found, 1);
  }
  return **entry;
}

void* wayRoom::take(size_t bytes) {
  const size_t words = (bytes + 7) / 8;
  if (words > left_) {
    const size_t size = std::max<size_t>(words, 8 << 10);
    blocks_.push_back(std::make_unique_for_overwrite<uint64_t[]>(size));
    at_ = blocks_.back().get();
    left_ = size;
  }
  void* got = at_;
  at_ += words;
  left_ -= words;
  return got;
}

std::vector<Transition> transIndex::transitions(const frameWays& found, const std::shared_ptr<const void>& keep) const {
  std::vector<Transition> list;
  const std::span<const playWay> ways(found.ways, found.count);
  list.reserve(ways.size());
  // The leading presses' texts and their frames' ids lie all over the
  // index: all are asked for at once.
  for (const playWay& w : ways) {
    ahead(&hot[w.lead]);
    ahead(&idTexts[keys[w.lead].id]);
  }
  for (const playWay& w : ways) {
    // 7. The rest from the leading press, made in place.
    const pressKey& lead = keys[w.lead];
    list.emplace_back(w.hot, words[lead.words].says, std::nullopt, w.scrolled,
                      OutcomeList(&named, found.outs + w.from, w.to - w.from), hot[w.lead].stepID,
                      idTexts[lead.id], keep);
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
  auto sized = [](const store::FrameView* f) { return f && f->Image && f->Image->W > 0 && f->Image->H > 0; };
  // 2. The snapshot's index, else one for this call alone, kept by its answer.
  if (!tr) {
    const store::FrameView* shown = viewFrame(*View, frame_id);
    if (!sized(shown)) return {};
    auto fresh = std::make_shared<transIndex>();
    fresh->build(*this);
    return fresh->transitions(fresh->kept(*shown, fresh->numbersOf(*shown, fresh->frameOf(shown->ID).second)), fresh);
  }
  // A frame the walks hold is found through the index's numbers, which are
  // at hand, rather than the view's table of every frame, and judged by
  // what the index made of it.
  const transIndex& index = transitionIndex();
  auto [shown, id] = index.frameOf(frame_id);
  if (!shown) shown = viewFrame(*View, frame_id);
  if (!shown) return {};
  const transIndex::shownNumbers numbers = index.numbersOf(*shown, id);
  if (numbers.w <= 0 || numbers.h <= 0) return {};
  // 3. Found before for this snapshot, else candidates, by control, one
  // transition each; 4. kept, also when empty, before the answer views it.
  return index.transitions(tr->kept(*shown, numbers), tr);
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

void LiveScreens::LoadTransitions(std::string_view frame_id,
                                  std::function<void(std::vector<Transition>, base::Status)> done) {
  p_.app_->assertUI();
  // 1. The transitions and the picture's size, on the UI thread.
  std::vector<Transition> list = p_.snap_.Transitions(frame_id);
  int64_t w = 0, h = 0;
  if (p_.snap_.View) {
    if (const store::FrameView* f = viewFrame(*p_.snap_.View, frame_id); f && f->Image) {
      w = f->Image->W;
      h = f->Image->H;
    }
  }
  std::shared_ptr<store::Store> st = p_.st_;
  base::Context ctx = p_.ctx_;
  App* app = p_.app_;
  // 2-4. The scene reads on a worker; a limit or close only leaves places unfound.
  p_.startMapWorker([st, ctx, app, w, h, list = std::move(list), done = std::move(done)]() mutable {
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
    pins.push_back(CommentPin(c, shown->ID));
  }
  return pins;
}

}  // namespace tandrel::app
