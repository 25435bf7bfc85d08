// Diff parsing, the line map and path quoting, on hand-written diffs and on
// diffs git makes of scripted repositories.
#include "gitx/diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "gitx/testing/test_repo.h"

namespace tandrel::gitx {
namespace {

using base::testing::TempDir;
using ::testing::HasSubstr;

// Runs ParseDiff over in-memory text and compares the file changes it returns, then builds line
// maps from such changes and asks them where lines of the base went. Path quoting and unquoting
// are checked by tables of input and expected text. The last tests script repositories in
// temporary folders and run Diff, or parse the output of git themselves, so that the parser and
// the map meet git's real format. Tables are walked under SCOPED_TRACE, which puts the row's name,
// path or index into a failure.
base::Result<std::vector<FileChange>> parse(std::string text) {
  StringSource src(std::move(text));
  return ParseDiff(src);
}

// The two revision names are mere labels with no repository behind them, so a map built here can't
// be given to expectCarriedLinesMatch, which passes Base and Target to git show.
LineMap mapOf(std::vector<FileChange> files) {
  return NewLineMap("base", "target", std::move(files));
}

// Leaves Status at its default; the tests that expect kModified for such a change depend on that
// default.
FileChange modified(std::string path, std::vector<Hunk> hunks) {
  FileChange fc;
  fc.OldPath = fc.NewPath = std::move(path);
  fc.Hunks = std::move(hunks);
  return fc;
}

// The first hunk declares two old lines and no new ones, so the next two lines are taken as
// removed content although they begin like a file header and a diff header. A parser that looked
// at prefixes inside a body would find more than six files here.
TEST(ParseDiff, ReadsHeadersAndSkipsBodiesByCount) {
  const std::string text =
      "warning: ignored before the first file\n"
      "diff --git a/my file.txt b/my file.txt\n"
      "index 1111111..2222222 100644\n"
      "--- a/my file.txt\n"
      "+++ b/my file.txt\n"
      "@@ -3,2 +3,0 @@ func context\n"
      "--- a removed line that looks like a header\n"
      "-diff --git a/x b/x\n"
      "@@ -10,0 +8,2 @@\n"
      "+added\n"
      "+diff --git a/y b/y\n"
      "\\ No newline at end of file\n"
      "diff --git \"a/caf\\303\\251.txt\" \"b/caf\\303\\251.txt\"\n"
      "new file mode 100644\n"
      "--- /dev/null\n"
      "+++ \"b/caf\\303\\251.txt\"\t\n"
      "@@ -0,0 +1 @@\n"
      "+x\r\n"
      "diff --git a/old name b/new name\n"
      "similarity index 87%\n"
      "rename from \"old\\tname\"\n"
      "rename to \"new\\tname\"\n"
      "diff --git a/gone.bin b/gone.bin\n"
      "deleted file mode 100644\n"
      "Binary files a/gone.bin and /dev/null differ\n"
      "diff --git a/src.c b/copy.c\n"
      "similarity index 100%\n"
      "copy from src.c\n"
      "copy to copy.c\n"
      "diff --git a/mode.sh b/mode.sh\n"
      "old mode 100644\n"
      "new mode 100755\n";
  auto got = parse(text);
  ASSERT_TRUE(got) << got.error().Message();
  // Fatal on purpose: the loop below runs to the parsed size and indexes want with it, so a
  // seventh file would read past the table.
  ASSERT_EQ(got->size(), 6u);
  const auto& f = *got;
  struct Want {
    FileStatus status;
    std::string old_path, new_path;
    int similarity;
    bool binary;
    std::vector<Hunk> hunks;
  };
  // A hunk is written as old start, old count, new start, new count. A count left out of the
  // header means 1, so "@@ -0,0 +1 @@" becomes {0, 0, 1, 1}. In the renamed row the names come
  // from the "rename from" and "rename to" lines, whose \t is decoded to a tab, and not from the
  // diff header, which has spaces there. The deleted binary has no "---" line, so its old name
  // comes from the diff header.
  const Want want[] = {
      {FileStatus::kModified,
       "my file.txt",
       "my file.txt",
       0,
       false,
       {{3, 2, 3, 0}, {10, 0, 8, 2}}},
      {FileStatus::kAdded, "", "caf\xc3\xa9.txt", 0, false, {{0, 0, 1, 1}}},
      {FileStatus::kRenamed, "old\tname", "new\tname", 87, false, {}},
      {FileStatus::kDeleted, "gone.bin", "", 0, true, {}},
      {FileStatus::kCopied, "src.c", "copy.c", 100, false, {}},
      {FileStatus::kModified, "mode.sh", "mode.sh", 0, false, {}},
  };
  for (size_t i = 0; i < f.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f[i].Status, want[i].status);
    EXPECT_EQ(f[i].OldPath, want[i].old_path);
    EXPECT_EQ(f[i].NewPath, want[i].new_path);
    EXPECT_EQ(f[i].Similarity, want[i].similarity);
    EXPECT_EQ(f[i].Binary, want[i].binary);
    EXPECT_EQ(f[i].Hunks, want[i].hunks);
  }
}

// Each input is a lone "diff --git" line, so the names can come from nowhere else. This is the
// case of mode changes and binary files, which have no "---" and "+++" lines.
TEST(ParseDiff, ReadsEveryHeaderForm) {
  struct Case {
    std::string_view name;
    std::string header;
    std::string old_path, new_path;
  };
  // Unquoted names with spaces make the header ambiguous. "a/p b/q b/p b/q" is split where both
  // halves give the same name, "p b/q"; cutting at the first " b/" would give "p" and "q b/p b/q".
  // Two different names still split at " b/". An unclosed quote is no error: the file is kept with
  // both names empty.
  const Case cases[] = {
      {"plain", "a/x.c b/x.c", "x.c", "x.c"},
      {"name with spaces", "a/my file.txt b/my file.txt", "my file.txt", "my file.txt"},
      {"name containing \" b/\"", "a/p b/q b/p b/q", "p b/q", "p b/q"},
      {"both quoted with octal escapes", "\"a/\\303\\244.txt\" \"b/\\303\\244.txt\"",
       "\xc3\xa4.txt", "\xc3\xa4.txt"},
      {"only the new name quoted", "a/plain \"b/tab\\there\"", "plain", "tab\there"},
      {"different names", "a/one.txt b/two.txt", "one.txt", "two.txt"},
      {"unclosed quote", "\"a/broken b/broken", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse("diff --git " + c.header + "\n");
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].OldPath, c.old_path);
    EXPECT_EQ((*got)[0].NewPath, c.new_path);
  }
}

TEST(ParseDiff, RefusesBrokenOutput) {
  // Well-formed headers, so that a failure can only come from the hunk text added after them.
  const std::string head = "diff --git a/x b/x\n--- a/x\n+++ b/x\n";
  struct Case {
    std::string_view name;
    std::string text;
    std::string want;
  };
  // Messages are compared whole, including the offending line they quote, which is cut to 80
  // characters: 200 times 'y' comes back as 80. Context lines are refused because a body may hold
  // only removed and added lines. In the last row the header promises three old lines and one new,
  // but the text ends after one old line.
  const Case cases[] = {
      {"bad hunk header", head + "@@ -1,x +1 @@\n", "git diff: bad hunk header \"@@ -1,x +1 @@\""},
      {"hunk header without its end", head + "@@ -1 +1\n",
       "git diff: bad hunk header \"@@ -1 +1\""},
      {"context line in a hunk", head + "@@ -1 +1 @@\n-a\n b\n",
       "git diff: unexpected line in a hunk: \" b\""},
      {"empty line in a hunk", head + "@@ -1 +1 @@\n\n",
       "git diff: unexpected line in a hunk: \"\""},
      {"long line quoted short", head + "@@ -1 +1 @@\n" + std::string(200, 'y') + "\n",
       "git diff: unexpected line in a hunk: \"" + std::string(80, 'y') + "\""},
      {"output ends inside a hunk", head + "@@ -1,3 +1 @@\n-a\n",
       "git diff: output ended inside a hunk: unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse(c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }
  // Index 5 must stay the row whose output ends inside a hunk; a row inserted before it shifts the
  // index. The error has to match ErrUnexpectedEOF by kind too, not only by its text.
  EXPECT_TRUE(base::Is(parse(cases[5].text).error(), ErrUnexpectedEOF));
}

TEST(ParseDiff, CutsHeaderLinesLongerThanItsBuffer) {
  const std::string name(70000, 'n');
  // The hunk after the overlong line shows that the rest of that line is dropped and reading goes
  // on at the next one.
  auto got = parse("diff --git a/x b/x\n--- a/" + name + "\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 1u);
  // The line is cut at 65536 characters and "--- a/" takes 6 of them, so 65530 of the 70000
  // remain.
  EXPECT_EQ((*got)[0].OldPath, name.substr(0, 65536 - 6));
  EXPECT_EQ((*got)[0].Hunks.size(), 1u);
}

// A range is carried only when no hunk touches any of its lines and nothing was inserted between
// them. Otherwise First and Last are 0 and Carried is false, while Path still names the target
// file unless that was deleted.
TEST(LineMap, MapsRangesThroughHunks) {
  FileChange renamed;
  renamed.Status = FileStatus::kRenamed;
  renamed.OldPath = "old.txt";
  renamed.NewPath = "new.txt";
  FileChange deleted;
  deleted.Status = FileStatus::kDeleted;
  deleted.OldPath = "gone.txt";
  // Has no hunks, just like the pure rename above, whose lines all carry. Only the Binary flag
  // tells the map that the content changed.
  FileChange binary = modified("pic.png", {});
  binary.Binary = true;
  LineMap m = mapOf({modified("grow.txt", {{10, 2, 10, 3}}), modified("insert.txt", {{5, 0, 6, 2}}),
                     modified("delete.txt", {{7, 3, 6, 0}}), renamed, deleted, binary,
                     modified("two.txt", {{2, 1, 2, 1}, {8, 0, 9, 4}})});
  struct Case {
    std::string_view name;
    std::string path;
    int first, last;
    MappedRange want;
  };
  const Case cases[] = {
      {"below a grown hunk", "grow.txt", 20, 25, {"grow.txt", 21, 26, true}},
      {"inside a changed hunk", "grow.txt", 11, 12, {"grow.txt", 0, 0, false}},
      {"above every hunk", "grow.txt", 1, 9, {"grow.txt", 1, 9, true}},
      {"line of the insertion point", "insert.txt", 5, 5, {"insert.txt", 5, 5, true}},
      {"range ending at the insertion point", "insert.txt", 3, 5, {"insert.txt", 3, 5, true}},
      {"range across the insertion", "insert.txt", 5, 6, {"insert.txt", 0, 0, false}},
      {"range below the insertion", "insert.txt", 6, 8, {"insert.txt", 8, 10, true}},
      {"line below a deletion", "delete.txt", 12, 12, {"delete.txt", 9, 9, true}},
      {"renamed without changes", "old.txt", 4, 40, {"new.txt", 4, 40, true}},
      {"deleted file", "gone.txt", 1, 1, {"", 0, 0, false}},
      {"binary file", "pic.png", 1, 1, {"pic.png", 0, 0, false}},
      {"file the diff does not mention", "same.txt", 3, 7, {"same.txt", 3, 7, true}},
      {"between two hunks", "two.txt", 3, 8, {"two.txt", 3, 8, true}},
      {"after both hunks", "two.txt", 9, 9, {"two.txt", 13, 13, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MappedRange got = m.MapRange(c.path, c.first, c.last);
    EXPECT_EQ(got.Path, c.want.Path);
    EXPECT_EQ(got.First, c.want.First);
    EXPECT_EQ(got.Last, c.want.Last);
    EXPECT_EQ(got.Carried, c.want.Carried);
  }
  MappedLine line = m.MapLine("delete.txt", 12);
  EXPECT_EQ(line.Path, "delete.txt");
  EXPECT_EQ(line.Line, 9);
  EXPECT_TRUE(line.Carried);
  // Path has no value only for the deleted file. The binary one keeps its name, so having a path
  // doesn't mean that its lines carry.
  EXPECT_EQ(m.Path("gone.txt"), std::nullopt);
  EXPECT_EQ(m.Path("pic.png"), "pic.png");
  EXPECT_EQ(m.Path("old.txt"), "new.txt");
  EXPECT_EQ(m.Path("same.txt"), "same.txt");
}

// One base path can be named by several changes: its own modification and any copies made from it.
// File looks up by base path and must prefer the modification in either order of the list; FileAt
// looks up by target path, where copy and source are apart.
TEST(LineMap, CopiesNeverHideOtherChangesOfTheirSource) {
  FileChange copy;
  copy.Status = FileStatus::kCopied;
  copy.OldPath = "src.c";
  copy.NewPath = "copy.c";
  copy.Hunks = {{1, 0, 2, 3}};
  FileChange added;
  added.Status = FileStatus::kAdded;
  added.NewPath = "new.c";

  // Copy listed first, modification later: the modification wins the source.
  LineMap m = mapOf({copy, modified("src.c", {{4, 1, 4, 1}}), added});
  ASSERT_NE(m.File("src.c"), nullptr);
  EXPECT_EQ(m.File("src.c")->Status, FileStatus::kModified);
  EXPECT_EQ(m.FileAt("copy.c")->Status, FileStatus::kCopied);
  EXPECT_EQ(m.FileAt("new.c")->Status, FileStatus::kAdded);
  // An added file has no old path, so only FileAt finds it.
  EXPECT_EQ(m.File("new.c"), nullptr);

  // Modification first, copy later: the copy does not replace it.
  LineMap m2 = mapOf({modified("src.c", {{4, 1, 4, 1}}), copy});
  EXPECT_EQ(m2.File("src.c")->Status, FileStatus::kModified);

  // Only a copy names the source: it answers for it.
  LineMap only = mapOf({copy});
  EXPECT_EQ(only.File("src.c")->Status, FileStatus::kCopied);
  EXPECT_EQ(only.Path("src.c"), "copy.c");
  MappedRange r = only.MapRange("src.c", 5, 6);
  EXPECT_EQ(r.Path, "copy.c");
  EXPECT_EQ(r.First, 8);
  EXPECT_TRUE(r.Carried);
}

TEST(QuotePath, QuotesAsGitDoes) {
  struct Case {
    std::string_view name;
    std::string plain, quoted;
  };
  // The result is quoted even when nothing needs escaping. Newline, quote and backslash get a
  // backslash form, while tab and other control characters pass through raw. Bytes that are not
  // valid UTF-8 become three octal digits each: the cut-off sequence e2 82 gives \342\202, and all
  // three bytes of an encoded surrogate are escaped.
  const Case cases[] = {
      {"plain name", "src/main.c", "\"src/main.c\""},
      {"newline, quote and backslash", "a\nb\"c\\d", "\"a\\nb\\\"c\\\\d\""},
      {"tab and control characters kept", "a\tb\x01", "\"a\tb\x01\""},
      {"valid UTF-8 kept", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"invalid byte as octal", "x\xffy", "\"x\\377y\""},
      {"truncated sequence as octal", "\xe2\x82", "\"\\342\\202\""},
      {"surrogate encoding is invalid", "\xed\xa0\x80", "\"\\355\\240\\200\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuotePath(c.plain), c.quoted);
  }
}

TEST(UnquotePath, ReadsGitsEscapes) {
  struct Case {
    std::string_view name;
    std::string in, want;
  };
  // Text without a quote at both ends comes back unchanged, and a lone quote doesn't count as
  // both. Octal needs three digits, so \4x and \08 lose just the backslash. \351 becomes the
  // single byte e9, although that is not UTF-8. A backslash right before the closing quote has
  // nothing to escape and is kept.
  const Case cases[] = {
      {"not quoted", "plain name", "plain name"},
      {"one quote only", "\"half", "\"half"},
      {"a lone quote", "\"", "\""},
      {"octal bytes", "\"\\303\\251t\\351\"", "\xc3\xa9t\xe9"},
      {"letter escapes", "\"\\a\\b\\f\\n\\r\\t\\v\"", "\a\b\f\n\r\t\v"},
      {"quote and backslash", "\"\\\"\\\\\"", "\"\\"},
      {"digit that starts no octal triple", "\"\\4x\\08\"", "4x08"},
      {"backslash last", "\"end\\\"", "end\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UnquotePath(c.in), c.want);
  }
}

// Checks every line of the base file that the map carries against the
// target's content: the carried line must hold the same text.
void expectCarriedLinesMatch(const std::string& repo, const LineMap& m,
                             const std::string& old_path) {
  // Reads the committed content by revision, not the work tree. The path is shell-quoted because
  // some of the names contain spaces.
  std::string base_text =
      testing::ShOut(repo, "git show " + m.Base + ":" + base::testing::ShellQuote(old_path));
  auto target_path = m.Path(old_path);
  // A deleted file fails here, so callers pass only files that still exist in the target. A fatal
  // check in this helper returns from the helper alone; the calling test goes on.
  ASSERT_TRUE(target_path);
  std::string target_text =
      testing::ShOut(repo, "git show " + m.Target + ":" + base::testing::ShellQuote(*target_path));
  // Splits at newlines only, so a carriage return stays part of its line and a changed line ending
  // counts as a difference.
  auto lines = [](const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  };
  std::vector<std::string> before = lines(base_text), after = lines(target_text);
  int carried = 0;
  for (int i = 1; i <= static_cast<int>(before.size()); ++i) {
    MappedLine ml = m.MapLine(old_path, i);
    if (!ml.Carried) continue;
    ++carried;
    // Must come before the lookup below, which would otherwise index past the end of the target's
    // lines.
    ASSERT_LE(ml.Line, static_cast<int>(after.size())) << old_path << ":" << i;
    EXPECT_EQ(after[ml.Line - 1], before[i - 1]) << old_path << ":" << i << " -> " << ml.Line;
  }
  // Without this, a map that carries nothing would pass, since the loop skips every line that
  // isn't carried.
  EXPECT_GT(carried, 0) << old_path;
}

TEST(GitDiff, MapsARealHistory) {
  TempDir tmp;
  std::string seq;
  for (int i = 1; i <= 40; ++i) seq += "line " + std::to_string(i) + "\n";
  testing::WriteFile(tmp / "edit.txt", seq);
  testing::WriteFile(tmp / "moved.txt", seq);
  // Different text from seq, so that rename detection can't pair moved-edited.txt with
  // renamed.txt, or moved.txt with renamed-edited.txt.
  std::string items;
  for (int i = 1; i <= 40; ++i) items += "item " + std::to_string(i) + "\n";
  testing::WriteFile(tmp / "moved-edited.txt", items);
  testing::WriteFile(tmp / "gone.txt", "bye\n");
  testing::WriteFile(tmp / "my file.txt", seq);
  testing::WriteFile(tmp / "caf\xc3\xa9.txt", seq);
  testing::WriteFile(tmp / "crlf.txt", "a\r\nb\r\nc\r\nd\r\n");
  // The length is given because the bytes include NULs, at which a plain C string would end. Those
  // NULs also make git treat the file as binary.
  testing::WriteFile(tmp / "pic.bin", std::string("\x89PNG\0\0\x01", 7));
  testing::Sh(tmp.Path(), "git init -q . && git add . && git commit -qm base && git tag base");
  testing::Sh(tmp.Path(),
              "sed -i -e '3d' -e '10s/.*/changed ten/' -e '20a inserted' edit.txt\n"
              "git mv moved.txt renamed.txt\n"
              "git mv moved-edited.txt renamed-edited.txt && sed -i '5d' renamed-edited.txt\n"
              "git rm -q gone.txt\n"
              "sed -i '1i top' 'my file.txt'\n"
              "sed -i '2d' 'caf\xc3\xa9.txt'\n"
              "printf 'a\\r\\nB\\r\\nc\\r\\nd\\r\\n' > crlf.txt\n"
              "printf '\\211PNG\\0\\0\\2' > pic.bin\n"
              "printf 'fresh\\n' > added.txt\n"
              "git add -A && git commit -qm target && git tag target");
  auto m = Diff(base::Background(), tmp.Path(), "base", "target");
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(m->Base, "base");
  EXPECT_EQ(m->Target, "target");

  struct Case {
    std::string old_path;
    FileStatus status;
    std::string new_path;
  };
  // Keyed by old path, so added.txt can't appear here and is looked up with FileAt below.
  const Case cases[] = {
      {"edit.txt", FileStatus::kModified, "edit.txt"},
      {"moved.txt", FileStatus::kRenamed, "renamed.txt"},
      {"moved-edited.txt", FileStatus::kRenamed, "renamed-edited.txt"},
      {"gone.txt", FileStatus::kDeleted, ""},
      {"my file.txt", FileStatus::kModified, "my file.txt"},
      {"caf\xc3\xa9.txt", FileStatus::kModified, "caf\xc3\xa9.txt"},
      {"crlf.txt", FileStatus::kModified, "crlf.txt"},
      {"pic.bin", FileStatus::kModified, "pic.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_path);
    const FileChange* fc = m->File(c.old_path);
    ASSERT_NE(fc, nullptr);
    EXPECT_EQ(fc->Status, c.status);
    EXPECT_EQ(fc->NewPath, c.new_path);
    // The binary file carries no lines, and the helper demands at least one. The renamed and
    // deleted files are left out as well; the edited rename gets its own call below.
    if (c.status == FileStatus::kModified && c.old_path != "pic.bin") {
      expectCarriedLinesMatch(tmp.Path(), *m, c.old_path);
    }
  }
  // A rename without edits has no hunks at similarity 100, so the map changes its path and keeps
  // its line numbers.
  EXPECT_TRUE(m->File("moved.txt")->Hunks.empty());
  EXPECT_EQ(m->File("moved.txt")->Similarity, 100);
  EXPECT_TRUE(m->File("pic.bin")->Binary);
  EXPECT_FALSE(m->MapLine("pic.bin", 1).Carried);
  EXPECT_EQ(m->FileAt("added.txt")->Status, FileStatus::kAdded);
  EXPECT_EQ(m->MapRange("moved.txt", 3, 30).First, 3);
  EXPECT_EQ(m->MapRange("moved.txt", 3, 30).Path, "renamed.txt");
  expectCarriedLinesMatch(tmp.Path(), *m, "moved-edited.txt");
  // The CRLF file's second line changed; its neighbours are carried.
  EXPECT_FALSE(m->MapLine("crlf.txt", 2).Carried);
  EXPECT_EQ(m->MapLine("crlf.txt", 3).Line, 3);
}

TEST(GitDiff, CopiesFromGitsOwnOutput) {
  // Diff asks for renames only; copies come from git's -C output, parsed the same way.
  TempDir tmp;
  std::string seq;
  for (int i = 1; i <= 30; ++i) seq += "shared line " + std::to_string(i) + "\n";
  testing::WriteFile(tmp / "src.c", seq);
  testing::Sh(tmp.Path(), "git init -q . && git add . && git commit -qm base");
  // The copy is made before src.c loses its last line, so copy.c holds all 30 lines below the new
  // top line. Both files change in one commit, which gives src.c a modification and a copy at
  // once.
  testing::Sh(tmp.Path(),
              "cp src.c copy.c && sed -i '1i // copied' copy.c && sed -i '30d' src.c\n"
              "git add -A && git commit -qm copy");
  // Colour and prefixes are set explicitly so that git configuration can't change the format, and
  // --unified=0 leaves out the context lines that the parser refuses. The second -C lets unchanged
  // files serve as copy sources too.
  std::string out = testing::ShOut(
      tmp.Path(),
      "git diff -C -C --unified=0 --no-color --src-prefix=a/ --dst-prefix=b/ HEAD~ HEAD --");
  // Makes sure that git did detect a copy; otherwise the checks below would fail for a reason
  // unrelated to the parser.
  ASSERT_THAT(out, HasSubstr("copy from src.c"));
  auto files = parse(out + "\n");
  ASSERT_TRUE(files) << files.error().Message();
  LineMap m = NewLineMap("HEAD~", "HEAD", *files);
  ASSERT_NE(m.FileAt("copy.c"), nullptr);
  EXPECT_EQ(m.FileAt("copy.c")->Status, FileStatus::kCopied);
  EXPECT_EQ(m.File("src.c")->Status, FileStatus::kModified);
  // Also tells which change answered for src.c: through the copy, with its extra line on top, 29
  // would have become 30.
  EXPECT_EQ(m.MapLine("src.c", 29).Line, 29);
  EXPECT_FALSE(m.MapLine("src.c", 30).Carried);
}

TEST(GitDiff, FailsWithGitsWords) {
  TempDir tmp;
  testing::InitRepo(tmp.Path());
  auto m = Diff(base::Background(), tmp.Path(), "HEAD", "no-such-rev");
  ASSERT_FALSE(m);
  // The error is expected to carry both the command that was run and the revision git complained
  // about.
  EXPECT_THAT(m.error().Message(), HasSubstr("git diff -M -l7000"));
  EXPECT_THAT(m.error().Message(), HasSubstr("no-such-rev"));
  // A revision that looks like an option is still read as a revision.
  auto opt = Diff(base::Background(), tmp.Path(), "--output=" + (tmp / "written"), "HEAD");
  ASSERT_FALSE(opt);
  // As an option, --output makes git diff write its result to the named file, so the file would
  // exist had the argument been read that way.
  EXPECT_FALSE(std::filesystem::exists(tmp / "written"));
}

}  // namespace
}  // namespace tandrel::gitx
