// The focus file as the application writes it and language servers read it.
#include "editorfocus/focus.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/testing/temp_dir.h"
#include "paths/paths.h"

namespace tandrel::editorfocus {
namespace {

using base::testing::TempDir;

// Forty hexadecimal digits, the form of a full SHA-1 commit id.
constexpr std::string_view kRoot = "0123456789abcdef0123456789abcdef01234567";

// GoogleTest builds a new fixture object for each test, so each one gets its own data folder and
// sees no focus file left by another. The variable that points there belongs to the whole process,
// which is why TearDown removes it again.
class FocusFile : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("TANDREL_DATA_DIR", data_.Path().c_str(), 1); }
  void TearDown() override { ::unsetenv("TANDREL_DATA_DIR"); }
  void Put(std::string_view content) {
    // The path is spelt out instead of taken from File. If File moved, the reading tests would
    // fail rather than move along with it.
    data_.Write("projects/" + std::string(kRoot) + "/editor-focus.json", content);
  }
  TempDir data_;
};

TEST_F(FocusFile, LivesInTheProjectFolder) {
  EXPECT_EQ(File(kRoot), data_.Path() + "/projects/" + std::string(kRoot) + "/editor-focus.json");
}

TEST_F(FocusFile, MissingFileIsNothingChosen) {
  auto got = Read(kRoot);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, Focus{});
}

TEST_F(FocusFile, Reads) {
  struct Case {
    std::string name;
    std::string content;
    Focus want;
  };
  // Keys that are left out keep their empty defaults, so "{}" equals Focus{} and the "STEPID" case
  // leaves FrameID and Repos empty.
  const Case cases[] = {
      {"empty object", "{}", {}},
      {"whole", R"({"stepId":"s1","frameId":"f1","repos":{"api":"/src/api"}})",
       {"s1", "f1", {{"api", "/src/api"}}}},
      {"keys in any case, others ignored", R"({"STEPID":"s2","colour":"red"})", {"s2", "", {}}},
      {"a key twice keeps the last", R"({"stepId":"a","stepId":"b"})", {"b", "", {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.content);
    auto got = Read(kRoot);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST_F(FocusFile, RefusesWhatIsNotAFocus) {
  // Three different failures: valid JSON of the wrong shape, an object cut off in the middle, and
  // text that isn't JSON at all.
  for (std::string content : {"[1,2]", "{\"stepId\":", "not json"}) {
    SCOPED_TRACE(content);
    Put(content);
    auto got = Read(kRoot);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().Message().starts_with("read the chosen step: "))
        << got.error().Message();
    // The message must be longer than its prefix, so that the decoder's own reason is known to
    // follow it.
    EXPECT_GT(got.error().Message().size(), std::string("read the chosen step: ").size());
  }
}

TEST_F(FocusFile, SizeLimit) {
  // Padding with spaces keeps the object valid at any size.
  const std::string head = R"({"stepId":"s"})";
  // The object takes 14 bytes, so 65522 spaces bring the file to exactly 65536, the largest size
  // accepted.
  Put(head + std::string(static_cast<size_t>(kMaxFileSize) - head.size(), ' '));
  auto at_limit = Read(kRoot);
  ASSERT_TRUE(at_limit) << at_limit.error().Message();
  EXPECT_EQ(at_limit->StepID, "s");

  // One more space makes 65537 bytes, the smallest size refused.
  Put(head + std::string(static_cast<size_t>(kMaxFileSize) - head.size() + 1, ' '));
  auto over = Read(kRoot);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().Message(),
            "read the chosen step: " + File(kRoot) + " is 65537 bytes, over 65536");
}

TEST_F(FocusFile, UnreadableFileIsAnError) {
  // A folder takes the file's place. Linux lets a folder be opened for reading, so the error has
  // to come from a later step; the test fixes only the prefix, not which step it is.
  data_.Mkdir("projects/" + std::string(kRoot) + "/editor-focus.json");
  auto got = Read(kRoot);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Message().starts_with("read the chosen step: "));
}

TEST(Encode, CompactOrderedAndEscaped) {
  struct Case {
    std::string name;
    Focus focus;
    std::string want;
  };
  // Repos is a std::map, so "api" comes out before "web" although it was put in second.
  const Case cases[] = {
      {"nothing chosen", {}, "{}"},
      {"step only", {"s1", "", {}}, R"({"stepId":"s1"})"},
      {"repos sorted", {"s", "f", {{"web", "/w"}, {"api", "/a"}}},
       R"({"stepId":"s","frameId":"f","repos":{"api":"/a","web":"/w"}})"},
      {"markup escaped", {"<a&b>", "", {}}, R"({"stepId":"\u003ca\u0026b\u003e"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Encode(c.focus);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
}

}  // namespace
}  // namespace tandrel::editorfocus
