// The findings' words, and the person's kinds and meant findings through an
// open project's store.
#include "app/component_findings.h"

#include <gtest/gtest.h>

#include "app/project.h"
#include "app/testing/fixtures.h"
#include "store/capture/frame_parts.h"

namespace tandrel::app {
namespace {

// Without a file the component gets no place, and the expected comments then carry no "(called at
// ...)" part.
components::Component component(std::string name, std::string kind, std::string file = "", int64_t line = 0) {
  components::Component c;
  c.Name = std::move(name);
  c.Kind = std::move(kind);
  if (!file.empty()) c.Places.push_back({file, line, 1});
  return c;
}

// The words flag gives the finding a shared label, and looks above zero adds a shared look. Both
// together expect "share a label and look alike"; neither expects plain "look alike".
components::Find find(std::string what, std::vector<int64_t> members, bool words = false, int64_t looks = 0) {
  components::Find f;
  f.What = std::move(what);
  f.Components = std::move(members);
  if (words) f.Words = {"Save"};
  f.Looks = looks;
  return f;
}

TEST(ComponentFindings, EpicNamesAndCommentsSayWhatWasFound) {
  components::Index idx;
  // The order matters: the cases name components by position, with A, B and C at 0 to 2, "Save
  // Button" at 3, Wrap at 4 and Inner at 5.
  idx.Components = {component("A", "button", "src/ui/a.kt", 4), component("B", "button"), component("C", "button"),
                    component("Save Button", "button", "/abs/x.kt", 2), component("Wrap", "row", "w.kt", 7),
                    component("Inner", "row")};
  struct Case {
    components::Find f;
    // A position in idx.Components, not in the finding's members: the case with members {3, 1, 2}
    // and c = 3 means "Save Button", the first member.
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
    // Names the finding and component in a failure, since all cases share the same two checks.
    SCOPED_TRACE(c.f.What + " " + std::to_string(c.c));
    EXPECT_EQ(findEpicName(c.f), c.epic);
    EXPECT_EQ(findComment(idx, c.f, c.c), c.comment);
  }
  // Covers zero to three names, the sizes at which the wording changes: the fallback, a lone name,
  // a plain "and", and commas with a last ", and".
  for (auto [names, want] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "another component"}, {{"A"}, "A"}, {{"A", "B"}, "A and B"}, {{"A", "B", "C"}, "A, B, and C"}}) {
    EXPECT_EQ(joinNames(names), want);
  }
}

class FindingsProjectTest : public testing::ModelTest {
 protected:
  // Makes a fresh repository, opens it and waits for the project. The null check doesn't stop the
  // test, but it prints the app's error before the dereference that follows.
  Project& Opened() {
    std::string repo = tmp_ / "shop";
    testing::MakeRepo(repo);
    NewApp();
    OpenAndWait(repo);
    EXPECT_NE(app_->Project(), nullptr) << app_->Err;
    return *app_->Project();
  }
  // The error text each call gave, "" for success, once all have called back.
  std::vector<std::string> Await(std::vector<std::function<void(std::function<void(base::Status)>)>> calls) {
    // "pending" marks a call that hasn't answered, so it must differ from every real result:
    // success is stored as "" and a refusal as its message.
    std::vector<std::string> got(calls.size(), "pending");
    for (size_t i = 0; i < calls.size(); ++i) {
      // The callback writes into the local vector by reference, so the wait below has to see all
      // of them answered before this returns. Results keep the order of the calls, whichever
      // answers first.
      calls[i]([&got, i](base::Status st) { got[i] = st ? "" : st.error().Message(); });
    }
    EXPECT_TRUE(loop_.RunUntil([&] { return std::count(got.begin(), got.end(), "pending") == 0; }, "the setters"));
    return got;
  }
};

TEST_F(FindingsProjectTest, KindsAndMeantFindingsLandOrAreRefusedWithTheirWords) {
  Project& p = Opened();
  std::vector<std::function<void(std::function<void(base::Status)>)>> calls;
  // The twenty setters are started without waiting for one another, so a write that overwrote its
  // neighbour's would show as a lower count below. The index is captured by value, giving "Name0"
  // to "Name19".
  for (int i = 0; i < 20; ++i) {
    calls.push_back([&p, i](auto done) { p.SetComponentKind("Name" + std::to_string(i), "button", done); });
  }
  calls.push_back([&p](auto done) { p.SetComponentKind("Other", "link", done); });
  calls.push_back([&p](auto done) { p.SetFindIntended("alike: button/A, button/B", "on purpose", done); });
  // The reason is 501 characters long, and the test expects it to be refused; the wording of that
  // refusal is left open.
  calls.push_back([&p](auto done) { p.SetFindIntended("k", std::string(501, 'r'), done); });
  auto got = Await(calls);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(got[i], "") << i;
  // Indexes follow the order of the pushes: 0 to 19 are the kinds, 20 the unknown kind, 21 the
  // accepted finding and 22 the long reason.
  EXPECT_EQ(got[20], "Unknown component kind \"link\".");
  EXPECT_EQ(got[21], "");
  EXPECT_NE(got[22], "");  // the store's limit on reasons

  auto kinds = store::HandKinds(base::Background(), *p.Store());
  ASSERT_TRUE(kinds) << kinds.error().Message();
  // Exactly twenty also shows that the refused "Other" left nothing behind.
  EXPECT_EQ(kinds->size(), 20u);  // all twenty at once landed
  auto meant = store::IntendedFinds(base::Background(), *p.Store());
  ASSERT_TRUE(meant);
  EXPECT_EQ(meant->at("alike: button/A, button/B"), "on purpose");

  // An empty kind removes the person's kind.
  EXPECT_EQ(Await({[&p](auto done) { p.SetComponentKind("Name0", "", done); }})[0], "");
  EXPECT_FALSE(store::HandKinds(base::Background(), *p.Store())->contains("Name0"));

  // Set only now, because the same project had to accept changes above; from here both setters
  // must answer with their refusal instead of writing.
  p.Demo = true;
  EXPECT_FALSE(p.CanSetComponentKinds());
  got = Await({[&p](auto done) { p.SetComponentKind("X", "row", done); },
               [&p](auto done) { p.SetFindIntended("k", "r", done); }});
  EXPECT_EQ(got[0], "Component kinds can only be changed in a local project, not in a shared session.");
  EXPECT_EQ(got[1], "Findings can only be marked intentional in a local project, not in a shared session.");
}

}  // namespace
}  // namespace tandrel::app
