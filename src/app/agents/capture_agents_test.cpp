// Capture agents: the paths and diff summary they hand over, the prompts as
// commonmark reads them, and an explore run whose agent writes no capture
// configuration waiting for the person.
#include "app/agents/capture_agents.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "acp/testing/scripted_agent.h"
#include "agents/textsafe/textsafe.h"
#include "app/agents/agent_runs.h"
#include "app/capture/capture_state.h"
#include "app/root/app.h"
#include "app/testing/agents.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"
#include "text/unicode.h"

namespace tandrel::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using base::testing::ShellQuote;

// The document's headings ("H2 title"), code blocks ("C literal") and list
// items ("I text"), in order, as commonmark parses the Markdown.
std::vector<std::string> blocks(const std::string& markdown, const fs::path& dir) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before node opens it. Binary mode keeps the newlines as the prompt has them.
  std::ofstream(dir / "prompt.md", std::ios::binary) << markdown;
  // The walker meets a container twice, on the way in and on the way out, so leaving events are
  // skipped to list each node once. Under node -e there is no script path, which makes
  // process.argv[1] the prompt file. text() joins the literals below a node, so a code span inside
  // an item gives its bare text without backticks.
  const std::string script =
      "const {Parser}=require('commonmark');const fs=require('fs');"
      "const doc=new Parser().parse(fs.readFileSync(process.argv[1],'utf8'));"
      "const w=doc.walker();let e;const out=[];"
      "const text=n=>{let s='';const v=n.walker();let "
      "x;while((x=v.next())){if(x.entering&&x.node.literal)s+=x.node.literal;}return s;};"
      "while((e=w.next())){if(!e.entering)continue;const n=e.node;"
      "if(n.type==='heading')out.push('H'+n.level+' '+text(n));"
      "else if(n.type==='code_block')out.push('C '+n.literal);"
      "else if(n.type==='item')out.push('I '+text(n));}"
      "console.log(JSON.stringify(out));";
  // NODE_PATH lets require find commonmark outside the current folder. The script holds single
  // quotes, semicolons and parentheses, so it must be quoted before it goes into a shell command.
  auto ran =
      base::testing::Run("NODE_PATH=" + ShellQuote(TANDREL_NODE_MODULES) + " node -e " +
                         ShellQuote(script) + " " + ShellQuote((dir / "prompt.md").string()));
  // An ASSERT can't be used in a function that returns a value, so a failing node run is recorded
  // here and the parse below goes on with whatever was printed.
  EXPECT_EQ(ran.Status, 0) << ran.Stdout;
  return nlohmann::json::parse(ran.Stdout).get<std::vector<std::string>>();
}

// A path is shortened only when it stays below the base: /r/a\b becomes a/b, while /r/../x begins
// with /r/ but climbs out of it and is kept whole. COM1 is a Windows device name, so a path
// through it doesn't count as local either.
TEST(RelativeOrAbs, StaysLocalOrKeepsThePath) {
  const struct {
    const char *base, *path, *want;
  } cases[] = {
      {"/r", "/r", "."},
      {"/r", "/r/.tandrel/capture.json", ".tandrel/capture.json"},
      {"/r", "/r/a\\b", "a/b"},
      {"/r", "/data/capture", "/data/capture"},
      {"/r", "/r/../x", "/r/../x"},
      {"/r", "/r/COM1/x", "/r/COM1/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(relativeOrAbs(c.base, c.path), c.want) << c.path;
}

// With root /r and work folder /w/tree, /r/.tandrel maps to /w/tree/.tandrel. When the work folder
// is the root itself the path comes out unchanged. The last case shows that a plain prefix test
// isn't enough: /r/../r2 starts with /r/ yet lies outside the repository.
TEST(ResolvedCaptureDir, InsideTheRepositoryIsTheWorkFolderCopy) {
  const struct {
    const char *dir, *folder, *want;
  } cases[] = {
      {"/r/.tandrel", "/w/tree", "/w/tree/.tandrel"},
      {"/r/app/capture", "/r", "/r/app/capture"},
      {"/data/projects/k/capture", "/w/tree", "/data/projects/k/capture"},
      {"/r/../r2/.tandrel", "/w/tree", "/r/../r2/.tandrel"},
  };
  for (const auto& c : cases) {
    // rn stays null here, so resolvedCaptureDir has to work from root and captureDir alone.
    captureAgentTask t;
    t.root = "/r";
    t.captureDir = c.dir;
    EXPECT_EQ(t.resolvedCaptureDir(c.folder), c.want) << c.dir;
  }
}

class RecentDiffTest : public ::testing::Test {
 protected:
  void SetUp() override { gitx::testing::IsolateGit(); }
  base::testing::TempDir tmp_;
};

// One repository with two commits serves all the cases: a long log, a short diff since the first
// commit, an empty diff since HEAD, and values of since that must give nothing.
TEST_F(RecentDiffTest, CutsLongOutputAndRefusesOptionsAndUnknownCommits) {
  const std::string repo = tmp_ / "r";
  testing::MakeRepo(repo);
  const std::string first = gitx::testing::ShOut(repo, "git rev-parse HEAD");
  // A subject of 10,000 bytes makes the log longer than the cut.
  gitx::testing::ShOut(repo,
                       "echo more > more.txt && git add more.txt && git commit -qm \"$(printf "
                       "'x%.0s' $(seq 10000))\"");
  // The expected text comes from the same git log command, so the cut can be compared byte for
  // byte.
  const std::string log = gitx::testing::ShOut(repo, "git log -n 5 --stat --oneline");
  // Without a log longer than the limit the next comparison would say nothing about cutting, so
  // the test stops here if the long subject got lost.
  ASSERT_GT(log.size(), 10000u);
  const std::string cut = recentDiffSummary(base::Background(), repo, "");
  // The first 8,192 bytes are kept and the mark is added after them, which makes the result 8,196
  // bytes long.
  EXPECT_EQ(cut, log.substr(0, 8192) + "\n...");
  const std::string stat = recentDiffSummary(base::Background(), repo, first);
  EXPECT_NE(stat.find("more.txt"), std::string::npos) << stat;
  EXPECT_FALSE(stat.ends_with("\n")) << stat;
  const std::string head = gitx::testing::ShOut(repo, "git rev-parse HEAD");
  // Nothing has changed since HEAD, so the summary falls back to the recent commits and equals the
  // one made with an empty since.
  EXPECT_EQ(recentDiffSummary(base::Background(), repo, head), cut) << "nothing since: the last commits";
  // The first two values would be read by git as options, and the third is a well-formed hash that
  // names no commit. These give an empty summary and not the fallback, so the prompt never shows
  // changes from the wrong range.
  for (const char* since : {"--output=x", "-p", "0123456789abcdef0123456789abcdef01234567"}) {
    EXPECT_EQ(recentDiffSummary(base::Background(), repo, since), "") << since;
  }
  // git's --output option writes to a file, so a file named x in the repository would mean that
  // since had reached git as an option.
  EXPECT_FALSE(fs::exists(fs::path(repo) / "x"));
}

// The prompt is checked twice, as raw text for its wording and as parsed Markdown for its
// structure. The second check compares the whole list, so an extra heading, block or item fails it
// too.
TEST(ExplorePrompt, ListsFortyChangedFilesEveryDarkOneAndNamesAsOneLineOfCode) {
  base::testing::TempDir tmp;
  recorder::AffectedReport report;
  for (int i = 0; i < 45; ++i)
    report.ChangedFiles.push_back("src/page" + std::to_string(i) + ".tsx");
  // Each name would break a careless bullet: a backtick ends a single-backtick code span, brackets
  // and parentheses make a link, and a newline splits the item.
  report.NewDarkFiles = {"src/a`b.tsx", "[x](http://e)", "two\nlines.tsx"};
  // The config is null and the playbook empty, so the prompt must have no section for either; the
  // expected list ends at the capture entrypoint.
  const std::string prompt =
      writeExplorePrompt("Shop", "/r/.tandrel", "/r", nullptr, "", report, "", {"api.example.com"});
  EXPECT_TRUE(prompt.starts_with("# Explore new and unreached screens for Shop\n\n")) << prompt;
  EXPECT_NE(prompt.find("Approved external hosts: `api.example.com` (loopback is always allowed)."),
            std::string::npos);
  EXPECT_NE(prompt.find("`.tandrel/capture.json`"), std::string::npos) << prompt;
  // A plain name renders as the bullet shows it.
  EXPECT_NE(prompt.find("\n- `src/page0.tsx`\n"), std::string::npos);
  // Numbering starts at 0, so page39 is the fortieth and last name shown and page40 the first left
  // out.
  EXPECT_EQ(prompt.find("src/page40.tsx"), std::string::npos);

  std::vector<std::string> want{"H1 Explore new and unreached screens for Shop",
                                "H2 Newly changed files with no captured screens yet",
                                "I src/a`b.tsx",
                                "I [x](http://e)",
                                "I two lines.tsx",
                                "H2 Changed files since last capture"};
  for (int i = 0; i < 40; ++i) want.push_back("I src/page" + std::to_string(i) + ".tsx");
  // 45 changed files less the 40 listed leaves 5. The three dark files above have no such line.
  want.push_back("I ... and 5 more");
  want.push_back("H2 Capture entrypoint");
  EXPECT_EQ(blocks(prompt, tmp.Path()), want) << prompt;
}

// Each input carries backticks of its own. The playbook's closing line of three backticks would
// end a three-backtick fence early, and the rest of the text would then be parsed as headings and
// prose.
TEST(HealPrompt, EachSectionIsOneCodeBlockHoldingItsText) {
  base::testing::TempDir tmp;
  CaptureState state;
  state.Outcome = "failed";
  state.Err = "selector ```#buy``` not found";
  recorder::DiscoveredConfig config;
  config.Path = "/r/.tandrel/capture.json";
  const std::string config_text = "{\"command\": [\"node\", \"capture.mjs\"]}";
  const std::string diff = " app.js | 2 +-\n ````` odd.md | 1 +";
  const std::string playbook = "# Playbook\n\n```sh\nnpm start\n```";
  // The diff and the config get extra newlines around them here, while the expected blocks hold
  // trimmed text. Even the space that starts the diff's first line is gone.
  const std::string prompt =
      writeHealPrompt("Shop", "/r", diff + "\n\n", &config, "\n" + config_text, state, playbook,
                      "/r/.tandrel/CAPTURE.md", {});
  const std::string report = std::string(text::TrimSpace(state.Report("/r")));
  EXPECT_EQ(prompt.find("Approved external hosts"), std::string::npos);
  std::vector<std::string> got;
  // Only second-level headings and code blocks are compared, so the title and the instructions can
  // be reworded without touching the expected list. A code block's literal ends with a newline,
  // hence the one added to each expected text.
  for (const std::string& b : blocks(prompt, tmp.Path())) {
    if (b.starts_with("H2 ") || b.starts_with("C ")) got.push_back(b);
  }
  const std::vector<std::string> want{"H2 Failure report",
                                      "C " + report + "\n",
                                      "H2 Recent git changes",
                                      "C " + std::string(text::TrimSpace(diff)) + "\n",
                                      "H2 Current .tandrel/capture.json",
                                      "C " + config_text + "\n",
                                      "H2 Current .tandrel/CAPTURE.md",
                                      "C " + playbook + "\n"};
  EXPECT_EQ(got, want) << prompt;
  EXPECT_TRUE(prompt.starts_with("# Heal Tandrel capture for Shop\n\n")) << prompt;
  EXPECT_NE(prompt.find("Tandrel will automatically run `capture.json`"), std::string::npos);
}

class CaptureAgentRunTest : public testing::ModelTest {
 protected:
  // The agent is registered and the repository made before the app starts, so the project opens
  // with both in place.
  Project& open(std::string_view script) {
    agent_.emplace(script);
    testing::RegisterScripted(::getenv("HOME"), *agent_);
    repo_ = tmp_ / "shop";
    testing::MakeRepo(repo_);
    Options o;
    o.Helper = TANDREL_PROGRAM;
    NewApp(std::move(o));
    OpenAndWait(repo_);
    EXPECT_NE(app_->Project(), nullptr);
    return *app_->Project();
  }

  // Runs the loop until the callback has given the question or the refusal. The callback writes to
  // locals of this method, so the wait must come before the return.
  std::pair<std::shared_ptr<CaptureAgentQuestion>, base::Status> explore(Project& p,
                                                                         std::string_view work_in) {
    bool done = false;
    std::pair<std::shared_ptr<CaptureAgentQuestion>, base::Status> got{nullptr, base::Ok()};
    p.agents().PrepareExploreGaps("scripted", work_in,
                         [&](std::shared_ptr<CaptureAgentQuestion> q, base::Status st) {
                           EXPECT_FALSE(done) << "called twice";
                           got = {std::move(q), st};
                           done = true;
                         });
    EXPECT_TRUE(loop_.RunUntil([&] { return done; }, "the question"));
    return got;
  }

  void until(const std::function<bool()>& pred, std::string_view what) {
    UntilTicking(pred, what, std::chrono::seconds(90));
  }

  std::optional<acp::testing::ScriptedAgent> agent_;
  std::string repo_;
};

// Follows one question from asking to the end of its run. Asking is free and starts nothing, so
// two questions can be open together; approving is what takes the project's single place for a
// capture agent.
TEST_F(CaptureAgentRunTest, AnExploreRunWithoutACaptureConfigurationWaitsAndIsTheOnlyOne) {
  Project& p = open("{}");
  auto [q, st] = explore(p, "folder");
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->Kind, "explore");
  EXPECT_EQ(q->Where, repo_);
  EXPECT_EQ(q->Branch, "");
  EXPECT_TRUE(q->VerifiesConfig);
  EXPECT_TRUE(q->prompt.starts_with("# Explore new and unreached screens for ")) << q->prompt;
  // An empty place to work means a worktree. Where then names the folder that holds the worktrees,
  // since the tree itself isn't made until a run starts, and Branch is the name proposed.
  auto tree = explore(p, "").first;
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->Branch, "tandrel/explore-screens");
  EXPECT_TRUE(tree->Where.ends_with("/worktrees")) << tree->Where;
  // A command that changed since the question is refused.
  CaptureAgentQuestion changed = *q;
  changed.Argv.push_back("--more");
  auto refused = p.agents().ApproveCaptureAgent(&changed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), kCaptureAgentChanged);

  auto run = p.agents().ApproveCaptureAgent(q.get());
  ASSERT_TRUE(run) << run.error().Message();
  ASSERT_NE(*run, nullptr);
  EXPECT_TRUE(IsCaptureAgent(run->get()));
  EXPECT_EQ((*run)->Label, "Explore new screens");
  EXPECT_EQ(p.agents().CaptureAgentRun(), *run);
  // Either kind is refused while one lives.
  auto again = p.agents().ApproveCaptureAgent(q.get());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), kCaptureAgentBusy);
  bool asked = false;
  // This refusal comes before the call returns, which is why asked is checked without running the
  // loop.
  p.agents().PrepareHealCapture("scripted", "folder",
                       [&](std::shared_ptr<CaptureAgentQuestion> got, base::Status s) {
                         EXPECT_EQ(got, nullptr);
                         // An ASSERT inside a lambda leaves only the lambda. asked would then stay
                         // false and the check after the call would fail as well.
                         ASSERT_FALSE(s);
                         EXPECT_EQ(s.error().Message(), kCaptureAgentBusy);
                         asked = true;
                       });
  EXPECT_TRUE(asked);

  until([&] { return (*run)->RunView.Waiting && (*run)->RunView.Line == "Waiting for your reply"; },
        "the wait");
  p.agents().StopRun(**run);
  until([&] { return !Alive((*run)->RunView.State); }, "the stop");
  EXPECT_EQ((*run)->RunView.State, "stopped");
}

// The project folder is the work folder here, so the configuration this test writes is the one the
// run tests after each turn.
TEST_F(CaptureAgentRunTest, AFailingHealGetsTwoFixPromptsThenWaitsAndAPassCompletes) {
  Project& p = open("{}");
  // Each call replaces the whole file, which lets the test turn a failing capture into a passing
  // one while the run waits.
  auto config = [&](const std::string& script) {
    nlohmann::json c{{"schema", "tandrel.project-capture/1"}, {"command", {"sh", "-c", script}}};
    fs::create_directories(fs::path(repo_) / ".tandrel");
    std::ofstream(fs::path(repo_) / ".tandrel/capture.json") << c.dump();
  };
  config("echo broken; exit 3");
  bool done = false;
  std::shared_ptr<CaptureAgentQuestion> q;
  p.agents().PrepareHealCapture("scripted", "folder",
                       [&](std::shared_ptr<CaptureAgentQuestion> got, base::Status st) {
                         EXPECT_TRUE(st) << st.error().Message();
                         q = std::move(got);
                         done = true;
                       });
  ASSERT_TRUE(loop_.RunUntil([&] { return done; }, "the question"));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->VerifiesConfig);
  EXPECT_EQ(q->Summary, "Inspect the failed capture, fix the capture script, and re-verify it.");
  EXPECT_NE(q->prompt.find("\n## Current .tandrel/capture.json\n"), std::string::npos) << q->prompt;
  auto run = p.agents().ApproveCaptureAgent(q.get());
  ASSERT_TRUE(run) << run.error().Message();
  // A copy of the shared pointer keeps the run readable after it has ended.
  const std::shared_ptr<app::Run> r = *run;
  EXPECT_EQ(r->Label, "Heal capture");

  until([&] { return r->RunView.Waiting && r->RunView.Line == kCaptureStillFailed; },
        "the third failure");
  std::vector<std::string> sent;
  // A log line is the word recv, a space and the message, so the JSON starts at byte 5.
  for (const std::string& l : agent_->Log()) {
    if (l.starts_with("recv ") && l.find("\"method\":\"session/prompt\"") != std::string::npos) {
      auto msg = base::JsonValue::parse(l.substr(5), nullptr, false);
      sent.push_back(msg["params"]["prompt"][0]["text"].get<std::string>());
    }
  }
  // The heal prompt and two fix prompts make three turns. The capture fails after each, and the
  // third failure waits for the person instead of sending a fourth prompt.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], q->prompt);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(sent[i].starts_with("Tandrel tested your capture script and it failed:\n\n- "))
        << sent[i];
    EXPECT_NE(sent[i].find(q->command), std::string::npos) << sent[i];
  }

  // The person's reply reaches the agent; the script it left then passes.
  const std::string head = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  // The passing script must be in place before the reply is sent, because the capture is tested
  // again after the turn the reply starts. TANDREL_TRACES_DIR is left for the shell of the capture
  // command to expand.
  config("python3 '" TANDREL_APP_TESTING "/make_run.py' \"$TANDREL_TRACES_DIR\" r1 " + head + " 2");
  p.agents().ReplyRun(*r, "Fixed it.");
  until([&] { return !Alive(r->RunView.State); }, "the run's end");
  EXPECT_EQ(r->RunView.State, "completed") << r->RunView.Why;
}

}  // namespace
}  // namespace tandrel::app
