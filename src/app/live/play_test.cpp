// Play mode: the ways out of a shown frame over small snapshots (match kinds,
// controls, destinations, hot boxes, skipped walks, scrolled presses), the
// places of presses in stored scenes, stored frames and the pins on them.
#include "app/live/play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "app/code/frame_elements.h"
#include "app/root/actions.h"
#include "app/root/project.h"
#include "app/root/proof_words.h"
#include "app/testing/views.h"
#include "base/format.h"
#include "identity/routes.h"
#include "store/blobs.h"
#include "store/capture/frame_scenes.h"
#include "store/capture/testing/runs_fixture.h"

namespace tandrel::app {
namespace {

using Frame = std::shared_ptr<store::FrameView>;

// On the 1000 × 2000 picture of S this box becomes x 0.1, y 0.1, w 0.2, h 0.05. Presses that keep
// this default box and label fall into one control, so a case that needs separate controls must
// pass another box or label.
constexpr model::Rect kBuy{100, 200, 200, 100};

// A shown frame "S" of the screen "home" (1000 × 2000, picture "S-blob",
// fingerprint "p"), runs r1 and r2 at commit c1, r9 at c2, and the walks a
// case adds.
struct Scene {
  testing::ViewMaker vm;
  Frame S;

  Scene() {
    vm.Run("r1", "c1");
    vm.Run("r2", "c1");
    vm.Run("r9", "c2");
    vm.Screen("home", "Home");
    vm.Screen("cart", "Cart");
    vm.Screen("pay", "Pay");
    vm.Screen("nameless", "");
    S = frame("S", "home", "r1", "p");
  }

  // Without a blob the picture keeps the name made from the id, such as "A-blob", so two frames
  // share a picture only where a case says so. The fingerprint is empty by default, which keeps a
  // frame from matching S by screen state. A frame may have no Image, hence the test before the
  // blob is set.
  Frame frame(const std::string& id, const std::string& screen, const std::string& run = "r1",
              const std::string& print = "", const std::string& blob = "", int64_t w = 1000, int64_t h = 2000) {
    Frame f = vm.Frame(id, screen, run, "j/" + id, "android", w, h);
    if (f->Image && !blob.empty()) f->Image->Blob = blob;
    f->Fingerprints.ContentAware = print;
    return f;
  }

  // A null before-frame is allowed and stands for a step that recorded none. Passing nullopt as
  // the box gives a target without bounds, which is different from a box of zero size.
  static store::StepView press(const std::string& id, Frame before, Frame after,
                               std::optional<model::Rect> box = kBuy, const std::string& kind = "tap",
                               const std::string& label = "Buy") {
    store::StepView s = testing::ViewMaker::Step(id, std::move(after), "", std::move(before), kind);
    model::ActionTarget t;
    t.Label = label;
    t.Bounds = box;
    s.Action->Target = t;
    return s;
  }

  // Walks stay in the order of the calls, which the cases use to set recorded order against match
  // order. An empty journey files the walk as unassigned. A journey id seen before gets the walk
  // appended, and a new one is created under the name "Buy things".
  void walk(const std::string& run, std::vector<store::StepView> steps, const std::string& journey = "j1") {
    store::Walk w = testing::ViewMaker::Walk(run, "android", std::move(steps));
    if (journey.empty()) {
      vm.view->Unassigned.push_back(std::move(w));
      return;
    }
    for (store::JourneyView& j : vm.view->Journeys) {
      if (j.ID == journey) {
        w.JourneyID = journey;
        j.Walks.push_back(std::move(w));
        return;
      }
    }
    vm.Journey(journey, "Buy things", "Shop", {std::move(w)});
  }

  // The snapshot shares the maker's view and does not copy it, so a case must finish adding walks
  // before it asks. With indexed false, tr stays null and Transitions has to answer without a kept
  // index.
  Snapshot snap(const std::string& commit = "c1", std::unordered_set<std::string> hidden = {},
                bool indexed = true) const {
    Snapshot s;
    s.View = vm.view;
    auto m = std::make_shared<app::Map>();
    m->Commit = commit;
    s.Map = m;
    s.Hidden = std::make_shared<const std::unordered_set<std::string>>(std::move(hidden));
    if (indexed) s.tr = std::make_shared<TransitionIndex>();
    return s;
  }
};

// Each transition as its outcomes' frame ids and match kinds.
using Got = std::vector<std::vector<std::pair<std::string, int64_t>>>;
// The outer list is one entry per control and the inner one its outcomes, so a comparison checks
// grouping, order and match kind at once.
Got outcomes(const std::vector<Transition>& list) {
  Got got;
  for (const Transition& t : list) {
    got.emplace_back();
    for (const OutcomeView& o : t.Outcomes) got.back().emplace_back(o.FrameID, o.Match);
  }
  return got;
}

TEST(PlayTest, TransitionsOfAShownFrame) {
  struct Case {
    std::string_view name;
    std::function<void(Scene&)> make;
    Got want;
    std::string commit = "c1";
    std::unordered_set<std::string> hidden = {};
  };
  const Case cases[] = {
      {"the same frame, then the same picture, then the same screen state",
       [](Scene& s) {
         // Recorded in the reverse order of how well they match.
         s.walk("r2", {Scene::press("c", s.frame("S3", "home", "r2", "p"), s.frame("C", "pay"))});
         // S2 is on another screen and has no fingerprint, so the shared "S-blob" alone makes it
         // match, as kind 2. S3 above has its own picture but the screen, fingerprint and size of
         // S, which is kind 3.
         s.walk("r2", {Scene::press("b", s.frame("S2", "cart", "r2", "", "S-blob"), s.frame("B", "pay"))});
         s.walk("r1", {Scene::press("a", s.S, s.frame("A", "cart"))});
         // Neither the same state (another fingerprint) nor the same size.
         s.walk("r1", {Scene::press("x", s.frame("X1", "home", "r1", "q"), s.frame("X", "pay"))});
         // One pixel of height is enough to rule out the same screen state, although screen and
         // fingerprint agree.
         s.walk("r1", {Scene::press("y", s.frame("Y1", "home", "r1", "p", "", 1000, 2001), s.frame("Y", "pay"))});
       },
       {{{"A", 1}, {"B", 2}, {"C", 3}}}},
      {"a tap that left the screen unchanged leads nowhere",
       [](Scene& s) {
         // The first press ends on S itself. The second ends on a new frame that shows the picture
         // of S, which counts as unchanged too. With no outcome left, the control disappears
         // instead of staying as an empty entry.
         s.walk("r1", {Scene::press("a", s.S, s.S), Scene::press("b", s.S, s.frame("D", "home", "r1", "", "S-blob"))});
       },
       {}},
      {"one outcome per destination frame or picture",
       [](Scene& s) {
         Frame a = s.frame("A", "cart");
         // Three presses give one outcome: b reaches the same frame as a, and c reaches A2, whose
         // picture is A's. The first one recorded is kept.
         s.walk("r1", {Scene::press("a", s.S, a), Scene::press("b", s.S, a),
                       Scene::press("c", s.S, s.frame("A2", "cart", "r1", "", "A-blob"))});
         s.walk("r2", {Scene::press("d", s.frame("S2", "cart", "r2", "", "S-blob"), s.frame("B", "pay"))});
       },
       {{{"A", 1}, {"B", 2}}}},
      {"bounds within 1.5 are one control",
       [](Scene& s) {
         // The four values differ from kBuy by exactly 1.5, two upwards and two downwards, so the
         // limit itself still counts as the same control.
         s.walk("r1", {Scene::press("a", s.S, s.frame("A", "cart")),
                       Scene::press("b", s.S, s.frame("B", "pay"), model::Rect{101.5, 198.5, 201.5, 98.5})});
       },
       {{{"A", 1}, {"B", 1}}}},
      {"bounds 2 px apart, or another label, are other controls",
       [](Scene& s) {
         // Only x differs in b, 102 against 100. In c the box is the same and the label alone
         // splits the control off.
         s.walk("r1", {Scene::press("a", s.S, s.frame("A", "cart")),
                       Scene::press("b", s.S, s.frame("B", "pay"), model::Rect{102, 200, 200, 100}),
                       Scene::press("c", s.S, s.frame("C", "pay"), kBuy, "tap", "Sell")});
       },
       {{{"A", 1}}, {{"B", 1}}, {{"C", 1}}}},
      {"typing and long presses leave; swipes, back, launch and unbounded targets do not",
       [](Scene& s) {
         // The four presses from c to f go to frames of their own, so any of them that was wrongly
         // accepted would show up as C, D, E or F in the answer.
         s.walk("r1", {Scene::press("a", s.S, s.frame("A", "cart"), kBuy, "type"),
                       Scene::press("b", s.S, s.frame("B", "cart"), model::Rect{0, 0, 50, 50}, "longPress"),
                       Scene::press("c", s.S, s.frame("C", "pay"), kBuy, "swipe"),
                       Scene::press("d", s.S, s.frame("D", "pay"), kBuy, "back"),
                       Scene::press("e", s.S, s.frame("E", "pay"), kBuy, "launch"),
                       Scene::press("f", s.S, s.frame("F", "pay"), std::nullopt)});
       },
       {{{"A", 1}}, {{"B", 1}}}},
      {"hidden runs and runs at another commit are not played",
       [](Scene& s) {
         // The press in r2 is on S itself and at the map's commit, so hiding the run is the one
         // thing that keeps A out. B is kept out by the commit of r9.
         s.walk("r2", {Scene::press("a", s.S, s.frame("A", "cart"))});
         s.walk("r9", {Scene::press("b", s.S, s.frame("B", "cart"))});
         s.walk("r1", {Scene::press("c", s.S, s.frame("C", "pay"), model::Rect{0, 0, 10, 10})});
       },
       {{{"C", 1}}}, "c1", {"r2"}},
      {"any commit when the map has none",
       [](Scene& s) { s.walk("r9", {Scene::press("b", s.S, s.frame("B", "cart"))}); }, {{{"B", 1}}}, ""},
      {"a step without a before-frame was taken on the previous after-frame",
       [](Scene& s) {
         // Step b has a null before-frame. The after-frame of step a is S, so b counts as a press
         // on S, with the best match kind.
         s.walk("r1", {Scene::press("a", s.frame("P", "pay"), s.S), Scene::press("b", nullptr, s.frame("A", "cart"))});
       },
       {{{"A", 1}}}},
      {"walks in no journey",
       [](Scene& s) { s.walk("r1", {Scene::press("a", s.S, s.frame("A", "cart"))}, ""); }, {{{"A", 1}}}},
      {"a press on a scrolled state of the shown frame",
       [](Scene& s) {
         // T is S scrolled: the same screen, run and size, another picture.
         s.walk("r1", {Scene::press("a", s.frame("P", "pay"), s.S),
                       Scene::press("b", s.frame("T", "home", "r1", "", "T-blob"), s.frame("A", "cart"))});
         // Not scrolled from S: another run, another size.
         s.walk("r1", {Scene::press("c", s.frame("P2", "pay"), s.S),
                       Scene::press("d", s.frame("U", "home", "r2"), s.frame("B", "cart"), model::Rect{0, 0, 9, 9})});
         // The boxes of d and f differ from kBuy and from each other. If one were taken for a
         // scroll of S, it would add a control of its own and not hide among the outcomes of A.
         s.walk("r1", {Scene::press("e", s.frame("P3", "pay"), s.S),
                       Scene::press("f", s.frame("V", "home", "r1", "", "", 1000, 1999), s.frame("C", "cart"),
                                    model::Rect{0, 0, 8, 8})});
       },
       {{{"A", 1}}}},
  };
  // A fresh Scene is built for each case because the walks pile up in its view.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    c.make(s);
    Snapshot snap = s.snap(c.commit, c.hidden);
    std::vector<Transition> got = snap.Transitions("S");
    EXPECT_EQ(outcomes(got), c.want);
    // The index's answer is memorised, and a snapshot without one agrees.
    EXPECT_EQ(outcomes(snap.Transitions("S")), c.want);
    // The third argument leaves the index out, so this is a separate computation over the same
    // view and not a read of the kept answer.
    EXPECT_EQ(outcomes(s.snap(c.commit, c.hidden, false).Transitions("S")), c.want);
  }
}

TEST(PlayTest, ATransitionTellsItsLeadingPress) {
  Scene s;
  // This press is recorded first but matches by picture, kind 2. The scrolled press below counts
  // as kind 1, so it must move ahead and lead, which decides the sentence, the scrolled mark and
  // the scene to look in.
  s.walk("r2", {Scene::press("b", s.frame("S2", "nameless", "r2", "", "S-blob"), s.frame("B", "nameless"))});
  s.walk("r1", {Scene::press("a", s.frame("P", "pay"), s.S),
                Scene::press("t", s.frame("T", "home", "r1", "", "T-blob"), s.frame("A", "cart"))});
  auto got = s.snap().Transitions("S");
  ASSERT_EQ(got.size(), 1u);
  const Transition& t = got[0];
  EXPECT_TRUE(t.Scrolled);
  EXPECT_EQ(t.Says, "Tap \"Buy\"");
  EXPECT_EQ(t.sceneStep, "t");
  // The scene belongs to the frame the press was made on, T, and not to the shown frame S.
  EXPECT_EQ(t.sceneFrame, "T");
  // Building transitions from a snapshot reads no scenes. The place is filled in later, by
  // placeInScenes.
  EXPECT_FALSE(t.In);
  ASSERT_EQ(t.Outcomes.size(), 2u);
  // The fields are step, destination frame, title, journey and match kind.
  EXPECT_EQ(t.Outcomes[0].Owned(), (Outcome{"t", "A", "Cart", "Buy things", 1}));
  // A screen without a name is titled by its id.
  EXPECT_EQ(t.Outcomes[1].Owned(), (Outcome{"b", "B", "nameless", "Buy things", 2}));
}

TEST(PlayTest, HotBoxesAreClippedToThePicture) {
  struct Case {
    std::string_view name;
    model::Rect box;
    std::optional<model::Rect> want;
  };
  // Boxes are in picture pixels, the wanted ones in fractions of the picture. Over the top left, x
  // runs from -50 to 150, so it is cut to 0 to 150 and gives a width of 0.15; y runs from -100 to
  // 300 and gives 0.15 of 2000. A box that starts at x 1000 has nothing left inside and takes its
  // whole control away.
  const Case cases[] = {
      {"inside", {100, 200, 200, 400}, model::Rect{0.1, 0.1, 0.2, 0.2}},
      {"over the top left", {-50, -100, 200, 400}, model::Rect{0, 0, 0.15, 0.15}},
      {"over the bottom right", {900, 1900, 200, 200}, model::Rect{0.9, 0.95, 0.1, 0.05}},
      {"right of the picture", {1000, 0, 10, 10}, std::nullopt},
      {"below the picture", {0, 2100, 10, 10}, std::nullopt},
      {"no width", {10, 10, 0, 10}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.walk("r1", {Scene::press("a", s.S, s.frame("A", "cart"), c.box)});
    auto got = s.snap().Transitions("S");
    if (!c.want) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    // The wanted widths are written as decimals while the code subtracts clipped edges, and 1 -
    // 0.9 is not exactly 0.1 in floating point, hence the tolerance.
    EXPECT_NEAR(got[0].Hot.X, c.want->X, 1e-12);
    EXPECT_NEAR(got[0].Hot.Y, c.want->Y, 1e-12);
    EXPECT_NEAR(got[0].Hot.W, c.want->W, 1e-12);
    EXPECT_NEAR(got[0].Hot.H, c.want->H, 1e-12);
  }
}

TEST(PlayTest, FramesWithoutASizedPictureOrGoneHaveNoTransitions) {
  Scene s;
  // Hot boxes are divided by the picture's width and height, so a frame with either at zero must
  // be turned away before that. N has neither and Z lacks the height alone; both have a press that
  // would otherwise lead somewhere.
  Frame bare = s.frame("N", "home", "r1", "", "", 0, 0);
  Frame flat = s.frame("Z", "home", "r1", "", "", 1000, 0);
  s.walk("r1", {Scene::press("a", bare, s.frame("A", "cart")), Scene::press("b", flat, s.frame("B", "cart"))});
  Snapshot snap = s.snap();
  for (std::string_view id : {"N", "Z", "gone", ""}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(snap.Transitions(id).empty());
  }
  // A snapshot with nothing set must answer with an empty list as well, before any view or map is
  // read.
  EXPECT_TRUE(Snapshot{}.Transitions("S").empty());
}

TEST(PlayTest, CallersOnManyThreadsShareOneIndex) {
  Scene s;
  std::vector<store::StepView> steps;
  for (int i = 0; i < 50; ++i) {
    // The boxes lie 10 px apart, well over the 1.5 that joins controls, and the destinations
    // differ. That makes 50 transitions, so a caller that saw a half-built index would report
    // fewer.
    steps.push_back(Scene::press(base::Sprintf("p%d", i), s.S, s.frame(base::Sprintf("A%d", i), "cart"),
                                 model::Rect{double(i * 10), 0, 5, 5}));
  }
  s.walk("r1", std::move(steps));
  Snapshot snap = s.snap();
  // The vector has its full size before the threads start, and each thread writes only its own
  // element, so the results need no lock.
  std::vector<size_t> sizes(4);
  {
    // The threads are joined when this inner scope ends, so the sizes are read only after the last
    // caller has finished.
    std::vector<std::jthread> callers;
    for (size_t t = 0; t < sizes.size(); ++t) {
      callers.emplace_back([&, t] { sizes[t] = snap.Transitions("S").size(); });
    }
  }
  for (size_t n : sizes) EXPECT_EQ(n, 50u);
  // Four callers leave the index with the 50 keys of one build.
  EXPECT_EQ(snap.transitionIndex().keys.size(), 50u);
}

TEST(PlayTest, AStoredFrameAsAMapFrame) {
  Scene s;
  Frame a = s.frame("A", "cart");
  a->StepID = "st_7";
  a->ProofLevel = "native-tap";
  a->DataSource = "fixture";
  Frame b = s.frame("B", "nameless", "r1", "", "", 0, 0);
  b->StepID = "st_8";
  // A is the result of step st_7 twice: in its own step and in a copy of it marked as a replay.
  // B's one step becomes a replay below.
  store::StepView own = Scene::press("st_7", s.S, a);
  store::StepView replay = Scene::press("st_8", s.S, b);
  replay.Group = "replay";
  store::StepView copy = own;
  copy.Group = "replay";
  // The journey with the copies goes in first. A search that took the first step ending on the
  // frame would answer "first" for A.
  s.walk("r1", {copy, replay}, "first");
  s.walk("r1", {own}, "second");
  Snapshot snap = s.snap();
  auto paths = std::make_shared<std::map<std::string, std::string>>();
  (*paths)["A-blob"] = "/shots/a.png";
  // The map is copied, changed and then swapped in, so the map the snapshot held before stays as
  // it was.
  auto m = std::make_shared<app::Map>(*snap.Map);
  m->input.Paths = paths;
  snap.Map = m;

  auto [got, ok] = snap.StoredFrame("A");
  ASSERT_TRUE(ok);
  MapFrame want;
  want.ID = want.FrameID = "A";
  want.StepID = "st_7";
  want.Title = "Cart";
  want.Proof = "native-tap";
  want.Data = "fixture";
  want.Platform = "android";
  want.Image = "A-blob";
  want.W = 1000;
  want.H = 2000;
  want.Path = "/shots/a.png";
  want.Journey = "second";  // its own step, not the earlier replay copy
  // The wanted words come from the same functions the proof texts are made with, so a change of
  // wording does not break this test.
  want.Badge = StepProofWords("native-tap", "fixture", "", "");
  want.BadgeHelp = ProofMeaning("native-tap", "");
  EXPECT_EQ(got.ID, want.ID);
  EXPECT_EQ(got.FrameID, want.FrameID);
  EXPECT_EQ(got.StepID, want.StepID);
  EXPECT_EQ(got.Title, want.Title);
  EXPECT_EQ(got.Proof, want.Proof);
  EXPECT_EQ(got.Data, want.Data);
  EXPECT_EQ(got.Platform, want.Platform);
  EXPECT_EQ(got.Image, want.Image);
  EXPECT_EQ(got.W, want.W);
  EXPECT_EQ(got.H, want.H);
  EXPECT_EQ(got.Path, want.Path);
  EXPECT_EQ(got.Journey, want.Journey);
  // The expected badge is computed, not written out, so two empty badges would compare equal. This
  // line rules that out.
  EXPECT_FALSE(got.Badge.empty());
  EXPECT_EQ(got.Badge, want.Badge);
  EXPECT_EQ(got.BadgeHelp, want.BadgeHelp);
  // A frame taken from the store stands on no card of the map, so the fields that tie it to one
  // stay unset.
  EXPECT_TRUE(got.Key.empty() && got.Screen.empty() && !got.Card && !got.Reference);

  // Only replayed: the journey of the first copy; no picture, no picture fields.
  auto [only, found] = snap.StoredFrame("B");
  ASSERT_TRUE(found);
  EXPECT_EQ(only.Journey, "first");
  EXPECT_EQ(only.Title, "nameless");
  EXPECT_TRUE(only.Image.empty() && only.Path.empty());
  EXPECT_EQ(only.W, 0);

  // For an unknown id the second value is false and the frame is left empty.
  auto [none, none_found] = snap.StoredFrame("gone");
  EXPECT_FALSE(none_found);
  EXPECT_TRUE(none.ID.empty());
}

TEST(PlayTest, PinsOnAPlayedFrame) {
  Scene s;
  // Steps are compared without the journey before the slash and without the copy number after "~".
  // So "j/st_5", "k/st_5" and "st_5~2" are one step, while "st_6" is another.
  s.S->StepID = "j/st_5";
  auto step_frame = [&](const std::string& id, const std::string& screen, const std::string& step) {
    Frame f = s.frame(id, screen);
    f->StepID = step;
    return f;
  };
  step_frame("O1", "home", "k/st_5");     // the same step in another journey
  step_frame("O2", "home", "st_5~2");     // a replay copy of it
  step_frame("M", "home", "st_5");        // shown on the map itself
  step_frame("O3", "cart", "st_5");       // another screen
  step_frame("O4", "home", "st_6");       // another step
  Snapshot snap = s.snap();
  auto m = std::make_shared<app::Map>(*snap.Map);
  MapFrame shown_on_map;
  // The card's own id differs from its frame's id, so M is recognised as being on the map by
  // FrameID.
  shown_on_map.ID = "card-m";
  shown_on_map.FrameID = "M";
  m->Frames.push_back(shown_on_map);
  snap.Map = m;
  // The comments go into a copy of the view, which then replaces the snapshot's.
  auto view = std::make_shared<store::ProjectView>(*s.vm.view);
  int64_t n = 0;
  // The numbers run from 1 in this order, so the comment on O1 has number 2. Its text names the
  // frame it was written on.
  for (std::string frame : {"S", "O1", "O2", "M", "O3", "O4", "gone"}) {
    store::CommentView c;
    c.ID = "c-" + frame;
    c.FrameID = frame;
    c.Number = ++n;
    c.Pin = model::Pin{0.25, 0.75};
    c.Status = "open";
    c.Type = "bug";
    c.Text = "On " + frame;
    c.Author = "Ada";
    c.Areas = {model::Rect{0.1, 0.1, 0.2, 0.2}};
    c.Scroll = {{"list", model::Point{0, 40}}};
    view->Comments.push_back(std::move(c));
  }
  snap.View = view;

  std::vector<MapPin> pins = snap.PinsOn("S");
  std::vector<std::string> ids;
  for (const MapPin& p : pins) ids.push_back(p.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"c-S", "c-O1", "c-O2"}));
  ASSERT_FALSE(pins.empty());
  const MapPin& p = pins[1];
  // The comment was written on O1, but its pin is moved to the frame that was asked for. The
  // caller can draw the pins without knowing the other frames.
  EXPECT_EQ(p.Frame, "S");
  EXPECT_EQ(p.X, 0.25);
  EXPECT_EQ(p.Y, 0.75);
  EXPECT_EQ(p.Number, 2);
  EXPECT_EQ(p.Status, "open");
  EXPECT_EQ(p.Type, "bug");
  EXPECT_EQ(p.Text, "On O1");
  EXPECT_EQ(p.Author, "Ada");
  EXPECT_EQ(p.Areas.size(), 1u);
  EXPECT_EQ(p.Scroll.at("list").Y, 40);

  // The map's own frame and a gone frame show no pins of others' screens.
  struct Case {
    std::string comment_frame;
    bool want;
  };
  for (const Case& c : {Case{"O1", true}, Case{"O2", true}, Case{"M", false}, Case{"O3", false},
                        Case{"O4", false}, Case{"gone", false}}) {
    SCOPED_TRACE(c.comment_frame);
    // The same rule asked directly, one frame at a time. M has the right screen and step and is
    // refused because the map shows it already.
    EXPECT_EQ(snap.followsScreen(c.comment_frame, *s.S), c.want);
  }
  EXPECT_TRUE(snap.PinsOn("gone").empty());
}

// The ways out of every frame of seeded random snapshots, from the snapshot's
// index (asked twice, so the kept answer is checked too) and from a fresh one,
// against a plain pass over every walk.
std::vector<Transition> plainTransitions(const Snapshot& snap, const store::FrameView& shown) {
  if (!shown.Image || shown.Image->W <= 0 || shown.Image->H <= 0) return {};
  const store::ProjectView& view = *snap.View;
  // The pointers lead into the snapshot's view and are valid only while it lives. What leaves this
  // function is copied by OwnTransition.
  struct press {
    const store::StepView* step;
    const store::FrameView* before;
    const store::JourneyView* journey;
    bool scrolled;
    int64_t match;
  };
  std::vector<press> found;
  auto visit = [&](const store::Walk& w, const store::JourneyView* journey) {
    if (snap.Hidden->contains(w.RunID)) return;
    auto run = std::find_if(view.Runs.begin(), view.Runs.end(), [&](const model::Run& r) { return r.ID == w.RunID; });
    // The commits must be equal here, with no exception for a map without one, so this pass is
    // meant for snapshots whose map names a commit, as seededSnapshot's does.
    if (run == view.Runs.end() || run->Commit != snap.Map->Commit) return;
    for (size_t i = 0; i < w.Steps.size(); ++i) {
      const store::StepView& st = w.Steps[i];
      // The step's own before-frame wins, then the after-frame of the step before it. The first
      // step of a walk can end up with none, and leaving must turn that down, because before is
      // dereferenced further on.
      const store::FrameView* before = st.Before ? st.Before.get() : i > 0 ? w.Steps[i - 1].After.get() : nullptr;
      if (!leaving(st, before)) continue;
      const store::FrameView* from = scrolledFrom(w, i, before);
      const bool scrolled = from && from->ID == shown.ID;
      int64_t match = matchOf(shown, *before);
      // A scrolled press that matches in no other way counts as kind 1, like one on the frame
      // itself. If it also matches by picture or state, it keeps that weaker kind and is still
      // marked as scrolled.
      if (match == 0 && scrolled) match = 1;
      if (match != 0) found.push_back(press{&st, before, journey, scrolled, match});
    }
  };
  // Journeys come first and unassigned walks last. This order settles the order of the controls
  // and the ties between equal matches, so the index has to follow it too.
  for (const store::JourneyView& j : view.Journeys) {
    for (const store::Walk& w : j.Walks) visit(w, &j);
  }
  for (const store::Walk& w : view.Unassigned) visit(w, nullptr);

  std::vector<std::vector<press>> groups;
  for (const press& p : found) {
    // A press is compared with the first member of a group only, since being within 1.5 does not
    // carry over. With x at 100, 101.5 and 103, the second joins the first, but the third is 3
    // away from it and starts a new group.
    auto g = std::find_if(groups.begin(), groups.end(), [&](const std::vector<press>& g) {
      return identity::ActionSignature(*g[0].step->Action) == identity::ActionSignature(*p.step->Action) &&
             sameBounds(g[0].step->Action->Target->Bounds, p.step->Action->Target->Bounds);
    });
    if (g == groups.end()) {
      groups.push_back({p});
    } else {
      g->push_back(p);
    }
  }
  std::vector<Transition> out;
  for (std::vector<press>& g : groups) {
    // The sort must be stable: presses of one match kind stay in recorded order, and that decides
    // which of them leads.
    std::stable_sort(g.begin(), g.end(), [](const press& a, const press& b) { return a.match < b.match; });
    // Starting with the shown frame's own id and picture drops presses that changed nothing, by
    // the same test that drops repeated destinations.
    std::set<std::string> ids{shown.ID}, blobs{shown.Image->Blob};
    std::vector<Outcome> outs;
    const press* lead = nullptr;
    for (const press& p : g) {
      const store::FrameView& to = *p.step->After;
      const std::string blob = to.Image ? to.Image->Blob : "";
      // An empty blob says nothing about the picture, so it is neither looked up nor remembered.
      // Otherwise two destinations with unknown pictures would be merged.
      if (ids.contains(to.ID) || (!blob.empty() && blobs.contains(blob))) continue;
      ids.insert(to.ID);
      if (!blob.empty()) blobs.insert(blob);
      std::string title = to.ScreenID;
      for (const store::ScreenView& s : view.Screens) {
        if (s.ID == to.ScreenID && !s.Name.empty()) title = s.Name;
      }
      outs.push_back(Outcome{p.step->ID, to.ID, title, p.journey ? p.journey->Name : "", p.match});
      // The lead is the first press that adds an outcome, not the first of the group. A better
      // match that left the screen unchanged is passed over.
      if (!lead) lead = &p;
    }
    if (!lead) continue;
    const model::Rect b = *lead->step->Action->Target->Bounds;
    const double pw = double(shown.Image->W), ph = double(shown.Image->H);
    // Both edges are clipped before the size is taken. For x -50 and width 200 on a 1000 px
    // picture, left becomes 0 and right 0.15, so the width is 0.15 and not 0.2.
    const double left = std::max(b.X / pw, 0.0), top = std::max(b.Y / ph, 0.0);
    const double right = std::min((b.X + b.W) / pw, 1.0), bottom = std::min((b.Y + b.H) / ph, 1.0);
    // Equal edges count as empty. That covers a box without width as well as one that begins
    // exactly at the picture's far side.
    if (left >= right || top >= bottom) continue;
    out.push_back(OwnTransition(model::Rect{left, top, right - left, bottom - top}, ActionSentence(lead->step->Action),
                                std::move(outs), lead->step->ID, lead->before->ID, lead->scrolled));
  }
  return out;
}

// Walks over few screens, pictures and fingerprints, so frames match in all
// three ways; some steps lack a before-frame, kind, box or size, some walks
// are hidden, at another commit or in no journey.
Snapshot seededSnapshot(uint32_t seed, int walks, int screens, const std::string& prefix = "") {
  // The numbers of mt19937 are fixed by the C++ standard, so a seed can be repeated. Each pick
  // takes the next number, so adding, removing or moving one changes everything drawn after it.
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  testing::ViewMaker vm;
  vm.Run("r1", "c1");
  vm.Run("r2", "c1");
  vm.Run("hid", "c1");
  vm.Run("old", "c2");
  // r1 is listed twice and so gets about two walks in five. The walks of "hid" and "old" must not
  // be played, though their frames can still be asked for.
  const std::vector<std::string> runs{"r1", "r1", "r2", "hid", "old"};
  // Screen 0 has no name, so destinations on it exercise the title that falls back to the screen's
  // id.
  for (int s = 0; s < screens; ++s) {
    vm.Screen(prefix + base::Sprintf("s%d", s), s == 0 ? "" : base::Sprintf("Screen %d", s));
  }
  const std::vector<std::string> kinds{"tap", "tap", "type", "longPress", "swipe"};
  int frames = 0;
  for (int w = 0; w < walks; ++w) {
    const std::string run = runs[pick(int(runs.size()))];
    std::vector<store::StepView> steps;
    std::shared_ptr<store::FrameView> prev;
    for (int i = 0, n = 2 + pick(8); i < n; ++i) {
      // About one frame in ten has no width and one in ten is 1500 high. The rest are 1000 × 2000,
      // so most frames can match each other by size.
      const int sized = pick(10);
      // Now and then a frame is filed under r2 whatever its walk's run, which breaks the rule that
      // a scroll stays within one run.
      auto f = vm.Frame(prefix + base::Sprintf("f%d", frames++), prefix + base::Sprintf("s%d", pick(screens)),
                        pick(8) ? run : "r2", base::Sprintf("w%d/st_%d", w, i), "android", sized == 0 ? 0 : 1000,
                        sized == 1 ? 1500 : 2000);
      // Six picture names are shared by the whole snapshot, which makes matches by picture and
      // repeated destinations common. The next line empties some blobs again, and those must not
      // match one another.
      if (f->Image && pick(3) == 0) f->Image->Blob = prefix + base::Sprintf("pic%d", pick(6));
      if (f->Image && pick(4) == 0) f->Image->Blob.clear();
      if (pick(3)) f->Fingerprints.ContentAware = prefix + base::Sprintf("print%d", pick(3));
      // Now and then the same screen again, as a scroll of the frame before.
      if (prev && pick(4) == 0) f->ScreenID = prev->ScreenID;
      // Where the before-frame is left out, it has to be worked out from the previous step's
      // after-frame, which is the same prev. For the first step prev is null, so it has none
      // either way.
      store::StepView st = testing::ViewMaker::Step(base::Sprintf("w%d/st_%d", w, i), f, "", pick(3) ? prev : nullptr,
                                                    kinds[pick(int(kinds.size()))]);
      if (pick(8)) {
        model::ActionTarget t;
        t.Label = base::Sprintf("Go %d", pick(3));
        // x is 0, 400 or 800, and 800 + 300 passes the right edge at 1000, so clipping takes
        // place. A y of 1800 lies below a 1500 px picture altogether. Heights of 150 and 151 are
        // within 1.5 and must fall into one control.
        if (pick(6)) t.Bounds = model::Rect{double(pick(3) * 400), double(pick(3) * 900), 300, 150 + double(pick(2))};
        if (pick(5) == 0) t.ID = base::Sprintf("id%d", pick(2));
        // Actions alike in some of what their signature and sentence are
        // made of, so presses share their texts only when all of it agrees.
        if (pick(6) == 0) {
          t.Selectors.push_back(
              model::Selector{pick(2) ? "id" : "text", base::Sprintf("v%d", pick(2)), pick(3) ? "" : "fr"});
        }
        if (pick(8) == 0) t.Role = "button";
        if (pick(7) == 0) t.Label += "  ";
        if (pick(7) == 0) st.Action->Semantic.TypedAction = base::Sprintf("Open%d", pick(2));
        if (pick(9) == 0) st.Action->Semantic.TypedRoute = "/r";
        st.Action->Target = t;
      }
      steps.push_back(std::move(st));
      prev = f;
    }
    store::Walk walk = testing::ViewMaker::Walk(run, "android", std::move(steps));
    if (pick(6) == 0) {
      vm.view->Unassigned.push_back(std::move(walk));
    } else {
      vm.Journey(base::Sprintf("j%d", w), base::Sprintf("Journey %d", w), "Area", {std::move(walk)});
    }
  }
  Snapshot snap;
  snap.View = vm.view;
  auto m = std::make_shared<app::Map>();
  m->Commit = "c1";
  snap.Map = m;
  // The snapshot is returned without an index, and callers that want one set tr themselves.
  snap.Hidden = std::make_shared<const std::unordered_set<std::string>>(std::unordered_set<std::string>{"hid"});
  return snap;
}

void expectSame(const std::vector<Transition>& got, const std::vector<Transition>& want) {
  // A failed ASSERT leaves this helper only, which is enough to keep the loop from reading past
  // the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].OwnedOutcomes(), want[i].OwnedOutcomes());
    EXPECT_EQ(got[i].Says, want[i].Says);
    EXPECT_EQ(got[i].Scrolled, want[i].Scrolled);
    EXPECT_EQ(got[i].sceneStep, want[i].sceneStep);
    EXPECT_EQ(got[i].sceneFrame, want[i].sceneFrame);
    // The boxes are compared exactly, with no tolerance. The index must therefore do its
    // arithmetic in the same steps as plainTransitions, dividing first and then subtracting the
    // clipped edges.
    EXPECT_EQ(got[i].Hot.X, want[i].Hot.X);
    EXPECT_EQ(got[i].Hot.Y, want[i].Hot.Y);
    EXPECT_EQ(got[i].Hot.W, want[i].Hot.W);
    EXPECT_EQ(got[i].Hot.H, want[i].Hot.H);
  }
}

TEST(PlayTest, TheIndexAnswersLikeAPlainPassOverEveryWalk) {
  struct Case {
    uint32_t seed;
    int walks, screens;
    std::string prefix = "";  // of the frames' ids, screens, pictures and fingerprints, for longer texts
  };
  const Case cases[] = {{1, 5, 2},   {2, 40, 3},   {3, 80, 6},         {4, 150, 4},
                        {5, 60, 12}, {6, 250, 3},  {7, 120, 20},       {8, 90, 5, "walk/"},
                        {9, 90, 5, "some/longer/walk/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    Snapshot fresh = seededSnapshot(c.seed, c.walks, c.screens, c.prefix);
    // The copy shares view, map and hidden runs with fresh and differs in the index alone.
    Snapshot indexed = fresh;
    indexed.tr = std::make_shared<TransitionIndex>();
    // Counts the transitions the plain pass found. If a seed gave none, the comparisons would hold
    // between empty lists and prove nothing.
    size_t ways = 0;
    for (const auto& [id, frame] : fresh.View->Frames) {
      SCOPED_TRACE(id);
      const std::vector<Transition> want = plainTransitions(fresh, *frame);
      ways += want.size();
      expectSame(fresh.Transitions(id), want);
      expectSame(indexed.Transitions(id), want);
      // Asked a second time, so the index may answer from what it kept from the line above.
      expectSame(indexed.Transitions(id), want);
    }
    EXPECT_GT(ways, 0u);
  }
}

// Answers view the index's texts and the snapshot's view: they keep both, so
// they read the same after the snapshot is gone, and let go of them when the
// last answer goes.
TEST(PlayTest, AnswersKeepWhatTheyViewAfterTheirSnapshotIsGone) {
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed);
    std::vector<Transition> got, want;
    // A weak pointer watches the view without keeping it alive, so it can tell when the last owner
    // is gone.
    std::weak_ptr<const store::ProjectView> view;
    {
      Snapshot snap = seededSnapshot(3, 80, 6);
      if (indexed) snap.tr = std::make_shared<TransitionIndex>();
      view = snap.View;
      for (const auto& [id, frame] : snap.View->Frames) {
        for (Transition& t : snap.Transitions(id)) got.push_back(std::move(t));
        // These are made by OwnTransition and hold their own texts, so they can serve as the
        // measure once the snapshot has gone.
        for (Transition& t : plainTransitions(snap, *frame)) want.push_back(std::move(t));
      }
    }
    ASSERT_FALSE(want.empty());
    // The snapshot has left its scope, so the answers in got are what still holds the view.
    // Clearing them must release it, although want is still alive.
    EXPECT_FALSE(view.expired());
    expectSame(got, want);
    got.clear();
    EXPECT_TRUE(view.expired());
  }
}

// Texts kept by the index's arena stay whole and in place while more are
// added, also ones longer than a block and ones that end a block exactly.
TEST(PlayTest, ArenaTextsStayWholeWhileMoreAreAdded) {
  textArena arena;
  std::vector<std::string> want;
  std::vector<std::string_view> got;
  // The sizes before the subtraction add up to 0 + 1 + 15 + 16 + 100 = 132, so the next text
  // brings the sum to exactly 65536 and the single byte after it has to start afresh. 65536 and
  // 200000 try texts as long as that and longer.
  const size_t sizes[] = {0, 1, 15, 16, 100, 65536 - 132, 1, 65536, 200000, 7, 0, 65535, 2};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    // Each text repeats a letter of its own, from "a" to "m", so bytes overwritten by another text
    // would be noticed.
    want.push_back(std::string(sizes[i], static_cast<char>('a' + i)));
    got.push_back(arena.put(want.back()));
  }
  // The views are checked only after the last put, when any move or reuse of earlier memory would
  // show.
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i], want[i]);
  }
}

// Texts the index compares are equal exactly when every byte is: of every
// length up to past the longest compared in place, against copies, copies
// with any one byte changed, and their shorter beginnings.
TEST(PlayTest, ShortTextsAreEqualOnlyWhenEveryByteIs) {
  for (size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    std::string a;
    // 7 and 50 share no factor, so the letters do not repeat within 40 positions. A comparison
    // that read the wrong offset would meet a different byte.
    for (size_t i = 0; i < n; ++i) a += static_cast<char>('A' + (i * 7) % 50);
    const std::string copy = a;
    EXPECT_TRUE(sameText(a, copy));
    for (size_t i = 0; i < n; ++i) {
      std::string changed = a;
      // Flipping a single bit gives the smallest possible difference at this position, and both
      // argument orders are tried.
      changed[i] = static_cast<char>(changed[i] ^ 0x20);
      EXPECT_FALSE(sameText(a, changed)) << i;
      EXPECT_FALSE(sameText(changed, a)) << i;
      // The beginning agrees in every byte it has, so here the length alone must tell the texts
      // apart.
      EXPECT_FALSE(sameText(a, std::string_view(a).substr(0, i))) << i;
    }
  }
}

// Hashes for the index's tables: the real one, and ones colliding in full
// or only in the bits that pick a slot.
struct hashCase {
  const char* name;
  std::function<size_t(const std::string&)> hash;
};
// With a 64-bit size_t, the shift by 32 leaves the low 32 bits at 5 for every key, and the shift
// by 20 leaves the low 20 bits at 3. The remaining bits still differ between keys, unlike with the
// constant 7, where nothing but comparing the keys helps.
std::vector<hashCase> collidingHashes() {
  auto real = [](const std::string& k) { return std::hash<std::string>{}(k); };
  return {
      {"real", real},
      {"all equal", [](const std::string&) { return size_t{7}; }},
      {"equal low bits", [real](const std::string& k) { return (real(k) << 32) | 5; }},
      {"same slot", [real](const std::string& k) { return (real(k) << 20) | 3; }},
  };
}

// Places filed by key number come back under their own number alone, the
// latest first; a number filed under nothing, or past the numbers the
// chains were made for, has none.
TEST(PlayTest, NumberChainsKeepEachNumbersPlacesLatestFirst) {
  struct Case {
    const char* name;
    size_t keys;
    std::vector<uint32_t> placed;  // the key number of each place
  };
  const Case cases[] = {
      {"none filed", 3, {}},
      {"one a number", 4, {2, 0, 3, 1}},
      {"runs and repeats", 5, {1, 1, 4, 1, 0, 4, 4, 1}},
      {"some never filed", 6, {5, 0, 5, 0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    numberChains chains;
    // The chains are told the count of key numbers and of places before anything is filed.
    chains.reset(c.keys, c.placed.size());
    for (uint32_t at = 0; at < c.placed.size(); ++at) chains.file(c.placed[at], at);
    // Goes two numbers past the end, which must read as empty chains.
    for (uint32_t key = 0; key < c.keys + 2; ++key) {
      SCOPED_TRACE(key);
      std::vector<uint32_t> got, want;
      // In "runs and repeats", number 1 was filed at places 0, 1, 3 and 7, so this walk gives 7,
      // 3, 1, 0. Numbers 2 and 3 give nothing.
      for (uint32_t at = chains.head(key); at != numberChains::kEnd; at = chains.next(at)) got.push_back(at);
      // The test comes before the decrement, so the unsigned counter runs from the last place down
      // to 0 and an empty list is never entered.
      for (uint32_t at = static_cast<uint32_t>(c.placed.size()); at-- > 0;) {
        if (c.placed[at] == key) want.push_back(at);
      }
      EXPECT_EQ(got, want);
    }
    // kNone is what a failed lookup in the number table returns, so its result can be passed to
    // head without a check.
    EXPECT_EQ(chains.head(numberTable::kNone), numberChains::kEnd);
  }
}

// The index numbers keys by the keys themselves: equal keys one number,
// different keys different numbers, also when hashes collide in full or only
// in the bits that pick a slot, and across growing.
TEST(PlayTest, KeyNumbersKeepKeysApartWhateverTheirHashes) {
  std::vector<std::string> keys;
  // 7 and 90 share no factor, so the first 90 keys are distinct and the other 210 repeat them.
  // That gives both growth and lookups of known keys.
  for (int i = 0; i < 300; ++i) keys.push_back(base::Sprintf("k%d", (i * 7) % 90));
  for (const hashCase& c : collidingHashes()) {
    SCOPED_TRACE(c.name);
    numberTable table;
    std::vector<std::string> named;  // the key of each number
    std::map<std::string, uint32_t> want;
    for (const std::string& k : keys) {
      bool fresh = false;
      // The table knows keys only by number and asks the callback whether number m has the wanted
      // key. New numbers count up from 0, so pushing the key at once keeps named[n] in step;
      // without that, the next callback would read the wrong key.
      const uint32_t n = table.put(c.hash(k), [&](uint32_t m) { return named[m] == k; }, fresh);
      if (fresh) named.push_back(k);
      // The size is read before the insertion, so a new key gets the count of the keys before it,
      // the same number the table should give.
      auto [it, added] = want.try_emplace(k, static_cast<uint32_t>(want.size()));
      EXPECT_EQ(fresh, added) << k;
      EXPECT_EQ(n, it->second) << k;
    }
    EXPECT_EQ(table.size(), want.size());
    for (const auto& [k, n] : want) {
      EXPECT_EQ(table.find(c.hash(k), [&](uint32_t m) { return named[m] == k; }), n) << k;
    }
    EXPECT_EQ(table.find(c.hash("z"), [&](uint32_t m) { return named[m] == "z"; }), numberTable::kNone);
  }
  // An empty table must not trust the callback, which here would say yes to any number.
  EXPECT_EQ(numberTable{}.find(1, [](uint32_t) { return true; }), numberTable::kNone);
}

// Scene records in a real store: the press's place is read only from a
// stored, sized and readable scene of the frame.
class PlayScenesTest : public store::storetest::CaptureStore {
 protected:
  // The base class sets up the store first. The run has to exist for the evidence below, which is
  // filed under "r1".
  void SetUp() override {
    CaptureStore::SetUp();
    run("r1");
  }
  std::string put(const std::string& bytes) {
    auto blob = store::PutBlob(store::storetest::kBg, store(), store::BytesReader(bytes));
    EXPECT_TRUE(blob) << blob.error().Message();
    return blob ? blob->Hash : "";
  }
  // The size is whatever the caller claims and is not measured from the blob. This lets a case
  // state 32 MiB without storing that much.
  void scene(const std::string& step, const std::string& frame, const std::string& blob, int64_t size) {
    model::Evidence e;
    e.ID = "e" + std::to_string(++evidence_);
    e.RunID = "r1";
    e.StepID = step;
    e.FrameID = frame;
    e.Kind = std::string(store::kEvidenceScene);
    e.Blob = blob;
    e.SizeBytes = size;
    auto st = store::AddEvidence(store::storetest::kBg, store(), {e});
    ASSERT_TRUE(st) << st.error().Message();
  }
  // A one-layer scene of the viewport whose press lies in "list".
  static std::string doc(int64_t w, int64_t h) {
    // The content is twice as high as the viewport, so the layer scrolls. The press box spans y
    // 900 to 950, with the point in its middle at 60, 925.
    return base::Sprintf(
        R"({"schema": "tandrel.ui-scene/1", "viewport": {"w": %d, "h": %d},
            "layers": [{"id": "list", "box": {"x": 0, "y": 0, "w": %d, "h": %d},
                        "content": {"w": %d, "h": %d}, "tiles": []}],
            "action": {"layer": "list", "box": {"x": 10, "y": 900, "w": 100, "h": 50},
                       "point": {"x": 60, "y": 925}}})",
        w, h, w, h, w, h * 2);
  }
  int evidence_ = 0;
};

TEST_F(PlayScenesTest, ThePlaceOfAPressInItsScene) {
  const std::string fits = put(doc(1000, 2000));
  scene("s-fits", "f1", fits, 100);
  // Exactly 32 << 20 bytes, 33554432, is still read, and one byte more is not. Both records name
  // the same small readable blob, so the stated size alone decides.
  scene("s-edge", "f1", fits, 32 << 20);
  scene("s-other-size", "f1", put(doc(1000, 1999)), 100);
  scene("s-too-large", "f1", fits, (32 << 20) + 1);
  scene("s-damaged", "f1", put("{\"schema\": \"tandrel.ui-scene/1\""), 40);
  scene("s-other-frame", "f2", fits, 100);
  scene("s-no-blob", "f1", "", 0);
  // The first record of this step has no blob. The search must go on to the second and not give up
  // at the first one for the frame.
  scene("s-two", "f1", "", 0);
  scene("s-two", "f1", fits, 100);
  struct Case {
    std::string step;
    bool want;
  };
  for (const Case& c : {Case{"s-fits", true}, Case{"s-edge", true}, Case{"s-two", true}, Case{"s-other-size", false},
                        Case{"s-too-large", false}, Case{"s-damaged", false}, Case{"s-other-frame", false},
                        Case{"s-no-blob", false}, Case{"s-none", false}}) {
    SCOPED_TRACE(c.step);
    // The last two numbers are the picture's size. A scene whose viewport differs from it by one
    // pixel is turned down, since its coordinates would not fit the picture.
    auto got = sceneAction(store::storetest::kBg, store(), c.step, "f1", 1000, 2000);
    ASSERT_EQ(got.has_value(), c.want);
    if (!got) continue;
    EXPECT_EQ(got->Layer, "list");
    EXPECT_EQ(got->Box, (model::Rect{10, 900, 100, 50}));
    ASSERT_TRUE(got->Point);
    EXPECT_EQ(got->Point->Y, 925);
  }
  // A context that has ended finds nothing.
  auto [ctx, cancel] = base::WithCancel(store::storetest::kBg);
  cancel();
  EXPECT_FALSE(sceneAction(ctx, store(), "s-fits", "f1", 1000, 2000));
}

TEST_F(PlayScenesTest, OnlyTheFirst200ArePlacedAndScrolledOnesWithoutAPlaceGo) {
  scene("s-fits", "f1", put(doc(1000, 2000)), 100);
  std::vector<Transition> list(250);
  for (size_t i = 0; i < list.size(); ++i) {
    // The sentence holds the original position, so the survivors can be recognised after others
    // have been removed.
    list[i] = OwnTransition({}, std::to_string(i), {}, "s-fits", "f1");
  }
  // 10 is within the first 200 and gets its place, so it stays. 210 and 240 are never looked up
  // and go, as does 20, whose step has no scene.
  for (size_t i : {10, 210, 240}) list[i].Scrolled = true;
  list[20].Scrolled = true;
  list[20].sceneStep = "s-none";
  placeInScenes(store::storetest::kBg, store(), list, 1000, 2000);
  ASSERT_EQ(list.size(), 247u);
  std::vector<std::string> gone;
  size_t placed = 0;
  // Walks the original positions beside the shortened list. The second index moves on only when
  // the sentences agree, and positions without a partner are the removed ones.
  for (size_t i = 0, at = 0; i < 250; ++i) {
    if (at < list.size() && list[at].Says == std::to_string(i)) {
      if (list[at].In) ++placed;
      // The limit counts positions before removal: 20 uses up one of the 200 although it is
      // dropped, so 200 stays without a place and 199 are placed. Unscrolled transitions without a
      // place are kept.
      EXPECT_EQ(list[at].In.has_value(), i < 200 && i != 20) << i;
      ++at;
    } else {
      gone.push_back(std::to_string(i));
    }
  }
  EXPECT_EQ(gone, (std::vector<std::string>{"20", "210", "240"}));
  EXPECT_EQ(placed, 199u);
}

}  // namespace
}  // namespace tandrel::app
