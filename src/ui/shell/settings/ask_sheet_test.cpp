// The ask sheet over the open project: it shows while the project holds a
// core's question, takes the window's commands, and hands the typed answer
// (or the decline) to the question, which then goes.
#include <gtest/gtest.h>

#include "app/root/project.h"
#include "app/root/question.h"
#include "app/testing/fixtures.h"
#include "ui/shell/testing/harness.h"
#include "ui/shell/window/app.h"

namespace tandrel::ui::shell {
namespace {

using testing::ShellHarness;

// Drives the ask sheet through the shell harness. Open makes a repository and opens it as the
// project, Ask puts a question on that project, and a frame then draws the sheet, so the tests run
// a frame between asking and looking for a control. Input goes through the sheet's own controls,
// and the outcome is read from the question's reply and from the project's Question pointer, which
// has to be null again afterwards.
class AskSheetTest : public testing::ShellTest {
 protected:
  std::shared_ptr<app::Project> Open(ShellHarness& h) {
    app::testing::MakeRepo(repo_);
    EXPECT_TRUE(h.Open(repo_));
    h.Frame();
    return h.app().ctl().Project();
  }
  static std::shared_ptr<app::Question> Ask(app::Project& p, std::string prompt) {
    auto q = std::make_shared<app::Question>();
    q->Prompt = std::move(prompt);
    p.Question = q;
    return q;
  }
  // Reads the reply under its mutex. The flag is true for a full reply without an error, so a
  // declined question, which is full but carries an error, gives false.
  static std::pair<std::string, bool> Reply(const app::Question& q) {
    std::lock_guard lock(q.reply->mu);
    return {q.reply->value, q.reply->full && !q.reply->err};
  }
  std::string repo_ = tmp_ / "shop";
};

TEST_F(AskSheetTest, TheTypedAnswerReachesTheQuestion) {
  ShellHarness h(tmp_);
  auto p = Open(h);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(h.ui().Find("ask-sheet").has_value());
  // The test keeps its own pointer to the question, because the project lets go of it once it is
  // settled and the reply is read after that.
  auto q = Ask(*p, "Password for shop");
  h.Frame();
  ASSERT_TRUE(h.ui().Find("ask-sheet").has_value());
  EXPECT_TRUE(h.ui().FindText("Password for shop").has_value());
  EXPECT_TRUE(h.app().SheetShowing());
  ASSERT_TRUE(h.ui().Click("ask-value"));
  h.Frame();
  h.ui().Type("hunter2");
  ASSERT_TRUE(h.ui().Key("Enter").has_value());
  h.Frame();
  EXPECT_EQ(Reply(*q), std::make_pair(std::string("hunter2"), true));
  EXPECT_EQ(p->Question, nullptr);
  // The view builds the sheet from the project's question, so with that null the next frame draws
  // none.
  h.Frame();
  EXPECT_FALSE(h.ui().Find("ask-sheet").has_value());
  EXPECT_FALSE(h.app().SheetShowing());
}

TEST_F(AskSheetTest, StopCaptureDeclines) {
  ShellHarness h(tmp_);
  auto p = Open(h);
  ASSERT_NE(p, nullptr);
  auto q = Ask(*p, "Code");
  h.Frame();
  ASSERT_TRUE(h.ui().Click("ask-decline"));
  h.Frame();
  {
    std::lock_guard lock(q->reply->mu);
    EXPECT_TRUE(q->reply->full);
    EXPECT_TRUE(q->reply->err.has_value());
  }
  EXPECT_EQ(p->Question, nullptr);
}

}  // namespace
}  // namespace tandrel::ui::shell
