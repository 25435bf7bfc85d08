// The components page: its build on a worker from the store's part readings,
// the names the project's own code declares, element boxes as fractions of
// their frame, and the accessors the window calls.
#include "app/code/components_page.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "app/code/code_views.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/log.h"
#include "behavior/index.h"
#include "components/kept/read.h"
#include "components/seen.h"
#include "wording/wording.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

using boxTable = std::map<int64_t, std::vector<model::Rect>>;

// The boxes of one seen document by component; the fall-back size stands in
// for a document of no size.
boxTable boxesOf(const components::Index& index, const components::Seen* doc, double fw, double fh) {
  boxTable out;
  if (!doc) return out;
  double W = static_cast<double>(doc->W), H = static_cast<double>(doc->H);
  // One missing side replaces both, so a width of the document is not paired with a height of the
  // frame.
  if (W <= 0 || H <= 0) W = fw, H = fh;
  for (const components::Element& e : doc->Elements) {
    const int64_t k = index.Of(e);
    // A negative number means the element belongs to no component of the index.
    if (k < 0) continue;
    auto [box, ok] = normElementBox(e.Bounds.X, e.Bounds.Y, e.Bounds.W, e.Bounds.H, W, H);
    // A component whose boxes all fail gets no key here, and so no entry for the frame later on.
    if (ok) out[k].push_back(box);
  }
  return out;
}

// Hands back a copy, or an empty value for a number out of range. The sign is tested before the
// cast, which would turn -1 into a huge index.
template <typename T>
T itemAt(const std::vector<T>& list, int64_t n) {
  if (n < 0 || n >= static_cast<int64_t>(list.size())) return T{};
  return list[static_cast<size_t>(n)];
}

}  // namespace

// Scales the two corners and clamps each, then takes the size from what is left. A box at 80, 180
// of 40 x 40 in a frame of 100 x 200 has corners 0.8, 0.9 and 1.2, 1.1; the second becomes 1, 1,
// which leaves a size of 0.2 x 0.1. Clamping the width alone would let the box run over the edge.
std::pair<model::Rect, bool> normElementBox(double x, double y, double w, double h, double W, double H) {
  // Written as negations so a NaN fails too.
  if (!(W > 0) || !(H > 0) || !(w > 0) || !(h > 0)) return {{}, false};
  auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
  const double x0 = unit(x / W), y0 = unit(y / H), x1 = unit((x + w) / W), y1 = unit((y + h) / H);
  // A box outside the frame has both edges clamped to the same side: 120 to 130 in a width of 100
  // gives 1 and 1. A NaN position passes through the clamp and fails here.
  if (!(x0 < x1) || !(y0 < y1)) return {{}, false};
  return {{x0, y0, x1 - x0, y1 - y0}, true};
}

// Works in two passes over one cache keyed by tree and image: first the documents already decoded
// in loaded.Shown, then the stored parts for the pairs that are still missing. The result has one
// map per component of the index, and a frame is a key there only when the component has a box on
// it.
std::vector<std::map<std::string, std::vector<model::Rect>>> collectComponentBoxes(
    const components::Index& index, const std::vector<store::PartFrame>& frames,
    const std::vector<store::Parts>& parts, const components::kept::Loaded& loaded) {
  std::vector<std::map<std::string, std::vector<model::Rect>>> out(index.Components.size());
  // Each reading is turned into boxes once, however many frames share it.
  std::map<partsKey, boxTable> cache;
  for (const components::Shown& s : loaded.Shown) {
    auto f = loaded.Frames.find(s.FrameID);
    if (f == loaded.Frames.end()) continue;
    partsKey key{f->second.Tree, f->second.Image};
    // The first reading of a pair is kept; later frames with the same blobs skip the work.
    if (cache.contains(key)) continue;
    cache.emplace(std::move(key), boxesOf(index, s.Seen.get(), static_cast<double>(f->second.W),
                                          static_cast<double>(f->second.H)));
  }
  // Holds pointers into parts, which must not change while this map is in use.
  std::map<partsKey, const store::Parts*> stored;  // the last row of a pair wins, as in the store
  for (const store::Parts& p : parts) stored[partsKey{p.Tree, p.Image}] = &p;
  for (const store::PartFrame& f : frames) {
    partsKey key{f.Tree, f.Image};
    auto hit = cache.find(key);
    // No stored row, or a document that doesn't decode, leaves an empty table. It is cached too,
    // so the next frame with the same blobs doesn't try again.
    if (hit == cache.end()) {
      boxTable boxes;
      if (auto p = stored.find(key); p != stored.end()) {
        if (auto doc = components::Decode(p->second->Doc)) {
          boxes = boxesOf(index, &*doc, static_cast<double>(f.W), static_cast<double>(f.H));
        }
      }
      hit = cache.emplace(std::move(key), std::move(boxes)).first;
    }
    for (const auto& [k, boxes] : hit->second) {
      if (k < static_cast<int64_t>(out.size())) out[static_cast<size_t>(k)][f.FrameID] = boxes;
    }
  }
  return out;
}

// Pairs each shot to cut with the address of the Picture it fills. Those addresses point into
// Page.Cards and Pictures, so the page must be laid out before this call.
std::vector<cutWant> Components::picturesWanted() {
  std::vector<cutWant> wants;
  if (!Index) return wants;
  const auto& comps = Index->Components;
  for (PageCard& card : Page.Cards) {
    // A card whose component or state number is outside the index gets no want, and its picture
    // stays empty.
    if (card.Component < 0 || card.Component >= static_cast<int64_t>(comps.size())) continue;
    const auto& states = comps[static_cast<size_t>(card.Component)].States;
    if (card.State < 0 || card.State >= static_cast<int64_t>(states.size())) continue;
    const components::State& st = states[static_cast<size_t>(card.State)];
    wants.push_back(cutWant{components::Shot{st.FrameID, st.Bounds}, &card.Picture});
  }
  Pictures.assign(Index->Finds.size(), {});
  for (size_t i = 0; i < Index->Finds.size(); ++i) {
    const auto& shots = Index->Finds[i].Shots;
    // Sized in full before an address in it is taken, since growing it afterwards would move the
    // pictures.
    Pictures[i].resize(shots.size());
    for (size_t j = 0; j < shots.size(); ++j) wants.push_back(cutWant{shots[j], &Pictures[i][j]});
  }
  return wants;
}

std::vector<std::string> FramesOf(const Components* c, int64_t component) {
  return c ? itemAt(c->frames, component) : std::vector<std::string>{};
}

std::map<std::string, std::vector<model::Rect>> BoxesOf(const Components* c, int64_t component) {
  return c ? itemAt(c->boxes, component) : std::map<std::string, std::vector<model::Rect>>{};
}

std::vector<behavior::ComponentOp> OperationsOf(const Components* c, int64_t component) {
  return c ? itemAt(c->operations, component) : std::vector<behavior::ComponentOp>{};
}

// Starts on the UI thread, builds on a map worker and posts both progress and the result back, so
// neither callback runs on the worker.
void CodeViews::LoadComponents(std::function<void(int64_t, int64_t)> progress,
                             std::function<void(std::shared_ptr<const Components>, base::Status)> done) {
  p_.app_->assertUI();
  // Copied here so that the worker doesn't read the settings while the UI thread may change them.
  const app::Look look = p_.settings.LooksOf.Map;
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, look, progress = std::move(progress), done = std::move(done)] {
    // Bounds the whole build to 900 seconds, 15 minutes.
    auto [limited, cancel] = base::WithTimeout(ctx, 900s);
    std::function<void(int64_t, int64_t)> tell;
    if (progress) {
      tell = [this, progress](int64_t read, int64_t total) { p_.post([progress, read, total] { progress(read, total); }); };
    }
    auto [c, err] = components(limited, look.Platform, look.Device, tell);
    p_.post([done, c = std::shared_ptr<const Components>(std::move(c)), err] {
      if (done) done(c, err);
    });
    cancel();
  });
}

// Builds the record in an order its steps depend on: the index first, then frames and sizes from
// the shown documents, then boxes and operations, the work on findings, the layout, and last the
// pictures, which are cut into the finished page. A failed read of the rows or of the finding work
// gives no record.
std::pair<std::shared_ptr<Components>, base::Status> CodeViews::components(
    const base::Context& ctx, std::string_view platform, std::string_view device,
    const std::function<void(int64_t, int64_t)>& progress) {
  auto rows = keepPartRows(ctx, platform, device, progress);
  if (!rows) return {nullptr, base::Fail(rows.error())};
  components::kept::Loaded& loaded = rows->loaded;
  auto c = std::make_shared<Components>();
  c->Look = loaded.Look;
  c->Approximate = loaded.Approximate;
  // Moves the index out of loaded, so from here on only index may be read, not loaded.Index.
  auto index = std::make_shared<components::Index>(std::move(loaded.Index));
  c->Index = index;
  const size_t n = index->Components.size();
  // Sized even when nothing fills them, so that each component number has a list, if an empty one.
  c->operations.resize(n);
  c->frames.resize(n);
  for (const components::Shown& s : loaded.Shown) {
    frameSize size;
    if (s.Seen) size = {static_cast<double>(s.Seen->W), static_cast<double>(s.Seen->H)};
    if (size.w <= 0 || size.h <= 0) {
      if (auto f = loaded.Frames.find(s.FrameID); f != loaded.Frames.end()) {
        size = {static_cast<double>(f->second.W), static_cast<double>(f->second.H)};
      }
    }
    // Recorded before the skip below, so a frame without a document still has a size.
    c->sizes[s.FrameID] = size;
    if (!s.Seen) continue;
    std::set<int64_t> met;
    for (const components::Element& e : s.Seen->Elements) {
      const int64_t k = index->Of(e);
      // met keeps a frame from being listed twice for a component that has several elements on it.
      if (k >= 0 && met.insert(k).second) c->frames[static_cast<size_t>(k)].push_back(s.FrameID);
    }
  }
  c->boxes = collectComponentBoxes(*index, rows->frames, rows->parts, loaded);

  // Operations are an extra: when the behavior index can't be read, the page is still built, with
  // empty lists.
  if (auto bi = behavior::LoadIndex(ctx, *p_.st_); !bi) {
    base::Log("app", "components: behavior: %v", bi.error());
  } else {
    behavior::ComponentBindings joined = behavior::JoinComponentBindings(&*bi, index.get(), loaded.Shown, loaded.Frames);
    for (size_t k = 0; k < n; ++k) {
      const components::Component& comp = index->Components[k];
      if (auto ops = joined.ByComponent.find(behavior::ComponentKey{comp.Kind, comp.Name});
          ops != joined.ByComponent.end()) {
        c->operations[k] = ops->second;
      }
    }
  }

  if (auto s = loadFindWork(ctx, *c); !s) return {nullptr, s};
  c->Page = layoutComponents(*index);
  // The layout knows nothing of operations, so their count is added to the row's detail
  // afterwards.
  for (PageRow& row : c->Page.Rows) {
    const auto ops = OperationsOf(c.get(), row.Component);
    if (!ops.empty()) row.Detail += " · " + wording::Count(static_cast<int64_t>(ops.size()), "action");
  }
  cutPictures(ctx, *p_.st_, c->picturesWanted(), loaded.Frames);
  // The record goes out even when the context has ended, together with that error, so a caller
  // must look at the status and not only at the pointer.
  return {c, ctx.Err()};
}

base::Result<keptRows> CodeViews::keepPartRows(const base::Context& ctx, std::string_view platform,
                                             std::string_view device,
                                             const std::function<void(int64_t, int64_t)>& progress) {
  keptRows out;
  out.frames = TRY(store::PartFrames(ctx, *p_.st_));
  out.parts = TRY(store::ListParts(ctx, *p_.st_, components::kSeenVersion));
  // A shared session's copy reads nothing: its readings are the host's.
  if (!isGuest(p_)) {
    auto [fresh, err] = components::kept::Read(ctx, *p_.st_, out.frames, out.parts, progress);
    if (!err) return base::Fail(err.error());
    // Fresh readings go after the stored ones, so they win where a later row of the same tree and
    // image replaces an earlier one.
    out.parts.insert(out.parts.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  }
  const components::kept::Word word = TRY(components::kept::WordOf(ctx, *p_.st_));
  auto provider = [this](const base::Context& c, const std::set<std::string>& names) { return ownNames(c, names); };
  out.loaded = components::kept::Build(ctx, out.frames, out.parts, provider, platform, device, word.Kinds,
                                       word.Intended);
  return out;
}

// Gives a test for whether the project declares a name, or an empty function when that can't be
// told. The answers are kept in parts.own between calls, and a guest uses the stored names
// instead.
std::function<bool(std::string_view)> CodeViews::ownNames(const base::Context& ctx, const std::set<std::string>& names) {
  auto stored = [&] { return components::kept::Stored(*p_.st_)(ctx, names); };
  if (isGuest(p_)) return stored();
  // Held through the store query too, so two builds don't ask and replace the map at the same
  // time.
  std::lock_guard lock(parts.mu);
  // One new name is enough to ask again: with A and B known, a call for B and C is due because of
  // C.
  const bool due = !parts.asked || !parts.own ||
                   std::any_of(names.begin(), names.end(), [&](const std::string& n) { return !parts.own->contains(n); });
  if (due) {
    auto symbols = store::DrawnSymbols(ctx, *p_.st_);
    if (!symbols) {
      base::Log("app", "components: which names the project declares: %v", symbols.error());
      // parts is left as it was, so a later call that is due asks again.
      return stored();
    }
    std::set<std::string, std::less<>> drawn;
    for (const std::string& s : *symbols) drawn.insert(components::DrawnName(s));
    // Works on a copy, since functions handed out earlier still read the old map without the lock.
    auto own = parts.own ? std::make_shared<std::map<std::string, bool, std::less<>>>(*parts.own)
                         : std::make_shared<std::map<std::string, bool, std::less<>>>();
    for (const std::string& n : names) (*own)[n] = drawn.contains(n);
    parts.own = own;
    parts.asked = true;
    // No symbols at all means the answer is unknown, not that the project declares none of the
    // names; nothing is written to the store then.
    parts.unknown = symbols->empty();
    if (!parts.unknown) {
      std::vector<std::string> mine;
      for (const auto& [name, is] : *own) {
        if (is) mine.push_back(name);
      }
      // A failed write is only logged; this call still answers from the map in memory.
      if (auto s = store::PutOwnNames(ctx, *p_.st_, std::move(mine)); !s) base::Log("app", "components: %v", s.error());
    }
  }
  if (parts.unknown) return nullptr;
  // Shares ownership of the map, so the function stays good after the lock is gone and after
  // parts.own is replaced. A name not in the map counts as not declared.
  return [own = parts.own](std::string_view n) {
    auto it = own->find(n);
    return it != own->end() && it->second;
  };
}

}  // namespace tandrel::app
