// The findings' words, and the person's kinds and meant findings through an
// open project's store.
#include "app/code/component_findings.h"

#include <gtest/gtest.h>

#include "app/code/code_views.h"
#include "app/code/components_page.h"
#include "app/review/comments_ops.h"
#include "app/root/project.h"
#include "app/testing/comments.h"
#include "app/testing/fixtures.h"
#include "app/testing/project_fixtures.h"
#include "store/capture/frame_parts.h"
#include "store/collab/comments.h"
#include "store/collab/epics.h"

namespace tandrel::app {
namespace {

// With an empty file the component gets no place at all, so an anchor can't reach it and a
// sentence about it has no "(called at ...)" part. Otherwise it has one place, at the given line.
components::Component component(std::string name, std::string kind, std::string file = "", int64_t line = 0) {
  components::Component c;
  c.Name = std::move(name);
  c.Kind = std::move(kind);
  if (!file.empty()) c.Places.push_back({file, line, 1});
  return c;
}

// The members are indexes into the Index's Components, not names. With words set, the finding
// carries one shared label, "Save", which turns the epic's name from "look alike" into "share a
// label"; looks of 2 on top of that gives "share a label and look alike".
components::Find find(std::string what, std::vector<int64_t> members, bool words = false, int64_t looks = 0) {
  components::Find f;
  f.What = std::move(what);
  f.Components = std::move(members);
  if (words) f.Words = {"Save"};
  f.Looks = looks;
  return f;
}

// The pin is a fraction of the frame's size, not pixels: 0.1 on a frame 100 pixels wide is pixel
// 10. The default status makes a comment count as open work wherever it touches a component.
model::Comment comment(std::string id, std::string frame, double x, double y, std::string status = "open") {
  model::Comment c;
  c.ID = std::move(id);
  c.FrameID = std::move(frame);
  c.Pin = {x, y};
  c.Status = std::move(status);
  return c;
}

model::Anchor anchor(std::string comment, std::string path, int64_t from, int64_t to, std::string now = "") {
  model::Anchor a;
  a.CommentID = std::move(comment);
  a.Origin.Path = std::move(path);
  a.Origin.Range = {from, to};
  if (!now.empty()) a.Current = model::AnchorCurrent{.Path = now, .Range = {1, 1}};
  return a;
}

// Work on findings: comments touch components by an anchor on a place or a
// pin inside a state's example bounds; settled needs every component reached
// and nothing open.
TEST(ComponentFindings, WorkCountsTheCommentsTouchingAFindingsComponents) {
  components::Index idx;
  idx.Components = {component("A", "button", "src/a.kt", 10), component("B", "button", "src/b.kt", 20)};
  // A's state on frame f1 (100 x 100 pixels): bounds 10, 10, 20, 20.
  components::State st;
  st.FrameID = "f1";
  // Read as x, y, width and height, this spans 10 to 30 on both axes. The left and top edges
  // belong to it and the right and bottom ones don't: on 100 pixels a pin at 0.1 touches and one
  // at 0.3 does not.
  st.Bounds = {10, 10, 20, 20};
  idx.Components[0].States = {st};
  idx.Finds = {find("alike", {0, 1})};
  const std::map<std::string, frameSize> sizes = {{"f1", {100, 100}}};
  struct Case {
    std::string what;
    std::vector<model::Comment> comments;
    std::vector<model::Anchor> anchors;
    std::vector<std::string> touched;
    int64_t open, covered;
    bool settled;
  } cases[] = {
      {"no comments", {}, {}, {}, 0, 0, false},
      {"two resolved comments on one of two components",
       {comment("c1", "f9", 0, 0, "resolved"), comment("c2", "f9", 0, 0, "resolved")},
       {anchor("c1", "src/a.kt", 5, 10), anchor("c2", "src/a.kt", 10, 12)},
       {"c1", "c2"}, 0, 1, false},
      {"both reached, one still open",
       {comment("c1", "f9", 0, 0, "resolved"), comment("c2", "f9", 0, 0, "working")},
       {anchor("c1", "src/a.kt", 10, 10), anchor("c2", "src/b.kt", 1, 30)},
       {"c1", "c2"}, 1, 2, false},
      {"both reached and resolved or dismissed",
       {comment("c1", "f9", 0, 0, "resolved"), comment("c2", "f9", 0, 0, "dismissed")},
       {anchor("c1", "src/a.kt", 10, 10), anchor("c2", "src/b.kt", 20, 20)},
       {"c1", "c2"}, 0, 2, true},
      {"a line outside the range", {comment("c1", "f9", 0, 0)}, {anchor("c1", "src/a.kt", 11, 30)}, {}, 0, 0, false},
      {"a current place with an empty path counts by its origin",
       {comment("c1", "f9", 0, 0)}, {[] { auto a = anchor("c1", "src/a.kt", 1, 10); a.Current.emplace(); return a; }()},
       {"c1"}, 1, 1, false},
      {"a current place elsewhere counts instead of the origin",
       {comment("c1", "f9", 0, 0)}, {anchor("c1", "src/a.kt", 1, 10, "src/moved.kt")}, {}, 0, 0, false},
      {"a pin on the left and top edges touches", {comment("c1", "f1", 0.1, 0.1)}, {}, {"c1"}, 1, 1, false},
      {"a pin on the right edge does not", {comment("c1", "f1", 0.3, 0.2)}, {}, {}, 0, 0, false},
      {"a pin on the bottom edge does not", {comment("c1", "f1", 0.2, 0.3)}, {}, {}, 0, 0, false},
      {"a pin on a frame of another look touches nothing", {comment("c1", "f2", 0.2, 0.2)}, {}, {}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto work = findWork(idx, sizes, c.comments, c.anchors);
    // Stops the test before work[0] is read if the single finding did not give exactly one entry.
    ASSERT_EQ(work.size(), 1u);
    EXPECT_EQ(work[0].Comments, c.touched);
    EXPECT_EQ(work[0].Open, c.open);
    EXPECT_EQ(work[0].Covered, c.covered);
    // The finding is passed in because Covered means little without its number of components. Two
    // resolved comments on A leave nothing open but cover 1 of 2, so the finding is not settled;
    // covering both with nothing open settles it.
    EXPECT_EQ(work[0].Settled(idx.Finds[0]), c.settled);
  }
}

TEST(ComponentFindings, EpicNamesAndCommentsSayWhatWasFound) {
  components::Index idx;
  idx.Components = {component("A", "button", "src/ui/a.kt", 4), component("B", "button"), component("C", "button"),
                    component("Save Button", "button", "/abs/x.kt", 2), component("Wrap", "row", "w.kt", 7),
                    component("Inner", "row")};
  // c is the index of the component the comment is written for, and it changes the sentence. For
  // the wrapper finding {4, 5}, component 4 is told that it only wraps Inner, and component 5 that
  // Wrap wraps it, so the first member is the wrapper and the second the wrapped one.
  struct Case {
    components::Find f;
    int64_t c;
    std::string epic, comment;
  } cases[] = {
      {find("alike", {0, 1, 2}, true), 0, "3 components that share a label",
       "A (called at a.kt:4) has the same label as B and C. Should they be merged into one button component?"},
      {find("alike", {0, 1}, true, 2), 1, "2 components that share a label and look alike",
       "B has the same label and look as A. Should they be merged into one button component?"},
      // A name with a space and an absolute path are shown as neither.
      {find("alike", {3, 1, 2}), 3, "3 components that look alike",
       "a component looks like B and C. Should they be merged into one button component?"},
      {find("wrapper", {4, 5}), 4, "Thin wrapper component",
       "Wrap (called at w.kt:7) only wraps Inner without adding anything. Should its callers use Inner directly?"},
      {find("wrapper", {4, 5}), 5, "Thin wrapper component",
       "Inner is wrapped directly by Wrap with no changes. Should callers of Wrap use Inner directly?"},
      {find("one place", {0}), 0, "1 component used in one place",
       "A (called at a.kt:4) is an external component used in only one place. Should it be replaced with a project "
       "component?"},
      {find("no component", {1, 2}), 1, "2 inline controls without a component",
       "Inline B plays the role of a button without a shared component. Should it use one of the project's "
       "components?"},
      {find("odd", {2}), 2, "1 component to review", "C needs review."},
  };
  for (const Case& c : cases) {
    // The finding's kind repeats between cases, so the component's index is added to tell them
    // apart in a failure.
    SCOPED_TRACE(c.f.What + " " + std::to_string(c.c));
    EXPECT_EQ(findEpicName(c.f), c.epic);
    EXPECT_EQ(findComment(idx, c.f, c.c), c.comment);
  }
  // No names still give a phrase that fits the sentence, and the comma before "and" appears from
  // three names on, not with two.
  for (auto [names, want] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "another component"}, {{"A"}, "A"}, {{"A", "B"}, "A and B"}, {{"A", "B", "C"}, "A, B, and C"}}) {
    EXPECT_EQ(joinNames(names), want);
  }
}

class FindingsProjectTest : public testing::ProjectTest {
 protected:
  // The error text each call gave, "" for success, once all have called back.
  std::vector<std::string> Await(std::vector<std::function<void(std::function<void(base::Status)>)>> calls) {
    // "pending" marks a call that has not answered yet. It can't be "", since that stands for
    // success.
    std::vector<std::string> got(calls.size(), "pending");
    // The calls start one after another without waiting for an answer, so many writes can be under
    // way together.
    for (size_t i = 0; i < calls.size(); ++i) {
      // i is copied, so each answer lands in its own call's slot whatever order the answers come
      // in. got is captured by reference and has to outlive the callbacks.
      calls[i]([&got, i](base::Status st) { got[i] = st ? "" : st.error().Message(); });
    }
    EXPECT_TRUE(loop_.RunUntil([&] { return std::count(got.begin(), got.end(), "pending") == 0; }, "the setters"));
    return got;
  }
};

// The answers are matched to the calls by position: 0 to 19 are the accepted kinds, 20 the unknown
// kind, 21 the accepted finding and 22 the reason that is too long. A call added in between shifts
// the indexes checked below.
TEST_F(FindingsProjectTest, KindsAndMeantFindingsLandOrAreRefusedWithTheirWords) {
  Project& p = Opened();
  std::vector<std::function<void(std::function<void(base::Status)>)>> calls;
  // Each call uses a name of its own, so a write that overwrote another's result would leave fewer
  // than twenty kinds in the store.
  for (int i = 0; i < 20; ++i) {
    calls.push_back([&p, i](auto done) { p.code().SetComponentKind("Name" + std::to_string(i), "button", done); });
  }
  calls.push_back([&p](auto done) { p.code().SetComponentKind("Other", "link", done); });
  calls.push_back([&p](auto done) { p.code().SetFindIntended("alike: button/A, button/B", "on purpose", done); });
  calls.push_back([&p](auto done) { p.code().SetFindIntended("k", std::string(501, 'r'), done); });
  auto got = Await(calls);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(got[i], "") << i;
  EXPECT_EQ(got[20], "Unknown component kind \"link\".");
  EXPECT_EQ(got[21], "");
  EXPECT_NE(got[22], "");  // the store's limit on reasons

  // Read from the store itself, so the checks cover what was written and not just what the setters
  // answered. The size of 20 also shows that the refused "Other" left nothing behind.
  auto kinds = store::HandKinds(base::Background(), *p.Store());
  ASSERT_TRUE(kinds) << kinds.error().Message();
  EXPECT_EQ(kinds->size(), 20u);  // all twenty at once landed
  auto meant = store::IntendedFinds(base::Background(), *p.Store());
  ASSERT_TRUE(meant);
  EXPECT_EQ(meant->at("alike: button/A, button/B"), "on purpose");

  // An empty kind removes the person's kind.
  EXPECT_EQ(Await({[&p](auto done) { p.code().SetComponentKind("Name0", "", done); }})[0], "");
  EXPECT_FALSE(store::HandKinds(base::Background(), *p.Store())->contains("Name0"));

  // With Demo set, the project counts as a shared session and both setters refuse. It comes last
  // because it would also have refused the calls above.
  p.Demo = true;
  EXPECT_FALSE(p.code().CanSetComponentKinds());
  got = Await({[&p](auto done) { p.code().SetComponentKind("X", "row", done); },
               [&p](auto done) { p.code().SetFindIntended("k", "r", done); }});
  EXPECT_EQ(got[0], "Component kinds can only be changed in a local project, not in a shared session.");
  EXPECT_EQ(got[1], "Findings can only be marked intentional in a local project, not in a shared session.");
}

class FindingEpicTest : public testing::CommentModelTest {
 protected:
  // The epic's answer once EpicFromFind called back.
  struct made {
    std::string epic;
    // Starts at -1 so that a callback that never ran can't pass for an epic with no comments.
    int64_t comments = -1;
    std::string err;
  };
  made Epic(std::shared_ptr<const Components> c, int64_t find) {
    made out;
    bool done = false;
    // out and done are captured by reference, so Wait has to hold this function until the callback
    // has run. done is set last, once out is complete.
    app_->Project()->comments().EpicFromFind(std::move(c), find, [&](std::string id, int64_t n, base::Status st) {
      out = {std::move(id), n, st ? "" : st.error().Message()};
      done = true;
    });
    Wait(done, "the finding's epic");
    return out;
  }
};

TEST_F(FindingEpicTest, AFindingBecomesOneTaskCommentPerCapturedComponentThenAnEpic) {
  Project& p = Landed();
  const std::string frame = FrameOf("s1");
  // The page is built by hand with just an index and the frame sizes, which is enough for
  // EpicFromFind.
  auto page = std::make_shared<Components>();
  auto idx = std::make_shared<components::Index>();
  idx->Components = {component("A", "button", "src/a.kt", 4), component("B", "button"), component("C", "button")};
  components::State st;
  st.FrameID = frame;
  st.Bounds = {40, 80, 100, 40};
  idx->Components[0].States = {st};
  idx->Components[1].States = {st};
  // A and B hold their own copies of st, so this change reaches C alone. The frame has no entry in
  // the page's sizes, so C's pixel bounds can't be turned into fractions and C gets no comment.
  st.FrameID = "a frame of no known size";
  idx->Components[2].States = {st};
  // The second finding holds C alone, which leaves it without a single component to comment on.
  idx->Finds = {find("alike", {0, 1, 2}, true), find("alike", {2})};
  page->Index = idx;
  page->sizes[frame] = {400, 800};

  made got = Epic(page, 0);
  ASSERT_EQ(got.err, "");
  EXPECT_EQ(got.comments, 2);  // C was never captured with a size
  auto epics = store::ListEpics(base::Background(), *p.Store());
  ASSERT_TRUE(epics) << epics.error().Message();
  ASSERT_EQ(epics->size(), 1u);
  EXPECT_EQ((*epics)[0].ID, got.epic);
  // The name counts all three members of the finding, although just two of them got a comment.
  EXPECT_EQ((*epics)[0].Name, "3 components that share a label");
  auto comments = store::ListComments(base::Background(), *p.Store(), store::CommentFilter{});
  ASSERT_TRUE(comments);
  ASSERT_EQ(comments->size(), 2u);
  // The comments come back in the order of the finding's components, and each has the wording for
  // its own component.
  EXPECT_EQ((*comments)[0].Text, findComment(*idx, idx->Finds[0], 0));
  EXPECT_EQ((*comments)[1].Text, findComment(*idx, idx->Finds[0], 1));
  for (const model::Comment& c : *comments) {
    EXPECT_EQ(c.Type, "task");
    EXPECT_EQ(c.FrameID, frame);
    ASSERT_EQ(c.Areas.size(), 1u);
    // The bounds divided by the frame's size: 40/400, 80/800, 100/400 and 40/800. The pin is the
    // middle: 0.1 + 0.25/2 = 0.225 and 0.1 + 0.05/2 = 0.125.
    EXPECT_EQ(c.Areas[0], (model::Rect{0.1, 0.1, 0.25, 0.05}));
    EXPECT_EQ(c.Pin, (model::Pin{0.225, 0.125}));  // the area's centre
  }

  EXPECT_EQ(Epic(page, 1).err, "None of these components was captured in full, so there is nothing to comment on.");
  // The page has findings 0 and 1, so -1 and 2 lie just outside either end.
  for (int64_t n : {int64_t{-1}, int64_t{2}}) EXPECT_EQ(Epic(page, n).err, "This finding is no longer available.");
  EXPECT_EQ(Epic(nullptr, 0).err, "This finding is no longer available.");
  // The refused calls left no empty epic behind; the one from the first finding is still alone.
  EXPECT_EQ(store::ListEpics(base::Background(), *p.Store())->size(), 1u);
}

}  // namespace
}  // namespace tandrel::app
