// The write interface of a local project reaches the store's own operations:
// their results, their refusals and their records.
#include "project/write_interface.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "store/testing/planning_fixture.h"

namespace tandrel::project {
namespace {

using namespace store;
using namespace store::planningtest;

class WriteInterfaceTest : public PlanningTest {};

TEST_F(WriteInterfaceTest, TheWriteInterfaceOfALocalProjectIsTheStore) {
  StoreWrites writes(store_);
  WriteInterface& w = writes;
  model::Comment comment;
  comment.FrameID = "f1";
  comment.Pin = {0.5, 0.25};
  comment.Text = "The button is cut off";
  comment.Author = "Ada";
  auto added = w.AddComment(kBg, comment);
  ASSERT_TRUE(added) << added.error().Message();
  ASSERT_TRUE(w.AddThreadEntry(kBg, added->ID, {"Ada", "more", "", false, ""}));
  ASSERT_TRUE(w.SetCommentType(kBg, added->ID, "task", kPerson));
  auto refused = w.SetCommentStatus(kBg, added->ID, "resolved", kAgent);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::Is(refused.error(), ErrPersonOnly));
  auto edited = w.EditCommentTextFrom(kBg, added->ID, added->Text, "better words", kPerson);
  ASSERT_TRUE(edited) << edited.error().Message();
  EXPECT_EQ(edited->Type, "task");
  EXPECT_EQ(edited->Thread.size(), 1u);
  auto deleted = w.DeleteComments(kBg, {added->ID}, kPerson);
  ASSERT_TRUE(deleted) << deleted.error().Message();
  EXPECT_EQ(deleted->Comments, 1);
  EXPECT_EQ(base::ToJson(*deleted).value_or(""), R"({"Comments":1,"Frames":0})");
}

}  // namespace
}  // namespace tandrel::project
