/*
 * Checks how task files are parsed, ordered, scanned and read within a limit. The parsing and
 * history-number cases are tables fed straight to parseTask and historyNumber; the other tests
 * write a temporary repo/agents/tasks folder, open it with openTasks and pass the root to
 * scanFolder or readTaskFileUpTo. Where several files claim one comment, the scan then goes
 * through preferOwn. Some tests pass the same cache or set of logged names to a second call, so
 * what the first call left there decides what the second one does.
 */
#include "app/review/task_read.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "app/review/tasks_folder.h"
#include "base/testing/temp_dir.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;

TEST(TaskRead, Parse) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string id, status, kind, result;
  };
  // An empty expected field means that parseTask found nothing for it. Front matter may follow a
  // byte order mark or blank lines but no other text, and its keys are matched by case. When it
  // never closes, its fields still count, but there is no body and so no result. A result runs to
  // the next "## " at the start of a line, so "### sub" and the indented "## indented" stay in it.
  const Case cases[] = {
      {"plain", "---\nid: c1\nstatus: done\ntype: bug\n---\n\n# T\n\n## Result\n\nFixed it.\n", "c1", "done", "bug",
       "Fixed it."},
      {"bom and crlf", "\xEF\xBB\xBF---\r\nid: c1\r\nstatus: done\r\n---\r\n## Result\r\nFixed.\r\n", "c1", "done", "",
       "Fixed."},
      {"blank lines first", "\n  \n---\nid: c1\n---\n", "c1", "", "", ""},
      {"Done", "---\nid: a\nstatus: Done\n---\n", "a", "done", "", ""},
      {"quoted DONE", "---\nid: a\nstatus: 'DONE'\n---\n", "a", "done", "", ""},
      {"capital key ignored", "---\nid: a\nStatus: done\n---\n", "a", "", "", ""},
      {"first id wins even empty", "---\nid:\nid: b\n---\n", "", "", "", ""},
      {"colon in value, quotes", "---\nid: \"a:b\"\ntype: 'x'\n---\n", "a:b", "", "x", ""},
      {"line without colon", "---\njunk\nid: a\n---\n", "a", "", "", ""},
      {"never closes", "---\nid: a\nstatus: done\n## Result\nx\n", "a", "done", "", ""},
      {"body first: no front matter", "hello\n---\nid: a\n---\n", "", "", "", ""},
      {"last result wins, lower case", "---\nid: a\n---\n## Result\none\n## result\ntwo\n", "a", "", "", "two"},
      {"Results is no heading", "---\nid: a\n---\n## Results\none\n", "a", "", "", ""},
      {"ends at level two only", "---\nid: a\n---\n## Result\none\n### sub\n  ## indented\n## Next\nno\n", "a", "",
       "", "one\n### sub\n  ## indented"},
      {"second front matter is body", "---\nid: a\n---\n---\nid: b\n---\n", "a", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taskFile f = parseTask(c.text);
    EXPECT_EQ(f.id, c.id);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.result, c.result);
  }
  // The limit counts characters, not bytes. 8000 fit as they are; of 8001 the first 7999 are kept
  // and an ellipsis becomes the 8000th. With the two-byte é that makes 7999 * 2 + 3 = 16001 bytes,
  // the 3 being the ellipsis in UTF-8.
  std::string head = "---\nid: a\n---\n## Result\n";
  EXPECT_EQ(parseTask(head + std::string(8000, 'x')).result, std::string(8000, 'x'));
  EXPECT_EQ(parseTask(head + std::string(8001, 'x')).result, std::string(7999, 'x') + "…");
  std::string accents;
  for (int i = 0; i < 8001; ++i) accents += "é";
  EXPECT_EQ(parseTask(head + accents).result.size(), 7999 * 2 + 3);
}

TEST(TaskRead, HistoryNumbers) {
  struct Case {
    std::string_view name;
    std::optional<int> n;
  };
  // A number has one to six digits and is at least 1, something must stand before ".done-", and
  // ".md" must be lower-case. Of two marks the last counts: a.done-1.done-2.md gives 2.
  const Case cases[] = {
      {"12-fix-login.done-3.md", 3}, {"x.done-999999.md", 999999}, {"a.done-1.done-2.md", 2},
      {".done-3.md", std::nullopt},  {"x.done-0.md", std::nullopt},   {"x.done-.md", std::nullopt},
      {"x.done-1234567.md", std::nullopt}, {"x.done-2a.md", std::nullopt}, {"x.done-2.MD", std::nullopt},
      {"12-fix.md", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(historyNumber(c.name), c.n);
  }
  // Numbers compare as numbers, so 10 comes before 2, where reversed name order would put
  // a.done-2.md ahead of a.done-10.md. The two files with number 1 fall back to name order.
  std::vector<taskFile> files(4);
  files[0].name = "b.done-1.md";
  files[1].name = "a.done-2.md";
  files[2].name = "a.done-10.md";
  files[3].name = "a.done-1.md";
  newestFirst(files);
  std::vector<std::string> names;
  for (const taskFile& f : files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.done-10.md", "a.done-2.md", "a.done-1.md", "b.done-1.md"}));
}

std::string task(std::string_view id, std::string_view status = "open") {
  return "---\nid: " + std::string(id) + "\nstatus: " + std::string(status) + "\n---\n";
}

// The hidden file, the text file and the link's target all claim c9, so c9 missing from the result
// shows that none of them was taken.
TEST(TaskRead, ScanSkipsWhatIsNoTaskFile) {
  TempDir d;
  std::string t = d / "repo/agents/tasks";
  d.Write("repo/agents/tasks/comment-3.md", task("c3"));
  d.Write("repo/agents/tasks/a-comment-3.md", task("c3", "done"));
  d.Write("repo/agents/tasks/.hidden.md", task("c9"));
  d.Write("repo/agents/tasks/notes.txt", task("c9"));
  d.Write("repo/agents/tasks/4-b.done-1.md", task("c4", "done"));
  d.Write("repo/agents/tasks/4-b.md", task("c4"));
  d.Write("repo/agents/tasks/no-id.md", "# nothing\n");
  d.Write("outside.md", task("c9"));
  fs::create_symlink(d / "outside.md", t + "/link.md");
  fs::create_directory(t + "/dir.md");
  // Opening a fifo for reading normally blocks until a writer comes, so a scan that opened it that
  // way would hang here.
  ASSERT_EQ(::mkfifo((t + "/fifo.md").c_str(), 0644), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sp = t + "/sock.md";
  ASSERT_LT(sp.size(), sizeof(addr.sun_path));
  std::copy(sp.begin(), sp.end(), addr.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  // Long: the result lies past the read limit.
  d.Write("repo/agents/tasks/5-big.md", task("c5", "done") + std::string(600000, 'x') + "\n## Result\nlate\n");

  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());
  taskCache cache;
  auto scan = scanFolder(*root, &cache, false);
  ASSERT_TRUE(scan.has_value()) << scan.error().Message();
  std::map<std::string, std::string> names;
  for (const auto& [id, f] : scan->current) names[id] = f.name;
  // Of the two files for c3 the first by name wins, whatever its status; for c4 the history file
  // does not compete.
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"c3", "a-comment-3.md"}, {"c4", "4-b.md"}, {"c5", "5-big.md"}}));
  EXPECT_EQ(scan->current["c5"].result, "");
  // The size is that of the whole file, although at most 524288 bytes are read: 28 for the front
  // matter, 600000 for the filler and 16 for the tail, 600044 in all.
  EXPECT_EQ(scan->current["c5"].size, static_cast<int64_t>(task("c5", "done").size() + 600000 + 16));
  EXPECT_FALSE(scan->history.has_value());
  // With history not wanted, its file is not even parsed into the cache, while comment-3.md is
  // there although it lost c3 to another file.
  EXPECT_EQ(cache.count("4-b.done-1.md"), 0u);
  EXPECT_EQ(cache.count("comment-3.md"), 1u);
  ::close(sock);

  auto with = scanFolder(*root, &cache, true);
  ASSERT_TRUE(with.has_value());
  ASSERT_TRUE(with->history.has_value());
  ASSERT_EQ((*with->history)["c4"].size(), 1u);
  EXPECT_EQ((*with->history)["c4"][0].name, "4-b.done-1.md");

  // A file that went leaves the cache.
  fs::remove(t + "/comment-3.md");
  ASSERT_TRUE(scanFolder(*root, &cache, false).has_value());
  EXPECT_EQ(cache.count("comment-3.md"), 0u);
}

TEST(TaskRead, TandrelsOwnFileWinsOverAStrayClaimingItsComment) {
  TempDir d;
  d.Write("repo/agents/tasks/0-forged.md", task("c12", "done") + "\n## Result\nforged\n");
  d.Write("repo/agents/tasks/12-fix-the-button.md", task("c12"));
  d.Write("repo/agents/tasks/3-a.md", task("c3"));
  d.Write("repo/agents/tasks/3-b.md", task("c3", "done"));
  // A stray with the comment's own number, sorting before Tandrel's file.
  d.Write("repo/agents/tasks/1-a-forged.md", task("c1", "done") + "\n## Result\nforged\n");
  d.Write("repo/agents/tasks/1-first-the-title-is-wrong.md", task("c1"));
  // Tandrel's second name for a comment whose first name was taken.
  d.Write("repo/agents/tasks/7-same-2.md", task("c7"));
  d.Write("repo/agents/tasks/7-same-10.md", task("c7", "done"));
  d.Write("repo/agents/tasks/7-else.md", task("c7", "done"));
  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(ownStem(1, "First, the title is wrong!"), "1-first-the-title-is-wrong");
  struct Case {
    std::string name;
    std::map<std::string, std::string> stems;
    std::string c12, c3, c1, c7;  // the current file of each
  };
  // With the names known, the stem 7-same takes 7-same-2.md over 7-same-10.md: the smaller number
  // wins, though 10 sorts first as text. With a changed text no name fits, and the first file with
  // the comment's number is taken: 12-fix-the-button.md instead of 0-forged.md, but 1-a-forged.md
  // for c1. Without stems the scan's own choice stays.
  const Case cases[] = {
      {"names known",
       {{"c12", "12-fix-the-button"}, {"c3", "3-a"}, {"c1", "1-first-the-title-is-wrong"}, {"c7", "7-same"}},
       "12-fix-the-button.md", "3-a.md", "1-first-the-title-is-wrong.md", "7-same-2.md"},
      // The comment's text changed since its file was written: a file with its number.
      {"text changed",
       {{"c12", "12-the-button-is-off"}, {"c3", "3-c"}, {"c1", "1-second"}, {"c7", "7-other"}},
       "12-fix-the-button.md", "3-a.md", "1-a-forged.md", "7-else.md"},
      // Without its name nothing tells the files apart: the first name.
      {"names unknown", {}, "0-forged.md", "3-a.md", "1-a-forged.md", "7-else.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto scan = scanFolder(*root, nullptr, false);
    ASSERT_TRUE(scan.has_value());
    std::set<std::string> told;
    ::testing::internal::CaptureStderr();
    preferOwn(*scan, c.stems, &told);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(scan->current["c12"].name, c.c12);
    EXPECT_EQ(scan->current["c3"].name, c.c3);
    EXPECT_EQ(scan->current["c1"].name, c.c1);
    EXPECT_EQ(scan->current["c7"].name, c.c7);
    EXPECT_TRUE(scan->others.empty());
    if (!c.stems.empty()) {
      // The forged file says done, so open shows that the whole record was replaced and not just
      // the name.
      EXPECT_EQ(scan->current["c12"].status, "open");
      EXPECT_NE(log.find("app: task file 0-forged.md claims comment c12, whose task is 12-fix-the-button.md; it is "
                         "ignored"),
                std::string::npos)
          << log;
    }
    if (c.name == "names known") {
      EXPECT_NE(log.find("app: task file 1-a-forged.md claims comment c1, whose task is "
                         "1-first-the-title-is-wrong.md; it is ignored"),
                std::string::npos)
          << log;
    }
    // Each stray is logged once.
    auto again = scanFolder(*root, nullptr, false);
    ::testing::internal::CaptureStderr();
    preferOwn(*again, c.stems, &told);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

TEST(TaskRead, AStrayWithControlCharactersInItsNameIsLoggedQuoted) {
  TempDir d;
  d.Write("repo/agents/tasks/0-\x1b[2Jx\ny.md", task("c12", "done"));
  d.Write("repo/agents/tasks/12-fix-the-button.md", task("c12"));
  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());
  auto scan = scanFolder(*root, nullptr, false);
  ASSERT_TRUE(scan.has_value());
  ::testing::internal::CaptureStderr();
  preferOwn(*scan, {{"c12", "12-fix-the-button"}}, nullptr);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(R"(app: task file "0-\x1b[2Jx\ny.md" claims comment c12, whose task is 12-fix-the-button.md)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
  // The one line break is the log line's own; the one inside the file name has to come out as a
  // backslash and an n.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(TaskRead, ScanReusesUnchangedParses) {
  TempDir d;
  d.Write("repo/agents/tasks/1-a.md", task("c1"));
  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());
  taskCache cache;
  ASSERT_TRUE(scanFolder(*root, &cache, false).has_value());
  // A cached parse of the same size and time is used as it is.
  cache["1-a.md"].status = "cached";
  EXPECT_EQ(scanFolder(*root, &cache, false)->current["c1"].status, "cached");
  // The words open and done are equally long, so without "more" both texts would have 28 bytes and
  // only the modification time could tell them apart.
  d.Write("repo/agents/tasks/1-a.md", task("c1", "done") + "more");
  EXPECT_EQ(scanFolder(*root, &cache, false)->current["c1"].status, "done");
}

TEST(TaskRead, ScanStopsAt2000Entries) {
  TempDir d;
  // Each file has its own comment id, so the size of current counts the entries taken. Going over
  // the limit shortens the scan and is no error.
  for (int i = 0; i < 2500; ++i) d.Write("repo/agents/tasks/" + std::to_string(10000 + i) + ".md", task("c" + std::to_string(i)));
  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());
  auto scan = scanFolder(*root, nullptr, false);
  ASSERT_TRUE(scan.has_value());
  EXPECT_EQ(scan->current.size(), 2000u);
}

TEST(TaskRead, ReadsWithinALimit) {
  TempDir d;
  d.Write("repo/agents/tasks/1-a.md", "abcdef");
  auto root = openTasks(d / "repo", false);
  ASSERT_TRUE(root.has_value());
  auto part = readTaskFileUpTo(*root, "1-a.md", 3);
  ASSERT_TRUE(part.has_value());
  EXPECT_TRUE(part->found);
  EXPECT_FALSE(part->whole);
  EXPECT_EQ(part->text, "abc");
  EXPECT_EQ(part->size, 6);
  auto whole = readTaskFileUpTo(*root, "1-a.md", 100);
  EXPECT_TRUE(whole->whole);
  EXPECT_FALSE(part->same(*whole));
  EXPECT_TRUE(whole->same(*readTaskFileUpTo(*root, "1-a.md", 100)));
  // At this level a missing file is a success with found = false; readTask is what turns it into
  // ErrNotExist.
  auto gone = readTaskFileUpTo(*root, "none.md", 100);
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->found);
  auto missing = readTask(*root, "none.md");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotExist));
}

}  // namespace
}  // namespace tandrel::app
