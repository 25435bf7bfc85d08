/*
 * Runs the writing of task files from its small helpers up to the whole app. The plain tests call
 * the status, carry-over and commit functions directly on a temporary folder. The fixtures build
 * on one another: the first saves numbered comments and writes their tasks, the next steps a fake
 * clock so that the folder watch looks again, and the last finishes tasks as an agent would. Data
 * goes from a stored comment to a file on disk, is edited there, and comes back through the watch
 * as task state, status moves and history. Nearly every step is asynchronous, so a test must wait
 * for the stored or published effect before it goes on.
 */
#include "app/review/task_write.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

#include "app/review/comments_ops.h"
#include "app/review/task_history.h"
#include "app/review/task_ops.h"
#include "app/review/tasks_folder.h"
#include "app/root/app.h"
#include "app/root/saves.h"
#include "app/testing/comments.h"
#include "base/testing/child.h"
#include "base/testing/golden.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "store/blobs.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;

// Stands in for an agent or editor saving in place: the file is truncated and filled under its own
// name, with no staging or rename. Two arguments pick this overload over the app's writeTask.
// Binary mode keeps the bytes as given, which the byte-for-byte comparisons rely on.
void writeTask(const std::string& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// Both helpers work on plain text, so tables cover them without a folder or a store.
TEST(TaskWrite, StatusWordsAndAddedParts) {
  struct Word {
    std::string_view word;
    bool kept;
  };
  // The longest kept word has 24 characters and the same word with a 25th is refused. A space, a
  // capital letter or an empty word is refused too, as are open, done and closed, though these are
  // well formed.
  const Word words[] = {{"working", true}, {"in_review-2", true}, {std::string_view("abcdefghijklmnopqrstuvwx"), true},
                        {"abcdefghijklmnopqrstuvwxy", false}, {"in review", false}, {"open", false},
                        {"done", false}, {"closed", false}, {"", false}, {"Working", false}};
  for (const Word& w : words) {
    SCOPED_TRACE(w.word);
    EXPECT_EQ(keepsStatus(w.word), w.kept);
  }
  // Must match the instructions of an open task letter for letter, because the first two cases
  // depend on that text being found whole and cut away.
  const std::string open =
      "Change `status: open` to `status: done` at the top of this file, and add a `## Result` section at its end "
      "that says what you changed, or why you changed nothing. Leave the rest as it is: Tandrel shows the comment "
      "as Completed, with your result, and the person decides.";
  struct Added {
    std::string_view name;
    std::string text;
    std::string added;
  };
  // With the instructions intact, what follows them is kept and its leading blank lines shrink to
  // one line feed, while blank space alone counts as nothing. Once the instructions are edited
  // they can't be told from the agent's words, so everything below the heading is kept, "Do it."
  // included. Without the heading the last "## Result" decides: B and more are kept, A is not.
  const Added cases[] = {
      {"below the instructions", "x\n## When you're done\n\n" + open + "\n\n## Result\nFixed.\n", "\n## Result\nFixed.\n"},
      {"nothing added", "x\n## When you're done\n\n" + open + "\n\n  \n", ""},
      {"instructions edited", "x\n## When you're done\n\nDo it.\n## Result\nok\n", "\nDo it.\n## Result\nok\n"},
      {"heading deleted", "x\n## result\nA\n## Result\nB\nmore\n", "\n## Result\nB\nmore\n"},
      {"neither", "x\ny\n", ""},
  };
  for (const Added& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(addedPart(c.text), c.added);
  }
}

// The final rename never goes over a done task, a changed file or a link.
TEST(TaskWrite, CommitLeavesOtherWorkAlone) {
  // meanwhile plays the other program: it runs after the new text is staged and before the commit,
  // the span in which a save could be lost.
  struct Case {
    std::string_view name;
    std::function<void(const std::string& file)> meanwhile;
    std::string_view error;  // empty: written
  };
  const Case cases[] = {
      {"untouched", [](const std::string&) {}, ""},
      {"agent saved", [](const std::string& f) { writeTask(f, "---\nid: c1\nstatus: working\n---\nmine\n"); },
       "1-a.md changed while Tandrel wrote it, so it was left as it is"},
      {"agent finished", [](const std::string& f) { writeTask(f, "---\nid: c1\nstatus: done\n---\n## Result\nok\n"); },
       "its task 1-a.md is done, so it isn't written over"},
      {"replaced by a link",
       [](const std::string& f) {
         // The old file has to go first, since a symlink can't be created over an existing name.
         fs::remove(f);
         fs::create_symlink("/etc/hostname", f);
       },
       "1-a.md is a link, not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    d.Write("repo/agents/tasks/1-a.md", "---\nid: c1\nstatus: open\n---\n");
    auto root = openTasks(d / "repo", false);
    ASSERT_TRUE(root.has_value());
    // This reading is the baseline that commitTask compares the file with, so it must be taken
    // before meanwhile runs.
    auto earlier = readTaskFileUpTo(*root, "1-a.md", kTaskReadLimit);
    ASSERT_TRUE(earlier.has_value());
    // Both texts now exist under hidden names, and the visible names are untouched until the
    // commit.
    auto hidden = stageInRoot(*root, "1-a.md", "new text");
    auto pic = stageInRoot(*root, "1-a.png", "png");
    ASSERT_TRUE(hidden && pic);
    std::string file = d / "repo/agents/tasks/1-a.md";
    std::string before_link = fs::is_symlink(file) ? "" : base::testing::ReadFile(file);
    c.meanwhile(file);
    // Taken after meanwhile, so a refused commit is held to what the other program left and not to
    // the text from before it. A link is noted as such and not read through.
    std::string was = fs::is_symlink(file) ? "link" : base::testing::ReadFile(file);
    base::Status st = commitTask(*root, "1-a.md", {{"1-a.png", *pic}}, *hidden, *earlier);
    if (c.error.empty()) {
      ASSERT_TRUE(st.has_value()) << st.error().Message();
      EXPECT_EQ(base::testing::ReadFile(file), "new text");
      EXPECT_EQ(base::testing::ReadFile(d / "repo/agents/tasks/1-a.png"), "png");
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Message(), c.error);
      EXPECT_EQ(fs::is_symlink(file) ? "link" : base::testing::ReadFile(file), was);
      // The picture goes in before the task file, so its absence shows that the check also runs
      // ahead of the first picture. A refusal therefore leaves no new picture beside an old task.
      EXPECT_FALSE(fs::exists(d / "repo/agents/tasks/1-a.png"));
    }
  }
}

// Hands made-up readings to carriedOver, so each refusal is tested without a race or a large file
// on disk. known is the task the scan tied to the comment, or null when there is none.
TEST(TaskWrite, CarriedOverRefusesWhatItMustNotWriteOver) {
  taskFile known;
  known.name = "1-a.md";
  // A default taskRead stands for a file that isn't there. With no known task either, this is a
  // first write and starts as open.
  taskRead missing;
  EXPECT_EQ(carriedOver("1-a.md", nullptr, missing)->status, "open");
  taskRead done{true, true, "---\nstatus: done\n---\n", 20, {}};
  EXPECT_EQ(carriedOver("1-a.md", &known, done).error().Message(), "its task 1-a.md is done, so it isn't written over");
  // The same open text is acceptable for a known task. Here no task was known, so a file under
  // that name must have come up since the scan, and it counts as changed.
  taskRead appeared{true, true, "---\nstatus: open\n---\n", 20, {}};
  EXPECT_TRUE(base::Is(carriedOver("1-a.md", nullptr, appeared).error(), ErrChanged));
  // The second flag is false because the text was cut at the read limit, and 600000 is over
  // 524288. It is refused even though the part that was read says open: what lies beyond the cut
  // couldn't be carried over.
  taskRead big{true, false, "---\nstatus: open\n---\n", 600000, {}};
  EXPECT_EQ(carriedOver("1-a.md", &known, big).error().Message(),
            "1-a.md is over 524288 bytes, so it isn't written over");
  // The word is lowered before it is judged: keepsStatus refuses capitals, yet WORKING comes
  // through as working.
  taskRead working{true, true, "---\nstatus: WORKING\n---\n", 20, {}};
  EXPECT_EQ(carriedOver("1-a.md", &known, working)->status, "working");
}

// Gives the tests a project with a real store and model, and turns the asynchronous calls into
// ones that return when their effect can be seen.
class TaskWriteTest : public testing::CommentModelTest {
 protected:
  // Being stored is not enough for a task: its file name starts with the comment's number, which
  // exists once the comment is on the map. Without the second wait a write could fail with "it
  // isn't on the map yet".
  model::Comment Save(CommentDraft d) {
    model::Comment out = AddAndWait(d);
    EXPECT_TRUE(loop_.RunUntil([&] { return numbered(out.ID); }, "the comment on the map"));
    return out;
  }
  // A plain comment with text on step s1's frame.
  model::Comment SaveOn(std::string_view text) {
    CommentDraft d;
    d.FrameID = FrameOf("s1");
    d.Text = std::string(text);
    return Save(d);
  }
  // View is null until a map has been published, and a number of 0 means that the comment has no
  // place on it yet.
  bool numbered(const std::string& id) {
    auto snap = app_->Project()->Snapshot();
    if (!snap.View) return false;
    for (const auto& c : snap.View->Comments) {
      if (c.ID == id && c.Number > 0) return true;
    }
    return false;
  }
  // The callback stores into locals of this call, so the function has to wait for it before
  // returning. Both halves of the result matter, as some ids can be written while others fail.
  std::pair<TasksWritten, base::Status> Write(std::vector<std::string> ids) {
    bool done = false;
    std::pair<TasksWritten, base::Status> out;
    app_->Project()->tasks().WriteTasks(std::move(ids), [&](TasksWritten w, base::Status st) {
      out = {w, st};
      done = true;
    });
    Wait(done, "the task files");
    return out;
  }
  // A reply, once it is stored.
  void Reply(const std::string& id, std::string_view text) {
    // AddReply is given no callback here, so the store is asked until the reply shows up. The test
    // is for a thread that isn't empty, so this waits properly for a comment's first reply and
    // would return at once for a second.
    app_->Project()->comments().AddReply(id, text);
    ASSERT_TRUE(loop_.RunUntil(
        [&] {
          auto got = store::GetComment(base::Background(), *app_->Project()->Store(), id);
          return got && !got->Thread.empty();
        },
        "the reply"));
  }
  // A draft names its photo by the hash of a stored blob, so the bytes have to be in the store
  // before the comment is saved. A failed store gives an empty hash and fails the test.
  std::string Photo(std::string_view bytes) {
    auto b = store::PutBlob(base::Background(), *app_->Project()->Store(), store::BytesReader(bytes));
    EXPECT_TRUE(b) << b.error().Message();
    return b ? b->Hash : "";
  }
};

// Follows one task through its life: first written, rewritten while an agent works on it, then
// left alone once it is done.
TEST_F(TaskWriteTest, WritesTasksWithPicturesAndKeepsAgentsWork) {
  Project& p = Landed();
  CommentDraft d;
  d.FrameID = FrameOf("s1");
  d.X = 0.5;
  d.Y = 0.875;
  d.Text = "Pay is hard to find";
  d.Type = "bug";
  model::Photo photo;
  photo.Blob = Photo("photo bytes");
  photo.Mime = "image/png";
  photo.Name = "my phone";
  d.Photos = {photo};
  model::Comment a = Save(d);
  d.Photos.clear();
  // Punctuation in the text must not reach the file name: each run of it becomes one hyphen and
  // none stays at the ends, which gives "x-http-e-b".
  d.Text = "[x](http://e) <b>";
  model::Comment b = Save(d);

  auto [out, st] = Write({a.ID, b.ID});
  ASSERT_TRUE(st) << st.error().Message();
  std::string dir = repo_ + "/agents/tasks";
  EXPECT_EQ(out.Dir, dir);
  ASSERT_EQ(out.Paths.size(), 2u);
  EXPECT_EQ(out.Paths[0], dir + "/1-pay-is-hard-to-find.md");
  EXPECT_EQ(out.Paths[1], dir + "/2-x-http-e-b.md");
  std::string text = base::testing::ReadFile(out.Paths[0]);
  EXPECT_TRUE(text.starts_with("---\ncomment: 1\nid: " + a.ID + "\nscreen: ")) << text;
  EXPECT_NE(text.find("\ntype: bug\nstatus: open\ncommit: " + first_ + "\n---\n"), std::string::npos) << text;
  EXPECT_NE(text.find("![Photo 1](images/1-pay-is-hard-to-find.photo-1.png)"), std::string::npos);
  EXPECT_NE(text.find("](images/1-pay-is-hard-to-find.png)"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir + "/images/1-pay-is-hard-to-find.png"));
  EXPECT_EQ(base::testing::ReadFile(dir + "/images/1-pay-is-hard-to-find.photo-1.png"), "photo bytes");
  // Git folds a wholly untracked folder into one entry, so this single line also shows that
  // nothing else in the working tree was touched.
  EXPECT_EQ(gitx::testing::ShOut(repo_, "git status --porcelain"), "?? agents/");
  // A staged file left behind would have a name starting with a dot. The walk is recursive because
  // pictures are staged for the images folder as well.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  }

  // The agent works on the first; a rewrite keeps its status word and its result.
  std::string worked = text;
  // 12 is the length of "status: open". The instructions hold the same words further down, but
  // find stops at the front matter, which comes first.
  worked.replace(worked.find("status: open"), 12, "status: WORKING");
  worked += "\n## Result\n\nHalf way.\n";
  writeTask(out.Paths[0], worked);
  auto again = Write({a.ID});
  ASSERT_TRUE(again.second) << again.second.error().Message();
  EXPECT_EQ(again.first.Paths, std::vector<std::string>{out.Paths[0]});
  std::string rewritten = base::testing::ReadFile(out.Paths[0]);
  EXPECT_NE(rewritten.find("status: working\n"), std::string::npos);
  // The new text ends with its own instructions and the agent's part follows after one blank line,
  // so rewriting again adds no further blank lines.
  EXPECT_TRUE(rewritten.ends_with("the person decides.\n\n## Result\n\nHalf way.\n")) << rewritten;

  // Done: skipped, byte for byte.
  std::string done = rewritten;
  // 15 is the length of "status: working", the word as the rewrite lowered it.
  done.replace(done.find("status: working"), 15, "status: done");
  writeTask(out.Paths[0], done);
  auto skipped = Write({a.ID});
  ASSERT_TRUE(skipped.second);
  // A done task is reported as skipped and not as an error, so the status above is still a
  // success.
  EXPECT_EQ(skipped.first.Skipped, std::vector<std::string>{a.ID});
  EXPECT_EQ(base::testing::ReadFile(out.Paths[0]), done);
  (void)p;
}

// Task files as an agent's own tools read them: js-yaml for the front
// matter, commonmark for the body, pngjs for the picture.
TEST_F(TaskWriteTest, ToolsReadTheFilesAsWritten) {
  using base::testing::ShellQuote;
  // The bundled modules come first, then whatever NODE_PATH held before. An unset variable adds an
  // empty string, since a std::string can't be built from null.
  const std::string node = "NODE_PATH=" + ShellQuote(std::string(TANDREL_NODE_MODULES) + ":" +
                                                      (::getenv("NODE_PATH") ? ::getenv("NODE_PATH") : "")) +
                           " node ";
  // require.resolve throws for a module it can't find, so node exits with an error and the test is
  // skipped, not failed.
  if (!base::testing::HaveProgram("node") ||
      !base::testing::Output(node + "-e " + ShellQuote("['js-yaml','pngjs','commonmark'].map(require.resolve)"))) {
    GTEST_SKIP() << "node with js-yaml, pngjs and commonmark (deps/) is not installed";
  }
  Landed();
  // Names holding what YAML and Markdown treat specially; the person's own
  // words are quoted as they are, so they stay plain here.
  const std::string screen = "# [x](http://e) <b> &\" \u2028 \x01 total";
  // The name is changed in the database behind the app's back. SQL can't hold these two characters
  // conveniently, so char(8232) gives U+2028 and char(1) the control character, matching the C++
  // string above. There is no WHERE, so every screen gets the name.
  auto set = base::testing::Run(
      "sqlite3 " + ShellQuote(app_->Project()->Store()->DBPath()) + " " +
      ShellQuote("UPDATE screens SET doc = json_set(doc, '$.name', '# [x](http://e) <b> &\" ' || char(8232) || ' ' || "
                 "char(1) || ' total')"));
  ASSERT_EQ(set.Status, 0) << set.Stdout;
  CommentDraft d;
  d.FrameID = FrameOf("s1");
  d.X = 0.5;
  d.Y = 0.5;
  d.Type = "bug";
  model::Photo photo;
  photo.Blob = Photo("photo bytes");
  photo.Mime = "image/png";
  photo.Name = "# [x](http://e) <b>";
  d.Photos = {photo};
  d.Text = "Fix the total";
  model::Comment a = Save(d);
  d.Photos.clear();
  d.Type = "task";
  d.Text = "Move the button";
  model::Comment b = Save(d);
  d.Text = "Plain words";
  model::Comment c = Save(d);
  Reply(c.ID, "# [x](http://e) <b>");
  auto [out, st] = Write({a.ID, b.ID, c.ID});
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_EQ(out.Paths.size(), 3u);

  nlohmann::json files = nlohmann::json::array();
  for (const std::string& path : out.Paths) {
    // The picture shares the task's name, so its path follows from the stem: 1-fix-the-total.md
    // goes with images/1-fix-the-total.png.
    std::string name = fs::path(path).stem().string();
    files.push_back({{"task", path}, {"picture", out.Dir + "/images/" + name + ".png"}});
  }
  std::string input = tmp_ / "files.json";
  writeTask(input, files.dump());
  auto read = base::testing::Output(node + ShellQuote(TANDREL_APP_TESTING "/task_files_check.js") + " < " +
                                    ShellQuote(input));
  ASSERT_TRUE(read) << "the node check failed";
  nlohmann::json got = nlohmann::json::parse(*read);
  ASSERT_EQ(got.size(), 3u);
  // Any heading outside this set would mean that text from a name or a reply was read as
  // structure.
  const std::set<std::string> sections = {"## Photos", "## Replies", "## Where", "## Code", "## When you're done"};
  const model::Comment* comments[] = {&a, &b, &c};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(out.Paths[i]);
    const nlohmann::json& f = got[i];
    // The keys are compared as a list, so their order in the front matter counts as well as their
    // presence.
    EXPECT_EQ(f["keys"], nlohmann::json({"comment", "id", "screen", "type", "status", "commit"}));
    EXPECT_EQ(f["front"]["comment"], static_cast<int>(i + 1));
    EXPECT_EQ(f["front"]["id"], comments[i]->ID);
    // The YAML reader has to give back the very name set in the database, with its quote, line
    // separator and control character.
    EXPECT_EQ(f["front"]["screen"], screen);
    EXPECT_EQ(f["front"]["type"], i == 0 ? "bug" : "task");
    EXPECT_EQ(f["front"]["status"], "open");
    EXPECT_EQ(f["front"]["commit"], first_);
    // One title heading, then only the format's own sections.
    std::vector<std::string> headings = f["headings"];
    ASSERT_FALSE(headings.empty());
    EXPECT_TRUE(headings[0].starts_with("# Comment " + std::to_string(i + 1))) << headings[0];
    for (size_t h = 1; h < headings.size(); ++h) EXPECT_TRUE(sections.contains(headings[h])) << headings[h];
    EXPECT_EQ(headings.back(), "## When you're done");
    // The screen name, the photo name and the reply all hold a link and a tag. Zero means that a
    // Markdown reader sees them as plain words.
    EXPECT_EQ(f["links"], 0) << base::testing::ReadFile(out.Paths[i]);
    EXPECT_EQ(f["html"], 0) << base::testing::ReadFile(out.Paths[i]);
    for (const auto& img : f["images"]) EXPECT_TRUE(img.get<std::string>().starts_with("images/")) << img;
    ASSERT_TRUE(f["picture"].is_array());
    EXPECT_GT(f["picture"][0].get<int>(), 0);
    // Whichever side is longer must stay within 1568, so a tall picture is held to the limit as
    // much as a wide one.
    EXPECT_LE(std::max(f["picture"][0].get<int>(), f["picture"][1].get<int>()), 1568);
  }
  // Optional sections come straight after the title: the first comment has a photo and no reply,
  // the third a reply and no photo.
  EXPECT_EQ(got[0]["headings"][1], "## Photos");
  EXPECT_EQ(got[2]["headings"][1], "## Replies");
  EXPECT_EQ(gitx::testing::ShOut(repo_, "git status --porcelain"), "?? agents/");
}

// Four requests, of which one can be written: a failure must neither stop the others nor be lost
// among them.
TEST_F(TaskWriteTest, NamesAndRefusals) {
  Landed();
  CommentDraft d;
  d.FrameID = FrameOf("s1");
  d.X = 0.5;
  d.Y = 0.5;
  d.Text = "Same words";
  model::Comment a = Save(d);
  model::Comment b = Save(d);
  d.Text = "Linked";
  model::Comment c = Save(d);
  std::string dir = repo_ + "/agents/tasks";
  fs::create_directories(dir);
  // Another comment's task holds the second's name.
  writeTask(dir + "/2-same-words.md", "---\nid: someone-else\n---\n");
  // With no id this might be the first comment's own task, damaged by an edit. Writing a second
  // file beside it could split the agent's work in two, so it is refused, unlike the name held by
  // a known other comment.
  writeTask(dir + "/1-same-words.md", "# an id line was deleted\n");
  // The third's own task file was made a link by an editor: the scan reads no id through it.
  writeTask(tmp_ / "elsewhere.md", "---\nid: " + c.ID + "\n---\n");
  fs::create_symlink(tmp_ / "elsewhere.md", dir + "/3-linked.md");
  // The last id belongs to no comment, so it has no number and is reported as comment 0.
  auto [out, st] = Write({a.ID, b.ID, c.ID, "c_missing"});
  ASSERT_FALSE(st);
  // The failures are joined with line feeds in the order of the request, and the second comment,
  // which was written, adds none.
  EXPECT_EQ(st.error().Message(),
            "comment 1: 1-same-words.md has this comment's name but no comment id Tandrel can read, so no second "
            "task is written: put its id line back, or remove it\ncomment 3: 3-linked.md is a link, not a plain "
            "file\ncomment 0: it isn't on the map yet");
  // The plain name belongs to another id, so the next free one is taken: 2-same-words.md becomes
  // 2-same-words-2.md.
  EXPECT_EQ(out.Paths, std::vector<std::string>{dir + "/2-same-words-2.md"});
  EXPECT_EQ(base::testing::ReadFile(dir + "/1-same-words.md"), "# an id line was deleted\n");
}

TEST_F(TaskWriteTest, AgentsLinkedOutsideWritesNothing) {
  Landed();
  model::Comment a = SaveOn("x");
  fs::create_directories(tmp_ / "canary");
  writeTask(tmp_ / "canary/keep", "k");
  // The link leads to a real, writable folder, so following it would succeed. Just the refusal
  // keeps the task out of there.
  fs::create_directory_symlink(tmp_ / "canary", repo_ + "/agents");
  auto [out, st] = Write({a.ID});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "agents in the project is a link or a file, not a folder, so no task is written there");
  EXPECT_TRUE(out.Paths.empty());
  // Counts the entries in the folder behind the link: the keep file alone, so not even a subfolder
  // or a staged file was made through it.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_ / "canary"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tandrel::app

namespace tandrel::app {
namespace {

// An agent saving by rename in a loop, each save numbered and made as soon
// as a write of the model has staged its file, so that it lands about when
// that write looks at the file once more and puts its own in: when both
// stop, the file ends with the agent's last save or with a text of ours
// carrying it, never with an older save of the agent's.
TEST_F(TaskWriteTest, AnAgentSavingInALoopNeverEndsWithAnOlderText) {
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  Landed();
  model::Comment c = SaveOn("Fix the total");
  auto [out, st] = Write({c.ID});
  ASSERT_TRUE(st) << st.error().Message();
  const std::string path = out.Paths.at(0);
  const std::string first = base::testing::ReadFile(path);
  // The agent builds every save from this copy and never from the current file, so its saves can
  // be told from the app's by the missing reply.
  writeTask(tmp_ / "first.md", first);
  // Our later texts hold the reply; the agent's never do.
  Reply(c.ID, "Also the tax line.");

  // The script watches the folder and saves when a hidden file named after the task and ending in
  // .tmp is closed, which is the app's staging. Its own .agent-save doesn't match, so it can't set
  // itself off. An inotify event is a 16-byte header, whose fourth field is the length of the
  // name, followed by the name. It prints "ready" once the watch is in place and the number of
  // saves at the end. The short select timeout lets it notice the stop file.
  const std::string agent_py = R"(
import ctypes, os, select, struct, sys
path, first, stop, round = sys.argv[1:5]
folder, name = os.path.split(path)
text = open(first).read()
libc = ctypes.CDLL(None, use_errno=True)
watch = libc.inotify_init1(0)
IN_CLOSE_WRITE = 0x8
assert libc.inotify_add_watch(watch, folder.encode(), IN_CLOSE_WRITE) >= 0
print("ready", flush=True)
saves = 0
while not os.path.exists(stop):
    if not select.select([watch], [], [], 0.05)[0]:
        continue
    events, staged_ours = os.read(watch, 65536), False
    at = 0
    while at < len(events):
        size = struct.unpack_from("iIII", events, at)[3]
        got = events[at + 16:at + 16 + size].rstrip(b"\0").decode()
        staged_ours = staged_ours or (got.startswith("." + name + ".") and got.endswith(".tmp"))
        at += 16 + size
    if staged_ours and not os.path.exists(stop):
        saves += 1
        staged = os.path.join(folder, ".agent-save")
        with open(staged, "w") as f:
            f.write(text + "\n## Result\n\nsave %s.%d\n" % (round, saves))
        os.rename(staged, path)
print(saves, flush=True)
)";
  // The agent's save, or a text of ours carrying it.
  auto endsWith = [&](const std::string& last, std::string_view when) {
    // The reply tells whose text is in the file. Without it the agent's last save must be there
    // exactly; with it the text is the app's and must end with that save's result.
    std::string now = base::testing::ReadFile(path);
    if (now.find("Also the tax line.") == std::string::npos) {
      EXPECT_EQ(now, first + last) << when;
    } else {
      EXPECT_TRUE(now.ends_with("the person decides.\n" + last)) << when << ":\n" << now;
    }
  };
  // Rounds, as only the last write of each can leave an older text behind.
  std::string last;
  // Each round needs its own stop file, because the one from the round before still exists and
  // would end the agent at once.
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE(round);
    const std::string stop = tmp_ / ("agent.stop" + std::to_string(round));
    base::testing::Child agent({"python3", "-c", agent_py, path, tmp_ / "first.md", stop, std::to_string(round)});
    ASSERT_EQ(agent.ReadLine(), "ready");
    for (int i = 0; i < 3; ++i) (void)Write({c.ID});  // it may find the file changed twice, and leave it
    writeTask(stop, "");
    // The agent prints this after its loop ended, so no save can come later. Its count is also the
    // number of its last save.
    const std::string saves = agent.ReadLine();
    const int status = agent.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // last then keeps the value of an earlier round, which is still what the file should carry.
    if (saves == "0") continue;  // nothing of the agent's to lose
    // Has to match what the script appends: three saves in round 2 give "save 2.3".
    last = "\n## Result\n\nsave " + std::to_string(round) + "." + saves + "\n";
    endsWith(last, "when both stopped");
  }
  // With the agent gone nothing can change the file in between, so this write must succeed, and it
  // must carry the last result along.
  auto again = Write({c.ID});
  ASSERT_TRUE(again.second) << again.second.error().Message();
  EXPECT_NE(base::testing::ReadFile(path).find("Also the tax line."), std::string::npos);
  endsWith(last, "written once more");
  for (const auto& e : fs::directory_iterator(repo_ + "/agents/tasks")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  }
}

// Adds what is needed to follow the folder watch: the status moves it makes, an agent's finished
// file, and a way to bring about one look with the fake clock.
class TaskWatchTest : public TaskWriteTest {
 protected:
  // Turns each stored status change into a short string such as "open>sent system/Tandrel", so
  // that the order, the words and who made the move are compared together.
  std::vector<std::string> Moves(const std::string& id) {
    auto h = store::CommentHistory(base::Background(), *app_->Project()->Store(), id);
    EXPECT_TRUE(h) << h.error().Message();
    std::vector<std::string> out;
    for (const auto& m : h ? *h : std::vector<store::CommentStatusChange>{}) {
      out.push_back(m.From + ">" + m.To + " " + m.Actor.Kind + "/" + m.Actor.Name);
    }
    return out;
  }
  // The task file at path as an agent leaves it: status set, result added.
  void AgentWrites(const std::string& path, std::string_view status, std::string_view result) {
    // The file must still say open: with no match, find gives npos and replace throws. The result
    // goes at the very end, below the instructions, where addedPart looks for it.
    std::string text = base::testing::ReadFile(path);
    text.replace(text.find("status: open"), 12, "status: " + std::string(status));
    writeTask(path, text + "\n## Result\n\n" + std::string(result) + "\n");
  }
  // One look: the clock moves once something waits on it, and the look is
  // over when the task state was published anew. Other timers of the model
  // wait on the same clock, so a move may come before the watch waits: the
  // clock moves again until the watch has looked.
  void Look(int64_t seen_before) {
    // Tries at most 20 moves of two seconds and stops at the first newer state, so the clock goes
    // no further than needed. Tests that count seconds depend on that.
    for (int i = 0; i < 20 && app_->Project()->tasks().TasksSeen() <= seen_before; ++i) {
      ASSERT_TRUE(loop_.RunUntil([&] { return clock_->Waiting() > 0; }, "a timer to wait"));
      clock_->Advance(std::chrono::seconds(2));
      (void)loop_.RunUntil([&] { return app_->Project()->tasks().TasksSeen() > seen_before; }, "the task state",
                           std::chrono::milliseconds(500));
    }
    ASSERT_GT(app_->Project()->tasks().TasksSeen(), seen_before) << "the watch never looked";
  }
};

// A done file stays on disk, so the watch sees it at every look and after every start. The test
// shows that it acts on it once all the same.
TEST_F(TaskWatchTest, ADoneTaskMovesItsCommentOnceAcrossRestarts) {
  Landed();
  model::Comment c = SaveOn("Fix the total");
  auto [out, st] = Write({c.ID});
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_TRUE(loop_.RunUntil([&] { return app_->Project()->tasks().TaskFor(c.ID).has_value(); }, "the open task"));
  EXPECT_EQ(app_->Project()->tasks().TaskFor(c.ID)->Status, "open");
  EXPECT_EQ(app_->Project()->tasks().Tasks(), 1);

  // The agent finishes, as a Node script would.
  AgentWrites(out.Paths[0], "done", "Moved the total.");
  Look(app_->Project()->tasks().TasksSeen());
  // One done file makes two moves, as the comment passes through sent on its way to needs_review.
  ASSERT_TRUE(loop_.RunUntil([&] { return !Moves(c.ID).empty() && Moves(c.ID).size() == 2; }, "the moves"));
  EXPECT_EQ(Moves(c.ID), (std::vector<std::string>{"open>sent system/Tandrel", "sent>needs_review system/Tandrel"}));
  std::optional<Task> t = app_->Project()->tasks().TaskFor(c.ID);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->Done());
  EXPECT_EQ(t->Result, "Moved the total.");
  // The mark is what stops a second move after a restart, so the test must see it in the settings
  // before it closes the project.
  ASSERT_TRUE(loop_.RunUntil([&] { return app_->Project()->settings.TasksActed.contains(c.ID); }, "the mark"));

  // A person sends it back; after a restart the same done file moves nothing.
  ASSERT_TRUE(store::SetCommentStatus(base::Background(), *app_->Project()->Store(), c.ID, "open",
                                      store::Actor{"person", "Dana"}));
  app_->CloseProject();
  loop_.RunUntilIdle();
  OpenAndWait(repo_);
  ASSERT_NE(app_->Project(), nullptr);
  ASSERT_TRUE(loop_.RunUntil([&] { return app_->Project()->tasks().TaskFor(c.ID).has_value(); }, "the task again"));
  // With one taken off, the state already published counts as the look: the wait above has shown
  // that the reopened project read the folder.
  Look(app_->Project()->tasks().TasksSeen() - 1);
  // Two moves by the app and one by the person. Acting on the old done file again would have added
  // more.
  EXPECT_EQ(Moves(c.ID).size(), 3u);
  auto now = store::GetComment(base::Background(), *app_->Project()->Store(), c.ID);
  EXPECT_EQ(now->Status, "open");
}

TEST_F(TaskWatchTest, ResolvingRewritesTheTaskClosed) {
  Landed();
  model::Comment c = SaveOn("Close me");
  auto [out, st] = Write({c.ID});
  ASSERT_TRUE(st) << st.error().Message();
  AgentWrites(out.Paths[0], "working", "Started.");
  // Set straight in the store, so the watch has to find out by itself that the comment was closed.
  ASSERT_TRUE(store::SetCommentStatus(base::Background(), *app_->Project()->Store(), c.ID, "resolved",
                                      store::Actor{"person", "Dana"}));
  // Time passes while the watches wait.
  ASSERT_TRUE(loop_.RunUntil(
      [&] {
        if (clock_->Waiting() > 0) clock_->Advance(std::chrono::seconds(2));
        return base::testing::ReadFile(out.Paths[0]).find("status: closed\n") != std::string::npos;
      },
      "the closed rewrite"));
  std::string closed = base::testing::ReadFile(out.Paths[0]);
  EXPECT_NE(closed.find("Nothing: the person closed this comment."), std::string::npos);
  // The agent's status word gives way to closed, but its result is still carried below the new
  // text.
  EXPECT_TRUE(closed.ends_with("\n## Result\n\nStarted.\n")) << closed;
}

}  // namespace
}  // namespace tandrel::app

namespace tandrel::app {
namespace {

// Adds whole cycles of finishing and reopening, and reads the history these leave behind.
class TaskReopenTest : public TaskWatchTest {
 protected:
  // Writes the comment's task and finishes it as an agent would; the watch
  // publishes it done.
  std::string Finish(const model::Comment& c, std::string_view result) {
    auto [out, st] = Write({c.ID});
    EXPECT_TRUE(st) << st.error().Message();
    if (out.Paths.empty()) return "";
    AgentWrites(out.Paths[0], "done", result);
    EXPECT_TRUE(loop_.RunUntil(
        [&] {
          // Some other timer may be the one waiting, so the clock moves on at every check until
          // the state is there. Comparing the result as well as Done makes sure that this very
          // text was published.
          if (clock_->Waiting() > 0) clock_->Advance(std::chrono::seconds(2));
          auto t = app_->Project()->tasks().TaskFor(c.ID);
          return t && t->Done() && t->Result == result;
        },
        "the done task"));
    return out.Paths[0];
  }
  std::vector<std::string> HistoryNames(const std::string& id) {
    std::vector<std::string> out;
    for (const History& h : app_->Project()->tasks().HistoryFor(id)) out.push_back(h.Name + " " + h.Result);
    return out;
  }
};

// Reopening frees the task's name for a new task, so the done file has to be moved aside first,
// with its picture and the link between them.
TEST_F(TaskReopenTest, ReopeningKeepsEachDoneResultAsHistory) {
  Landed();
  model::Comment c = SaveOn("Fix the total");
  std::string path = Finish(c, "First.");
  std::string dir = repo_ + "/agents/tasks";
  // Goes through the app and not the store, since it is the app's own status change that keeps the
  // old result.
  app_->Project()->comments().SetCommentStatus(c.ID, "open");
  ASSERT_TRUE(loop_.RunUntil([&] { return !app_->Project()->tasks().HistoryFor(c.ID).empty(); }, "the history"));
  EXPECT_EQ(HistoryNames(c.ID), std::vector<std::string>{"1-fix-the-total.done-1.md First."});
  EXPECT_EQ(app_->Project()->tasks().HistoryFor(c.ID)[0].Path, dir + "/1-fix-the-total.done-1.md");
  EXPECT_FALSE(app_->Project()->tasks().TaskFor(c.ID));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(dir + "/images/1-fix-the-total.done-1.png"));
  // The text is changed with the move: had the link kept the old name, it would show the picture
  // of the next task written under it.
  EXPECT_NE(base::testing::ReadFile(dir + "/1-fix-the-total.done-1.md").find("](images/1-fix-the-total.done-1.png)"),
            std::string::npos);
  EXPECT_EQ(store::GetComment(base::Background(), *app_->Project()->Store(), c.ID)->Status, "open");

  // A second cycle: its result is acted on afresh and listed first.
  Finish(c, "Second.");
  // Two moves to review, one back to open and two more to review make five. The mark left by the
  // first cycle must therefore not hold back the second.
  ASSERT_TRUE(loop_.RunUntil([&] { return Moves(c.ID).size() == 5; }, "the second review"));
  app_->Project()->comments().SetCommentStatus(c.ID, "open");
  ASSERT_TRUE(loop_.RunUntil([&] { return app_->Project()->tasks().HistoryFor(c.ID).size() == 2; }, "the second history"));
  // The newest result comes first, and the number grows with each one kept, so done-1 still names
  // the oldest.
  EXPECT_EQ(HistoryNames(c.ID), (std::vector<std::string>{"1-fix-the-total.done-2.md Second.",
                                                          "1-fix-the-total.done-1.md First."}));
  // The watch's own looks list them the same way and leave them alone.
  std::string sha = base::testing::ReadFile(dir + "/1-fix-the-total.done-1.md");
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(loop_.RunUntil([&] { return clock_->Waiting() > 0; }, "a timer to wait"));
    clock_->Advance(std::chrono::seconds(2));
    loop_.RunUntilIdle();
  }
  EXPECT_EQ(HistoryNames(c.ID), (std::vector<std::string>{"1-fix-the-total.done-2.md Second.",
                                                          "1-fix-the-total.done-1.md First."}));
  // sha holds the file's whole text, so this compares every byte.
  EXPECT_EQ(base::testing::ReadFile(dir + "/1-fix-the-total.done-1.md"), sha);

  // The third done file is deleted before the person reopens.
  path = Finish(c, "Third.");
  // With the file gone there is nothing to keep, but the person's reopening must still go through,
  // with a reason to show for the missing history.
  fs::remove(path);
  app_->Project()->comments().SetCommentStatus(c.ID, "open");
  ASSERT_TRUE(loop_.RunUntil([&] { return !app_->Project()->tasks().NotKept(c.ID).empty(); }, "the reason"));
  EXPECT_EQ(app_->Project()->tasks().NotKept(c.ID), "Its done task was gone, so no earlier result is kept");
  EXPECT_EQ(store::GetComment(base::Background(), *app_->Project()->Store(), c.ID)->Status, "open");
  // A status change forgets the reason.
  app_->Project()->comments().SetCommentStatus(c.ID, "resolved");
  EXPECT_EQ(app_->Project()->tasks().NotKept(c.ID), "");
}

TEST_F(TaskReopenTest, WhyAResultWasNotKeptOutlastsARestart) {
  Landed();
  model::Comment c = SaveOn("Fix the total");
  Finish(c, "First.");
  const std::string dir = repo_ + "/agents/tasks";
  // Every history name is taken as the keeping reaches for it: the done
  // file can move neither with its pictures nor whole.
  keepingHooks().beforeRename = [dir](std::string_view, std::string_view to) {
    // Runs just before each rename and puts a file under the name it is heading for. A rename that
    // refuses taken names then fails at each name it tries.
    if (to.find(".done-") != std::string_view::npos) std::ofstream(dir + "/" + std::string(to)) << "taken";
  };
  app_->Project()->comments().SetCommentStatus(c.ID, "open");
  ASSERT_TRUE(loop_.RunUntil([&] { return !app_->Project()->tasks().NotKept(c.ID).empty(); }, "the reason"));
  // The hooks are shared by the whole process, so they are cleared before anything else keeps a
  // file.
  keepingHooks() = {};
  const std::string why = app_->Project()->tasks().NotKept(c.ID);
  // Keeping nothing also means losing nothing: the done task is still there under its old name.
  ASSERT_TRUE(app_->Project()->tasks().TaskFor(c.ID) && app_->Project()->tasks().TaskFor(c.ID)->Done());
  // The reason is read back from the saved settings, so the save has to finish before the project
  // is opened again.
  waitSaves(base::Background());
  // The project opened again still says why its done task stayed.
  OpenAndWait(repo_);
  ASSERT_NE(app_->Project(), nullptr);
  EXPECT_EQ(app_->Project()->tasks().NotKept(c.ID), why);
  // A status change forgets it, for good.
  app_->Project()->comments().SetCommentStatus(c.ID, "resolved");
  EXPECT_EQ(app_->Project()->tasks().NotKept(c.ID), "");
  // The settings must be empty as well, or the reason would come back at the next start.
  EXPECT_TRUE(app_->Project()->settings.TasksNotKept.empty());
}

// The child of the crash test: it keeps the task named in its environment
// and is killed once the done file is set aside and checked.
TEST(TaskKeepCrash, Child) {
  // In an ordinary run the variable isn't set and the test skips itself. The crash test starts
  // this same program with it set.
  const char* repo = ::getenv("TANDREL_TEST_KEEP_REPO");
  if (repo == nullptr) GTEST_SKIP() << "run by KilledInsideAKeepingIsFinishedOnTheNextOpen";
  auto root = openTasks(repo, false);
  ASSERT_TRUE(root.has_value());
  // SIGKILL can't be caught, so no destructor or cleanup runs and the folder stays as a real crash
  // would leave it.
  keepingHooks().afterCheck = [](std::string_view) { ::raise(SIGKILL); };
  (void)keepInRoot(*root, ::getenv("TANDREL_TEST_KEEP_ID"), ::getenv("TANDREL_TEST_KEEP_NAME"));
  ADD_FAILURE() << "the keeping was not killed";
}

// Kills a keeping halfway in a second process, then checks that opening the project finishes the
// job with nothing lost.
TEST_F(TaskReopenTest, KilledInsideAKeepingIsFinishedOnTheNextOpen) {
  Landed();
  model::Comment c = SaveOn("Fix");
  std::string path = Finish(c, "Done before the crash.");
  std::string dir = repo_ + "/agents/tasks";
  // The project is closed first so that its watch doesn't work on the folder while the child does.
  app_->CloseProject();
  loop_.RunUntilIdle();

  // Everything the child needs is made before the fork: it only execs.
  std::vector<std::string> env = {"TANDREL_TEST_KEEP_REPO=" + repo_, "TANDREL_TEST_KEEP_ID=" + c.ID,
                                  "TANDREL_TEST_KEEP_NAME=1-fix.md"};
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  // These pointers lead into the strings of env, which must not grow or change from here on.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The child is this same test program, found through /proc, with the filter picking the one test
  // it should run.
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=TaskKeepCrash.Child";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execve(self.c_str(), argv, envp.data());
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Dying by the signal proves that the hook was reached. A failed exec would exit with 127, and a
  // skipped or finished test would exit normally.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  std::vector<std::string> hidden;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    // The middle of a hidden name isn't foretold here, so the last four characters are compared.
    // They are sorted below because a directory has no fixed order.
    if (n.starts_with(".")) hidden.push_back(n.substr(n.size() - 4));
  }
  std::sort(hidden.begin(), hidden.end());
  ASSERT_EQ(hidden, (std::vector<std::string>{".old", ".tmp"}));
  // Neither the old name nor the history name exists at this point, so the result can be reached
  // through the hidden files alone.
  ASSERT_FALSE(fs::exists(path));
  ASSERT_FALSE(fs::exists(dir + "/1-fix.done-1.md"));

  OpenAndWait(repo_);
  ASSERT_NE(app_->Project(), nullptr);
  ASSERT_TRUE(loop_.RunUntil(
      [&] {
        if (clock_->Waiting() > 0) clock_->Advance(std::chrono::seconds(2));
        return !app_->Project()->tasks().HistoryFor(c.ID).empty();
      },
      "the history made from the set-aside file"));
  // The number is still 1, so the broken keeping used up no history name.
  EXPECT_EQ(HistoryNames(c.ID), std::vector<std::string>{"1-fix.done-1.md Done before the crash."});
  std::string text = base::testing::ReadFile(dir + "/1-fix.done-1.md");
  EXPECT_NE(text.find("](images/1-fix.done-1.png)"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(dir + "/images/1-fix.done-1.png"));
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  }
}

// A rewrite that failed is tried again after 60 s, or at once when the
// comment changed since.
TEST_F(TaskReopenTest, AFailedRewriteIsTriedAgainLaterOrAfterAnEdit) {
  Landed();
  model::Comment c = SaveOn("Retry me");
  auto [out, st] = Write({c.ID});
  ASSERT_TRUE(st) << st.error().Message();
  ASSERT_TRUE(loop_.RunUntil([&] { return app_->Project()->tasks().TaskFor(c.ID).has_value(); }, "the open task"));
  std::string dir = repo_ + "/agents/tasks";
  auto says = [&](std::string_view status) {
    return base::testing::ReadFile(out.Paths[0]).find("\nstatus: " + std::string(status) + "\n") != std::string::npos;
  };
  // The pictures' folder is in the way, so a rewrite fails.
  auto block = [&] {
    // A plain file under the name images can't hold pictures, so the rewrite fails. The real
    // folder is moved and not deleted, so that unblocking brings the pictures back.
    fs::rename(dir + "/images", dir + "/images.away");
    writeTask(dir + "/images", "not a folder");
  };
  auto unblock = [&] {
    fs::remove(dir + "/images");
    fs::rename(dir + "/images.away", dir + "/images");
  };
  // Looks that do not publish anything new, 2 s each.
  auto quietLooks = [&](int n) {
    // Lets the loop run until it is idle and doesn't wait for a newer TasksSeen as Look does,
    // because a look that finds nothing new publishes nothing.
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(loop_.RunUntil([&] { return clock_->Waiting() > 0; }, "a timer to wait"));
      clock_->Advance(std::chrono::seconds(2));
      loop_.RunUntilIdle();
    }
  };

  block();
  ASSERT_TRUE(store::SetCommentStatus(base::Background(), *app_->Project()->Store(), c.ID, "resolved",
                                      store::Actor{"person", "Dana"}));
  Look(app_->Project()->tasks().TasksSeen());  // the closed task is published after the failed rewrite
  // The published state already follows the comment and says closed, while the file still says
  // open, as the rewrite failed.
  EXPECT_EQ(app_->Project()->tasks().TaskFor(c.ID)->Status, "closed");
  EXPECT_TRUE(says("open"));
  unblock();
  // Ten looks of two seconds make 20 s. The way is clear by now, so just the wait holds the
  // rewrite back.
  quietLooks(10);
  EXPECT_TRUE(says("open")) << "tried again before 60 s";
  // 40 s on top of those 20 s complete the 60, and the loop below supplies the next look.
  clock_->Advance(std::chrono::seconds(40));
  ASSERT_TRUE(loop_.RunUntil(
      [&] {
        if (clock_->Waiting() > 0) clock_->Advance(std::chrono::seconds(2));
        return says("closed");
      },
      "the rewrite after 60 s"));

  // Reopened while blocked again: an edit of the comment lets it through at once.
  block();
  ASSERT_TRUE(store::SetCommentStatus(base::Background(), *app_->Project()->Store(), c.ID, "open",
                                      store::Actor{"person", "Dana"}));
  Look(app_->Project()->tasks().TasksSeen());
  EXPECT_TRUE(says("closed"));
  unblock();
  // Three looks, 6 s in all: unblocking alone must not bring on a new try.
  quietLooks(3);
  EXPECT_TRUE(says("closed"));
  bool edited = false;
  // Takes the text the person started from as well as the new one. The edit changes the comment,
  // which lifts the wait left by the failed rewrite.
  app_->Project()->comments().EditComment(c.ID, "Retry me", "Retry me now", [&](base::Status s) {
    EXPECT_TRUE(s) << s.error().Message();
    edited = true;
  });
  Wait(edited, "the edit");
  // The file is still read at its first path, so the edited text gives the task no new name.
  ASSERT_TRUE(loop_.RunUntil(
      [&] {
        if (clock_->Waiting() > 0) clock_->Advance(std::chrono::seconds(2));
        return says("open");
      },
      "the rewrite after the edit", std::chrono::seconds(5)));
}

// The folder replaced by a plain file: the watch keeps what it last published.
TEST_F(TaskReopenTest, AFolderTurnedIntoAFileKeepsTheLastTasks) {
  Landed();
  model::Comment c = SaveOn("Keep me");
  Finish(c, "Kept.");
  std::string dir = repo_ + "/agents/tasks";
  // Swapped in one step: a rename and a write would let the watch see no path at all in between.
  std::string file = repo_ + "/agents/tasks.file";
  writeTask(file, "a file now");
  // The exchange needs both names to exist, which is why the file is written first. Afterwards
  // agents/tasks is the plain file and agents/tasks.file is the folder with the tasks.
  ASSERT_EQ(::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, dir.c_str(), RENAME_EXCHANGE), 0) << errno;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(loop_.RunUntil([&] { return clock_->Waiting() > 0; }, "a timer to wait"));
    clock_->Advance(std::chrono::seconds(2));
    loop_.RunUntilIdle();
  }
  std::optional<Task> t = app_->Project()->tasks().TaskFor(c.ID);
  ASSERT_TRUE(t);
  // The result was read before the swap and can't be read now, so it comes from the state
  // published earlier.
  EXPECT_EQ(t->Result, "Kept.");
  // Gone altogether: nothing is published any more.
  fs::remove_all(repo_ + "/agents");
  // No task can be found on disk any more, so TaskFor has to become empty. The clock moves on at
  // each check because it takes another look to notice.
  ASSERT_TRUE(loop_.RunUntil(
      [&] {
        if (clock_->Waiting() > 0) clock_->Advance(std::chrono::seconds(2));
        return !app_->Project()->tasks().TaskFor(c.ID);
      },
      "the tasks gone"));
}

}  // namespace
}  // namespace tandrel::app
