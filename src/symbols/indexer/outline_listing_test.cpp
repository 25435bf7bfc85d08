// Outlines of small sources with the library this build makes, and the
// source listing's choices of what to walk, against real folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/format.h"
#include "base/testing/file_permissions.h"
#include "base/testing/temp_dir.h"
#include "symbols/indexer/listing.h"
#include "symbols/indexer/outline.h"
#include "symbols/indexer/test_support.h"

namespace tandrel::symbols::indexer {
namespace {

using base::testing::TempDir;
namespace fs = std::filesystem;

Outlined outline(std::string_view path, std::string_view src) {
  return OutlineWith(testing::realLibrary(), path, src);
}

// Lists the symbols' full keys in outline order. Unset symbols give an empty list, so a comparison
// fails cleanly instead of reading an empty optional.
std::vector<std::string> qualified(const Outlined& o) {
  std::vector<std::string> out;
  if (!o.Outline.Symbols) return out;
  for (const Symbol& s : *o.Outline.Symbols) {
    out.push_back(s.Key(o.Outline.Path));
  }
  return out;
}

TEST(FileOutline, StatesBySizeBytesAndLanguage) {
  struct row {
    std::string name, path, src, state, err;
  };
  // The probe covers offsets 0 to 7999. The first source has its NUL on the last of them, the
  // second just behind.
  std::string binary(8000, 'a');
  binary[7999] = '\0';
  std::string late(8001, 'a');
  late[8000] = '\0';
  // An empty state means only "not binary", and an empty err means success. The first source needs
  // its explicit length, or the literal would end at its first NUL; it is "ok" because the
  // language is looked up before the bytes. The sizes sit on both sides of 4 * 1024 * 1024.
  const std::vector<row> rows{
      {"no language", "notes.txt", std::string("\0\0", 2), "ok", ""},
      {"largest parsed", "big.rb", std::string(4194304, '#'), "ok", ""},
      {"one byte over", "big.rb", std::string(4194305, '#'), "too-large",
       "4194305 bytes is over the 4194304 limit"},
      {"NUL at 7999", "a.ts", binary, "binary", ""},
      {"NUL at 8000", "a.ts", late, "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    Outlined o = outline(r.path, r.src);
    if (r.state.empty()) {
      EXPECT_NE(o.Outline.Quality.State, "binary");
    } else {
      EXPECT_EQ(o.Outline.Quality.State, r.state);
    }
    if (r.err.empty()) {
      EXPECT_TRUE(o.Err) << o.Err.error().Message();
    } else {
      // An assertion rather than an expectation, since the next line reads the error, which must
      // exist.
      ASSERT_FALSE(o.Err);
      EXPECT_EQ(o.Err.error().Message(), r.err);
      EXPECT_EQ(o.Outline.Quality.Reason, r.err);
    }
  }
  Outlined none = outline("notes.txt", "anything");
  EXPECT_EQ(none.Outline.Language, "");
  EXPECT_EQ(none.Outline.Quality.Score, 1.0);
  // Unset, not empty: the file was never outlined for symbols.
  EXPECT_FALSE(none.Outline.Symbols);
}

TEST(FileOutline, NamesKeysAndLines) {
  // The template has no name of its own and takes the file's, up to the first dot.
  Outlined erb = outline("app/views/users/show.html.erb", "<h1><%= @user.name %></h1>\n");
  ASSERT_TRUE(erb.Err) << erb.Err.error().Message();
  ASSERT_TRUE(erb.Outline.Symbols);
  ASSERT_FALSE(erb.Outline.Symbols->empty());
  EXPECT_EQ(erb.Outline.Symbols->front().Name, "show");
  // Here the first dot is at index 0, so the name isn't cut.
  Outlined env = outline(".env.erb", "A=<%= 1 %>\n");
  ASSERT_TRUE(env.Outline.Symbols);
  ASSERT_FALSE(env.Outline.Symbols->empty());
  EXPECT_EQ(env.Outline.Symbols->front().Name, ".env.erb");

  // Both functions have the qualified name A.f; the second is told apart by its ordinal, and
  // ordinal 0 is not written.
  Outlined overloads =
      outline("A.kt", "class A {\n  fun f(a: Int) {}\n  fun f(b: String) {}\n}\n");
  EXPECT_EQ(qualified(overloads),
            (std::vector<std::string>{"A.kt#A", "A.kt#A.f", "A.kt#A.f#1"}));
  const Symbol& cls = overloads.Outline.Symbols->front();
  EXPECT_EQ(cls.Range.StartLine, 1);
  EXPECT_EQ(cls.Range.EndLine, 4);

  // A name made of digits shows its ordinal even at 0, unlike the plain name below.
  EXPECT_EQ(MakeKey("a.rb", "42", 0), "a.rb#42#0");
  EXPECT_EQ(MakeKey("a.rb", "A", 0), "a.rb#A");
}

TEST(FileOutline, BlobIdsAreGitsAndCutsKeepCharacters) {
  EXPECT_EQ(BlobHash(""), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  EXPECT_EQ(BlobHash("abc"), "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f");
  const std::string e(600, 'e');
  EXPECT_EQ(cut512(e).size(), 512u);
  std::string accents;
  // 300 two-byte characters make 600 bytes, so 512 falls between two characters. The "x" added
  // below shifts them by one, 512 lands inside a character, and the cut backs off to 511.
  for (int i = 0; i < 300; ++i) accents += "\xc3\xa9";
  EXPECT_EQ(cut512(accents).size(), 512u);
  EXPECT_EQ(cut512("x" + accents).size(), 511u);
  EXPECT_EQ(trimPartialHead("\xa9tail"), "tail");
}

TEST(SourceListing, WhatAWalkSkipsAndReports) {
  TempDir t;
  t.Write("a.ts", "a");
  t.Write("deep/x/node_modules/m.js", "m");
  // Differs from node_modules in case alone, and is walked.
  t.Write("Node_Modules/kept.js", "k");
  // A build folder is left out for the build.gradle beside it. plain/build has none, so its file
  // is listed.
  t.Write("android/build.gradle", "");
  t.Write("android/build/gen.kt", "");
  t.Write("plain/build/kept.kt", "");
  t.Write("web/package.json", "{}");
  t.Write("web/Makefile", "");
  t.Write("web/dist/out.js", "");
  t.Write(".git/HEAD", "ref");
  t.Write("notes.txt", "");
  fs::create_symlink(t / "a.ts", t / "link.ts");
  auto l = walkFiles(base::Background(), t.Path());
  ASSERT_TRUE(l) << l.error().Message();
  // The order is by bytes, with 'N' ahead of 'a'. The symbolic link to a.ts is not listed as a
  // second file.
  EXPECT_EQ(l->paths, (std::vector<std::string>{"Node_Modules/kept.js", "a.ts", "plain/build/kept.kt"}));
  // Three, so .git is passed over without being counted.
  EXPECT_EQ(l->foldersSkipped, 3);
  EXPECT_EQ(l->folders,
            (std::vector<SkippedFolder>{
                {"android/build", "build output, by its name and the build.gradle beside it", false},
                {"deep/x/node_modules", "tool output, by its name", false},
                {"web/dist", "build output, by its name and the package.json beside it", false}}));
}

TEST(SourceListing, ManyOutputFoldersAreCountedButFewNamed) {
  TempDir t;
  for (int i = 0; i < 250; ++i) t.Mkdir(base::Sprintf("p%03d/node_modules", i));
  auto l = walkFiles(base::Background(), t.Path());
  ASSERT_TRUE(l);
  // The count covers all 250 folders while the list stops at kReportedFolders.
  EXPECT_EQ(l->foldersSkipped, 250);
  EXPECT_EQ(l->folders.size(), kReportedFolders);
}

TEST(SourceListing, KnownFilesUnderAnUnreadableFolderStay) {
  TempDir t;
  t.Write("open/a.ts", "a");
  t.Write("shut/b.ts", "b");
  // The mode is set back to 0755 before the listing is checked, so a failed check there can't
  // leave the folder shut.
  ASSERT_EQ(::chmod((t / "shut").c_str(), 0), 0);
  // Root would read the folder anyway: the walk runs without that power.
  base::Result<listing> l = base::Fail(base::Error("not walked"));
  ASSERT_TRUE(base::testing::WithFilePermissionsEnforced(
      [&] { l = walkFiles(base::Background(), t.Path()); }));
  ::chmod((t / "shut").c_str(), 0755);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->folders.size(), 1u);
  EXPECT_TRUE(l->folders[0].Unreadable);
  // shut/b.ts can't be seen but may still exist, so it stays to be indexed. gone/c.ts is missing
  // from folders that were read, and drops out.
  std::map<std::string, FileState> known{{"shut/b.ts", {}}, {"gone/c.ts", {}}};
  EXPECT_EQ(l->toIndex(known), (std::vector<std::string>{"open/a.ts", "shut/b.ts"}));
}

TEST(SourceListing, ProjectKeyOfAFolderWithoutGit) {
  TempDir t;
  const std::string key = ProjectKey(base::Background(), t.Path(), false);
  EXPECT_TRUE(key.starts_with("dir-"));
  // "dir-" and 16 more characters.
  EXPECT_EQ(key.size(), 20u);
  EXPECT_EQ(ProjectKey(base::Background(), t.Path(), true), key);  // no commit: the folder's
  // A .git that is a file, not a folder, counts as well.
  t.Write(".git", "gitdir: elsewhere\n");
  EXPECT_TRUE(hasGitDir(t.Path()));
}

}  // namespace
}  // namespace tandrel::symbols::indexer
