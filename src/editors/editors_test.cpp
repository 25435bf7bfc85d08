/*
 * Tests the editor code against real temporary folders, links and scripts. The path checks come
 * first, then the command lines, which are only built and compared, then the search with look-ups
 * made up from lists. Last, Open starts stub scripts that write their arguments to a log. The
 * started programs are detached and can't be waited for, so the test polls that log, and each step
 * there relies on how many lines the earlier steps have left. PATH belongs to the whole process
 * and is changed only within a guard's scope.
 */
#include "editors/editors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/testing/temp_dir.h"

namespace tandrel::editors {
namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;

// An empty text stands for success, so a single comparison covers both outcomes: an unexpected
// error shows its message, and a missing one shows up as "".
std::string errorOf(const base::Result<Line>& r) { return r ? "" : r.error().Message(); }

// A project folder with a file, a folder, a link inside and a link out.
struct Project {
  // Must stay above root, whose initializer uses it; members are initialized in the order they are
  // declared.
  TempDir tmp;
  std::string root = tmp.Mkdir("repo");
  Project() {
    tmp.Write("repo/src/app.ts", "x");
    tmp.Write("repo/my file.ts", "x");
    tmp.Write("repo/a:b.ts", "x");
    tmp.Write("other/x.ts", "x");
    fs::create_symlink("/etc/passwd", root + "/passwd");
    fs::create_symlink("app.ts", root + "/src/alias.ts");
    // A relative link target counts from the link's own folder, so from repo/src it takes two
    // steps up to reach other/x.ts beside the repository.
    fs::create_symlink("../../other/x.ts", root + "/src/away.ts");
  }
};

TEST(Inside, RefusesWhatIsNotAPlainFileOfTheProject) {
  Project p;
  struct Case {
    std::string file, want;  // want: the error, or "=" + the result
  } cases[] = {
      {"src/app.ts", "=" + p.root + "/src/app.ts"},
      {p.root + "/src/./app.ts", "=" + p.root + "/src/app.ts"},
      {"src/alias.ts", "=" + p.root + "/src/alias.ts"},  // a link kept inside
      {"../other/x.ts", "../other/x.ts is outside the project's folder"},
      {"src/../../other/x.ts", "src/../../other/x.ts is outside the project's folder"},
      {"/etc/passwd", "/etc/passwd is outside the project's folder"},
      {"passwd", "passwd leads outside the project's folder"},
      {"src/away.ts", "src/away.ts leads outside the project's folder"},
      {"src", "src isn't a file"},
      {".", ". isn't a file"},
      {"src/missing.ts", "find src/missing.ts: No such file or directory"},
      {"", "\"\" isn't a file name"},
      {std::string("a\0b", 3), "\"a\\x00b\" isn't a file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = inside(p.root, c.file);
    // The leading "=" marks a row that should succeed; the rest of the text is the expected path.
    // The alias row expects the link's own path, not that of its target.
    if (c.want.starts_with("=")) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(*r, c.want.substr(1));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.want);
    }
  }
  // "x.ts" lies inside the missing folder as far as the text goes, so the first check passes. The
  // error names the folder because it is resolved before the file.
  auto gone = inside(p.tmp / "gone", "x.ts");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), "find the project's folder: No such file or directory");
}

TEST(Command, ArgvOfBothEditors) {
  Project p;
  // Every file below this folder has a colon in its full path, although "src/app.ts" has none
  // itself. That is enough to make VS Code's line go without "--goto".
  std::string colon = p.tmp.Mkdir("c:repo");
  p.tmp.Write("c:repo/src/app.ts", "x");
  const std::string app = p.root + "/src/app.ts";
  // Some rows also fix the order of the checks. "relative folder" has no places either, yet the
  // folder's error is the one reported, and "first failure ends it" holds two bad places and
  // reports the earlier.
  struct Case {
    std::string name;
    Kind kind;
    std::string folder;
    std::vector<Place> places;
    Line want;
    std::string err;
  } cases[] = {
      {"zed", kZed, p.root, {{"src/app.ts", 12, 4}}, {"/bin/zed", p.root, app + ":12:4"}, ""},
      {"code", kVSCode, p.root, {{"src/app.ts", 12, 4}}, {"/bin/code", p.root, "--goto", app + ":12:4"}, ""},
      {"positions below 1", kVSCode, p.root, {{"src/app.ts", 0, -3}},
       {"/bin/code", p.root, "--goto", app + ":1:1"}, ""},
      {"spaces stay one argument", kZed, p.root + "//", {{"my file.ts", 2, 1}, {app, 3, 5}},
       {"/bin/zed", p.root, p.root + "/my file.ts:2:1", app + ":3:5"}, ""},
      {"zed colon folder", kZed, colon, {{"src/app.ts", 12, 4}},
       {"/bin/zed", colon + ":1:1", colon + "/src/app.ts:12:4"}, ""},
      {"code colon folder", kVSCode, colon, {{"src/app.ts", 12, 4}},
       {"/bin/code", colon, colon + "/src/app.ts"}, ""},
      {"code colon file", kVSCode, p.root, {{"src/app.ts", 2, 2}, {"a:b.ts", 7, 1}},
       {"/bin/code", p.root, app, p.root + "/a:b.ts"}, ""},
      {"zed colon file", kZed, p.root, {{"a:b.ts", -3, 9}}, {"/bin/zed", p.root, p.root + "/a:b.ts:1:9"}, ""},
      {"relative folder", kZed, "repo", {}, {}, "\"repo\" isn't a full path"},
      {"no places", kZed, p.root, {}, {}, "no place to open"},
      {"first failure ends it", kVSCode, p.root, {{"src/app.ts", 1, 1}, {"../other/x.ts", 1, 1}, {"src", 1, 1}},
       {}, "../other/x.ts is outside the project's folder"},
      {"other kind", 7, p.root, {{"src/app.ts", 1, 1}}, {}, "don't know how to open files in editor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither program has to exist at these paths, as Command copies Path into the line without
    // looking at the disk.
    Editor e{c.kind, c.kind == kZed ? "/bin/zed" : "/bin/code"};
    auto r = e.Command(c.folder, c.places);
    EXPECT_EQ(errorOf(r), c.err);
    // An error leaves no line to compare. The check above has already failed the row if it was
    // meant to succeed.
    if (r) {
      EXPECT_EQ(*r, c.want);
    }
  }
}

TEST(FolderCommand, ArgvAndRefusals) {
  TempDir tmp;
  // The colon folder gets ":1:1" for Zed but is passed bare to VS Code, whose folder line has no
  // "--goto" to misread it.
  std::string plain = tmp.Mkdir("run"), colon = tmp.Mkdir("a:b");
  tmp.Write("file", "x");
  struct Case {
    Kind kind;
    std::string folder;
    Line want;
    std::string err;
  } cases[] = {
      {kZed, plain + "/", {"/z", plain}, ""},
      {kZed, colon, {"/z", colon + ":1:1"}, ""},
      {kVSCode, colon, {"/z", colon}, ""},
      {kVSCode, "run", {}, "\"run\" isn't a full path"},
      {kZed, tmp / "file", {}, tmp / "file" + " isn't a folder"},
      {kZed, tmp / "missing", {}, tmp / "missing" + " isn't a folder"},
      {0, plain, {}, "don't know how to open folders in editor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto r = Editor{c.kind, "/z"}.FolderCommand(c.folder);
    EXPECT_EQ(errorOf(r), c.err);
    if (r) {
      EXPECT_EQ(*r, c.want);
    }
  }
}

TEST(Find, LooksOnThePathThenAtTheUsualPlace) {
  // Zed's usual place depends on the home folder of whoever runs the tests, so the rows below take
  // it from here instead of spelling it out.
  const auto known = KnownEditors();
  ASSERT_EQ(known.size(), 2u);
  EXPECT_EQ(known[1].Usual, "/usr/share/code/bin/code");
  auto onPath = [](std::vector<std::string> names) {
    // The list is captured by copy, because the parameter is gone by the time the returned look-up
    // is called.
    return [names](std::string_view c) -> base::Result<std::string> {
      for (const auto& n : names)
        if (n == c) return "/p/" + n;
      return base::Fail(base::Error("not found"));
    };
  };
  auto at = [](std::vector<std::string> places) {
    return [places](std::string_view p) {
      for (const auto& q : places)
        if (q == p) return true;
      return false;
    };
  };
  struct Case {
    std::string name;
    LookUp look;
    InstalledTest installed;
    std::vector<std::string> want;  // "kind path"
  } cases[] = {
      {"none", onPath({}), at({}), {}},
      {"both on path", onPath({"code", "zed"}), at({}), {"1 /p/zed", "2 /p/code"}},
      {"path before usual", onPath({"code"}), at({known[1].Usual, known[0].Usual}),
       {"1 " + known[0].Usual, "2 /p/code"}},
      {"usual only", onPath({}), at({known[1].Usual}), {"2 " + known[1].Usual}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    // The order of the entries is part of the check: "both on path" lists "code" first, yet Zed is
    // expected first, as in the table of known editors.
    for (const auto& e : Find(c.look, c.installed)) got.push_back(std::to_string(e.Kind) + " " + e.Path);
    EXPECT_EQ(got, c.want);
  }
}

TEST(Installed, WantsAnExecutableRegularFile) {
  TempDir tmp;
  std::string exe = tmp.Script("bin/zed", "true"), plain = tmp.Write("bin/plain", "x");
  fs::create_symlink(exe, tmp / "link");
  EXPECT_TRUE(Installed(exe));
  EXPECT_TRUE(Installed(tmp / "link"));
  EXPECT_FALSE(Installed(plain));
  // A folder normally has execute bits too, so this row shows that the bit alone isn't enough.
  EXPECT_FALSE(Installed(tmp / "bin"));
  EXPECT_FALSE(Installed(tmp / "missing"));
}

// Waits for the stub's record: one line per start, written whole.
std::string waitForLines(const std::string& path, size_t lines) {
  // 500 tries with 10 ms between them make about five seconds. After that the result is empty, so
  // the caller's comparison fails and the test doesn't hang.
  for (int i = 0; i < 500; ++i) {
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Only finished lines count, because the newline is the last thing a stub writes. The returned
    // text may hold more lines than were asked for.
    if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// Sets PATH for one scope and puts the old value back in the destructor, so it is also restored
// when a failed ASSERT leaves the test early. The old value is kept as a copy, since setenv may
// invalidate the pointer that getenv returned.
class PathGuard {
 public:
  explicit PathGuard(const std::string& path) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathGuard() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(Open, StartsTheStubEditorsFoundOnThePathWithTheExactArgv) {
  Project p;
  const std::string log = p.tmp / "argv.log";
  // Each stub appends its name and arguments, one per field, as one line,
  // in one write: the two VS Code starts run at once and would interleave.
  const std::string body = "line=\"$(basename \"$0\")\"; for a in \"$@\"; do line=\"$line|$a\"; done; "
                           "printf '%s\\n' \"$line\" >> '" + log + "'";
  p.tmp.Script("bin/zed", body);
  p.tmp.Script("bin/code", body);
  std::vector<Editor> found;
  {
    // The narrow PATH must end before anything is started. The editors inherit this process's
    // environment, and the stubs need the usual PATH to find basename.
    PathGuard guard(p.tmp / "bin");
    // Accepts no usual place, so an editor really installed on the machine can't get into the
    // result.
    found = Find(LookOnPath, [](std::string_view) { return false; });
  }
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].Path, p.tmp / "bin/zed");
  EXPECT_EQ(found[1].Path, p.tmp / "bin/code");

  // Both refusals come before the first real start and must leave no line in the log, or the
  // counts below would be off.
  const std::vector<Place> bad{{"passwd", 1, 1}};
  auto refused = found[0].Open(p.root, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "open in Zed: passwd leads outside the project's folder");
  auto refused_folder = found[1].OpenFolder(p.tmp / "nothing");
  ASSERT_FALSE(refused_folder);
  EXPECT_EQ(refused_folder.error().Message(), "open in VS Code: " + p.tmp / "nothing" + " isn't a folder");

  const std::vector<Place> places{{"my file.ts", 3, 0}};
  ASSERT_TRUE(found[0].Open(p.root, places));
  // Waiting for this line before the next start means the log holds nothing else, so the whole
  // text can be compared. Column 0 arrives as 1.
  ASSERT_EQ(waitForLines(log, 1), "zed|" + p.root + "|" + p.root + "/my file.ts:3:1\n");
  ASSERT_TRUE(found[1].Open(p.root, places));
  ASSERT_TRUE(found[1].OpenFolder(p.root));
  // Three lines in all: the earlier one from Zed and one from each VS Code start.
  std::string text = waitForLines(log, 3);
  // The two VS Code starts may finish in either order.
  const std::string goto_line = "code|" + p.root + "|--goto|" + p.root + "/my file.ts:3:1\n";
  const std::string folder_line = "code|" + p.root + "\n";
  EXPECT_TRUE(text.find(goto_line) != std::string::npos) << text;
  EXPECT_TRUE(text.find(folder_line) != std::string::npos) << text;
  // An exact count, since waitForLines is also content with more than three. An extra line would
  // mean that something was started twice or in spite of a refusal.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
}

TEST(Open, AProgramThatCannotStartIsReportedOnce) {
  TempDir tmp;
  tmp.Write("f.ts", "x");
  // FolderCommand checks the folder but not the program, so the line is built and the failure
  // comes only from the start. The message therefore begins with "start Zed" and has no "open in
  // Zed" before it.
  Editor gone{kZed, tmp / "no-zed"};
  auto r = gone.OpenFolder(tmp.Path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "start Zed: fork/exec " + tmp / "no-zed" + ": No such file or directory");
}

}  // namespace
}  // namespace tandrel::editors
