// A comment given to the agent built on the official ACP SDK
// (tests/e2e/acp/sdk_agent.mjs), which refuses any request whose shape is
// wrong: the run completes, and the first prompt's picture, decoded with
// pngjs, is a phone screenshot scaled to at most 1568 on its longer side.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/review/comments_ops.h"
#include "app/testing/comments.h"
#include "base/json.h"
#include "base/testing/programs.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using base::testing::ShellQuote;

// Sends one comment to a real agent process and then judges the run by what that agent logged.
// PhoneLanded() builds the repository, ingests a recorded run and writes the agent's registration
// before it creates the app and opens the project. The test adds a comment, prepares and approves
// the give, answers the permission question and waits for the end. Callbacks only set local flags,
// so each asynchronous step needs the loop to be run by Wait, RunUntil or Until. log_ ties the
// halves together: it is the agent's last argument and the file read at the end.
class SdkAgentRun : public testing::CommentModelTest {
 protected:
  // The comment run landed with its screenshots made phone-sized, and the
  // SDK agent registered as "sdk".
  Project& PhoneLanded() {
    repo_ = tmp_ / "shop";
    testing::MakeCodeRepo(repo_);
    first_ = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
    // The steps are chained with &&, so "landed" is printed only when all of them worked. The
    // pictures are rewritten at 1170 by 2532 and sed gives the trace the same size, so the record
    // and the files agree before the ingest.
    auto made = base::testing::Run(
        "python3 " + ShellQuote(TANDREL_COMMENT_RUNS) + " " + ShellQuote(tmp_ / "runs") + " run1 " + first_ +
        " && cd " + ShellQuote(tmp_ / "runs/run1") + " && python3 -c " +
        ShellQuote("import runpy, sys\n"
                   "png = runpy.run_path(sys.argv[1])['png']\n"
                   "for i, s in enumerate(['s1', 's2', 's3'], 1):\n"
                   "    open('shots/%s.png' % s, 'wb').write(png(1170, 2532, i))\n") +
        " " + ShellQuote(TANDREL_COMMENT_RUNS) +
        " && sed -i 's/\"w\": 100, \"h\": 200/\"w\": 1170, \"h\": 2532/' trace.ndjson && " TANDREL_PROGRAM
        " ingest --project " + ShellQuote(repo_) + " " + ShellQuote(tmp_ / "runs/run1") +
        " >/dev/null 2>&1 && echo landed");
    // EXPECT and not ASSERT here, because a fatal assertion returns without a value and this
    // function returns a reference.
    EXPECT_EQ(made.Stdout, "landed\n");
    const std::string zed = std::string(::getenv("HOME")) + "/.config/zed/settings.json";
    fs::create_directories(fs::path(zed).parent_path());
    // Must be written before NewApp below. ToJson quotes each path, so spaces or quotes in one
    // still give valid JSON. The three arguments are the script, the directory above the node
    // modules and the log.
    std::ofstream(zed) << R"({"agent_servers":{"sdk":{"type":"custom","command":"node","args":[)"
                       << base::ToJson(std::string(TANDREL_SDK_AGENT)).value() << ","
                       << base::ToJson(std::string(TANDREL_NODE_MODULES) + "/..").value() << ","
                       << base::ToJson(log_).value() << "]}}}";
#ifdef TANDREL_TS_LIBRARY_FILE
    ::setenv("TANDREL_TS_LIBRARY", TANDREL_TS_LIBRARY_FILE, 1);
#endif
    Options opts;
    opts.Helper = TANDREL_PROGRAM;
    opts.Person = "Dana";
    NewApp(std::move(opts));
    OpenAndWait(repo_);
    EXPECT_NE(app_->Project(), nullptr) << app_->Err;
    return *app_->Project();
  }

  // Runs the loop, moving the fake clock, until pred holds.
  void Until(const std::function<bool()>& pred, std::string_view what) {
    UntilTicking(pred, what, std::chrono::seconds(60));
  }

  // tmp_ is inherited, so it is constructed before this initializer uses it.
  std::string log_ = tmp_ / "sdk.log";
};

TEST_F(SdkAgentRun, TheSdkTakesEveryRequestAndThePictureDecodes) {
  const std::string node = "NODE_PATH=" + ShellQuote(std::string(TANDREL_NODE_MODULES)) + " node ";
  // Having node is not enough: require.resolve throws when pngjs is missing, node then exits with
  // an error and the test is skipped before any fixture is built.
  if (!base::testing::HaveProgram("node") ||
      !base::testing::Output(node + "-e " + ShellQuote("['pngjs'].map(require.resolve)"))) {
    GTEST_SKIP() << "node with pngjs (deps/) is not installed";
  }
  Project& p = PhoneLanded();
  AgentSettings s = app_->agentSettings;
  s.Passes.clear();  // the SDK agent's second turn waits for a cancel
  // Works in the project's own folder, which is why the session's cwd is compared with repo_
  // further down.
  s.WorkIn = "folder";
  app_->SetAgentSettings(s);

  CommentDraft d;
  d.FrameID = FrameOf("s1");
  d.X = 0.5;
  d.Y = 0.875;
  d.Text = "Pay is hard to find";
  bool saved = false;
  std::string id;
  p.comments().AddComment(d, [&](base::Status st, model::Comment c) {
    EXPECT_TRUE(st) << st.error().Message();
    id = c.ID;
    saved = true;
  });
  Wait(saved, "the comment's save");
  // The save's callback supplies the id, but a finished save is not taken as proof that the
  // snapshot has been refreshed, so that is waited for separately.
  ASSERT_TRUE(loop_.RunUntil(
      [&] {
        auto snap = p.Snapshot();
        return snap.View && std::ranges::any_of(snap.View->Comments, [&](const auto& c) { return c.ID == id; });
      },
      "the comment in the snapshot"));

  bool asked = false;
  std::shared_ptr<GiveQuestion> q;
  p.agents().PrepareGive({id}, "sdk", [&](std::shared_ptr<GiveQuestion> got, base::Status st) {
    EXPECT_TRUE(st) << st.error().Message();
    q = std::move(got);
    asked = true;
  });
  Wait(asked, "the give question");
  ASSERT_NE(q, nullptr);
  ASSERT_TRUE(p.agents().ApproveGive(q.get()));
  ASSERT_FALSE(p.agents().Runs().empty());
  std::shared_ptr<app::Run> run = p.agents().Runs().back();

  // Its one permission question, answered.
  Until([&] { return run->RunView.Question != nullptr || !Alive(run->RunView.State); }, "the agent's question");
  // The wait also ends when the run dies. This assertion tells the two apart and prints the run's
  // reason, where a wait for the question alone would just time out.
  ASSERT_TRUE(run->RunView.Question != nullptr) << run->RunView.Why;
  ASSERT_TRUE(p.agents().AnswerRun(*run, "allow"));
  // The test for an empty state keeps a run whose state isn't set yet from counting as ended.
  Until([&] { return !run->RunView.State.empty() && !Alive(run->RunView.State); }, "the run's end");
  EXPECT_EQ(run->RunView.State, "completed") << run->RunView.Why;

  // What the SDK was sent.
  std::ifstream log(log_);
  nlohmann::json init, created;
  // Each log line is one JSON object. If a key comes more than once, the last one is kept.
  for (std::string l; std::getline(log, l);) {
    auto e = nlohmann::json::parse(l);
    if (e.contains("initialize")) init = e["initialize"];
    if (e.contains("new")) created = e["new"];
  }
  EXPECT_EQ(init["clientInfo"]["name"], "tandrel") << init.dump();
  // Fatal, because the next line reads element 0.
  ASSERT_EQ(created["mcpServers"].size(), 1u) << created.dump();
  EXPECT_EQ(created["mcpServers"][0]["name"], "tandrel");
  EXPECT_EQ(created["cwd"], repo_);

  auto read = base::testing::Output(node + ShellQuote(TANDREL_APP_TESTING "/prompt_images_check.js") + " " +
                                    ShellQuote(log_));
  ASSERT_TRUE(read) << "the node check failed";
  auto got = nlohmann::json::parse(*read);
  ASSERT_EQ(got["images"].size(), 1u) << got.dump();
  const auto& pic = got["images"][0];
  EXPECT_EQ(pic["mime"], "image/png");
  // The larger side is taken, so the check holds for either orientation. Here it is the height:
  // 2532 becomes 1568, and 1170 shrinks by the same ratio to about 725.
  const int64_t longer = std::max(pic["w"].get<int64_t>(), pic["h"].get<int64_t>());
  EXPECT_EQ(longer, 1568) << pic.dump();  // 2532 scaled down
  // The prompt opens with its words; the picture comes after them.
  EXPECT_EQ(got["types"].front(), "text");
}

}  // namespace
}  // namespace tandrel::app
