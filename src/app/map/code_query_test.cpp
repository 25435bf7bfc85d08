// Code queries read and written back, the nearby queries, the asking with its
// stale check, and the editor focus file of the chosen step.
#include "app/code/code_query.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/code/code_views.h"
#include "app/map/map_ops.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "editorfocus/focus.h"
#include "paths/files.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;

TEST(CodeQuery, ReadsAndWritesBack) {
  struct Case {
    std::string text;
    bool is;
    std::string file, symbol;
    int64_t from, to;
    std::string back;  // the written form
  } cases[] = {
      {"ran: app/models/user.rb : 10 - 20 # save", true, "app/models/user.rb", "save", 10, 20,
       "ran:app/models/user.rb:10-20#save"},
      {"ran:a.kt:12", true, "a.kt", "", 12, 12, "ran:a.kt:12"},
      {"  ran:a.kt:3-3  ", true, "a.kt", "", 3, 3, "ran:a.kt:3"},
      {"ran:#save", true, "", "save", 0, 0, "ran:#save"},
      {"ran::12#x", true, "", "x", 12, 12, "ran::12#x"},
      {"ran:a#b#c", true, "a", "b#c", 0, 0, "ran:a#b#c"},
      {"ran:C:\\src\\a.kt", true, "C:\\src\\a.kt", "", 0, 0, "ran:C:\\src\\a.kt"},
      {"ran:a.kt:0", true, "a.kt:0", "", 0, 0, "ran:a.kt:0"},
      {"ran:a.kt:20-10", true, "a.kt:20-10", "", 0, 0, "ran:a.kt:20-10"},
      {"ran:a.kt:10000001", true, "a.kt:10000001", "", 0, 0, "ran:a.kt:10000001"},
      {"ran:a.kt:1-10000000", true, "a.kt", "", 1, 10000000, "ran:a.kt:1-10000000"},
      {"ran:", false, "", "", 0, 0, ""},
      {"ran:#", false, "", "", 0, 0, ""},
      {"ran: :12", false, "", "", 0, 0, ""},
      {"RAN:a.kt", false, "", "", 0, 0, ""},
      {"a.kt", false, "", "", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [q, is] = ParseCodeQuery(c.text);
    ASSERT_EQ(is, c.is);
    if (!is) continue;
    EXPECT_EQ(q.File, c.file);
    EXPECT_EQ(q.Symbol, c.symbol);
    EXPECT_EQ(q.From, c.from);
    EXPECT_EQ(q.To, c.to);
    EXPECT_TRUE(q.Repo.empty());
    EXPECT_FALSE(q.Accessors);
    EXPECT_EQ(CodeQueryText(q), c.back);
    // Reading the written form gives the same query again.
    auto [again, still] = ParseCodeQuery(CodeQueryText(q));
    ASSERT_TRUE(still);
    EXPECT_EQ(std::tie(again.File, again.Symbol, again.From, again.To), std::tie(q.File, q.Symbol, q.From, q.To));
  }
}

model::Attribution row(std::string file, std::string symbol, std::string repo = "") {
  model::Attribution a;
  a.File = std::move(file);
  a.Symbol = std::move(symbol);
  a.Repo = std::move(repo);
  return a;
}

TEST(CodeQuery, NearQueriesKeepTheFirstRowsNamesAndAtMostThree) {
  const std::vector<model::Attribution> rows = {
      row("app/models/users.rb", "save"),   row("app/models/user.rb", "save"),
      row("app/models/usr.rb", "valid"),    row("lib/user.rb", "saved"),
      row("app/models/userx.rb", "update"), row("api/user.rb", "save", "server"),
      row("", "saves"),                     row("app/models/users.rb", "other"),
      row("app/zzz/unrelated.rb", "sav"),
  };
  struct Case {
    std::string query;
    std::vector<std::string> want;
  } cases[] = {
      // Files near the asked one (by the whole path or its last part, the
      // shorter first among equals), carrying the asked symbol; a server
      // repository's row is left out.
      {"ran:app/models/user.rb:3#save",
       {"ran:lib/user.rb#save", "ran:app/models/user.rb#save", "ran:app/models/usr.rb#save"}},
      // Symbols near the asked one (a name inside the other counts as 1),
      // each with the file of its first row.
      {"ran:#savee", {"ran:app/zzz/unrelated.rb#sav", "ran:app/models/users.rb#save", "ran:lib/user.rb#saved"}},
      {"ran:nothing/like/it.swift", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto [q, is] = ParseCodeQuery(c.query);
    ASSERT_TRUE(is);
    EXPECT_EQ(nearQueriesAmong(rows, q), c.want);
  }
}

TEST(CodeQuery, StepRanMarksListedStepsAndWholeScreens) {
  Ran r;
  auto screen = [](std::string id, std::vector<std::string> steps, int64_t count) {
    store::ImpactScreen s;
    s.ScreenID = std::move(id);
    for (std::string& st : steps) s.Steps.emplace_back().StepID = std::move(st);
    s.StepCount = count;
    return s;
  };
  // The second screen ran more steps than the answer lists.
  r.Impact.Screens = {screen("s1", {"a", "b"}, 2), screen("s2", {"c"}, 12)};
  r.Impact.Journeys = {"j1", "j2", "j1"};
  r.fill();
  for (auto [step, screen, want] : std::vector<std::tuple<std::string, std::string, bool>>{
           {"a", "s1", true}, {"x", "s1", false}, {"x", "s2", true}, {"c", "", true}, {"x", "", false}}) {
    SCOPED_TRACE(step + " " + screen);
    EXPECT_EQ(r.StepRan(step, screen), want);
  }
  EXPECT_EQ(r.Screens(), 2);
  EXPECT_EQ(r.journeys, (std::unordered_set<std::string>{"j1", "j2"}));
}

// A poster that can hold closures back, to hand answers over in any order.
struct HeldPoster {
  std::mutex mu;
  bool hold = false;
  std::vector<Closure> held;
  PostFunc to;
  size_t Held() {
    std::lock_guard lock(mu);
    return held.size();
  }
};

class ProjectCodeTest : public testing::ModelTest {
 protected:
  Project& Opened() {
    poster_->to = loop_.Poster();
    Options opts;
    opts.Post = [poster = poster_](Closure f) {
      std::unique_lock lock(poster->mu);
      if (poster->hold) {
        poster->held.push_back(std::move(f));
        return;
      }
      lock.unlock();
      poster->to(std::move(f));
    };
    std::string repo = tmp_ / "shop";
    testing::MakeRepo(repo);
    NewApp(std::move(opts));
    OpenAndWait(repo);
    EXPECT_NE(app_->Project(), nullptr) << app_->Err;
    return *app_->Project();
  }
  void Close() {
    app_->CloseProject();
    auto [ctx, cancel] = base::WithTimeout(base::Background(), 8s);
    app_->waitClosing(ctx);
    cancel();
  }
  std::shared_ptr<HeldPoster> poster_ = std::make_shared<HeldPoster>();
};

TEST_F(ProjectCodeTest, OnlyTheLatestQuestionsAnswerShowsWhateverOrderTheyArrive) {
  Project& p = Opened();
  poster_->hold = true;
  // Each search posts its answer and its view's relayout; both are held.
  p.map().SearchMap("ran:a.kt");
  ASSERT_TRUE(loop_.RunUntil([&] { return poster_->Held() >= 1; }, "the first answer"));
  p.map().SearchMap("ran:b.kt#go");
  ASSERT_TRUE(loop_.RunUntil([&] { return poster_->Held() >= 2; }, "the second answer"));
  std::vector<Closure> answers;
  {
    std::lock_guard lock(poster_->mu);
    poster_->hold = false;
    answers.swap(poster_->held);
  }
  // What was held runs last first: the second answer before the first.
  for (auto it = answers.rbegin(); it != answers.rend(); ++it) (*it)();
  // The view's relayout may still be on its worker; its result comes through the loop.
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.map().MapLaying() && p.map().MapView().Query == "ran:b.kt#go"; },
                             "the last view laid out"));
  MapView v = p.map().MapView();
  EXPECT_EQ(v.Query, "ran:b.kt#go");
  ASSERT_NE(v.Ran, nullptr);
  EXPECT_EQ(v.Ran->Query.File, "b.kt");
  EXPECT_EQ(v.Ran->Query.Symbol, "go");
  EXPECT_EQ(v.Ran->Err, "");  // the empty store answered: nothing ran it, nothing near
  EXPECT_EQ(v.Ran->Screens(), 0);
  EXPECT_TRUE(v.Ran->Near.empty());

  // Asking again what the view shows does nothing; a plain search drops a
  // late answer.
  auto shown = v.Ran;
  p.map().SearchMap("ran:b.kt#go");
  EXPECT_EQ(p.map().ranAsked, "ran:b.kt#go");
  p.map().SearchMap("ran:c.kt");
  p.map().SearchMap("plain");
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.map().MapLaying(); }, "the layouts"));
  loop_.RunUntilIdle();
  EXPECT_EQ(p.map().MapView().Query, "plain");
  EXPECT_EQ(p.map().MapView().Ran, nullptr);
}

TEST_F(ProjectCodeTest, AnAnswerAfterTheCloseIsDropped) {
  Project& p = Opened();
  auto keep = app_->Project();
  poster_->hold = true;
  p.map().SearchMap("ran:a.kt");
  // Work still in flight from the open may be held beside the answer, so any
  // count may come; holding on through the close keeps every one of them,
  // the answer included whenever it arrives, until the project has closed.
  ASSERT_TRUE(loop_.RunUntil([&] { return poster_->Held() >= 1; }, "the answer"));
  Close();
  std::vector<Closure> late;
  {
    std::lock_guard lock(poster_->mu);
    poster_->hold = false;
    late.swap(poster_->held);
  }
  for (Closure& f : late) f();
  loop_.RunUntilIdle();
  EXPECT_EQ(p.map().MapView().Ran, nullptr);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ProjectCodeTest, TheFocusFileIsRewrittenOnlyWhenItsBytesChange) {
  Project& p = Opened();
  const std::string file = editorfocus::File(p.RootCommit);
  auto says = [&](editorfocus::Focus f) { return *editorfocus::Encode(f); };
  ASSERT_TRUE(p.SetRepoFolder("api", "/src/api"));
  struct Case {
    std::string step, frame;
    bool writes;
    editorfocus::Focus want;
  } cases[] = {
      {"s1", "f1", true, {"s1", "f1", {{"api", "/src/api"}}}},
      {"s1", "f1", false, {}},  // the same frame again
      {"s1", "f2", true, {"s1", "f2", {{"api", "/src/api"}}}},
      {"s1", "", true, {"s1", "", {{"api", "/src/api"}}}},
      {"", "f2", true, {}},  // no step: the empty focus
      {"", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step + "/" + c.frame);
    std::filesystem::remove(file);
    p.code().ChooseStep(c.step, c.frame);
    ASSERT_EQ(std::filesystem::exists(file), c.writes);
    if (c.writes) {
      EXPECT_EQ(readFile(file), says(c.want));
    }
  }

  // A new repository folder reaches the editors on the next choice.
  p.code().ChooseStep("s1", "f1");
  ASSERT_TRUE(p.SetRepoFolder("api", "/elsewhere"));
  p.code().ChooseStep("s1", "f1");
  EXPECT_EQ(readFile(file), says({"s1", "f1", {{"api", "/elsewhere"}}}));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A failed write keeps the old content and is tried again.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  p.code().ChooseStep("s2", "f9");
  EXPECT_TRUE(std::filesystem::is_directory(file));
  std::filesystem::remove(file);
  p.code().ChooseStep("s2", "f9");
  EXPECT_EQ(readFile(file), says({"s2", "f9", {{"api", "/elsewhere"}}}));

  // The close says no step, once.
  Close();
  EXPECT_EQ(readFile(file), "{}");
}

TEST_F(ProjectCodeTest, ADemoNeverWritesTheFocus) {
  Project& p = Opened();
  const std::string file = editorfocus::File(p.RootCommit);
  p.Demo = true;
  p.code().ChooseStep("s1", "f1");
  Close();
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace tandrel::app
