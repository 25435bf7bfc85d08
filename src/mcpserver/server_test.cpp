// The server's frame in process: defaults, identity, the error wording, the
// crash guard, the reply cap, one store opening for concurrent first calls,
// the argument checks that run before the store is touched, and the JSON-RPC
// session over a pipe.
#include "mcpserver/server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/testing/temp_dir.h"
#include "gitx/testing/test_repo.h"
#include "mcpserver/plain_error.h"
#include "mcpserver/transport.h"
#include "store/actors.h"
#include "store/engine/errors.h"
#include "store/store.h"
#include "store/testing/raw_access.h"

namespace tandrel::mcpserver {
namespace {

using namespace std::chrono_literals;

// Base fixture for the server tests: a real store in a temporary directory, handed to the server
// through a custom opener. A test changes what options() returns, builds the server with server(),
// and then calls it directly or through callTool. The server comes from newServer and not New, so
// closing the store stays the fixture's job.
class ServerTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves SetUp early with st_ still null, which is why TearDown checks it before
  // closing.
  void SetUp() override {
    auto st = store::Store::OpenAt(base::Background(), tmp_ / "project.db", tmp_ / "blobs");
    ASSERT_TRUE(st) << st.error().Message();
    st_ = *st;
  }
  // The server goes first because its tools work on the store; closing the store under a live
  // server would leave it with a closed one.
  void TearDown() override {
    server_.reset();
    if (st_) {
      EXPECT_TRUE(st_->Close());
    }
  }

  // The project path tmp_/repo is only named here, not created; a test that needs a git repository
  // there must make it itself. CallTimeout, OpenTimeout, MaxReplyBytes and Version stay unset, so
  // the defaults apply, among them the 20 s and 2,097,152 bytes that later tests expect in
  // messages.
  Options options() {
    Options o;
    o.Project = {tmp_ / "repo", std::string(40, 'a'), tmp_ / "project.db"};
    o.Agent = "acc-1";
    // Ignores the path and returns the store SetUp opened. The count goes up before the wait on
    // the gate, so a second opening would be counted even while the first is still held back. The
    // lambda keeps this, so the options must not outlive the fixture.
    o.Open = [this](const base::Context&, std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
      ++opens_;
      if (gate_) gate_->Wait();
      return st_;
    };
    return o;
  }
  // Replaces the fixture's server. A reference from an earlier call, or to that server's options
  // or tools, dangles afterwards, so loops take a new one on each pass.
  Server& server(Options o) {
    server_ = Server::newServer(std::move(o));
    return *server_;
  }
  Server& server() { return server(options()); }

  // Needs server() to have run first. An unknown tool comes back as nullopt; that is recorded as a
  // failure and turned into an empty result, so the test can go on to its other checks.
  ToolResult callTool(std::string_view name, std::string_view args) {
    auto r = server_->callTool(base::Background(), name, base::JsonValue::parse(args));
    EXPECT_TRUE(r.has_value()) << name;
    return r.value_or(ToolResult{});
  }

  // Declared first and so destroyed last: the directory outlives the store and the server that
  // have files in it.
  base::testing::TempDir tmp_;
  std::shared_ptr<store::Store> st_;
  std::unique_ptr<Server> server_;
  // Atomic because the opener may run for calls made on different threads.
  std::atomic<int> opens_ = 0;
  // Empty means an opening returns at once. A test that wants to hold it back must fill this
  // before its first call and raise it later.
  std::optional<base::Signal> gate_;
};

TEST_F(ServerTest, AppliesDefaultsForZeroAndNegativeOptions) {
  for (int sign : {0, -1}) {
    Options o = options();
    // The two passes give 0 s and -1 s, and 0 and -1 bytes below, so both sides of "zero or
    // negative" are covered.
    o.CallTimeout = sign * 1s;
    o.OpenTimeout = sign * 1s;
    o.MaxReplyBytes = sign;
    const Options& got = server(o).options();
    EXPECT_EQ(got.CallTimeout, 20s);
    EXPECT_EQ(got.OpenTimeout, 10s);
    EXPECT_EQ(got.MaxReplyBytes, 2097152);
    EXPECT_EQ(got.Version, "0.1.0");
  }
}

TEST_F(ServerTest, IdentityFallsBackToAgentForUnfitNames) {
  // One letter plus 63 more is 64 characters, the longest name the pattern accepts. The case with
  // "c" added has 65 and falls back.
  const std::string longest = "a" + std::string(63, 'b');
  const std::pair<std::string, std::string> cases[] = {
      {"acc-1", "acc-1"},         {"Bot_2.x", "Bot_2.x"}, {longest, longest},
      {longest + "c", "agent"},   {"-lead", "agent"},     {" lead", "agent"},
      {"two words", "agent"},     {"", "agent"},
  };
  for (const auto& [name, want] : cases) {
    Options o = options();
    o.Agent = name;
    // Kind is "agent" whether or not the name fits; the fallback changes actorName and name, which
    // are expected to be equal.
    Identity me = server(o).identity();
    EXPECT_EQ(me.kind, "agent") << name;
    EXPECT_EQ(me.actorName, want) << name;
    EXPECT_EQ(me.name, want) << name;
  }
}

TEST_F(ServerTest, ExplainRewordsWhatReachesTheAgent) {
  Server& s = server();
  // The deadline sits under two wraps, so explain has to look through the whole chain to find it.
  // The expected wording differs from the bare deadline's: this one names the tool and suggests
  // narrowing, while the bare one is put down to a busy store.
  const base::Error git_deadline = base::Errorf(
      "listing tracked files: %w",
      base::Errorf("git ls-files: %w", base::ErrDeadlineExceeded));
  struct Case {
    std::string name;
    base::Error err;
    std::string tool;
    std::string want;
  };
  // The 20s in the expected texts is the default call time-out, so changing that default changes
  // these strings too. The bare deadline has an empty want because it is checked in parts below.
  const Case cases[] = {
      {"plain inside a wrap", base::Errorf("reading: %w", plainError("no frame f1 in this project")),
       "", "reading: no frame f1 in this project"},
      {"no project", base::Errorf("%w: somewhere", project::ErrNoProject), "",
       base::Errorf("%w: somewhere", project::ErrNoProject).Message()},
      {"bare deadline", base::ErrDeadlineExceeded, "get_app_map", ""},
      {"git met the deadline", git_deadline, "list_dark_files",
       "list_dark_files did not finish within 20s; narrow it or try again"},
      {"canceled", base::ErrCanceled, "", "the call was canceled"},
      {"person only", base::Errorf("%w: agent acc-1", store::ErrPersonOnly), "",
       "only a person can do that in Tandrel"},
      {"writer race", store::ErrWriterRace, "",
       "another process kept changing this comment at the same moment; read it again and retry"},
      {"closed", store::ErrClosed, "", "the helper is shutting down"},
      {"other", base::Errorf("disk on fire"), "", "disk on fire"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Error got = s.explain(c.err, c.tool);
    // Checks the kind of the error as well as its text, so callers can still test for ErrStoreBusy
    // after the rewording. The message must begin with that error's own text and end with the
    // advice.
    if (c.name == "bare deadline") {
      EXPECT_TRUE(base::Is(got, project::ErrStoreBusy));
      EXPECT_TRUE(got.Message().ends_with(
          ": it did not answer within 20s. The Tandrel app or an import may be holding it; try "
          "again in a moment"))
          << got.Message();
      EXPECT_TRUE(got.Message().starts_with(project::ErrStoreBusy.Message()));
    } else {
      EXPECT_EQ(got.Message(), c.want);
    }
  }
}

TEST_F(ServerTest, CrashInsideABodyIsReportedAndTheNextCallServed) {
  std::vector<std::string> logged;
  Options o = options();
  o.Logger = base::Logger(base::LogLevel::kInfo, [&](std::string_view l) { logged.emplace_back(l); });
  Server& s = server(o);
  auto crashed = s.call(base::Background(), "get_comment",
                        [](const base::Context&, store::Store&) -> base::Status {
                          // An exception, not an error status: call has to catch it and turn it
                          // into the status checked below instead of letting it leave the server.
                          throw std::runtime_error("boom");
                        });
  ASSERT_FALSE(crashed);
  EXPECT_EQ(crashed.error().Message(),
            "get_comment failed inside the helper, possibly part way through; get_comment shows "
            "what was saved. This is a bug in Tandrel");
  // Stops the test unless there is exactly one record, since the next check reads logged[0].
  ASSERT_EQ(logged.size(), 1u);
  // The pattern ends at "stack=" because the trace after it varies between builds.
  EXPECT_NE(logged[0].find("msg=\"tool panicked\" tool=get_comment panic=boom stack="),
            std::string::npos)
      << logged[0];
  // Uses the same server and tool name, so a lock or slot left taken by the crashed call would
  // show up here.
  EXPECT_TRUE(s.call(base::Background(), "get_comment",
                     [](const base::Context&, store::Store&) { return base::Ok(); }));
}

TEST_F(ServerTest, RepliesOverTheCapAreReplacedByTheirSize) {
  Server& s = server();
  // Size of the encoded reply with an empty text. Each 'a' adds one byte, as it needs no JSON
  // escaping, so a text of size - overhead letters encodes to exactly size bytes.
  const size_t overhead = EncodeToolResult(ToolResult{false, "", ""}).size();
  for (int64_t size : {2097152, 2097153}) {
    Tool t;
    t.name = "big";
    t.inputSchema = std::make_shared<const base::JsonValue>(base::JsonValue::object());
    // Captures the loop's size by reference, which holds because the tool is called within the
    // same pass. The next pass adds a tool of the same name, and that replaces this one.
    t.handler = [&](const base::Context&, const base::JsonValue&) {
      return ToolResult{false, std::string(static_cast<size_t>(size) - overhead, 'a'), ""};
    };
    s.addTool(std::move(t));
    ToolResult r = callTool("big", "{}");
    // The limit is inclusive: 2097152 bytes pass unchanged, and one byte more replaces the whole
    // reply with an error. The reported 2097153 is the encoded size, not the length of the text.
    if (size == 2097152) {
      EXPECT_FALSE(r.isError);
      EXPECT_EQ(EncodeToolResult(r).size(), 2097152u);
    } else {
      EXPECT_TRUE(r.isError);
      EXPECT_EQ(r.text,
                "big ran, but its reply came to 2097153 bytes, over the helper's limit of 2097152, "
                "so the reply was not sent. This is a bug in Tandrel. Narrow the request if the "
                "tool takes a filter or limit; get_comment shows what a change did.");
    }
  }
}

TEST_F(ServerTest, TwoCallsBeforeTheStoreOpensShareOneOpening) {
  // Must be set before the threads start, or the first opening would return at once and the calls
  // might never overlap.
  gate_.emplace();
  Server& s = server();
  auto body = [](const base::Context&, store::Store&) { return base::Ok(); };
  std::jthread a([&] { EXPECT_TRUE(s.call(base::Background(), "get_app_map", body)); });
  std::jthread b([&] { EXPECT_TRUE(s.call(base::Background(), "list_screens", body)); });
  // Gives both threads time to reach the opening while the gate holds it. Without the pause one
  // call could be finished before the other began, and a count of 1 would prove nothing about
  // sharing.
  std::this_thread::sleep_for(50ms);
  gate_->Raise();
  // Both calls must have ended before the count is read, or a late second opening could be missed.
  a.join();
  b.join();
  EXPECT_EQ(opens_.load(), 1);
}

TEST_F(ServerTest, ArgumentsAreRefusedBeforeTheStoreIsOpened) {
  // One server serves the whole table, so the count of openings checked after the loop covers all
  // the cases together.
  server();
  struct Case {
    std::string_view tool;
    std::string_view args;
    std::string want;  // the whole text, or its start for schema misfits
  };
  // Several values lie one past the end of their range, such as limit 201 for 1 to 200 and 401 for
  // 1 to 400. Capitalised words such as "Tab", "Handler" and "Gap" show that the listed words are
  // matched by exact case.
  const Case cases[] = {
      {"get_screen", R"({})", "pass exactly one of frame_id and screen_id"},
      {"get_screen", R"({"frame_id":"f","screen_id":"s"})", "pass exactly one of frame_id and screen_id"},
      {"get_screen", R"({"frame_id":"../x"})",
       "frame_id is not a Tandrel id; pass it exactly as a tool returned it"},
      {"get_screen", R"({"frame_id":"f","code_offset":-1})", "code_offset must be 0 or greater"},
      {"get_screen", R"({"frame_id":"f","code_tier":"Handler"})",
       "code_tier must be one of handler, state, async, server, presenter, composable or shell"},
      {"get_screen", R"({"frame_id":"f","code_limit":"x"})", "validating \"arguments\":"},
      {"list_screens", R"({"surface":"Tab"})",
       "surface must be one of tab, screen, cover, sheet, pane, gate or external"},
      {"list_screens", R"({"platform":"an droid"})",
       "platform must be a single word, such as android or web"},
      {"list_screens", R"({"limit":201})", "limit must be 1 to 200"},
      {"list_journeys", R"({"limit":-1})", "limit must be 1 to 200"},
      {"get_journey", R"({})", "validating \"arguments\":"},
      {"get_journey", R"({"id":null})", "validating \"arguments\":"},
      {"find_screens", R"({"lines":"12"})", "pass file, symbol or both"},
      {"find_screens", R"({"symbol":"A.b","lines":"12"})", "lines needs file"},
      {"find_screens", R"({"file":"a.ts","lines":"0"})",
       "lines must be a line or a range such as 12 or 10-20, 1 to 10000000"},
      {"find_screens", R"({"file":"a.ts","lines":"20-10"})",
       "lines must be a line or a range such as 12 or 10-20, 1 to 10000000"},
      {"find_screens", R"({"file":"a.ts","lines":"12-"})",
       "lines must be a line or a range such as 12 or 10-20, 1 to 10000000"},
      {"find_screens", R"({"file":"/x"})",
       "file path \"/x\" must be relative to the repository root, with / between folders"},
      {"find_screens", R"({"symbol":"a b"})",
       "symbol must be a name as captures spell it, such as FieldStore.dispatch"},
      {"find_screens", R"({"symbol":"a","repo":"-x"})", "repo must be a repository's name"},
      {"list_operations", R"({"category":"Action"})",
       "category must be one of action, navigation, form, read or system"},
      {"get_operation", R"({"operation":" "})",
       "operation is required; pass an id or key from list_operations"},
      {"get_operation", R"({"operation":"op_1","limit":101})", "limit must be 1 to 100"},
      {"list_hot_code", R"({"tier":"Handler"})",
       "tier must be one of handler, state, async, server, presenter, composable or shell"},
      {"list_hot_code", R"({"sample_steps":501})", "limit must be 1 to 500"},
      {"list_hot_code", R"({"repo":"a b"})", "repo must be a single word"},
      {"list_dark_files", R"({"prefix":"../up"})",
       "prefix must be a repository-relative folder path with no leading / or .."},
      {"list_dark_files", R"({"prefix":" /src "})",
       "prefix must be a repository-relative folder path with no leading / or .."},
      {"list_dark_files", R"({"prefix":"src\\ui"})",
       "prefix must be a repository-relative folder path with no leading / or .."},
      {"list_dark_files", R"({"limit":401})", "limit must be 1 to 400"},
      {"resolve_comment", R"({"id":"c1"})",
       "Refused: only a person resolves a comment in Tandrel, after reviewing the change. Call "
       "submit_for_review with a summary and the changed files; the person resolves the comment "
       "from there."},
      {"list_components", R"({"platform":"android tv"})",
       "platform and device are single words, such as android and phone"},
      {"list_components", R"({"device":"phone"})", "device needs platform"},
      {"list_components", R"({"kind":"Button"})",
       "kind is one of button, row, field, checkbox, tab, chip, text, picture, card, bar or sheet"},
      {"list_components", R"({"limit":401})", "limit must be 1 to 400"},
      {"list_components", R"({"limit":-1})", "limit must be 1 to 400"},
      {"get_component", R"({"kind":"","name":"Save"})", "kind and name are both needed, as list_components gave them"},
      {"get_component", R"({"kind":"Button","name":"Save"})", "kind is one of button"},
      {"get_component", R"({"kind":"button","name":"Save","platform":"-x"})",
       "platform and device are single words"},
      {"get_scale", R"({"measure":"Gap"})", "measure is one of gap, corner, text, fill or ink"},
      {"get_scale", R"({"limit":201})", "limit must be 1 to 200"},
      {"get_screen_components", R"({})", "pass exactly one of frame_id and screen_id"},
      {"get_screen_components", R"({"frame_id":"f1","screen_id":"s1"})",
       "pass exactly one of frame_id and screen_id"},
      {"get_screen_components", R"({"frame_id":"f1","limit":401})", "limit must be 1 to 400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + std::string(c.args));
    ToolResult r = callTool(c.tool, c.args);
    EXPECT_TRUE(r.isError);
    // Compares only the start, because some wants hold just the beginning of the text, such as
    // "kind is one of button" without the rest of the list.
    EXPECT_TRUE(r.text.starts_with(c.want)) << r.text;
    // A schema misfit must also name the argument at fault: "id" for get_journey, and code_limit
    // for the one get_screen case that reaches this branch.
    if (c.want.starts_with("validating")) {
      EXPECT_NE(r.text.find(c.tool == "get_journey" ? "\"id\"" : "code_limit"), std::string::npos)
          << r.text;
    }
  }
  // Has to come before the call below, which does open the store.
  EXPECT_EQ(opens_.load(), 0);
  // Blanks around the range and unknown keys pass; this call is the first to open the store.
  EXPECT_FALSE(callTool("find_screens", R"({"file":"a.ts","lines":" 10 - 20 ","unknown":1})").isError);
}

TEST_F(ServerTest, FreshnessFollowsHeadBetweenWarmCalls) {
  gitx::testing::IsolateGit();
  // The same path as the project root in options(), so the server looks at this repository's HEAD.
  const std::string repo = tmp_.Mkdir("repo");
  gitx::testing::InitRepo(repo);
  const std::string first = gitx::testing::ShOut(repo, "git rev-parse HEAD");
  // Stores a run whose commit is the present HEAD, so the distance starts at 0. It is written
  // before the server exists and the store is not changed again, which leaves HEAD as the only
  // thing that moves in this test.
  auto w = store::storetest::Write(
      *st_, {{"INSERT INTO runs(id, doc, status) VALUES ('r1', ?, 'passed')",
              {std::string(R"({"id":"r1","status":"passed","commit":")") + first + R"("})"}}});
  ASSERT_TRUE(w) << w.error().Message();
  server();
  // Falls back to an empty object when the reply has no freshness. The -1 defaults in the checks
  // below then fail, so a missing count isn't mistaken for 0.
  auto freshness = [&] {
    ToolResult r = callTool("get_app_map", "{}");
    EXPECT_FALSE(r.isError) << r.text;
    return base::JsonValue::parse(r.structured).value("freshness", base::JsonValue::object());
  };
  base::JsonValue f = freshness();
  EXPECT_EQ(f.value("headCommit", ""), first) << f.dump();
  EXPECT_EQ(f.value("commitsBehind", -1), 0) << f.dump();
  EXPECT_EQ(freshness(), f) << "a warm call answers the same";
  // Moves HEAD without touching a file or the store. The data version stays the same, so a cache
  // that followed it alone would still answer 0 commits behind.
  gitx::testing::Sh(repo, "git commit -q --allow-empty -m second");
  f = freshness();
  EXPECT_EQ(f.value("headCommit", ""), gitx::testing::ShOut(repo, "git rev-parse HEAD")) << f.dump();
  EXPECT_EQ(f.value("stale", false), true);
  // The run still points at the first commit and HEAD is now the second, hence 1.
  EXPECT_EQ(f.value("commitsBehind", -1), 1) << f.dump();
}

TEST_F(ServerTest, AnEmptyStoreGivesZeroCountsAndEmptyLists) {
  server();
  // Compared as exact strings, so the order of keys matters as well as the values. Zero counts and
  // empty lists must be written out, not left away.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"get_app_map",
       R"({"runs":0,"journeys":0,"screens":0,"steps":0,"operations":0,"unreachedRoutes":0,"areas":[],"fromApp":{"untrusted":true}})"},
      {"list_screens",
       R"({"screens":[],"count":0,"more":0,"unreachedRoutes":0,"fromApp":{"untrusted":true}})"},
      {"list_journeys", R"({"journeys":[],"count":0,"more":0,"fromApp":{"untrusted":true}})"},
      {"list_operations", R"({"operations":[],"count":0,"more":0,"fromApp":{"untrusted":true}})"},
  };
  for (const auto& [tool, want] : cases) {
    ToolResult r = callTool(tool, "{}");
    EXPECT_FALSE(r.isError) << r.text;
    // The text item and the structured output carry the same JSON.
    EXPECT_EQ(r.structured, want);
    EXPECT_EQ(r.text, want);
  }
  // A whole number written with a zero fraction is the integer a limit wants.
  ToolResult limited = callTool("list_operations", R"({"limit":5.0})");
  // 5.0 passes the schema as an integer and then the range check, unlike the string "x" given for
  // code_limit in the argument tests.
  EXPECT_FALSE(limited.isError) << limited.text;
  EXPECT_EQ(limited.text, R"({"operations":[],"count":0,"more":0,"fromApp":{"untrusted":true}})");
  // Looking up one item by id differs from listing: on an empty store it gives a message naming
  // what was asked for, not an empty record.
  EXPECT_EQ(callTool("get_screen", R"({"frame_id":"f1"})").text, "no frame f1 in this project");
  EXPECT_EQ(callTool("get_journey", R"({"id":"j1"})").text, "no journey j1 in this project");
  EXPECT_EQ(callTool("get_operation", R"({"operation":"op_1"})").text,
            "no matching operation in this project; call list_operations to see captured operations");
}

TEST_F(ServerTest, ListsTheToolsInRegistrationOrder) {
  for (bool record : {false, true}) {
    Options o = options();
    o.Record = record;
    const auto& tools = server(o).tools();
    // The six recording tools come after the 36 others, giving 42. Positions 15 and 35 therefore
    // hold the same tools in both passes, and only the last name changes.
    ASSERT_EQ(tools.size(), record ? 42u : 36u);
    EXPECT_EQ(tools.front().name, "list_boards");
    EXPECT_EQ(tools[15].name, "get_app_map");
    EXPECT_EQ(tools[35].name, "resolve_comment");
    EXPECT_EQ(tools.back().name, record ? "record_finish" : "resolve_comment");
    EXPECT_EQ(server_->instructions().find("Recording tools") != std::string::npos, record);
    EXPECT_TRUE(tools[15].annotations.readOnlyHint);
    // An unset destructive hint and an explicit false are different states: the read-only tool
    // leaves it unset, while tools[2] states false.
    EXPECT_FALSE(tools[15].annotations.destructiveHint.has_value());
    EXPECT_EQ(tools[2].annotations.destructiveHint, std::optional<bool>(false));
  }
  EXPECT_TRUE(server_->instructions().starts_with(
      "Tandrel holds review comments a person pinned on screens of this app, or drew areas on, "
      "linked to the code that renders them.\n"));
}

// A session over a pipe: the test writes lines and reads the reply lines.
class SessionTest : public ServerTest {
 protected:
  // The pipe, the input and the server must all exist before the thread starts, since Run uses
  // them at once. From then on the test talks to the server through the pipe and reads output_.
  void start(Options o) {
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    writeEnd_ = in[1];
    input_ = std::make_unique<FdInput>(in[0]);
    server(std::move(o));
    runner_ = std::jthread([this] { ran_ = server_->Run(base::Background(), *input_, output_); });
  }
  // Adds the newline that ends a message on the line transport, so callers pass the bare JSON.
  void send(std::string_view line) {
    std::string l(line);
    l += '\n';
    ASSERT_EQ(::write(writeEnd_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  // The reply line with this id, waiting for it up to a few seconds.
  base::JsonValue reply(std::string_view id) {
    // 500 tries of 10 ms give about 5 seconds. The search starts from the first reply each time,
    // so an id used twice in a session would find the older reply.
    for (int i = 0; i < 500; ++i) {
      for (const base::JsonValue& m : output_.messages()) {
        // Ids are compared in their JSON form: the number 1 is written as 1, but the string p has
        // to be asked for with its quotes.
        if (m.contains("id") && m["id"].dump() == id) return m;
      }
      std::this_thread::sleep_for(10ms);
    }
    // ASSERT can't be used in a function that returns a value, so the failure is recorded and an
    // empty value returned.
    ADD_FAILURE() << "no reply with id " << id;
    return {};
  }
  // Closing the write end is the end of input that makes Run return. The join must come before
  // ran_ is read and before TearDown destroys the server that the thread is using.
  void finish() {
    ::close(writeEnd_);
    runner_.join();
  }

  // Collects the session's output in memory. The session writes while the test reads, so both
  // sides take the mutex.
  struct captured : Output {
    base::Status Write(std::string_view bytes) override {
      std::lock_guard lock(mu);
      text.append(bytes);
      return base::Ok();
    }
    std::vector<base::JsonValue> messages() {
      std::lock_guard lock(mu);
      std::vector<base::JsonValue> out;
      size_t start = 0;
      // Takes complete lines only; text after the last newline waits for a later call. With one
      // full line and half of another, the result holds one message.
      for (size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
        out.push_back(base::JsonValue::parse(text.substr(start, lf - start)));
      }
      return out;
    }
    std::mutex mu;
    std::string text;
  };

  int writeEnd_ = -1;
  std::unique_ptr<FdInput> input_;
  captured output_;
  std::jthread runner_;
  // Written by the runner thread, so it may be read only after finish().
  base::Status ran_;
};

TEST_F(SessionTest, AnswersTheProtocolAndItsGaps) {
  start(options());
  // Sent before initialize on purpose: listing tools is refused at this point, while the ping
  // after it is answered.
  send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_EQ(reply("1")["error"]["message"], "initialize first");
  send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  EXPECT_EQ(reply("\"p\"")["result"], base::JsonValue::object());
  // Pairs of requested and answered protocol version. A version the server speaks is echoed; the
  // others, whether newer or unknown, get 2025-06-18.
  const std::pair<std::string, std::string> versions[] = {
      {"2025-11-25", "2025-06-18"}, {"2025-03-26", "2025-03-26"}, {"2024-11-05", "2024-11-05"},
      {"1999-01-01", "2025-06-18"}};
  // Starts at 10 to stay clear of the single-digit ids used elsewhere in this session.
  int id = 10;
  for (const auto& [asked, want] : versions) {
    send(base::Sprintf(R"({"jsonrpc":"2.0","id":%d,"method":"initialize","params":{"protocolVersion":%q}})", id, asked));
    base::JsonValue r = reply(std::to_string(id++))["result"];
    EXPECT_EQ(r["protocolVersion"], want) << asked;
    EXPECT_EQ(r["serverInfo"], base::JsonValue::parse(R"({"name":"tandrel","title":"Tandrel","version":"0.1.0"})"));
    EXPECT_EQ(r["capabilities"], base::JsonValue::parse(R"({"tools":{}})"));
  }
  send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  // This line and the batch after it have no id to answer to, so their errors carry a null id and
  // can't be awaited with reply(). They are checked after finish().
  send("not json");
  send(R"([{"jsonrpc":"2.0","id":2,"method":"ping"}])");
  send(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"no_such_tool"}})");
  EXPECT_EQ(reply("3")["error"]["code"], -32602);
  // Invalid UTF-8 in the arguments reads as U+FFFD; the call itself is served.
  send("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"tools/call\",\"params\":{\"name\":\"list_components\","
       "\"arguments\":{\"platform\":\"\xff\xfe\"}}}");
  EXPECT_EQ(reply("5")["result"]["content"][0]["text"],
            "platform and device are single words, such as android and phone");
  send(R"({"jsonrpc":"2.0","id":4,"method":"tools/list"})");
  EXPECT_EQ(reply("4")["result"]["tools"].size(), 36u);
  finish();
  EXPECT_TRUE(ran_);
  std::vector<int> null_codes;
  for (const base::JsonValue& m : output_.messages()) {
    if (m["id"].is_null()) {
      null_codes.push_back(m["error"]["code"].get<int>());
    }
  }
  // Parse error first, then invalid request for the batch, in the order sent. Exactly two entries
  // also means that the initialized notification drew no error with a null id.
  EXPECT_EQ(null_codes, (std::vector<int>{-32700, -32600}));
}

TEST_F(SessionTest, ACancelledCallGetsNoReplyAndEndOfInputWaitsForCalls) {
  start(options());
  std::atomic<bool> saw_cancel = false;
  Tool slow;
  slow.name = "slow";
  slow.inputSchema = std::make_shared<const base::JsonValue>(base::JsonValue::object());
  slow.handler = [&](const base::Context& ctx, const base::JsonValue&) {
    // Blocks until the call's context ends, so the handler can return only through a cancellation
    // or the end of the session.
    ctx.Wait();
    saw_cancel = true;
    return ToolResult{false, "late", ""};
  };
  server_->addTool(slow);
  send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  reply("1");
  send(R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"slow"}})");
  send(R"({"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"slow"}})");
  send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":5}})");
  // The answer to this ping shows that the session keeps reading and replying while slow calls are
  // still running.
  send(R"({"jsonrpc":"2.0","id":7,"method":"ping"})");
  reply("7");
  // Waits up to 2 seconds for call 5 to notice its cancellation. Call 6 is still blocked, so the
  // flag can't come from the end of input, which follows later.
  for (int i = 0; i < 200 && !saw_cancel; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(saw_cancel.load());
  // End of input cancels call 6 too and waits for it before the session ends.
  finish();
  // Looks at call 5 alone: its handler did return "late", but a result for a cancelled request
  // must be dropped.
  for (const base::JsonValue& m : output_.messages()) {
    EXPECT_NE(m["id"], 5);
  }
}

// The server asks the client nothing, so a response reaching it answers
// nothing: it is logged and gets no reply, which the client could take for
// the answer to a request of its own under the same id.
TEST_F(SessionTest, ResponsesItDidNotAskForAreLoggedAndNotAnswered) {
  // The logger runs while the session thread works, so the collected lines need a lock.
  std::mutex mu;
  std::vector<std::string> logged;
  Options o = options();
  o.Logger = base::Logger(base::LogLevel::kInfo, [&](std::string_view l) {
    std::lock_guard lock(mu);
    logged.emplace_back(l);
  });
  start(std::move(o));
  // Three shapes of response: a result, an error with a string id, and a null result. None has a
  // method, and each must be recognised as a response.
  send(R"({"jsonrpc":"2.0","id":1,"result":{}})");
  send(R"({"jsonrpc":"2.0","id":"two","error":{"code":-32601,"message":"method not found"}})");
  send(R"({"jsonrpc":"2.0","id":3,"result":null})");
  // A marker: it follows the three responses and is the one line here that earns a reply, so the
  // output must hold id 4 and nothing else.
  send(R"({"jsonrpc":"2.0","id":4,"method":"ping"})");
  reply("4");
  finish();
  EXPECT_TRUE(ran_);
  std::vector<std::string> ids;
  for (const base::JsonValue& m : output_.messages()) ids.push_back(m["id"].dump());
  EXPECT_EQ(ids, std::vector<std::string>{"4"});
  std::lock_guard lock(mu);
  int ignored = 0;
  for (const std::string& l : logged) {
    if (l.find("ignored a response the server did not ask for") != std::string::npos) ++ignored;
  }
  EXPECT_EQ(ignored, 3);
}

}  // namespace
}  // namespace tandrel::mcpserver
