// Comments through the model: what lies under a pin, the ties to code made
// at the capture's commit, the link checks at a later commit, and replies,
// edits, status and type moves, on a landed run in a real repository.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/review/comments_ops.h"
#include "app/review/links.h"
#include "app/testing/comments.h"
#include "base/testing/temp_dir.h"
#include "paths/paths.h"
#include "store/collab/anchors.h"
#include "store/collab/comments.h"

namespace tandrel::app {
namespace {

using model::TreeNode;

TreeNode sourceNode(std::string name, model::Rect b, std::string file = "", int64_t line = 0, std::vector<TreeNode> kids = {}) {
  TreeNode n;
  n.Name = std::move(name);
  n.Role = "role-" + n.Name;
  n.Label = "label-" + n.Name;
  n.File = std::move(file);
  n.Line = line;
  n.Bounds = b;
  n.Children = std::move(kids);
  return n;
}

// sourceIn first turns the picture point into a tree point: the picture is 100 by 200 and the tree
// 200 by 400, so both axes double. (25, 25) becomes (50, 50), inside Text, which has no file, so
// file, name and call site come from its parent Row. (10, 110) becomes (20, 220), inside Leaf;
// without the scaling it would hit Root alone.
TEST(SourceIn, FindsTheInnermostCodeAndThePath) {
  model::UITree tree;
  tree.Width = 200;
  tree.Height = 400;
  tree.Root = sourceNode("Root", {0, 0, 200, 400}, "", 0,
                   {sourceNode("Row", {0, 0, 200, 100}, "app/ui/row.kt", 7, {sourceNode("Text", {0, 0, 100, 100})}),
                    sourceNode("", {0, 200, 200, 200}, "", 0, {sourceNode("Leaf", {0, 200, 50, 50})})});
  model::Frame frame;
  frame.Image = model::ImageRef{"blob", 100, 200, 1, false};
  struct Case {
    std::string_view name;
    double px, py;
    std::string file, who, call;
    // The named elements from the root down to the innermost one hit. It reaches Text even where
    // the code comes from Row, and skips the unnamed parent of Leaf.
    std::vector<std::string> path;
  } cases[] = {
      {"scaled to the tree, code from the parent", 25, 25, "app/ui/row.kt", "Row", "row.kt:7", {"Root", "Row", "Text"}},
      {"no code: the innermost element, unnamed ones left out of the path", 10, 110, "", "Leaf", "", {"Root", "Leaf"}},
      {"outside every element", 500, 500, "", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceHit hit;
    hit.FrameID = "f";
    hit.PX = c.px;
    hit.PY = c.py;
    SourceHit got = sourceIn(tree, frame, hit);
    EXPECT_EQ(got.File, c.file);
    EXPECT_EQ(got.Name, c.who);
    EXPECT_EQ(got.CallSite(), c.call);
    EXPECT_EQ(got.Path, c.path);
    // Only the search uses the scaled point; the hit keeps picture pixels, so a caller may go on
    // using PX and PY against the picture.
    EXPECT_EQ(got.PX, c.px) << "the point stays as asked";
  }
}

TEST(AttributionRange, SpansExecutedLinesAndTheLine) {
  auto attr = [](int64_t line, std::vector<int64_t> lines) {
    model::Attribution a;
    a.Line = line;
    for (int64_t l : lines) a.Lines.push_back(model::LineHit{l, {}});
    return a;
  };
  struct Case {
    std::string_view name;
    model::Attribution a;
    std::optional<model::LineRange> want;
  } cases[] = {
      {"lines widened to the line", attr(10, {12, 18, 15}), model::LineRange{10, 18}},
      {"lines alone", attr(0, {7, 3}), model::LineRange{3, 7}},
      {"the line alone", attr(40, {}), model::LineRange{40, 40}},
      {"neither", attr(0, {}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(attributionRange(c.a), c.want);
  }
}

TEST(NewAnchorID, IsRandomHexAfterItsPrefix) {
  std::string a = newAnchorID(), b = newAnchorID();
  EXPECT_NE(a, b);
  // 18 characters are the two of the prefix and 16 hex digits. The search below starts at index 2
  // because the underscore of the prefix is no hex digit.
  ASSERT_EQ(a.size(), 18u);
  EXPECT_TRUE(a.starts_with("a_"));
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 2), std::string::npos);
}

// An id becomes a file path, so PutBlob takes only 40 or 64 lower-case hex digits. The path case
// is 3 + 37 = 40 characters long, so it passes on length and is refused for its characters alone.
// The id is not compared with the content: "x" is accepted under forty times "a".
TEST(AnchorBlobs, NamesOnlyBlobIdsAndNeverRewrites) {
  base::testing::TempDir tmp;
  anchorBlobs blobs(tmp / "anchor-blobs");
  const std::string id40(40, 'a'), id64(64, '0');
  struct Case {
    std::string_view name;
    std::string id;
    bool ok;
  } cases[] = {
      {"40 digits", id40, true},
      {"64 digits", id64, true},
      {"39 digits", std::string(39, 'a'), false},
      {"upper case", std::string(40, 'A'), false},
      {"a path", "../" + std::string(37, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto put = blobs.PutBlob(c.id, "x");
    EXPECT_EQ(put.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(put.error().Message(), "anchors: \"" + c.id + "\" is not a blob id");
    }
  }
  // Writing an id that is already kept succeeds and changes nothing, so a caller may put the same
  // blob again without asking first. The read after it still gives the "x" of the loop.
  ASSERT_TRUE(blobs.PutBlob(id40, "second"));
  auto got = blobs.GetBlob(id40);
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, "x") << "the first content stays";
  // The first two digits name a directory and the other 38 the file in it.
  EXPECT_EQ(*blobs.path(id40), tmp / "anchor-blobs" + "/aa/" + std::string(38, 'a'));
  // An id that is not kept is an answer and no error: the result holds a value, and that value is
  // empty. Callers have to test both levels.
  auto none = blobs.GetBlob(std::string(40, 'b'));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// linkMoved decides whether a check found a link somewhere else. Commit, stage and check time
// differ from one check to the next without the code having moved, so they don't count. A link
// with no earlier place counts as moved.
TEST(LinkMoved, ComparesStatePathAndLinesOnly) {
  model::AnchorCurrent at{"c1", "app/a.rb", {3, 4}, "anchored", "origin", 1, "t1"};
  // Changes a copy of the base place, so each case differs from it only in the fields its lambda
  // sets. In the quoted case the path gains a pair of double quotes and must still compare equal
  // to the bare one.
  auto with = [&](auto change) {
    model::AnchorCurrent c = at;
    change(c);
    return c;
  };
  struct Case {
    std::string_view name;
    std::optional<model::AnchorCurrent> before;
    model::AnchorCurrent now;
    bool moved;
  } cases[] = {
      {"none before", std::nullopt, at, true},
      {"same place, new commit and time", at, with([](auto& c) { c.Commit = "c2"; c.CheckedAt = "t2"; c.Stage = "x"; }), false},
      {"another state", at, with([](auto& c) { c.State = "moved"; }), true},
      {"another path", at, with([](auto& c) { c.Path = "app/b.rb"; }), true},
      {"the same path quoted", at, with([](auto& c) { c.Path = "\"app/a.rb\""; }), false},
      {"another end line", at, with([](auto& c) { c.Range.End = 5; }), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linkMoved(c.before, c.now), c.moved);
  }
}

// Type and photos stay empty. When areas are given, the saved pin is the centre of the first area
// kept and x and y have no effect on it, which is why area cases below pass 0, 0.
CommentDraft draft(std::string frame, double x, double y, std::string text, std::vector<model::Rect> areas = {},
                   std::map<std::string, model::Point> scroll = {}) {
  CommentDraft d;
  d.FrameID = std::move(frame);
  d.X = x;
  d.Y = y;
  d.Text = std::move(text);
  d.Areas = std::move(areas);
  d.Scroll = std::move(scroll);
  return d;
}

class LinkStateTest : public testing::ModelTest {};

// Whatever can't be read as an object naming a commit gives an empty text and no error, so a
// damaged state file reads the same as a project that has followed nothing yet.
TEST_F(LinkStateTest, ReadsTheFollowedCommitOrNone) {
  const std::string key = "c0ffee";
  // An output file stream doesn't create directories, so without this the writes below would fail
  // silently and every case would read as empty.
  std::filesystem::create_directories(paths::ProjectDir(key));
  struct Case {
    std::string_view name, content, want;
  } cases[] = {
      {"a commit", R"({"followed": "abc123"})", "abc123"},
      {"any case of the key", R"({"Followed": "abc123"})", "abc123"},
      {"not JSON", "{followed", ""},
      {"an array", R"(["abc123"])", ""},
      {"no commit", "{}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The unnamed stream ends with this statement, which flushes and closes the file before
    // loadLinkState reads it. It also truncates on opening, so nothing of the previous case
    // remains.
    std::ofstream(linkStateFile(key)) << c.content;
    EXPECT_EQ(loadLinkState(key), c.want);
  }
  EXPECT_EQ(loadLinkState("../x"), "") << "not a project key";
}

// Drives the comment calls as the UI does and then checks the store directly, so that a result
// counts only once it has been written and not merely shown in the loaded copy.
class CommentsTest : public testing::CommentModelTest {
 protected:
  // Saves the draft and waits for its callback.
  std::pair<base::Status, model::Comment> Save(CommentDraft d) {
    // The callback writes to these locals by reference, so Save has to wait for it before
    // returning.
    bool done = false;
    std::pair<base::Status, model::Comment> out;
    app_->Project()->comments().AddComment(d, [&](base::Status st, model::Comment c) {
      out = {st, c};
      done = true;
    });
    Wait(done, "the comment's save");
    return out;
  }
  std::vector<model::Anchor> AnchorsOf(const std::string& id) {
    auto got = store::ListAnchors(base::Background(), *app_->Project()->Store(), id);
    EXPECT_TRUE(got);
    // A failed read is reported above and gives an empty list, so the callers' counts fail in turn
    // instead of reading a missing value.
    return got ? *got : std::vector<model::Anchor>{};
  }
  static int64_t Count(const std::vector<model::Anchor>& list, std::string_view role) {
    return std::count_if(list.begin(), list.end(), [&](const model::Anchor& a) { return a.Role == role; });
  }
  // Helper processes of this test's program serving outlines.
  static int Servers() {
    int n = 0;
    DIR* d = ::opendir("/proc");
    while (dirent* e = d ? ::readdir(d) : nullptr) {
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string pid, comm, state, ppid;
      // The fourth field of stat is the parent's process id. Entries of /proc that are no
      // processes have no such file; the read fails and they are skipped.
      if (!(stat >> pid >> comm >> state >> ppid) || ppid != std::to_string(::getpid())) continue;
      std::ifstream cmd(std::string("/proc/") + e->d_name + "/cmdline");
      // Arguments in cmdline are separated by zero bytes, so the whole file is read into a string
      // and searched; a C string would end after the program's name.
      std::string all((std::istreambuf_iterator<char>(cmd)), {});
      if (all.find(std::string("--serve")) != std::string::npos) ++n;
    }
    if (d) ::closedir(d);
    return n;
  }
};

TEST_F(CommentsTest, APinOnALabelledButtonNamesItsElementAndCode) {
  Project& p = Landed();
  CommentDraft d;
  d.FrameID = FrameOf("s1");
  d.X = 0.5;
  d.Y = 0.875;  // tree point (100, 350): the pay button's text
  d.Text = "  Pay is hard to find  ";
  auto [st, c] = Save(d);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(c.Text, "Pay is hard to find");
  EXPECT_EQ(c.Author, "Dana");
  auto stored = store::GetComment(base::Background(), *p.Store(), c.ID);
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->Element);
  EXPECT_EQ(stored->Element->Role, "button");
  EXPECT_EQ(stored->Element->Label, "Pay");
  EXPECT_EQ(stored->Element->Path, "CartScreen > PayButton > PayText");
  EXPECT_EQ(stored->Element->SourceCallSite, "cart.rb:40");
  EXPECT_TRUE(stored->Element->Untrusted);

  // One tie on the pin's code, six of the seven distinct handlers.
  auto anchors = AnchorsOf(c.ID);
  ASSERT_EQ(Count(anchors, "renders"), 1);
  // Relies on the renders tie coming first in the stored list; the count above proves only that
  // there is one.
  EXPECT_EQ(anchors[0].Origin.Path, "app/views/cart.rb");
  EXPECT_EQ(anchors[0].Origin.Range, (model::LineRange{40, 40}));
  EXPECT_EQ(Count(anchors, kRoleHandles), 6);
  std::set<std::string> handlers;
  for (const auto& a : anchors) {
    EXPECT_EQ(a.Origin.Commit, first_);
    // Handler ties are gathered by path for the two checks below: of h0 to h7, h0 is left out as
    // accessor code, and h1 to h6 fill the limit of six.
    if (a.Role == kRoleHandles) handlers.insert(a.Origin.Path);
  }
  EXPECT_FALSE(handlers.contains("app/handlers/h0.rb")) << "accessor code is left out";
  EXPECT_FALSE(handlers.contains("app/handlers/h7.rb")) << "the seventh pair is past the limit";
  EXPECT_EQ(Servers(), 1) << "one outline helper for the project";

  // Every kept origin equals git's blob of its id.
  for (const auto& a : anchors) {
    SCOPED_TRACE(a.Origin.Path);
    // The same layout as in the blob test: two digits of the id as directory, the rest as file
    // name.
    std::string file = paths::Join(paths::ProjectDir(p.RootCommit), "anchor-blobs") + "/" + a.Origin.Blob.substr(0, 2) +
                       "/" + a.Origin.Blob.substr(2);
    std::ifstream in(file, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    // ShOut gives the output without its final newline, so it is put back before comparing. This
    // holds for sources that end in exactly one newline.
    EXPECT_EQ(kept, gitx::testing::ShOut(repo_, "git cat-file blob " + a.Origin.Blob) + "\n");
  }

  app_->CloseProject();
  // The helper ends some time after the close, so the count is polled instead of read once.
  ASSERT_TRUE(loop_.RunUntil([&] { return Servers() == 0; }, "the helper to stop"));
}

// An area limits how much code one comment is tied to. Of the 30 sites under the second area 24
// get a renders tie, and the other 6 are only counted. The 6 handler ties have a limit of their
// own and are not part of the 30.
TEST_F(CommentsTest, MarkedAreasTieTwentyFourSitesAndCountTheRest) {
  Landed();
  CommentDraft d;
  d.FrameID = FrameOf("s1");
  d.Areas = {{-0.5, -0.5, 0.2, 0.2} /* wholly outside: dropped */, {0, 0, 1, 0.75}};
  d.Text = "all of these";
  auto [st, c] = Save(d);
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_EQ(c.Areas.size(), 1u);
  // X and Y of the draft were left at 0. The pin comes from the area {0, 0, 1, 0.75}: 0 + 1 / 2 =
  // 0.5 and 0 + 0.75 / 2 = 0.375. The dropped area must not be used for it, as its centre lies
  // outside the picture.
  EXPECT_EQ(c.Pin, (model::Pin{0.5, 0.375})) << "the centre of the first area kept";
  auto anchors = AnchorsOf(c.ID);
  EXPECT_EQ(Count(anchors, "renders"), 24);
  EXPECT_EQ(Count(anchors, kRoleHandles), 6);
  bool done = false;
  app::AreaLinks links;
  app_->Project()->comments().AreaLinks(c.ID, [&](app::AreaLinks l, base::Status s) {
    EXPECT_TRUE(s);
    links = l;
    done = true;
  });
  Wait(done, "the area links");
  // Found includes the sites that were cut: 24 tied and 6 cut make 30.
  EXPECT_EQ(links.Found, 30);
  EXPECT_EQ(links.Cut, 6);
}

// Only missing words and a scroll without a scene refuse a draft. A pin off the picture, a frame
// without a tree or ties that can't be made still save the comment, with less attached, so the
// person's words are kept.
TEST_F(CommentsTest, BadDraftsAreRefusedOrSavedWithWhatCanBeKnown) {
  Project& p = Landed();
  const std::string s1 = FrameOf("s1"), s2 = FrameOf("s2");
  struct Case {
    std::string_view name;
    CommentDraft d;
    std::string err;        // empty: saved
    bool element = false;   // saved with an element
    int64_t renders = 0;
    // The pin as saved: (-0.2, 1.3) is held to (0, 1), and the area {0, 0.95, 0.75, 0.05} gives
    // its centre (0.375, 0.975).
    model::Pin pin;
  } cases[] = {
      {"words of spaces only", draft(s1, 0, 0, " \t "), std::string(kNeedsWords), false, 0, {}},
      {"a scroll on a frame without a scene", draft(s1, 0, 0, "x", {}, {{"list", {0, 40}}}), std::string(kNoScene),
       false, 0, {}},
      {"a pin outside the picture is held in it", draft(s1, -0.2, 1.3, "x"), "", false, 0, {0, 1}},
      {"a frame without a tree", draft(s2, 0.5, 0.5, "x"), "", false, 0, {0.5, 0.5}},
      {"ties to paths outside, missing or past the end fail alone", draft(s1, 0, 0, "x", {{0, 0.95, 0.75, 0.05}}), "",
       true, 0, {0.375, 0.975}},
  };
  int64_t saved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [st, got] = Save(c.d);
    if (!c.err.empty()) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.err);
      EXPECT_TRUE(got.ID.empty());
      continue;
    }
    ASSERT_TRUE(st) << st.error().Message();
    ++saved;
    EXPECT_EQ(got.Pin, c.pin);
    EXPECT_EQ(got.Element.has_value(), c.element);
    EXPECT_EQ(Count(AnchorsOf(got.ID), "renders"), c.renders);
  }
  auto all = store::ListComments(base::Background(), *p.Store(), {});
  ASSERT_TRUE(all);
  EXPECT_EQ(static_cast<int64_t>(all->size()), saved) << "refused drafts store nothing";
}

TEST_F(CommentsTest, ALaterCommitMovesTheLinksOnce) {
  Project& p = Landed();
  CommentDraft d;
  d.FrameID = FrameOf("s1");
  d.Areas = {{0, 0, 0.4, 0.25}};  // sites of lines 10, 11, 15, 16
  d.Text = "these";
  auto [st, c] = Save(d);
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_EQ(Count(AnchorsOf(c.ID), "renders"), 4);
  testing::MoveCartCode(repo_);
  const std::string head = gitx::testing::ShOut(repo_, "git rev-parse HEAD");

  // An empty reference means HEAD. LinkCheck shows that word while the check runs and the resolved
  // commit id once it has ended.
  p.comments().CheckLinks("");
  // Running is set before CheckLinks returns. The wait below depends on that, since otherwise it
  // could end before the check had begun.
  EXPECT_TRUE(p.comments().LinkCheck.Running);
  EXPECT_EQ(p.comments().LinkCheck.Commit, "HEAD");
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.comments().LinkCheck.Running; }, "the link check"));
  EXPECT_EQ(p.comments().LinkCheck.Err, "");
  EXPECT_EQ(p.comments().LinkCheck.Commit, head);
  EXPECT_EQ(p.comments().LinkCheck.Why, "person");
  EXPECT_EQ(p.comments().LinkCheck.Links, 10);
  EXPECT_EQ(p.comments().LinkCheck.Checked, 10);
  EXPECT_EQ(p.comments().LinkCheck.Comments, std::vector<std::string>{c.ID});
  EXPECT_EQ(p.comments().LinkCheck.States["moved"], 4);
  EXPECT_EQ(p.comments().LinkCheck.Updated.size(), 4u) << "the handlers stayed where they were";
  EXPECT_FALSE(p.comments().LinkCheck.Ended.empty());
  for (const auto& a : AnchorsOf(c.ID)) {
    SCOPED_TRACE(a.ID);
    ASSERT_TRUE(a.Current);
    // Links that stayed in place also get the new commit, so Current tells where a link was last
    // checked and not only where it last moved.
    EXPECT_EQ(a.Current->Commit, head);
    if (a.Role != "renders") continue;
    EXPECT_EQ(a.Current->Range.Start, a.Origin.Range.Start + 10);
    EXPECT_EQ(a.History.size(), 1u);
  }

  // A reference naming no commit.
  p.comments().CheckLinks("no-such-ref");
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.comments().LinkCheck.Running; }, "the failed check"));
  EXPECT_TRUE(p.comments().LinkCheck.Err.starts_with("No commit no-such-ref to check the links at: ")) << p.comments().LinkCheck.Err;
  EXPECT_EQ(p.comments().LinkCheck.Commit, "no-such-ref");
  EXPECT_EQ(p.comments().LinkCheck.Ended, "");
}

// The link keeper checks when the map's commit differs from the one it last followed, and stores
// that commit in the project's link state. The first open stores it even with no comments to
// check.
TEST_F(CommentsTest, MovingTheMapCommitChecksOnceAndRemembersIt) {
  Project& p = Landed();
  EXPECT_EQ(loadLinkState(p.RootCommit), first_) << "the open followed the map's commit, without comments";
  ASSERT_TRUE(Save(draft(FrameOf("s1"), 0.5, 0.875, "pay")).first);
  // The snapshot must hold the comment before the map moves, because the check takes its first
  // count from there: one renders tie and six handler ties make 7.
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Snapshot().View->Comments.size() == 1; }, "the reload"));
  EXPECT_FALSE(p.comments().LinkCheck.Running) << "the same map commit starts no check";

  // A run captured at the second commit moves the map there.
  testing::MoveCartCode(repo_);
  const std::string head = gitx::testing::ShOut(repo_, "git rev-parse HEAD");
  auto q = base::testing::ShellQuote;
  // The echo runs only if both the script and the ingest succeed. Only the ingest's output is
  // discarded, so anything the script prints also fails the exact comparison below.
  auto made = base::testing::Run("python3 " + q(TANDREL_COMMENT_RUNS) + " " + q(tmp_ / "runs") + " run2 " + head +
                                 " && " TANDREL_PROGRAM " ingest --project " + q(repo_) + " " + q(tmp_ / "runs/run2") +
                                 " >/dev/null 2>&1 && echo landed");
  ASSERT_EQ(made.Stdout, "landed\n");
  // The ingest ran in another process, so the open project has to be told to load again before it
  // can see the new run.
  p.reload();
  ASSERT_TRUE(loop_.RunUntil([&] { return p.comments().LinkCheck.Running; }, "the map's check to start"));
  EXPECT_EQ(p.comments().LinkCheck.Why, "map");
  EXPECT_EQ(p.comments().LinkCheck.Links, 7) << "the first count comes from the snapshot";
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.comments().LinkCheck.Running; }, "the map's check"));
  EXPECT_EQ(p.comments().LinkCheck.Commit, head);
  EXPECT_EQ(p.comments().LinkCheck.States["moved"], 1);
  EXPECT_EQ(loadLinkState(p.RootCommit), head);
  // The version is read before the reload, so the wait ends only after a newer load. Without it
  // the check for no running link check would pass before anything had happened.
  const int64_t seen = p.Version;
  p.reload();
  ASSERT_TRUE(loop_.RunUntil([&] { return p.Version > seen; }, "another reload"));
  EXPECT_FALSE(p.comments().LinkCheck.Running) << "a followed commit is not checked again";
}

TEST_F(CommentsTest, RepliesEditsStatusAndTypeMoves) {
  Project& p = Landed();
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    CommentDraft d;
    d.FrameID = FrameOf("s2");
    d.Text = "note " + std::to_string(i);
    auto [st, c] = Save(d);
    ASSERT_TRUE(st);
    ids.push_back(c.ID);
  }
  // Reads the comment from the store afresh on each call, which lets the waits below poll it. The
  // id must exist, as the result is dereferenced without a test.
  auto comment = [&](const std::string& id) { return *store::GetComment(base::Background(), *p.Store(), id); };

  p.comments().AddReply(ids[0], "  thanks  ");
  p.comments().AddReply(ids[0], "   ");  // dropped
  ASSERT_TRUE(loop_.RunUntil([&] { return comment(ids[0]).Thread.size() == 1; }, "the reply"));
  EXPECT_EQ(comment(ids[0]).Thread[0].Text, "thanks");
  EXPECT_EQ(comment(ids[0]).Thread[0].Author, "Dana");

  // The order matters. The first edit turns "note 0" into "new words", so the second, which still
  // names "note 0" as the words seen, is out of date and must be refused without touching the
  // text.
  struct Edit {
    std::string_view name, seen, words, err;
  } edits[] = {
      {"the words seen", "note 0", " new words ", ""},
      {"words changed meanwhile", "note 0", "other", "changed while you were editing"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    bool done = false;
    base::Status got;
    p.comments().EditComment(ids[0], e.seen, e.words, [&](base::Status s) {
      got = s;
      done = true;
    });
    Wait(done, "the edit");
    if (e.err.empty()) {
      EXPECT_TRUE(got);
    } else {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().Message().find(e.err), std::string::npos) << got.error().Message();
    }
  }
  EXPECT_EQ(comment(ids[0]).Text, "new words");

  // A move the person may not make goes to the error line.
  p.comments().SetCommentStatus(ids[1], "needs_review");
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.Err.empty(); }, "the refusal"));
  EXPECT_NE(p.Err.find("open to needs_review"), std::string::npos) << p.Err;
  // Cleared so that the wait for the type error further down can't be satisfied by this refusal.
  p.Err.clear();
  p.comments().SetCommentStatus(ids[1], "dismissed");
  ASSERT_TRUE(loop_.RunUntil([&] { return comment(ids[1]).Status == "dismissed"; }, "the move"));
  bool done = false;
  std::string to, who;
  p.comments().LastMove(ids[1], [&](std::string t, std::string n, std::string at, base::Status s) {
    EXPECT_TRUE(s);
    EXPECT_FALSE(at.empty());
    to = t;
    who = n;
    done = true;
  });
  Wait(done, "the last move");
  EXPECT_EQ(to, "dismissed");
  EXPECT_EQ(who, "Dana");

  // Three ids, the second naming no comment: the first changes, the third not.
  p.comments().SetCommentType({ids[0], "c_missing", ids[2]}, "bug");
  ASSERT_TRUE(loop_.RunUntil([&] { return !p.Err.empty(); }, "the type error"));
  EXPECT_TRUE(p.Err.starts_with("set the type of comment c_missing: ")) << p.Err;
  EXPECT_EQ(comment(ids[0]).Type, "bug");
  EXPECT_EQ(comment(ids[2]).Type, "");
}

}  // namespace
}  // namespace tandrel::app
