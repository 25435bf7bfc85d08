/*
 * Checks a secret request from the core's call to the person's reply and back, first on a bare
 * Question, then through a model with a fake core. The test thread acts as the UI thread: it runs
 * the loop, sees the question appear on the project and answers it. Requests are made on worker
 * threads, because App::Secret refuses one made on the UI thread and otherwise waits for the
 * reply. The tests also cover a competing request, a project that isn't open and a request that is
 * canceled.
 */
#include "app/root/question.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/root/app.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "corehost/host.h"
#include "paths/paths.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;
using testing::ModelTest;
namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, so a search isn't affected by newline translation.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every regular file under dir that holds text.
std::vector<std::string> filesHolding(const std::string& dir, const std::string& text) {
  std::vector<std::string> out;
  std::error_code ec;
  // A directory that was never created counts as holding nothing.
  if (!fs::exists(dir, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // is_regular_file follows links, so links need their own test to be left out.
    if (it->is_regular_file(ec) && !it->is_symlink(ec) &&
        readAll(it->path()).find(text) != std::string::npos) {
      out.push_back(it->path().string());
    }
  }
  return out;
}

// Both orders are tried: a value can't be replaced by a later value or refusal, and a refusal
// can't be turned into a value.
TEST(Question, OnlyTheFirstReplyCounts) {
  Question q;
  q.Answer("first");
  q.Answer("second");
  q.Decline();
  // The signal must be raised too, since a waiting request wakes on it and not on the value.
  ASSERT_TRUE(q.reply->filled.Raised());
  EXPECT_EQ(q.reply->value, "first");
  EXPECT_FALSE(q.reply->err.has_value());
  Question d;
  d.Decline();
  d.Answer("late");
  ASSERT_TRUE(d.reply->err.has_value());
  EXPECT_TRUE(base::Is(*d.reply->err, corehost::ErrSecretDenied));
  EXPECT_EQ(d.reply->value, "");
}

// Holds the steps the tests share: open a repository with the fake core, trust a session, and ask
// from a worker.
class SecretTest : public ModelTest {
 protected:
  // A repository the fake core detects, open in a model with that core.
  Project& OpenedWithCore() {
    repo_ = tmp_ / "android";
    fs::create_directories(repo_);
    gitx::testing::Sh(repo_, "git init -q . && touch build.gradle && git add -A && git commit -qm one");
    Options opts;
    opts.Resources = testing::MakeResources(tmp_);
    NewApp(std::move(opts));
    return *OpenDetected(repo_);
  }
  // A session of the fake core on the project, trusted for every verb.
  std::shared_ptr<corehost::Session> Trusted(Project& p) {
    // The session comes from the app's own supervisor, so the core's requests for a secret reach
    // this model.
    auto s = app_->supervisor()->Session(*p.Core, corehost::Project{p.Root, "", nullptr, std::nullopt});
    EXPECT_TRUE(s) << s.error().Message();
    auto needed = (*s)->TrustNeeded("askSecret", {});
    EXPECT_TRUE(needed) << needed.error().Message();
    // Each record the session still lacks is allowed before the call is made.
    for (const auto& r : *needed) EXPECT_TRUE(app_->trust()->Allow(r, "person:test"));
    return *s;
  }
  // askSecret with count asks, answered on a worker; the answers' JSON.
  std::jthread Ask(std::shared_ptr<corehost::Session> s, int count, std::string* out) {
    // The session is captured by value and stays alive for the call. The output is a bare pointer,
    // so the string must outlive the thread and be read only after the join.
    return std::jthread([s, count, out] {
      auto r = s->Call(base::Background(), "askSecret",
                       base::RawJson{R"({"name":"token","count":)" + std::to_string(count) + "}"});
      *out = r ? r->text : "error: " + r.error().Message();
    });
  }
  std::string repo_;
};

TEST_F(SecretTest, AnAnswerReachesTheCoreAndIsNeverLoggedOrStored) {
  if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  const std::string marker = "m4rker-7f3a-secret-value";
  ::testing::internal::CaptureStderr();
  Project& p = OpenedWithCore();
  ASSERT_NE(p.Core, nullptr);
  auto s = Trusted(p);
  std::string got;
  {
    // Closing this scope joins the worker, which makes reading got below well defined. The join
    // needs no turn of the loop, because the answer travels through the shared reply slot.
    std::jthread asking = Ask(s, 1, &got);
    ASSERT_TRUE(loop_.RunUntil([&] { return p.Question != nullptr; }, "the question"));
    EXPECT_EQ(p.Question->Prompt, "for the test");
    EXPECT_EQ(p.Question->Core, "");  // the fake core's manifest gives no name
    p.Question->Answer(marker);
  }
  EXPECT_EQ(got, R"({"answers":[{"value":")" + marker + R"("}]})");
  // Removing the question is a task posted to the UI thread, so the loop has to run again before
  // it is gone.
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Question == nullptr; }, "the question to go"));
  // Taken only now, so that the output covers the whole exchange up to the question's removal.
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find(marker), std::string::npos);
  EXPECT_EQ(readAll(s->LogPath()).find(marker), std::string::npos);
  EXPECT_EQ(filesHolding(paths::DataDir(), marker), std::vector<std::string>{});
  EXPECT_EQ(filesHolding(paths::CacheDir(), marker), std::vector<std::string>{});
}

TEST_F(SecretTest, ASecondRequestIsDeclinedAndTheFirstStays) {
  if (!base::testing::HaveProgram("node")) GTEST_SKIP() << "node is not installed";
  Project& p = OpenedWithCore();
  ASSERT_NE(p.Core, nullptr);
  auto s = Trusted(p);
  std::string got;
  {
    std::jthread asking = Ask(s, 1, &got);
    ASSERT_TRUE(loop_.RunUntil([&] { return p.Question != nullptr; }, "the question"));
    // Kept to compare identity later: the project must still show this very object, not an equal
    // one.
    std::shared_ptr<const Question> first = p.Question;
    // A second request while the first shows is refused at once.
    std::string second;
    std::jthread again([&] {
      auto r = s->Call(base::Background(), "doctor", base::RawJson{R"({"secret":"other"})"});
      second = r ? r->text : "error: " + r.error().Message();
    });
    ASSERT_TRUE(loop_.RunUntil([&] { return !second.empty(); }, "the second answer"));
    again.join();
    // The refusal arrives as a failed check inside a normal answer of the fake core, not as a
    // failed call.
    EXPECT_EQ(second,
              R"({"checks":[{"name":"secret","status":"error","found":"-32001","fix":"the person declined"}]})");
    EXPECT_EQ(p.Question, first);
    // The first request is still waiting after the second was refused, and it needs this reply for
    // its worker to end.
    p.Question->Answer("v");
  }
  EXPECT_EQ(got, R"({"answers":[{"value":"v"}]})");
}

TEST_F(SecretTest, RequestsWithoutAnOpenProjectOrWhenTheRequestEnds) {
  Project& p = OpenedWithCore();
  // Not open: declined at once, nothing shown.
  base::Result<std::string> r = std::string();
  std::atomic<bool> refused = false;
  std::jthread other([&] {
    // No open or parked project has this root, so the task posted to the UI thread declines the
    // question without showing it.
    r = app_->Secret(base::Background(), corehost::SecretRequest{{"fake", "1"}, "/not/open", "token", ""});
    // Set after r is written, so once the loop sees the flag, r is complete.
    refused = true;
  });
  ASSERT_TRUE(loop_.RunUntil([&] { return refused.load(); }, "the refusal"));
  other.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::Is(r.error(), corehost::ErrSecretDenied)) << r.error().Message();
  EXPECT_EQ(p.Question, nullptr);
  // The request ends: its error, and the question goes.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  std::atomic<bool> done = false;
  // The worker gets its own copy of the context, while cancel stays with the test thread.
  std::jthread asking([&, ctx = ctx] {
    r = app_->Secret(ctx, corehost::SecretRequest{{"fake", "1"}, p.Root, "token", ""});
    done = true;
  });
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Question != nullptr; }, "the question"));
  EXPECT_EQ(p.Question->Prompt, "token");  // no prompt: the secret's name
  // The project drops its pointer when the request ends; this copy keeps the question alive for
  // the late answer.
  std::shared_ptr<const Question> ended = p.Question;
  cancel();
  // Waits for both, since the worker's return and the removal on the UI thread happen separately.
  ASSERT_TRUE(loop_.RunUntil([&] { return done && p.Question == nullptr; }, "the question to go"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::Is(r.error(), base::ErrCanceled)) << r.error().Message();
  // An answer after the end is dropped, not kept.
  ended->Answer("too late");
  // The ended request marked the slot full, so the late value is discarded before it is stored.
  EXPECT_EQ(ended->reply->value, "");
}

}  // namespace
}  // namespace tandrel::app
