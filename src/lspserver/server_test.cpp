// The server's lifecycle, dispatch, documents and commands over in-memory streams.
#include "lspserver/server.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/temp_dir.h"
#include "components/kept/kept.h"
#include "components/kept/read.h"
#include "components/kept/testing/shots.h"
#include "lspserver/testing/git_repo.h"
#include "lspserver/testing/streams.h"
#include "store/capture/testing/capture_fixture.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "store/capture/frame_parts.h"
#include "store/capture/derive.h"
#include "store/collab/anchors.h"
#include "store/collab/comment_status.h"
#include "store/store.h"

namespace tandrel::lspserver {
namespace {

using base::testing::TempDir;
using testing::CaptureOutput;
using testing::Frame;
using testing::PipeInput;

constexpr std::string_view kRootCommit = "0123456789abcdef0123456789abcdef01234567";

std::vector<message> parseAll(const std::string& text) {
  PipeInput in;
  CaptureOutput unused;
  in.Feed(text);
  in.Close();
  conn c(in, unused);
  std::vector<message> out;
  for (;;) {
    auto m = c.read();
    if (!m) return out;
    out.push_back(std::move(*m));
  }
}

class Session {
 public:
  explicit Session(Options opts) : server_(Server::New(std::move(opts))) {
    runner_ = std::thread([this] { result_ = server_->Run(base::Background(), in_, out_); });
  }
  ~Session() {
    if (runner_.joinable()) Finish();
  }

  void Send(std::string_view body) { in_.Feed(Frame(body)); }
  void Raw(std::string_view bytes) { in_.Feed(bytes); }

  // The first message from the server (after `skip` earlier matches) that
  // matches, waiting up to 5 s.
  std::optional<message> WaitFor(const std::function<bool(const message&)>& match, int skip = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      int seen = 0;
      for (message& m : parseAll(out_.Text())) {
        if (match(m) && seen++ == skip) return m;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  std::optional<message> Reply(std::string_view id) {
    return WaitFor([&](const message& m) { return m.Method.empty() && m.ID.text == id; });
  }
  std::optional<message> Note(std::string_view method, int skip = 0) {
    return WaitFor([&](const message& m) { return m.Method == method; }, skip);
  }
  int Count(std::string_view method) {
    int n = 0;
    for (const message& m : parseAll(out_.Text())) n += m.Method == method;
    return n;
  }

  base::Status Finish() {
    in_.Close();
    runner_.join();
    return result_;
  }
  // Waits for Run to end by itself.
  base::Status Join() {
    runner_.join();
    return result_;
  }

 private:
  PipeInput in_;
  CaptureOutput out_;
  std::unique_ptr<Server> server_;
  std::thread runner_;
  base::Status result_;
};

std::string errorOf(const std::optional<message>& m) {
  if (!m) return "no reply";
  if (!m->Error) return "no error";
  return base::Sprintf("%d %s", m->Error->Code, m->Error->Message);
}

Options quiet() {
  Options o;
  o.Log = Logger([](std::string_view) {}, LogLevel::kError);
  o.Resolve = [](const base::Context&, std::string_view folder) -> base::Result<tandrel::project::Project> {
    return base::Fail(base::Errorf("repository %s: not a git repository", folder));
  };
  return o;
}

TEST(ServerLifecycle, RefusalsAndTheHandshake) {
  Options o = quiet();
  o.Version = "0.1.0";
  Session s(o);
  s.Send(R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{}})");
  EXPECT_EQ(errorOf(s.Reply("1")), "-32002 initialize first");

  s.Send(R"({"jsonrpc":"2.0","id":"init","method":"initialize","params":{"capabilities":{}}})");
  auto init = s.Reply("\"init\"");
  ASSERT_TRUE(init);
  EXPECT_EQ(init->Result.text,
            R"({"capabilities":{"textDocumentSync":{"openClose":true,"change":1},)"
            R"("hoverProvider":true,"codeLensProvider":{"resolveProvider":false},)"
            R"("codeActionProvider":true,"executeCommandProvider":{"commands":)"
            R"(["tandrel.open","tandrel.hideStep"]}},"serverInfo":{"name":"tandrel","version":"0.1.0"}})");

  s.Send(R"({"jsonrpc":"2.0","id":2,"method":"textDocument/definition","params":{}})");
  EXPECT_EQ(errorOf(s.Reply("2")), "-32601 tandrel lsp doesn't serve textDocument/definition");
  s.Send(R"({"jsonrpc":"2.0","id":3,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///x"},"position":"here"}})");
  auto wrong = s.Reply("3");
  ASSERT_TRUE(wrong && wrong->Error);
  EXPECT_EQ(wrong->Error->Code, kInvalidParams);
  EXPECT_FALSE(wrong->Error->Message.empty());

  // Nothing known about a document: the empty answers.
  s.Send(R"({"jsonrpc":"2.0","id":4,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///x"},"position":{"line":0,"character":0}}})");
  s.Send(R"({"jsonrpc":"2.0","id":5,"method":"textDocument/codeLens","params":{"textDocument":{"uri":"untitled:1"}}})");
  s.Send(R"({"jsonrpc":"2.0","id":6,"method":"tandrel/ranLines","params":{"textDocument":{"uri":"file:///x"}}})");
  s.Send(R"({"jsonrpc":"2.0","id":7,"method":"textDocument/codeAction","params":{"textDocument":{"uri":"file:///x"},"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}}}})");
  EXPECT_EQ(s.Reply("4")->Result.text, "null");
  EXPECT_EQ(s.Reply("5")->Result.text, "[]");
  EXPECT_EQ(s.Reply("6")->Result.text, R"({"lines":[],"covered":false})");
  EXPECT_EQ(s.Reply("7")->Result.text, "[]");

  s.Send(R"({"jsonrpc":"2.0","id":8,"method":"shutdown"})");
  auto down = s.Reply("8");
  ASSERT_TRUE(down);
  EXPECT_FALSE(down->Error);
  EXPECT_EQ(down->Result.text, "null");
  s.Send(R"({"jsonrpc":"2.0","id":9,"method":"textDocument/hover","params":{}})");
  EXPECT_EQ(errorOf(s.Reply("9")), "-32600 the server is shutting down");
  s.Send(R"({"jsonrpc":"2.0","method":"exit"})");
  EXPECT_TRUE(s.Join());
}

TEST(ServerLifecycle, ExitFirstAndEndOfInputEndWell) {
  {
    Session s(quiet());
    s.Send(R"({"jsonrpc":"2.0","method":"exit"})");
    EXPECT_TRUE(s.Join());
  }
  {
    Session s(quiet());
    EXPECT_TRUE(s.Finish());
  }
}

TEST(ServerLifecycle, BadInput) {
  {
    Session s(quiet());
    s.Send("{");
    auto bad = s.WaitFor([](const message& m) { return m.Error.has_value(); });
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->ID.text, "null");
    EXPECT_EQ(bad->Error->Code, kParseError);
    EXPECT_TRUE(bad->Error->Message.starts_with("the message isn't JSON: "));
    s.Send(std::string(static_cast<size_t>(kMaxBody) + 1, ' '));
    s.Send(R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})");
    EXPECT_EQ(errorOf(s.Reply("1")), "-32002 initialize first");
    EXPECT_TRUE(s.Finish());
  }
  for (std::string raw : {"Content-Length: x\r\n\r\n", "Content-Length: 9\r\n\r\n{}"}) {
    SCOPED_TRACE(raw);
    Session s(quiet());
    s.Raw(raw);
    auto ended = s.Finish();
    ASSERT_FALSE(ended);
    EXPECT_TRUE(ended.error().Message().starts_with("read a ")) << ended.error().Message();
  }
}

// A git repository holding app.ts, and a store (opened for any key) whose step
// s1, "Checkout › Pay", ran lines 2 fully and 3 in part of app.ts at that commit.
class ServerProject : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TANDREL_DATA_DIR", data_.Path().c_str(), 1);
    repo_.Mkdir("src");
    inner_ = repo_.Path() + "/src";
    repo_.Write("app.ts", kApp);
    commit_ = testing::CommitAll(repo_.Path());
    ASSERT_FALSE(commit_.empty());
    land(kRootCommit, {attribution("s1", "app.ts", "", {{2, "F"}, {3, "P"}})}, true);
  }
  void TearDown() override { ::unsetenv("TANDREL_DATA_DIR"); }

  model::Attribution attribution(std::string step, std::string file, std::string repo,
                                 std::vector<model::LineHit> lines) {
    model::Attribution a;
    a.StepID = std::move(step);
    a.RunID = "r1";
    a.Commit = commit_;
    a.File = std::move(file);
    a.Repo = std::move(repo);
    a.Lines = std::move(lines);
    a.Tier = "handler";
    a.Symbol = "CartView.checkout$lambda-1";
    return a;
  }

  // The store of the project key: one run, journey "Checkout", step s1 tapping
  // "Pay" on screen "Cart [1]"; with comments, one open and one resolved comment
  // on lines 2 to 3 of app.ts.
  void land(std::string_view key, std::vector<model::Attribution> rows, bool comments = false) {
    auto st = store::Store::OpenAt(base::Background(), storePath(key), paths::BlobDir(key));
    ASSERT_TRUE(st) << st.error().Message();
    store::Batch b;
    b.Journeys = {store::storetest::makeJourney("j1", "Checkout")};
    b.Steps = {store::storetest::makeStep({"s1", "r1", 1, "j1", "f0", "f1", "Pay"})};
    b.Frames = {store::storetest::makeFrame({"f0", "r1", "s1", "before", "app.cart", "Cart [1]"}),
                store::storetest::makeFrame({"f1", "r1", "s1", "after", "app.cart", "Cart [1]"})};
    b.Attributions = std::move(rows);
    const base::Context ctx = base::Background();
    ASSERT_TRUE(store::storetest::landRun(ctx, **st, store::storetest::makeRun("r1", "web", "dom"), b));
    ASSERT_TRUE(store::Derive(ctx, **st));
    if (comments) {
      for (std::string id : {"c1", "c2"}) {
        ASSERT_TRUE(store::storetest::addComment(ctx, **st, id, "f1", "s1", "j1"));
        model::Anchor a;
        a.CommentID = id;
        a.Origin.Commit = commit_;
        a.Origin.Path = "app.ts";
        a.Origin.Range = {2, 3};
        ASSERT_TRUE(store::AddAnchor(ctx, **st, a));
      }
      ASSERT_TRUE(store::SetCommentStatus(ctx, **st, "c2", "resolved", store::Actor{"person", "Ada"}));
    }
    ASSERT_TRUE((*st)->Close());
  }
  std::string storePath(std::string_view key) { return paths::ProjectDB(key); }

  // Another run of the project, whose step ran the function upper at line 4
  // of app.ts and whose one frame shows the components upper and lower drawn
  // at app.ts:2 and src/cancel<ESC>.kt:4, with its screenshot read.
  void draw(const std::string& upper, const std::string& lower) {
    namespace shots = components::kept::testing;
    const base::Context ctx = base::Background();
    auto st = store::Store::OpenAt(ctx, storePath(kRootCommit), paths::BlobDir(kRootCommit));
    ASSERT_TRUE(st) << st.error().Message();
    auto tree = store::PutBlob(ctx, **st, store::BytesReader(shots::Tree(upper, "app.ts", 2, lower)));
    auto shot = store::PutBlob(ctx, **st, store::BytesReader(shots::Screenshot(shots::kRed)));
    ASSERT_TRUE(tree && shot);
    store::Batch b;
    b.Journeys = {store::storetest::makeJourney("j2", "Browse")};
    b.Steps = {store::storetest::makeStep({"s2", "r2", 1, "j2", "", "f2", "Look"})};
    b.Frames = {store::storetest::makeFrame({"f2", "r2", "s2", "after", "app.cart", "Cart [1]"})};
    b.Frames[0].Frame.Tree = model::TreeRef{tree->Hash, "tandrel.tree/1", 0};
    b.Frames[0].Frame.Image = model::ImageRef{shot->Hash, 200, 200, 1, false};
    model::Attribution ran = attribution("s2", "app.ts", "", {{4, "F"}});
    ran.RunID = "r2";
    ran.Symbol = "CartView." + upper;
    b.Attributions = {ran};
    ASSERT_TRUE(store::storetest::landRun(ctx, **st, store::storetest::makeRun("r2", "web", "dom"), b));
    ASSERT_TRUE(store::Derive(ctx, **st));
    auto read = components::kept::ReadLeft(ctx, **st, nullptr);
    ASSERT_TRUE(read) << read.error().Message();
    EXPECT_EQ(*read, 1);
    ASSERT_TRUE((*st)->Close());
  }

  Options opts() {
    Options o = quiet();
    o.Poll = std::chrono::milliseconds(20);
    o.Resolve = [this](const base::Context&, std::string_view folder) {
      const std::string root = folder == inner_ ? std::string(40, 'b') : std::string(kRootCommit);
      return base::Result<tandrel::project::Project>(
          tandrel::project::Project{std::string(folder), root, paths::ProjectDB(root)});
    };
    o.OpenURL = [this](std::string_view link) -> base::Status {
      opened_.emplace_back(link);
      return base::Fail(base::Error("xdg-open failed"));
    };
    return o;
  }
  void Focus(std::string_view json, std::string_view key = kRootCommit) {
    const std::string dir = data_.Path() + "/projects/" + std::string(key);
    data_.Write("projects/" + std::string(key) + "/editor-focus.json.tmp", json);
    ASSERT_EQ(::rename((dir + "/editor-focus.json.tmp").c_str(), (dir + "/editor-focus.json").c_str()),
              0);
  }
  void Initialize(Session& s, bool show_document, bool decorations = true) {
    s.Send(base::Sprintf(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"workspaceFolders":[{"uri":"file://%s"},{"uri":"file://%s"}],"capabilities":{"window":{"showDocument":{"support":%v}},"workspace":{"codeLens":{"refreshSupport":true}},"experimental":{"tandrel":{"decorations":%v}}}}})",
        repo_.Path(), inner_, show_document, decorations));
    ASSERT_TRUE(s.Reply("0"));
  }
  std::string appURI() { return "file://" + repo_.Path() + "/app.ts"; }
  void Open(Session& s, std::string_view text, int version = 1) {
    s.Send(base::Sprintf(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"%s","version":%d,"text":%s}}})",
                         appURI(), version, *base::ToJson(text)));
  }
  // Step s1 chosen at frame f1, once the editor has been told. The inner
  // folder's project sends notes of its own (it sees this one appear), so the
  // wait is for the note naming s1: it is sent after the step and the
  // comments were read.
  void ChosenAtF1(Session& s) {
    Focus(R"({"stepId":"s1","frameId":"f1"})");
    Initialize(s, false);
    s.Send(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
    ASSERT_TRUE(s.WaitFor([](const message& m) {
      return m.Method == "tandrel/focus" && m.Params.text.find(R"("id":"s1")") != std::string::npos;
    }));
  }
  std::string Lenses(Session& s, int id) {
    s.Send(base::Sprintf(R"({"jsonrpc":"2.0","id":%d,"method":"textDocument/codeLens","params":{"textDocument":{"uri":"%s"}}})",
                         id, appURI()));
    auto r = s.Reply(std::to_string(id));
    return r ? r->Result.text : "no reply";
  }
  std::string HoverOn(Session& s, int id, int line) {
    s.Send(base::Sprintf(R"({"jsonrpc":"2.0","id":%d,"method":"textDocument/hover","params":{"textDocument":{"uri":"%s"},"position":{"line":%d,"character":4}}})",
                         id, appURI(), line));
    auto r = s.Reply(std::to_string(id));
    return r ? r->Result.text : "no reply";
  }
  static std::string Markdown(const std::string& value) {
    return "{\"contents\":{\"kind\":\"markdown\",\"value\":" + *base::ToJson(value) + "}}";
  }
  std::string RanLines(Session& s, int id) {
    s.Send(base::Sprintf(R"({"jsonrpc":"2.0","id":%d,"method":"tandrel/ranLines","params":{"textDocument":{"uri":"%s"}}})",
                         id, appURI()));
    auto r = s.Reply(std::to_string(id));
    return r ? r->Result.text : "no reply";
  }

  static constexpr std::string_view kApp = "function checkout() {\n  pay();\n  ship();\n}\n";
  TempDir data_;
  TempDir repo_;
  std::string inner_;
  std::string commit_;
  std::vector<std::string> opened_;
};

TEST_F(ServerProject, FocusIsToldAndHidden) {
  Focus(R"({"stepId":"s1","frameId":"f1"})");
  Session s(opts());
  Initialize(s, false);
  s.Send(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  const std::string root(kRootCommit);
  auto note = s.WaitFor([&](const message& m) {
    return m.Method == "tandrel/focus" && m.Params.text.find(root) != std::string::npos;
  });
  ASSERT_TRUE(note);
  EXPECT_EQ(note->Params.text,
            base::Sprintf(R"({"folder":"%s","step":{"id":"s1","frameId":"f1","label":"Checkout › Pay","link":"tandrel://frame/f1?project=%s"}})",
                          repo_.Path(), root));

  Open(s, kApp, 3);
  auto published = s.Note("textDocument/publishDiagnostics");
  ASSERT_TRUE(published);
  // This editor draws the marks itself: the comment's mark, no fades.
  EXPECT_EQ(published->Params.text,
            base::Sprintf(R"({"uri":"%s","version":3,"diagnostics":[{"range":{"start":{"line":1,"character":0},"end":{"line":2,"character":9}},"severity":3,"code":"comment","codeDescription":{"href":"tandrel://comment/c1"},"source":"Tandrel","message":"the button is cut off"}]})",
                          appURI()));
  EXPECT_EQ(RanLines(s, 5), R"({"lines":[{"line":1,"how":"full"},{"line":2,"how":"partly"}],"covered":true})");
  // Two lines inserted at the top move what ran down by two.
  s.Send(base::Sprintf(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"%s","version":4},"contentChanges":[{"text":"new\nnewer\nfunction checkout() {\n  pay();\n  ship();\n}\n"}]}})",
                       appURI()));
  EXPECT_EQ(RanLines(s, 6), R"({"lines":[{"line":3,"how":"full"},{"line":4,"how":"partly"}],"covered":true})");

  s.Send(base::Sprintf(R"({"jsonrpc":"2.0","id":1,"method":"textDocument/codeAction","params":{"textDocument":{"uri":"%s"},"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}}}})",
                       appURI()));
  EXPECT_EQ(s.Reply("1")->Result.text,
            base::Sprintf(R"([{"title":"Show the Chosen Step in Tandrel","command":{"title":"Show the Chosen Step in Tandrel","command":"tandrel.open","arguments":["tandrel://frame/f1?project=%s"]}},)"
                          R"({"title":"Stop Showing the Chosen Step's Code","command":{"title":"Stop Showing the Chosen Step's Code","command":"tandrel.hideStep","arguments":["%s"]}}])",
                          root, repo_.Path()));

  s.Send(base::Sprintf(R"({"jsonrpc":"2.0","id":2,"method":"workspace/executeCommand","params":{"command":"tandrel.hideStep","arguments":["%s"]}})",
                       repo_.Path()));
  auto hidden = s.Reply("2");
  ASSERT_TRUE(hidden);
  EXPECT_FALSE(hidden->Error) << errorOf(hidden);
  auto none = s.WaitFor([&](const message& m) {
    return m.Method == "tandrel/focus" && m.Params.text.ends_with(R"("step":null})") &&
           m.Params.text.find(repo_.Path() + "\"") != std::string::npos;
  });
  ASSERT_TRUE(none);
  EXPECT_EQ(RanLines(s, 7), R"({"lines":[],"covered":false})");

  // A new chosen step shows again.
  Focus(R"({"stepId":"s1","frameId":"f0"})");
  ASSERT_TRUE(s.WaitFor([](const message& m) {
    return m.Method == "tandrel/focus" && m.Params.text.find(R"("frameId":"f0")") != std::string::npos;
  }));
  EXPECT_TRUE(s.Finish());
}

TEST_F(ServerProject, FadesCoverWhatDidNotRun) {
  Focus(R"({"stepId":"s1"})");
  Session s(opts());
  Initialize(s, false, false);
  s.Send(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  Open(s, kApp);
  // Published on open and again once the step is loaded; the step's fades arrive.
  auto faded = s.WaitFor([](const message& m) {
    return m.Method == "textDocument/publishDiagnostics" &&
           m.Params.text.find("Didn't run") != std::string::npos;
  });
  ASSERT_TRUE(faded);
  const std::string fade =
      R"("severity":4,"source":"Tandrel","message":"Didn't run in the step chosen in Tandrel: Checkout › Pay","tags":[1]})";
  // The open comment's mark first; the resolved one is left out.
  EXPECT_EQ(faded->Params.text,
            base::Sprintf(R"({"uri":"%s","version":1,"diagnostics":[)"
                          R"({"range":{"start":{"line":1,"character":0},"end":{"line":2,"character":9}},"severity":3,"code":"comment",)"
                          R"("codeDescription":{"href":"tandrel://comment/c1"},"source":"Tandrel","message":"the button is cut off"},)"
                          R"({"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":21}},%s,)"
                          R"({"range":{"start":{"line":3,"character":0},"end":{"line":4,"character":0}},%s]})",
                          appURI(), fade, fade));
  EXPECT_TRUE(s.Finish());
}

TEST_F(ServerProject, LensesAndHovers) {
  Session s(opts());
  ChosenAtF1(s);
  // Two lines above the function: lenses and hovers follow the code.
  Open(s, "// a\n// b\n" + std::string(kApp));
  const std::string root(kRootCommit);
  EXPECT_EQ(Lenses(s, 1),
            base::Sprintf(R"([{"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":0}},)"
                          R"("command":{"title":"Ran on 1 screen on 1 journey","command":"tandrel.open",)"
                          R"("arguments":["tandrel://ran?file=app.ts\u0026from=2\u0026project=%s\u0026to=3"]}}])",
                          root));
  const std::string value = base::Sprintf(
      "**Ran in part** in the step chosen in Tandrel: Checkout › Pay · [Show](tandrel://frame/f1?project=%s)\n\n"
      "**Ran on 1 screen on 1 journey** · Cart \\[1\\] · [Show in Tandrel](tandrel://ran?file=app.ts&from=3&project=%s&to=3)\n\n"
      "**Comment** · the button is cut off · [Open in Tandrel](tandrel://comment/c1)",
      root, root);
  EXPECT_EQ(HoverOn(s, 2, 4), Markdown(value));
  EXPECT_EQ(HoverOn(s, 3, 0), "null");
  // The actions on the function's lines.
  s.Send(base::Sprintf(R"({"jsonrpc":"2.0","id":4,"method":"textDocument/codeAction","params":{"textDocument":{"uri":"%s"},"range":{"start":{"line":3,"character":0},"end":{"line":5,"character":0}}}})", appURI()));
  const std::string actions = s.Reply("4")->Result.text;
  EXPECT_NE(actions.find(base::Sprintf(R"("title":"Show the Screens That Ran This in Tandrel","command":{"title":"Show the Screens That Ran This in Tandrel","command":"tandrel.open","arguments":["tandrel://ran?file=app.ts\u0026from=2\u0026project=%s\u0026to=3"]})", root)),
            std::string::npos) << actions;
  EXPECT_NE(actions.find(R"("title":"Open the Comment in Tandrel: the button is cut off")"), std::string::npos) << actions;
  EXPECT_TRUE(s.Finish());
}

// A component named like a function that ran: a lens of its own over that
// function, and a paragraph on the line that calls it and no other.
TEST_F(ServerProject, ComponentsInCode) {
  draw("PayButton", "Cancel Button");
  Session s(opts());
  ChosenAtF1(s);
  Open(s, "// a\n" + std::string(kApp));
  const std::string root(kRootCommit);
  const std::string said = "Button · called at 1 place on 1 screen · 1 state";
  auto lens = [&](int line, const std::string& title, const std::string& link) {
    return base::Sprintf(R"({"range":{"start":{"line":%d,"character":0},"end":{"line":%d,"character":0}},)"
                         R"("command":{"title":"%s","command":"tandrel.open","arguments":["%s"]}})",
                         line, line, title, link);
  };
  EXPECT_EQ(Lenses(s, 1),
            "[" +
                lens(1, "Ran on 1 screen on 1 journey",
                     "tandrel://ran?file=app.ts\\u0026from=2\\u0026project=" + root + "\\u0026to=3") +
                "," +
                lens(4, "Ran on 1 screen on 1 journey",
                     "tandrel://ran?file=app.ts\\u0026from=4\\u0026project=" + root + "\\u0026to=4") +
                "," + lens(4, said, "tandrel://component?name=PayButton\\u0026project=" + root) + "]");
  const std::string value = base::Sprintf(
      "**Ran** in the step chosen in Tandrel: Checkout › Pay · [Show](tandrel://frame/f1?project=%s)\n\n"
      "**Ran on 1 screen on 1 journey** · Cart \\[1\\] · [Show in Tandrel](tandrel://ran?file=app.ts&from=2&project=%s&to=2)\n\n"
      "**PayButton** · %s · [Show in Tandrel](tandrel://component?file=app.ts&line=2&name=PayButton&project=%s)\n\n"
      "**Comment** · the button is cut off · [Open in Tandrel](tandrel://comment/c1)",
      root, root, said, root);
  EXPECT_EQ(HoverOn(s, 2, 2), Markdown(value));
  // The next line ran as well, but calls no component.
  EXPECT_EQ(HoverOn(s, 3, 3).find("PayButton"), std::string::npos);
  EXPECT_TRUE(s.Finish());
}

// The same lenses are answered again until the text or the captured data
// changes; then they follow it.
TEST_F(ServerProject, LensesFollowTheTextAndTheData) {
  Session s(opts());
  ChosenAtF1(s);
  Open(s, std::string(kApp));
  const std::string first = Lenses(s, 1);
  EXPECT_NE(first.find(R"("start":{"line":0,)"), std::string::npos) << first;
  EXPECT_EQ(Lenses(s, 2), first);
  s.Send(base::Sprintf(R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"%s","version":2},"contentChanges":[{"text":"// a\n%s"}]}})",
                       appURI(), "function checkout() {\\n  pay();\\n  ship();\\n}\\n"));
  const std::string moved = Lenses(s, 3);
  EXPECT_EQ(moved.find(R"("start":{"line":0,)"), std::string::npos) << moved;
  EXPECT_NE(moved.find(R"("start":{"line":1,)"), std::string::npos) << moved;
  // Another capture lands: a function that ran and a component named like it.
  draw("PayButton", "CancelButton");
  std::string now;
  for (int i = 0; i < 250 && now.find("PayButton") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    now = Lenses(s, 10 + i);
  }
  EXPECT_NE(now.find("tandrel://component?name=PayButton"), std::string::npos) << now;
  EXPECT_NE(now.find(R"("start":{"line":4,)"), std::string::npos) << now;
  EXPECT_TRUE(s.Finish());
}

TEST_F(ServerProject, AnotherProjectsStepShowsHere) {
  // Project b's step ran server code of the repository it calls "api",
  // which its person mapped to this folder.
  const std::string other(40, 'c');
  land(other, {attribution("s1", "app.ts", "api", {{1, "F"}}),
               attribution("s1", "web.ts", "", {{9, "F"}})});
  Focus(base::Sprintf(R"({"stepId":"s1","repos":{"api":"%s"}})", repo_.Path()), other);
  // Folders that are no project key are never read, whatever they hold.
  for (const std::string& not_a_key : {std::string("demo"), std::string(40, 'C')}) {
    land(not_a_key, {attribution("s1", "app.ts", "api", {{3, "F"}})});
    Focus(base::Sprintf(R"({"stepId":"s1","repos":{"api":"%s"}})", repo_.Path()), not_a_key);
  }
  Session s(opts());
  Initialize(s, false);
  s.Send(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  Open(s, kApp);
  std::string got;
  for (int i = 0; i < 100 && got.find("\"line\":0") == std::string::npos; ++i) {
    got = RanLines(s, 100 + i);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(got, R"({"lines":[{"line":0,"how":"full"}],"covered":true})");
  // Nothing chosen there any more: gone at the next look.
  Focus("{}", other);
  for (int i = 0; i < 100 && got.find("\"line\":0") != std::string::npos; ++i) {
    got = RanLines(s, 300 + i);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(got, R"({"lines":[],"covered":false})");
  EXPECT_TRUE(s.Finish());
}

TEST_F(ServerProject, DocumentsBelongToTheInnermostFolder) {
  Session s(opts());
  Initialize(s, false);
  // Opened before the projects exist: placed once they do.
  s.Send(base::Sprintf(R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file://%s/x.ts","version":1,"text":""}}})",
                       inner_));
  s.Send(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  Focus(R"({"stepId":"s1"})");
  // Only the outer project has a chosen step, so the inner document has no step actions.
  ASSERT_TRUE(s.WaitFor([](const message& m) {
    return m.Method == "tandrel/focus" && m.Params.text.find(R"("id":"s1")") != std::string::npos;
  }));
  s.Send(base::Sprintf(R"({"jsonrpc":"2.0","id":1,"method":"textDocument/codeAction","params":{"textDocument":{"uri":"file://%s/x.ts"},"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}}}})",
                       inner_));
  EXPECT_EQ(s.Reply("1")->Result.text, "[]");
  // Closing a placed document clears its marks.
  s.Send(base::Sprintf(R"({"jsonrpc":"2.0","method":"textDocument/didClose","params":{"textDocument":{"uri":"file://%s/x.ts"}}})",
                       inner_));
  ASSERT_TRUE(s.WaitFor([&](const message& m) {
    return m.Method == "textDocument/publishDiagnostics" && m.Params.text.find("\"version\"") == std::string::npos;
  }));
  EXPECT_TRUE(s.Finish());
}

TEST_F(ServerProject, Commands) {
  Session s(opts());
  Initialize(s, false);
  s.Send(R"({"jsonrpc":"2.0","method":"initialized","params":{}})");
  struct Case {
    std::string params;
    std::string want;  // empty: success
  };
  const Case cases[] = {
      {R"({"command":"tandrel.open","arguments":["a","b"]})", "-32602 tandrel.open takes one string"},
      {R"({"command":"tandrel.open","arguments":[7]})", "-32602 tandrel.open takes one string"},
      {R"({"command":"tandrel.open"})", "-32602 tandrel.open takes one string"},
      {R"({"command":"tandrel.open","arguments":["https://example.com"]})",
       "-32602 tandrel.open opens only tandrel:// links"},
      {R"({"command":"tandrel.hideStep","arguments":["/elsewhere"]})",
       "-32602 no Tandrel project at /elsewhere"},
      {R"({"command":"tandrel.run","arguments":["x"]})", "-32602 tandrel lsp has no command tandrel.run"},
      {R"({"command":"tandrel.open","arguments":["TANDREL://frame/f?project=p"]})", ""},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    s.Send(base::Sprintf(R"({"jsonrpc":"2.0","id":%d,"method":"workspace/executeCommand","params":%s})", id, c.params));
    auto r = s.Reply(std::to_string(id++));
    ASSERT_TRUE(r);
    if (c.want.empty()) {
      EXPECT_FALSE(r->Error) << errorOf(r);
    } else {
      EXPECT_EQ(errorOf(r), c.want);
    }
  }
  // The editor cannot show documents: the opener ran, and its failure was shown.
  auto said = s.Note("window/showMessage");
  ASSERT_TRUE(said);
  EXPECT_EQ(said->Params.text, R"({"type":1,"message":"Couldn't open Tandrel: xdg-open failed"})");
  EXPECT_EQ(opened_, std::vector<std::string>{"TANDREL://frame/f?project=p"});
  EXPECT_TRUE(s.Finish());
}

TEST_F(ServerProject, AFeatureThatThrowsAnswersABugAndTheServerGoesOn) {
  Options o = opts();
  o.OpenURL = [](std::string_view) -> base::Status { throw std::runtime_error("boom"); };
  Session s(o);
  Initialize(s, false);
  s.Send(R"({"jsonrpc":"2.0","id":1,"method":"workspace/executeCommand","params":{"command":"tandrel.open","arguments":["tandrel://comment/c1"]}})");
  EXPECT_EQ(errorOf(s.Reply("1")),
            "-32603 workspace/executeCommand failed inside tandrel lsp. This is a bug in Tandrel");
  s.Send(R"({"jsonrpc":"2.0","id":2,"method":"textDocument/codeLens","params":{"textDocument":{"uri":"file:///x"}}})");
  auto next = s.Reply("2");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Result.text, "[]");
  EXPECT_TRUE(s.Finish());
}

TEST_F(ServerProject, LinksGoToTheEditorWhenItCanShowThem) {
  Session s(opts());
  Initialize(s, true);
  s.Send(R"({"jsonrpc":"2.0","id":1,"method":"workspace/executeCommand","params":{"command":"tandrel.open","arguments":["tandrel://comment/c1"]}})");
  ASSERT_TRUE(s.Reply("1"));
  auto shown = s.Note("window/showDocument");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->ID.text, "\"tandrel-1\"");
  EXPECT_EQ(shown->Params.text, R"({"uri":"tandrel://comment/c1","external":true})");
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(s.Finish());
}

}  // namespace
}  // namespace tandrel::lspserver
