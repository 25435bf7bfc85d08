// The go-to list's memo over a real model: the list is kept while nothing
// it reads changes, and each change of the data it shows gives a new list
// that holds the change.
#include "ui/shell/window/palettes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/map/journey_index.h"
#include "app/map/map_ops.h"
#include "app/review/task_ops.h"
#include "app/root/words.h"
#include "gitx/testing/test_repo.h"
#include "model/collab.h"
#include "ui/shell/testing/tasks_fixture.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/screen_routes.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;
using testing::TasksTest;

using itemList = std::shared_ptr<const std::vector<palette::Item>>;

const palette::Item* itemOf(const itemList& items, std::string_view title) {
  if (!items) return nullptr;
  for (const auto& i : *items)
    if (i.Title == title) return &i;
  return nullptr;
}

// The first journey and step that reached a screen give its place; a frame
// of a screen the view does not store counts for nothing, so the later
// journeys are still read.
TEST(ScreensWhere, FirstReachOverTheJourneys) {
  auto view = std::make_shared<store::ProjectView>();
  std::map<std::string, std::shared_ptr<store::FrameView>> frames;
  auto journey = [&](const std::string& id, const std::string& name, const std::vector<std::string>& screens) {
    store::JourneyView j;
    j.ID = id;
    j.Name = name;
    if (!screens.empty()) j.Walks.emplace_back();
    for (const auto& sc : screens) {
      store::StepView st;
      if (!sc.empty()) {
        st.After = std::make_shared<store::FrameView>();
        st.After->ScreenID = sc;
      }
      j.Walks[0].Steps.push_back(st);
    }
    view->Journeys.push_back(std::move(j));
  };
  journey("j1", "Checkout", {"a", "x", "", "y", "a", "b"});
  journey("j0", "Empty", {});
  journey("j2", "Browse", {"c", "b"});
  for (const char* id : {"a", "b", "c", "d"}) {
    store::ScreenView sv;
    sv.ID = id;
    sv.Identity.Key = std::string("key-") + id;
    view->Screens.push_back(sv);
  }
  app::Snapshot snap;
  snap.View = view;
  const auto where = screensWhere(snap);
  struct Want {
    std::string screen, journey, words;
  } wants[] = {{"a", "j1", "Checkout · step 1"},
               {"b", "j1", "Checkout · step 6"},
               {"c", "j2", "Browse · step 1"},
               {"d", "", ""}};
  ASSERT_EQ(where.size(), 4u);
  for (const auto& w : wants) {
    SCOPED_TRACE(w.screen);
    // Kept under the screen's identity key.
    const std::string key = "key-" + w.screen;
    ASSERT_TRUE(where.contains(key));
    EXPECT_EQ(where.at(key).screen, w.screen);
    EXPECT_EQ(where.at(key).journey, w.journey);
    EXPECT_EQ(where.at(key).words(), w.words);
  }
}

class GoToList : public TasksTest {
 protected:
  // Lands a run folder of make_map_runs.py's mode into the repository.
  void Land(const std::string& repo, const std::string& mode, const std::string& run) {
    auto q = base::testing::ShellQuote;
    auto head = base::testing::Run("git -C " + q(repo) + " rev-parse HEAD").Stdout;
    while (!head.empty() && head.back() == '\n') head.pop_back();
    const std::string out = tmp_ / ("runs-" + mode);
    auto landed = base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(out) + " " + head + " " + mode +
                                     " && " TANDREL_PROGRAM " ingest --project " + q(repo) + " " + q(out + "/" + run) +
                                     " >/dev/null 2>&1 && echo landed");
    ASSERT_EQ(landed.Stdout, "landed\n");
  }

  static bool Indexed(app::Project& p, std::string_view journey) {
    auto snap = p.Snapshot();
    return snap.Map && snap.Map->Index && snap.Map->input.View == snap.View &&
           snap.Map->Index->byID.contains(std::string(journey));
  }

  // The name of the screen the comment's frame shows.
  static std::string ScreenOfComment(app::Project& p, const std::string& id) {
    auto snap = p.Snapshot();
    for (const auto& c : snap.View->Comments) {
      if (c.ID != id) continue;
      auto f = snap.View->Frames.find(c.FrameID);
      if (f == snap.View->Frames.end()) return "";
      for (const auto& s : snap.View->Screens)
        if (s.ID == f->second->ScreenID) return s.Name;
    }
    return "";
  }

  // Moves the model's clock past the task watcher's look until cond holds.
  static void WatchUntil(ShellHarness& h, const std::function<bool()>& cond, std::string_view what) {
    for (int i = 0; i < 600 && !cond(); ++i) {
      h.Advance(std::chrono::seconds(3));
      (void)h.loop().RunUntil(cond, what, std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(cond()) << what;
  }

};

// Each change in turn, on one open palette: until it, frames read the same
// list; after it, the list is new and shows it.
TEST_F(GoToList, FollowsTheData) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  ASSERT_TRUE(h.loop().RunUntil([&] { return Indexed(*p, "scenario/home"); }, "the shop's map"));
  h.app().GoTo();
  h.Frame();
  ASSERT_TRUE(h.app().palette.Showing());
  auto& memo = h.app().placesShown;
  ASSERT_TRUE(memo.items);
  ASSERT_TRUE(itemOf(memo.items, "Home"));
  EXPECT_FALSE(itemOf(memo.items, "Sign in"));  // a flow test

  std::string first, second;
  struct Change {
    const char* name;
    std::function<void()> make;
    std::function<void(const itemList&)> shows;
  } changes[] = {
      {"a comment added",
       [&] { first = Comment(h, *p, "  The pay button\n  hides under the keyboard"); },
       [&](const itemList& items) {
         const palette::Item* c = itemOf(items, "The pay button");
         ASSERT_TRUE(c);
         ASSERT_FALSE(ScreenOfComment(*p, first).empty());
         EXPECT_EQ(c->Detail, "Comment 1 · Open · " + ScreenOfComment(*p, first));
         EXPECT_EQ(c->Words, (std::vector<std::string>{"1", "#1"}));
       }},
      {"a comment resolved", [&] { Move(h, *p, first, {"working", "needs_review", "resolved"}); },
       [&](const itemList& items) {
         const palette::Item* c = itemOf(items, "The pay button");
         ASSERT_TRUE(c);
         EXPECT_EQ(c->Detail, "Comment 1 · Resolved · " + ScreenOfComment(*p, first));
       }},
      {"a task written",
       [&] {
         second = Comment(h, *p, "Cart total is wrong");
         h.Frame();
         p->tasks().AgreeTasks();
         h.ws().plan().writeTasks(*p, {second});
         WatchUntil(h, [&] { return p->tasks().TaskFor(second).has_value(); }, "the task file");
       },
       [&](const itemList& items) {
         const palette::Item* c = itemOf(items, "Cart total is wrong");
         ASSERT_TRUE(c);
         EXPECT_EQ(c->Detail, "Comment 2 · Task written · " + ScreenOfComment(*p, second));
       }},
      {"a task done",
       [&] {
         MarkTasksDone(*p);
         // The watch moves the comment on in two writes (sent, then needs
         // review): the list is read once the second has reached the snapshot.
         WatchUntil(h, [&] {
           const auto task = p->tasks().TaskFor(second);
           const auto& snap = p->Snapshot();
           if (!task || !task->Done() || !snap.View) return false;
           for (const auto& c : snap.View->Comments)
             if (c.ID == second) return c.Status == model::kCommentNeedsReview;
           return false;
         }, "the done task and its comment's review");
       },
       [&](const itemList& items) {
         const palette::Item* c = itemOf(items, "Cart total is wrong");
         ASSERT_TRUE(c);
         EXPECT_EQ(c->Detail, "Comment 2 · Completed · " + ScreenOfComment(*p, second));
       }},
      {"a comment written in Markdown",
       [&] { Comment(h, *p, "The **total** drops the `tax` line\n\nSeen on every cart"); },
       [&](const itemList& items) {
         const palette::Item* c = itemOf(items, "The total drops the tax line");
         ASSERT_TRUE(c);
         EXPECT_TRUE(c->Detail.starts_with("Comment 3 · Open · ")) << c->Detail;
       }},
      {"a journey added",
       [&] {
         Land(repo_, "many 3", "many");
         p->reload();
         ASSERT_TRUE(h.loop().RunUntil([&] { return Indexed(*p, "scenario/many"); }, "the new journey",
                                       std::chrono::seconds(60)));
       },
       [&](const itemList& items) {
         const palette::Item* j = itemOf(items, "Many");
         ASSERT_TRUE(j);
         EXPECT_EQ(j->ID, "scenario/many");
         EXPECT_EQ(j->Detail, "Pictures");
         EXPECT_TRUE(itemOf(items, "Home"));
       }},
      {"another project opened",
       [&] {
         // A root commit of its own, so a store of its own.
         const std::string other = tmp_ / "other";
         std::filesystem::create_directories(other);
         gitx::testing::Sh(other, "git init -q . && printf 'other\\n' > b.txt && git add -A && git commit -qm other");
         Land(other, "many 2", "many");
         ASSERT_TRUE(h.Open(other));
         auto q = h.app().ctl().Project();
         ASSERT_TRUE(q && q.get() != p.get());
         ASSERT_TRUE(h.loop().RunUntil([&] { return Indexed(*q, "scenario/many"); }, "the other project's map",
                                       std::chrono::seconds(60)));
         if (!h.app().palette.Showing()) h.app().GoTo();
       },
       [&](const itemList& items) {
         EXPECT_TRUE(itemOf(items, "Many"));
         EXPECT_FALSE(itemOf(items, "Home"));
         EXPECT_FALSE(itemOf(items, "Cart total is wrong"));
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    if (!h.app().palette.Showing()) h.app().GoTo();
    h.Frame();
    // A frame whose project holds what the kept list was built from reads
    // that list. The frame may itself move the project on (a late relayout,
    // a reload it asks for); such a frame is passed over.
    bool checked = false;
    for (int frame = 0; frame < 50 && !checked; ++frame) {
      const itemList before = memo.items;
      ASSERT_TRUE(before);
      const auto shown = h.app().ctl().Project();
      const int64_t version = shown->Version, tasks = shown->tasks().TasksSeen();
      // The project may also have moved on after the list was built (a
      // reload that landed at the end of the last frame).
      const bool current = memo.p == shown.get() && memo.version == version && memo.tasks == tasks;
      h.ui().Step(1, 16);
      if (!current || shown->Version != version || shown->tasks().TasksSeen() != tasks) {
        h.Frame();
        continue;
      }
      EXPECT_EQ(memo.items.get(), before.get());
      checked = true;
    }
    ASSERT_TRUE(checked) << "the project kept changing";
    const itemList before = memo.items;
    c.make();
    if (::testing::Test::HasFatalFailure()) return;
    h.Frame();
    ASSERT_TRUE(h.app().palette.Showing());
    EXPECT_NE(memo.items, before);
    c.shows(memo.items);
  }
  // A closed palette keeps nothing; the next opening builds afresh.
  h.app().GoTo();
  h.Frame();
  EXPECT_FALSE(h.app().palette.Showing());
  EXPECT_FALSE(memo.items);
}

// A chosen place goes where it says: a journey onto the map, a screen to its
// first frame there once laid out, a comment to its thread, and a screen in a
// new pane to its pair.
TEST_F(GoToList, ChosenPlacesGoWhereTheySay) {
  ShellHarness h(tmp_);
  auto p = OpenShop(h);
  ASSERT_TRUE(h.loop().RunUntil([&] { return Indexed(*p, "scenario/home"); }, "the shop's map"));
  const std::string comment = Comment(h, *p, "Broken button");
  h.Frame();
  h.app().GoTo();
  h.Frame();
  const itemList items = h.app().placesShown.items;
  ASSERT_TRUE(items);
  auto byID = [&](const std::string& id) -> const palette::Item* {
    for (const auto& i : *items)
      if (i.ID == id) return &i;
    return nullptr;
  };
  const app::Snapshot snap = p->Snapshot();
  ASSERT_TRUE(snap.Map);
  // Screen items are named by the screen's identity key.
  auto keyOf = [&](const std::string& screen) {
    for (const auto& s : snap.View->Screens)
      if (s.ID == screen) return s.Identity.Key;
    return std::string();
  };
  // The last screen on the map, so the view must move to reach it.
  std::string screen, frame;
  for (const app::MapFrame& f : snap.Map->Frames)
    if (!f.Card && !f.Screen.empty() && byID(keyOf(f.Screen))) screen = f.Screen;
  ASSERT_FALSE(screen.empty());
  for (const app::MapFrame& f : snap.Map->Frames)
    if (f.Screen == screen && !f.Card && frame.empty()) frame = f.ID;

  // The screen items follow the sidebar's routes, key by key, named by the
  // route; a route of several keys tells them apart by variant.
  std::vector<std::string> want, got;
  for (const auto& r : screenRoutes(*snap.View))
    for (const auto& k : r.Keys) {
      want.push_back(k.Key + " | " + (r.Route.empty() ? k.Name : r.Route) +
                     (r.Keys.size() > 1 || !k.Overlay.empty()
                          ? " | Variant " + app::VariantID(k.Key) + (k.Overlay.empty() ? "" : " + " + k.Overlay)
                          : ""));
    }
  for (const auto& i : *items) {
    if (i.Icon != "iphone") continue;
    const size_t v = i.Detail.find("Variant ");
    got.push_back(i.ID + " | " + i.Title + (v == std::string::npos ? "" : " | " + i.Detail.substr(v)));
  }
  EXPECT_EQ(got, want);
  ASSERT_FALSE(want.empty());

  const palette::Item* journey = itemOf(items, "Home");
  ASSERT_TRUE(journey && journey->Run);
  journey->Run();
  EXPECT_EQ(h.ws().journey, journey->ID);

  const palette::Item* place = byID(keyOf(screen));
  ASSERT_TRUE(place && place->Run && place->NewPane);
  place->Run();
  for (int i = 0; i < 50 && !h.app().going.screen.empty(); ++i) h.Frame();
  EXPECT_EQ(h.app().going.screen, "");
  EXPECT_EQ(h.ws().selected, frame);

  const palette::Item* thread = byID(comment);
  ASSERT_TRUE(thread && thread->Run);
  thread->Run();
  h.Frame();
  auto [shown, found] = p->Snapshot().Map->Frame(h.ws().selected);
  ASSERT_TRUE(found);
  const auto& c = *std::find_if(snap.View->Comments.begin(), snap.View->Comments.end(),
                                [&](const auto& c) { return c.ID == comment; });
  // The overview shows each screen once: the pin sits on its screen's frame.
  EXPECT_EQ(shown.Screen, snap.View->Frames.at(c.FrameID)->ScreenID);

  place->NewPane();
  EXPECT_EQ(p->map().MapView().Screen, keyOf(screen));
}

}  // namespace
}  // namespace tandrel::ui::shell
