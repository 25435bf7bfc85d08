// The project's blueprint attachment on a real store file: only a person
// changes it, id and version are checked, lists are cleaned, and the first
// attachment's time survives later ones.
#include "store/collab/blueprint.h"

#include <gtest/gtest.h>

#include "store/actors.h"
#include "store/capture/testing/runs_fixture.h"

namespace tandrel::store {
namespace {

using storetest::CaptureStore;
using storetest::kBg;

// Sets only the four fields passed in. SHA256 and the times keep their defaults, so a test that
// needs them sets them on the result.
ProjectBlueprint blueprint(std::string id, std::string version,
                           std::vector<std::string> stacks = {},
                           std::vector<std::string> modules = {}) {
  ProjectBlueprint b;
  b.BlueprintID = std::move(id);
  b.Version = std::move(version);
  b.Stacks = std::move(stacks);
  b.Modules = std::move(modules);
  return b;
}

class BlueprintTest : public CaptureStore {};

TEST_F(BlueprintTest, OnlyAPersonChangesIt) {
  auto none = ReadBlueprint(kBg, store());
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_FALSE(none->has_value());

  // The empty kind is refused like the named ones. Its expected message then has two spaces in a
  // row, because the kind is set between ": " and " changing".
  for (std::string kind : {"agent", "system", ""}) {
    SCOPED_TRACE(kind);
    auto st = AttachBlueprint(kBg, store(), kind, "claude", blueprint("shop", "1.0"));
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), ErrPersonOnly));
    EXPECT_EQ(st.error().Message(),
              "store: only a person may do this: " + kind + " changing the project blueprint");
    // Nothing is attached at this point, yet a person's detach of nothing succeeds in a later
    // test. The failure here therefore comes from the kind of actor and not from the missing row.
    EXPECT_FALSE(DetachBlueprint(kBg, store(), kind, "claude"));
  }
  // Counts in the table itself, so a refused call that had still written a row would show up here.
  EXPECT_EQ(count("SELECT count(*) FROM project_blueprint"), 0);
}

TEST_F(BlueprintTest, IdAndVersionAreChecked) {
  std::string accents;
  // A limit counted in bytes would refuse this string at 128, so the first case proves that code
  // points are counted.
  for (int i = 0; i < 64; ++i) accents += "\u00e9";  // 64 code points, 128 bytes
  struct Case {
    std::string_view name;
    std::string id, version;
    std::string want;  // empty: attached
    std::string stored_id;
  };
  const Case cases[] = {
      {"64 characters", accents, "1.0", "", accents},
      {"65 characters", accents + "x", "1.0",
       "store: blueprint attachment is not valid: the blueprint id is over 64 characters or not "
       "text",
       ""},
      {"only spaces", "   ", "1.0", "store: blueprint attachment is not valid: the blueprint id is empty",
       ""},
      {"no version", "shop", "", "store: blueprint attachment is not valid: the blueprint version is empty",
       ""},
      {"version too long", "shop", std::string(65, '1'),
       "store: blueprint attachment is not valid: the blueprint version is over 64 characters or "
       "not text",
       ""},
      {"not text", "shop\xff", "1.0",
       "store: blueprint attachment is not valid: the blueprint id is over 64 characters or not "
       "text",
       ""},
      {"trimmed", "  shop\t", " 2.0 ", "", "shop"},
  };
  // All cases share one store, and a refused one leaves the loop body early without reading back.
  // The accepted ones replace each other's attachment.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = AttachBlueprint(kBg, store(), "person", "Ada", blueprint(c.id, c.version));
    if (!c.want.empty()) {
      ASSERT_FALSE(st);
      EXPECT_TRUE(base::Is(st.error(), ErrBadBlueprint));
      EXPECT_EQ(st.error().Message(), c.want);
      continue;
    }
    ASSERT_TRUE(st) << st.error().Message();
    auto got = ReadBlueprint(kBg, store());
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((*got)->BlueprintID, c.stored_id);
  }
  // The last case is the accepted " 2.0 ", so its trimmed version is what remains. Another
  // accepted case added after it would change the value expected here.
  EXPECT_EQ(ReadBlueprint(kBg, store())->value().Version, "2.0");
}

TEST_F(BlueprintTest, ListsAreCleanedAndTheFirstTimeStays) {
  // " web " and "web" become one entry after trimming, the empty entry goes, and sorting puts
  // "api" first.
  ProjectBlueprint b = blueprint("shop", "1.0", {" web ", "web", "", "api"});
  b.SHA256 = "  abc  ";
  // A time supplied by the caller, which the store has to replace with its own.
  b.AttachedAt = "1999-01-01T00:00:00.000000000Z";
  ASSERT_TRUE(AttachBlueprint(kBg, store(), "person", "Ada", b));
  EXPECT_EQ(text("SELECT stacks FROM project_blueprint"), R"(["api","web"])");
  // A list that was never given is stored as an empty JSON array, not as null or an empty text.
  EXPECT_EQ(text("SELECT modules FROM project_blueprint"), "[]");
  auto first = ReadBlueprint(kBg, store());
  ASSERT_TRUE(first && first->has_value());
  EXPECT_EQ((*first)->Stacks, (std::vector<std::string>{"api", "web"}));
  EXPECT_TRUE((*first)->Modules.empty());
  EXPECT_EQ((*first)->SHA256, "abc");
  // On a first attachment both times are the same moment, which is what gives the later comparison
  // of the two its meaning.
  EXPECT_EQ((*first)->AttachedAt, (*first)->UpdatedAt);
  EXPECT_NE((*first)->AttachedAt, b.AttachedAt);

  // A later attachment replaces everything but the first time, even for another blueprint.
  ASSERT_TRUE(AttachBlueprint(kBg, store(), "person", "Ada",
                              blueprint("blog", "3.1", {}, {"search", "auth", " search"})));
  auto second = ReadBlueprint(kBg, store());
  ASSERT_TRUE(second && second->has_value());
  EXPECT_EQ((*second)->BlueprintID, "blog");
  // The second attachment gave no SHA256, so the "abc" of the first must not be carried over.
  EXPECT_EQ((*second)->SHA256, "");
  EXPECT_TRUE((*second)->Stacks.empty());
  EXPECT_EQ((*second)->Modules, (std::vector<std::string>{"auth", "search"}));
  EXPECT_EQ((*second)->AttachedAt, (*first)->AttachedAt);
  // Strictly greater, while AttachedAt stayed equal: only the update time moved.
  EXPECT_GT((*second)->UpdatedAt, (*first)->UpdatedAt);
  EXPECT_EQ(count("SELECT count(*) FROM project_blueprint"), 1);

  // A list text the store did not write reads as empty.
  exec("UPDATE project_blueprint SET stacks = '{\"x\":1}'");
  // The planted text is valid JSON but an object instead of an array. The read still succeeds and
  // gives an empty list.
  EXPECT_TRUE(ReadBlueprint(kBg, store())->value().Stacks.empty());

  ASSERT_TRUE(DetachBlueprint(kBg, store(), "person", "Ada"));
  // The second call finds nothing attached and must succeed all the same, so detaching can be
  // repeated.
  ASSERT_TRUE(DetachBlueprint(kBg, store(), "person", "Ada"));
  EXPECT_FALSE(ReadBlueprint(kBg, store())->has_value());
}

TEST(CleanIDList, TrimsDropsAndSorts) {
  struct Case {
    std::string_view name;
    std::vector<std::string> in, want;
  };
  // Trimming has to come before duplicates are dropped, or " b" and "b " would both stay. The
  // order is by byte, so "B" (0x42) sorts before "a" (0x61).
  const Case cases[] = {
      {"nothing", {}, {}},
      {"blanks only", {"", "  ", "\t"}, {}},
      {"repeats after trimming", {" b", "a", "b ", "a"}, {"a", "b"}},
      {"byte order", {"b", "B", "a"}, {"B", "a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cleanIDList(c.in), c.want);
  }
}

}  // namespace
}  // namespace tandrel::store
