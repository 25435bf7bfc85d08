// Building the screen pair map: usable frames by platform, the seed and role
// choice, the sides with the native iOS twin, the lacks and the canvas.
#include "app/map/pair.h"

#include <algorithm>
#include <array>

#include "app/root/proof_words.h"
#include "app/root/words.h"
#include "identity/routes.h"
#include "layout/measure.h"

namespace tandrel::app {

namespace {

using Frames = std::vector<const store::FrameView*>;
using Lists = std::map<std::string, Frames>;
using Runs = std::unordered_map<std::string_view, const model::Run*>;

// The order of the sides on the canvas. Android stands first, so it is the reference the other
// sides are matched to whenever it has frames. pairCanvas also reads this list to tell which
// platforms keep their own title.
constexpr std::array<std::string_view, 3> kFirst = {"android", "ios-presentation", "ios"};
constexpr std::string_view kSameVariant = "Same variant";
// Pairing() compares Match with this text to decide whether to add the seed and step, so the
// wording doubles as a flag.
constexpr std::string_view kSameAction = "Same seed and action";

// The first three always, then every other platform with frames by bytes.
std::vector<std::string> platformOrder(const Lists& lists) {
  // The fixed three are listed even with no frames, so a reader of the order must check the lists
  // itself. With frames on web, android and desktop the order is android, ios-presentation, ios,
  // desktop, web.
  std::vector<std::string> out(kFirst.begin(), kFirst.end());
  for (const auto& [p, frames] : lists) {
    if (!frames.empty() && std::find(kFirst.begin(), kFirst.end(), p) == kFirst.end()) out.push_back(p);
  }
  return out;
}

// A platform that is not in the order gets order.size() and so sorts last.
size_t placeOf(const std::vector<std::string>& order, std::string_view p) {
  auto it = std::find(order.begin(), order.end(), p);
  return static_cast<size_t>(it - order.begin());
}

bool settled(const store::FrameView* f) { return f->Phase == "after" || f->Phase == model::kPhaseSettled; }

// The first settled frame in list order, else the first frame at all; null only for an empty list.
const store::FrameView* preferred(const Frames& frames) {
  for (const store::FrameView* f : frames) {
    if (settled(f)) return f;
  }
  return frames.empty() ? nullptr : frames.front();
}

// "and/st_4711" gives "st_4711", which lets steps of different runs be compared. The result is a
// view into id and must not outlive it.
std::string_view lastElem(std::string_view id) {
  size_t at = id.rfind('/');
  return at == std::string_view::npos ? id : id.substr(at + 1);
}

const model::Run* pairedRun(const Runs& runs, std::string_view id) {
  auto it = runs.find(id);
  return it == runs.end() ? nullptr : it->second;
}

// An unknown run and a run without a seed both give the empty string.
std::string seedOf(const Runs& runs, const store::FrameView* f) {
  const model::Run* r = pairedRun(runs, f->RunID);
  return r ? r->Facets.Seed : "";
}

// The values of one facet, the shown one, and the lists narrowed to it when
// there is a choice.
std::pair<std::vector<std::string>, std::string> selectPairFacet(
    Lists& lists, const std::vector<std::string>& order, const Runs& runs,
    std::string (*facet)(const model::Run&), const std::string& asked) {
  auto valueOf = [&](const store::FrameView* f) {
    const model::Run* r = pairedRun(runs, f->RunID);
    return r ? facet(*r) : std::string();
  };
  // The first value is the default, so the order matters: it comes from the preferred frame of the
  // first platform that has any value. If Android has an unsettled frame on seed b and then a
  // settled one on seed a, the values are a, b.
  std::vector<std::string> values;
  for (const std::string& p : order) {
    auto it = lists.find(p);
    if (it == lists.end()) continue;
    Frames with;
    for (const store::FrameView* f : it->second) {
      if (!valueOf(f).empty()) with.push_back(f);
    }
    if (with.empty()) continue;
    if (values.empty()) values.push_back(valueOf(preferred(with)));
    for (const store::FrameView* f : with) {
      std::string v = valueOf(f);
      if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(std::move(v));
    }
  }
  // An asked value counts only if some frame has it. With values a and b, asking for "z" or for
  // nothing shows a.
  std::string shown;
  if (std::find(values.begin(), values.end(), asked) != values.end()) {
    shown = asked;
  } else if (!values.empty()) {
    shown = values.front();
  }
  // With a single value nothing is removed, so frames without a value stay. With two or more,
  // those frames go too, since their empty value differs from the shown one. Emptied lists stay in
  // the map, so later code tests for empty.
  if (values.size() >= 2) {
    for (auto& [p, frames] : lists) std::erase_if(frames, [&](const store::FrameView* f) { return valueOf(f) != shown; });
  }
  return {std::move(values), std::move(shown)};
}

std::string seedFacet(const model::Run& r) { return r.Facets.Seed; }
std::string roleFacet(const model::Run& r) { return r.Facets.Role; }

// After frames of native iOS app steps reached like the reference step, on
// the seed; any commit.
Frames nativeMatches(const MapInput& in, const Runs& runs, const std::string& seed, const store::StepView& ref) {
  Frames out;
  // Without a seed there is no ground for calling two walks the same, and without an action there
  // is nothing to compare.
  if (seed.empty() || !ref.Action) return out;
  for (const store::JourneyView& j : in.View->Journeys) {
    for (const store::Walk& w : j.Walks) {
      if (w.Facets.Platform != "ios" || in.hidden(w.RunID)) continue;
      const model::Run* r = pairedRun(runs, w.RunID);
      if (!r || r->Facets.Seed != seed) continue;
      for (const store::StepView& s : w.Steps) {
        // The step must end at the same place as the reference and have a picture to show.
        if (!s.After || !s.After->Image || !s.Action || s.NavAfter != ref.NavAfter) continue;
        const model::Action& a = *s.Action;
        const model::Action& b = *ref.Action;
        // True only when both steps are launches. A launch needs no equal starting place, unlike
        // the typed case below.
        bool launched = (a.Kind == "launch" || b.Kind == "launch") && a.Kind == b.Kind;
        // The check for empty keeps two steps without a typed action from matching on "" == "".
        bool typed = s.NavBefore == ref.NavBefore && !a.Semantic.TypedAction.empty() &&
                     a.Semantic.TypedAction == b.Semantic.TypedAction;
        // Matches stay in view order, and pairSides takes the first. The pointers are borrowed
        // from the view, which must outlive them.
        if (launched || typed) out.push_back(s.After.get());
      }
    }
  }
  return out;
}

PairSide sideOf(const store::FrameView* f, const Runs& runs, std::string_view match) {
  PairSide s;
  // pairCanvas cuts this prefix off again by its length of 5, so the two must change together.
  s.Frame = "pair:" + f->ID;
  s.Platform = f->Platform;
  s.Title = PlatformWords(f->Platform, f->Renderer).first;
  s.Match = std::string(match);
  s.Seed = seedOf(runs, f);
  s.Step = std::string(lastElem(f->StepID));
  return s;
}

std::vector<PairSide> pairSides(Lists& lists, const std::vector<std::string>& order, const MapInput& in,
                                const Runs& runs) {
  std::unordered_map<std::string_view, const store::StepView*> steps;
  auto index = [&](const store::Walk& w) {
    // The first step with an id wins. Journeys are indexed before the unassigned walks, so a step
    // in a journey is preferred.
    for (const store::StepView& s : w.Steps) steps.try_emplace(s.ID, &s);
  };
  for (const store::JourneyView& j : in.View->Journeys) {
    for (const store::Walk& w : j.Walks) index(w);
  }
  for (const store::Walk& w : in.View->Unassigned) index(w);
  auto stepOf = [&](const store::FrameView* f) -> const store::StepView* {
    auto it = steps.find(f->StepID);
    return it == steps.end() ? nullptr : it->second;
  };
  // This reference stays valid while the lookups below add entries, because inserting into a
  // std::map does not move its other elements.
  Frames& ios = lists["ios"];
  auto iosSettled = [&] { return std::any_of(ios.begin(), ios.end(), settled); };

  const store::FrameView* native = nullptr;
  const Frames& android = lists["android"];
  const store::FrameView* first = android.empty() ? preferred(lists["ios-presentation"]) : preferred(android);
  // Frames of this screen from the iOS app give way to a twin only when none of them is settled
  // and a twin is found. The list is then cleared, or the loop below would add a second iOS side.
  if (first && settled(first) && !iosSettled()) {
    if (const store::StepView* s = stepOf(first)) {
      Frames m = nativeMatches(in, runs, seedOf(runs, first), *s);
      if (!m.empty()) {
        ios.clear();
        native = m.front();
      }
    }
  }

  std::vector<PairSide> sides;
  const store::FrameView* reference = nullptr;
  for (const std::string& p : order) {
    auto it = lists.find(p);
    if (it == lists.end() || it->second.empty()) continue;
    const store::FrameView* f = preferred(it->second);
    // The first platform with frames sets the reference. Each later one prefers a frame with the
    // same seed and the same last step part, even an unsettled one: for "and/st_4711" on seed a,
    // "pres/st_4711" on seed a is taken before the platform's preferred frame.
    if (!reference) {
      reference = f;
    } else {
      std::string seed = seedOf(runs, reference);
      for (const store::FrameView* g : it->second) {
        if (seedOf(runs, g) == seed && lastElem(g->StepID) == lastElem(reference->StepID)) {
          f = g;
          break;
        }
      }
    }
    sides.push_back(sideOf(f, runs, kSameVariant));
  }
  if (native) {
    sides.push_back(sideOf(native, runs, kSameAction));
  } else if (reference && settled(reference) && ios.empty()) {
    if (const store::StepView* s = stepOf(reference)) {
      Frames m = nativeMatches(in, runs, seedOf(runs, reference), *s);
      if (!m.empty()) sides.push_back(sideOf(m.front(), runs, kSameAction));
    }
  }
  // The twin was appended last; sorting moves an "ios" side to its place, ahead of web for
  // example.
  std::stable_sort(sides.begin(), sides.end(), [&](const PairSide& a, const PairSide& b) {
    return placeOf(order, a.Platform) < placeOf(order, b.Platform);
  });
  return sides;
}

void pairLacks(ScreenPair& pair, const MapInput& in) {
  std::unordered_set<std::string_view> walked;
  for (const model::Run& r : in.View->Runs) {
    if (in.hidden(r.ID)) continue;
    // Native iOS runs count at any commit, because nativeMatches takes twins from any commit too.
    if (in.Commit.empty() || r.Commit == in.Commit || r.Facets.Platform == "ios") walked.insert(r.Facets.Platform);
  }
  // These counts were taken before the seed and role narrowed the lists, so a platform captured
  // only on another seed is not reported as lacking.
  auto count = [&](const std::string& p) {
    auto it = pair.Frames.find(p);
    return it == pair.Frames.end() ? 0 : it->second;
  };
  auto lack = [&](std::string_view p, std::string_view walkedWords, std::string_view words) {
    bool w = walked.contains(p);
    pair.Lacks.push_back(PairLack{std::string(p), std::string(w ? walkedWords : words), w});
  };
  if (count("android") == 0) lack("android", "No Android capture of this variant", "No Android capture");
  if (count("ios-presentation") == 0) {
    lack("ios-presentation", "No iOS presentation of this variant", "No iOS presentation capture");
  }
  // The iOS app is judged by the sides, not the counts: a twin may belong to another screen and is
  // then not counted in pair.Frames. So pair.Sides must be filled before this runs.
  if (std::none_of(pair.Sides.begin(), pair.Sides.end(), [](const PairSide& s) { return s.Platform == "ios"; })) {
    lack("ios", "No iOS app capture of this screen", "No iOS app capture");
  }
  for (const PairLack& l : pair.Lacks) pair.Missing += (pair.Missing.empty() ? "" : " · ") + l.Words;
}

void pairCanvas(Map& m, const ScreenPair& pair, const MapInput& in) {
  const store::ProjectView& view = *in.View;
  double x = 10, tallest = 0;
  for (const PairSide& s : pair.Sides) {
    auto it = view.Frames.find(s.Frame.substr(5));
    if (it == view.Frames.end() || !it->second) continue;
    const store::FrameView& f = *it->second;
    // A frame without a picture gets an empty rectangle but still takes its place in the row.
    auto [w, h] = f.Image ? layout::FrameSize(f.Image->W, f.Image->H) : std::pair<double, double>{0, 0};
    MapFrame mf;
    mf.ID = s.Frame;
    mf.FrameID = f.ID;
    mf.StepID = f.StepID;
    mf.Rect = MapRect{x, 10, w, h};
    mf.Title = s.Title;
    // A lone side of some other platform, such as desktop, is titled with the screen's name; web
    // and the fixed three keep their platform words.
    bool known = s.Platform == "web" || std::find(kFirst.begin(), kFirst.end(), s.Platform) != kFirst.end();
    if (pair.Sides.size() == 1 && !known && !pair.Name.empty()) mf.Title = pair.Name;
    mf.Badge = StepProofWords(f.ProofLevel, f.DataSource, "", "");
    mf.Proof = f.ProofLevel;
    mf.Data = f.DataSource;
    if (f.Image) {
      mf.Image = f.Image->Blob;
      mf.Path = in.path(mf.Image);
      mf.W = f.Image->W;
      mf.H = f.Image->H;
    }
    m.Frames.push_back(std::move(mf));
    x += w + 80;
    tallest = std::max(tallest, h);
  }
  if (pair.Sides.empty()) return;  // nothing to draw: no box of negative width
  MapSection sec;
  // x is already past the gap after the last side, so 80 is taken back and a margin of 10 added.
  // Sides 270 and 540 wide leave x at 980, giving a width of 910.
  sec.Rect = MapRect{0, 0, x - 80 + 10, tallest + 20};
  sec.Boxed = true;
  m.Sections.push_back(sec);
  m.Bounds = sec.Rect;
  MapJourney j;
  j.ID = "pair:" + pair.ID;
  for (const PairSide& s : pair.Sides) j.Frames.push_back(s.Frame);
  j.Steps = static_cast<int64_t>(pair.Sides.size());
  m.Journeys.push_back(std::move(j));
}

}  // namespace

std::string PairSide::Pairing() const {
  std::vector<std::string> parts;
  if (!Seed.empty()) parts.push_back("seed " + Seed);
  std::string_view step = Step;
  if (step.starts_with("st_")) step.remove_prefix(3);
  if (!step.empty()) parts.push_back("step " + std::string(step));
  // A variant match says nothing more, and a twin with neither seed nor step returns here so that
  // no separator is left dangling. Otherwise seed a and step "st_9" give "Same seed and action ·
  // seed a, step 9".
  if (Match != kSameAction || parts.empty()) return Match;
  std::string out = Match + " · ";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

std::pair<std::string, std::string> SeedWords(std::string_view seed) {
  return {Capitalized(seed), "The data the walk started on: seed " + std::string(seed) + "."};
}

std::pair<std::string, std::string> RoleWords(std::string_view role) {
  return {Capitalized(role), "The role the walk signed in as: " + std::string(role) + "."};
}

void buildPair(Map& m, const std::unordered_map<std::string, std::string>&, const MapInput& in) {
  const store::ProjectView& view = *in.View;
  const store::ScreenView* screen = nullptr;
  for (const store::ScreenView& s : view.Screens) {
    // The screen may be asked for by identity key or by id; the first that fits wins.
    if (s.Identity.Key == in.Show.Screen || s.ID == in.Show.Screen) {
      screen = &s;
      break;
    }
  }
  if (!screen) return;
  Runs runs;
  // The keys are views of the run ids, so the table is valid only as long as the view's runs.
  for (const model::Run& r : view.Runs) runs.try_emplace(r.ID, &r);

  auto pair = std::make_shared<ScreenPair>();
  pair->ID = screen->ID;
  pair->Key = screen->Identity.Key;
  pair->Name = screen->Name;
  pair->Route = identity::RouteOf(pair->Key);
  Lists lists;
  for (const std::string& id : screen->FrameIDs) {
    auto it = view.Frames.find(id);
    if (it == view.Frames.end() || !it->second || !it->second->Image || in.hidden(it->second->RunID)) continue;
    const store::FrameView* f = it->second.get();
    if (!in.Commit.empty()) {
      // Under a chosen commit a frame whose run is unknown is dropped; with no commit chosen it is
      // kept.
      const model::Run* r = pairedRun(runs, f->RunID);
      if (!r || r->Commit != in.Commit) continue;
    }
    lists[f->Platform].push_back(f);
    ++pair->Frames[f->Platform];
  }
  // Taken before the lists are narrowed; platforms that end up empty are skipped later.
  std::vector<std::string> order = platformOrder(lists);
  std::tie(pair->Seeds, pair->Seed) = selectPairFacet(lists, order, runs, seedFacet, in.Show.Seed);
  // Runs on lists already narrowed by seed, so once there is a choice of seeds only roles found on
  // the shown seed are offered.
  std::tie(pair->Roles, pair->Role) = selectPairFacet(lists, order, runs, roleFacet, in.Show.Role);
  pair->Sides = pairSides(lists, order, in, runs);
  pairLacks(*pair, in);
  m.Pair = pair;
  m.Asked = 1;
  m.Shown = 1;
  pairCanvas(m, *pair, in);
  if (!view.Runs.empty() && !in.Commit.empty()) m.Commit = in.Commit;
  // Pins are placed on m.Frames, so this must follow pairCanvas.
  m.placePins(view, {});
}

}  // namespace tandrel::app
