// Manifests read and checked: the file checks, TOML faults with their caret
// rendering, unknown keys, and the rules in their order.
#include "coreproc/manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"
#include "coreproc/version.h"
#include "paths/paths.h"

namespace tandrel::coreproc {
namespace {

// One problem as a line: "E field: message" or "W ...", the fix left out.
std::vector<std::string> lines(const std::vector<Problem>& ps) {
  std::vector<std::string> out;
  for (const Problem& p : ps) out.push_back((p.Warning ? "W " : "E ") + p.Field + ": " + p.Message);
  return out;
}

// Top-level keys only (the tables by dotted keys), so a test may add its own.
constexpr std::string_view kHead = R"(schema = 1
id = "demo"
version = "0.1.0"
app.compatible = ">=0.1 <2"
detect.any_files = ["build.gradle"]
permissions.network = "none"
)";

// Level 0 needs no command and no protocol, so the three missing tables are all that is left to
// report. They are warnings and come in the order validate runs its groups: head, detect,
// permissions.
TEST(ParseManifest, TheSmallestUsableManifestWarnsThrice) {
  ManifestRead r = ParseManifest("schema = 1\nid = \"x\"\nversion = \"1\"\nlevel = 0\n");
  ASSERT_TRUE(r.manifest.has_value());
  EXPECT_EQ(lines(r.problems),
            (std::vector<std::string>{
                "W app.compatible: missing, so a future app can't tell whether this core still fits.",
                "W detect: no rules, so the app can never offer this core for a project on its own.",
                "W permissions: missing, so the person has nothing to consent to and no record of "
                "what you meant to do."}));
  // Guards the line between a thin manifest and a broken one: had one of the three findings been
  // made with err, the list would hold an error and this would fail.
  EXPECT_FALSE(HasError(r.problems));
}

// Runs one body per rule group on top of kHead, which already satisfies the schema, id, version,
// app, detect and permissions rules. The full list is compared, so an added finding, a lost one or
// a changed order fails the case.
TEST(ParseManifest, Rules) {
  struct Case {
    std::string_view name;
    std::string body;  // after kHead
    std::vector<std::string> want;
  };
  const std::string p = std::string(kHead);
  // A body puts level and protocol before its first table header, because a key after [commands]
  // would belong to that table. Findings on [commands] come in byte order of the verb, not in the
  // order written: the program shapes case writes verify second and gets it after open. Its
  // "bin/../../tool.exe" cleans to "../tool.exe" and so leaves the folder, while "/abs/tool" gives
  // no finding, since the place checks are for relative programs.
  const Case cases[] = {
      {"level 3", "level = 3\n", {"E level: is 3."}},
      {"level -1", "level = -1\n", {"E level: is -1."}},
      {"level 1 with protocol 2",
       "level = 1\nprotocol = 2\n[commands]\ncapture = [\"bin/c\"]\n",
       {"E protocol: is 2, and this build speaks 1. The major changes only for breaking changes, so "
        "this core won't work here."}},
      {"level 2 without protocol", "level = 2\n[run]\ncommand = [\"bin/x\"]\n",
       {"E protocol: missing, and a level 2 core must declare it."}},
      {"level 2 run by its platform entry only",
       "level = 2\nprotocol = 1\n[run.platforms]\nlinux-amd64 = [\"bin/x\"]\n", {}},
      {"level 2 with job placeholders",
       "level = 2\nprotocol = 1\n[run]\ncommand = [\"bin/x\", \"--out={outDir}\", \"{core}\", \"{root}\", \"{Nope}\"]\n",
       {"W run.command: {outDir} is a job's value, and a level 2 core's one process serves every job "
        "of a project, so it reaches the core as written. Only {core} and {root} are filled here.",
        "W run.command: {Nope} is not a placeholder this build fills, so it stays as written."}},
      {"level 1 program shapes",
       "level = 1\n[commands]\ncapture = [\"{core}/bin/x\"]\nverify = [\"bin/../../tool.exe\"]\n"
       "index = [\"tools\\\\.git\\\\hook.exe\"]\nattribute = [\"/abs/tool\"]\nopen = [\" \"]\nzap = [\"bin/z\"]\n",
       {"E commands.capture: the program \"{core}/bin/x\" holds a placeholder, so what runs can't be "
        "shown before it runs.",
        "E commands.index: the program \"tools\\\\.git\\\\hook.exe\" is in .git, which isn't part of a core: "
        "it is left out of the hash a grant covers and out of what gets installed.",
        "E commands.open: starts with an empty program name.",
        "E commands.verify: the program \"bin/../../tool.exe\" leaves the core's folder.",
        "W commands.zap: this build has no such verb and won't run it."}},
      {"targets", R"(level = 0
[[targets]]
id = "a"
device = "Emulator"
data = "fixture"
needs = ["adb", "warp-drive"]
[[targets]]
id = "a"
device = "emulator"
data = "cloud"
[[targets]]
id = "Bad"
device = "mac"
data = "local-core"
)",
       {"E targets[0].device: is \"Emulator\".",
        "W targets[0].needs: this build's doctor has no check \"warp-drive\", so it can never find it "
        "and the target won't be offered.",
        "E targets[1].id: \"a\" is declared twice.", "E targets[1].data: is \"cloud\".",
        "E targets[2].id: \"Bad\" is not an id."}},
      {"capabilities at level 1", R"(level = 1
[commands]
capture = ["bin/c"]
[capabilities]
provides = ["mirror/frame", "verify", "teleport"]
joins = ["index"]
settings = ["crawl", "colour"]
)",
       {"W capabilities.provides: \"mirror/frame\" is a call on a level 2 core's process, so only a "
        "level 2 core can offer it, and at level 1 it will never be used.",
        "E capabilities.provides: says \"verify\", but [commands] has no verify.",
        "W capabilities.provides: \"teleport\" is not a capability this build knows, so it will never be used.",
        "W capabilities.provides: has no \"capture\", though [commands] does.",
        "W capabilities.joins: \"index\" is ignored at level 1: a join is ended with job/cancel, which "
        "only a level 2 core can be sent.",
        "W capabilities.settings: \"colour\" is not a setting this build knows, so it is never shown or passed."}},
      {"joins at level 2", R"(level = 2
protocol = 1
[run]
command = ["bin/x"]
[capabilities]
provides = ["index"]
joins = ["index", "capture", "detect", "verify"]
)",
       {"W capabilities.joins: \"capture\" can't be a join, so this is ignored: a capture runs to its "
        "end, and is the run a join is joined to. One that waits for a person is a mirror target.",
        "W capabilities.joins: \"detect\" is not a job, so it can't be a join, and this is ignored.",
        "W capabilities.joins: names \"verify\", which provides doesn't, so nothing will ask for it."}},
      {"permissions", "level = 0\n", {}},
      {"detect patterns", "level = 0\n", {}},
  };
  // The trace names the failing case. The ASSERT ends the whole test when a body doesn't parse,
  // and prints the first problem so the TOML fault can be seen; a wrong list fails its own case
  // and the loop goes on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestRead r = ParseManifest(p + c.body);
    ASSERT_TRUE(r.manifest.has_value()) << (r.problems.empty() ? "" : r.problems[0].Message);
    EXPECT_EQ(lines(r.problems), c.want);
  }
}

// Breaks a rule on nearly each line, to show that one error doesn't stop the rest. It can't build
// on kHead, because TOML refuses a key defined twice. "-x" fails on its first character, and ">=1
// <2" is a well-formed range that leaves out 0.9.1.
TEST(ParseManifest, HeadRules) {
  ManifestRead r = ParseManifest(R"(schema = 2
id = "-x"
version = "v1"
level = 0
[app]
compatible = ">=1 <2"
[detect]
any_files = ["a"]
[permissions]
network = "lan"
untrusted_project = "some"
)");
  ASSERT_TRUE(r.manifest.has_value());
  EXPECT_EQ(lines(r.problems),
            (std::vector<std::string>{
                "E schema: is 2, and this build reads only 1.",
                "E id: \"-x\" is not usable as a folder name.", "E version: \"v1\" is not a version.",
                "E app.compatible: \">=1 <2\" excludes this app, version 0.9.1.",
                "E permissions.network: \"lan\" is not one of none, toolchain, any.",
                "E permissions.untrusted_project: \"some\" is not one of none, limited."}));
  // Here the range itself can't be read, which is a different message from a range that excludes
  // the app. Schema, id and version are good, so the finding is at index 0; the detect and
  // permissions warnings behind it aren't compared.
  ManifestRead bad_range = ParseManifest("schema = 1\nid = \"x\"\nversion = \"1\"\nlevel = 0\n[app]\ncompatible = \">=0.1 <2 x\"\n");
  ASSERT_TRUE(bad_range.manifest.has_value());
  EXPECT_EQ(lines(bad_range.problems)[0],
            "E app.compatible: \"x\" in \">=0.1 <2 x\" is not a comparison such as >=0.1");
  // Empty text is valid TOML, so a manifest does come back, with its defaults. The empty id and
  // the empty version take indexes 1 and 2 with their own messages, which puts the missing level
  // at 3.
  ManifestRead none = ParseManifest("");
  ASSERT_TRUE(none.manifest.has_value());
  EXPECT_EQ(lines(none.problems)[0], "E schema: missing.");
  EXPECT_EQ(lines(none.problems)[3], "E level: missing.");
}

// The first half goes one over the rule limit: names f0 to f256 are 257 valid patterns, so the
// count is the one detect finding. Index 0 holds the app.compatible warning, because this text has
// no [app] table.
TEST(ParseManifest, DetectChecks) {
  std::string many = "schema = 1\nid = \"x\"\nversion = \"1\"\nlevel = 0\n[detect]\nany_files = [";
  for (int i = 0; i < 257; ++i) many += "\"f" + std::to_string(i) + "\",";
  many += "]\n";
  ManifestRead r = ParseManifest(many);
  ASSERT_TRUE(r.manifest.has_value());
  EXPECT_EQ(lines(r.problems)[1],
            "E detect: there are 257 rules, and the limit is 256, because the app runs them on every project it opens.");

  // Gives 33 parts with 32 slashes between them, one part over the depth limit.
  std::string deep;
  for (int i = 0; i < 33; ++i) deep += i ? "/a" : "a";
  ManifestRead g = ParseManifest("schema = 1\nid = \"x\"\nversion = \"1\"\nlevel = 0\n[detect]\nany_files = [\"\", \"../x\", \"~/x\", \"/x\", \"[\", \"a\\\\\", \"" + deep +
                                 "\"]\nall_files = [\"a/**/b\", \"[a-\"]\n[[detect.contains]]\nglob = \"../y\"\n");
  ASSERT_TRUE(g.manifest.has_value());
  std::vector<std::string> got = lines(g.problems);
  std::vector<std::string> want = {
      "W app.compatible: missing, so a future app can't tell whether this core still fits.",
      "E detect.any_files: an empty pattern matches nothing",
      "E detect.any_files: \"../x\" leaves the project",
      "E detect.any_files: \"~/x\" is not relative to the project",
      "E detect.any_files: \"/x\" is not relative to the project",
      "E detect.any_files: \"[\" is not a valid glob",
      "E detect.any_files: \"a\\\\\" is not a valid glob",
      "E detect.any_files: \"" + deep + "\" is 33 folders deep, and the limit is 32",
      "E detect.all_files: \"[a-\" is not a valid glob",
      "E detect.contains: \"../y\" leaves the project",
      "E detect.contains: the entry for \"../y\" has no text.",
      "W permissions: missing, so the person has nothing to consent to and no record of what you meant to do.",
  };
  // Cuts off findings past the expected ones, so the comparison covers the leading part of the
  // list. When got is the shorter list its size stays as it is and the comparison fails.
  got.resize(std::min(got.size(), want.size()));
  EXPECT_EQ(got, want);
}

// Checks the texts a person is shown before consenting: the 120-character limit from both sides,
// and characters that need escaping. The expected strings hold the escaped form, since the
// messages quote the value.
TEST(ParseManifest, ShownText) {
  std::string long_pub(120, 'p');
  // 120 letters of two bytes each in UTF-8, so 240 bytes. The case passes only while the limit
  // counts characters and not bytes.
  std::string long_name;
  for (int i = 0; i < 120; ++i) long_name += "é";
  struct Case {
    std::string_view name;
    std::string toml;
    std::vector<std::string> want;
  };
  // Ends inside [detect], so name and publisher have to go in front of it to be top-level keys,
  // while [permissions] can follow as a table of its own.
  const std::string head = "schema = 1\nid = \"x\"\nversion = \"1\"\nlevel = 0\n[app]\ncompatible = \">=0.1\"\n[detect]\nany_files = [\"a\"]\n";
  // An empty [permissions] table is enough to keep the missing-permissions warning away, as the
  // rule asks whether the key is defined. The verb case cuts this head at "level" and at "[app]"
  // to put level = 1 between them. Its three findings show the order, the unknown verb from
  // validate before the shown-text errors, and that the shown-text field carries the verb escaped
  // while the unknown-verb field carries the real line break.
  const Case cases[] = {
      {"120 characters pass", "name = \"" + long_name + "\"\npublisher = \"" + long_pub + "\"\n" + head + "[permissions]\n", {}},
      {"121 do not", "publisher = \"" + long_pub + "p\"\n" + head + "[permissions]\n",
       {"E publisher: is 121 characters long, and the limit is 120, so that what the person is asked stays in view."}},
      {"a tab", "name = \"a\\tb\"\n" + head + "[permissions]\n",
       {"E name: \"a\\tb\" holds characters that can't be shown as they are, so the person being asked couldn't trust what they read."}},
      {"a no-break space", "name = \"a\u00a0b\"\n" + head + "[permissions]\n",
       {"E name: \"a\\u00a0b\" holds characters that can't be shown as they are, so the person being asked couldn't trust what they read."}},
      {"zero-width and right-to-left in exec",
       head + "[permissions]\nexec = [\"ok\", \"a\u200bb\", \"\u202e\"]\n",
       {"E permissions.exec: \"a\\u200bb\" holds characters that can't be shown as they are, so the person being asked couldn't trust what they read.",
        "E permissions.exec: \"\\u202e\" holds characters that can't be shown as they are, so the person being asked couldn't trust what they read."}},
      {"a verb key with a line break", head.substr(0, head.find("level")) + "level = 1\n" + head.substr(head.find("[app]")) +
           "[permissions]\n[commands]\n\"cap\\nture\" = [\"bin/c\", \"a\\u0007\"]\n",
       {"W commands.cap\nture: this build has no such verb and won't run it.",
        "E commands: \"cap\\nture\" holds characters that can't be shown as they are, so the person being asked couldn't trust what they read.",
        "E commands.cap\\nture: \"a\\a\" holds characters that can't be shown as they are, so the person being asked couldn't trust what they read."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestRead r = ParseManifest(c.toml);
    ASSERT_TRUE(r.manifest.has_value()) << (r.problems.empty() ? "" : r.problems[0].Message);
    EXPECT_EQ(lines(r.problems), c.want);
  }
}

// The keys are reported as the text has them, not sorted: extra.b comes before extra.a. An unknown
// table is reported itself and then key by key, down into the inline table as extra.a.c. What
// stands under [requires] is free-form and gives no finding.
TEST(ParseManifest, UnknownKeysInDocumentOrderAndOldTargets) {
  ManifestRead r = ParseManifest(std::string(kHead) + R"(level = 0
zeta = 1
[run]
comand = ["x"]
[extra]
b = 1
a = { c = 2 }
[requires]
anything = { goes = [1, 2] }
[[rigs]]
id = "r"
device = "mac"
data = "fixture"
colour = "red"
)");
  ASSERT_TRUE(r.manifest.has_value());
  EXPECT_EQ(lines(r.problems),
            (std::vector<std::string>{
                "W zeta: this build doesn't know this key and ignores it.",
                "W run.comand: this build doesn't know this key and ignores it.",
                "W extra: this build doesn't know this key and ignores it.",
                "W extra.b: this build doesn't know this key and ignores it.",
                "W extra.a: this build doesn't know this key and ignores it.",
                "W extra.a.c: this build doesn't know this key and ignores it.",
                "W rigs.colour: this build doesn't know this key and ignores it.",
                "W rigs: [[rigs]] is the old name of [[targets]], and is read as it."}));
  // The one [[rigs]] entry has been moved over to Targets, so code that reads the manifest has a
  // single list to look at. Its unknown key is still reported under the name the file used.
  ASSERT_EQ(r.manifest->Targets.size(), 1u);
  EXPECT_TRUE(r.manifest->OldTargets.empty());
  // The table is kept as compact JSON, without the spaces of the TOML text.
  EXPECT_EQ(r.manifest->Requires.text, R"({"anything":{"goes":[1,2]}})");

  // With both names present the old list is dropped, not merged. The rig here has no device and no
  // data, and the single warning shows that a dropped entry isn't run through the target rules
  // either.
  ManifestRead both = ParseManifest(std::string(kHead) + "level = 0\n[[targets]]\nid = \"t\"\ndevice = \"mac\"\ndata = \"fixture\"\n[[rigs]]\nid = \"r\"\n");
  ASSERT_TRUE(both.manifest.has_value());
  EXPECT_EQ(lines(both.problems),
            (std::vector<std::string>{"W rigs: [[rigs]] is the old name of [[targets]]. The manifest has both, so [[rigs]] is left out."}));
  EXPECT_EQ(both.manifest->Targets[0].ID, "t");
}

// The first text is well-formed TOML with a string where a number is wanted, the other two are
// syntax errors. All three end the same way: no manifest and exactly one problem, so the manifest
// rules add nothing on top of a failed read.
TEST(ParseManifest, InvalidTomlIsOneErrorWithTheLineShown) {
  // A quoted level, on a line after a tab-indented one, and a syntax error on a tabbed line.
  std::string report;
  for (std::string_view text : {"schema = 1\n\tid = \"x\"\nlevel = \"2\"\n",
                                "schema = 1\nid = \"x\"\n\tversion =\t= 1\nlevel = 0\n",
                                "a = [\n"}) {
    ManifestRead r = ParseManifest(text);
    EXPECT_FALSE(r.manifest.has_value());
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].Field, "tandrel-core.toml");
    EXPECT_EQ(r.problems[0].Fix, "Correct the line it names.");
    EXPECT_TRUE(r.problems[0].Message.starts_with("not valid TOML: toml: error: ")) << r.problems[0].Message;
    // The three messages go into one report with a separator line between them, so a single golden
    // file pins the wording and the caret position, tabs included.
    report += r.problems[0].Message + "\n----\n";
  }
  base::testing::ExpectGolden("coreproc/toml_errors.golden", report);
}

// Covers what is checked about the file before its text counts: that it is there, is a regular
// file and is within the size limit. A refused file gives one error and no manifest.
TEST(LoadManifest, FileChecks) {
  base::testing::TempDir dir;
  struct Case {
    std::string_view name;
    std::function<void(const std::string&)> make;
    std::string want;  // the one error's message; empty: read
  };
  const std::string file = std::string(kManifestFile);
  // Opening a FIFO to read normally waits for a writer, and none comes here, so a loader that
  // opened it that way before looking at the file type would hang in that case. The two size cases
  // stand on either side of the limit, one byte over and exactly on it.
  const Case cases[] = {
      {"missing", [](const std::string&) {}, "no manifest in %s."},
      {"a folder", [&](const std::string& d) { std::filesystem::create_directories(d + "/" + file); }, "it is not a regular file."},
      {"a FIFO", [&](const std::string& d) { ::mkfifo((d + "/" + file).c_str(), 0644); }, "it is not a regular file."},
      {"too large", [&](const std::string& d) {
         // 2 bytes of "# ", 1048574 of x and the line break make 1048577, one more than allowed.
         // The text is a plain comment, so size is the sole reason to refuse it.
         std::string big = "# " + std::string(kManifestLimit - 2, 'x') + "\n";
         std::ofstream(d + "/" + file, std::ios::binary) << big;
       }, "it is 1048577 bytes, and a manifest can be at most 1048576."},
      {"exactly the limit", [&](const std::string& d) {
         std::string body = "schema = 1\nid = \"x\"\nversion = \"1\"\nlevel = 0\n";
         // The length is worked out from body before the append: its size, plus one for the hash,
         // plus the filler, plus one for the line break, comes to kManifestLimit exactly.
         body += "#" + std::string(kManifestLimit - body.size() - 2, 'x') + "\n";
         std::ofstream(d + "/" + file, std::ios::binary) << body;
       }, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, since the cases all use the same file name and one leaves a
    // directory under it.
    std::string d = dir.Mkdir("c" + std::to_string(n++));
    c.make(d);
    ManifestRead r = LoadManifest(d);
    // An accepted file still carries warnings, having no app, detect or permissions table, so only
    // the presence of the manifest is checked.
    if (c.want.empty()) {
      EXPECT_TRUE(r.manifest.has_value());
      continue;
    }
    EXPECT_FALSE(r.manifest.has_value());
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_EQ(r.problems[0].Field, "tandrel-core.toml");
    std::string want = c.want;
    // The folder's path is known only at run time, so the expected text holds a mark that is
    // replaced here.
    if (want.find("%s") != std::string::npos) want.replace(want.find("%s"), 2, d);
    EXPECT_EQ(r.problems[0].Message, want);
  }
}

// Lays out a folder with one runnable script, one file without an execute bit and one directory,
// then points a verb at each, and at two names that aren't there.
TEST(LoadManifest, FileRulesOnThePrograms) {
  base::testing::TempDir dir;
  dir.Write("bin/plain", "not executable");
  dir.Script("bin/run", "exit 0");
  // A directory named like a common program. A bare name is checked as soon as the folder holds
  // something by that name, so verify must fail here although "node" has no slash.
  dir.Mkdir("node");
  // Overwrites the manifest on each call and goes through LoadManifest, not ParseManifest, because
  // the file rules need a folder to look in.
  auto load = [&](std::string commands) {
    dir.Write(std::string(kManifestFile), std::string(kHead) + "level = 1\n[commands]\n" + commands);
    return lines(LoadManifest(dir.Path()).problems);
  };
  // "bin/gone" and "git" are both absent, yet only the first is an error: it is written as a path
  // into the folder, while a bare name that the folder lacks is let through.
  EXPECT_EQ(load("capture = [\"bin/run\"]\nverify = [\"node\", \"x\"]\nindex = [\"bin/plain\"]\n"
                 "attribute = [\"bin/gone\"]\ndiscover = [\"git\"]\n"),
            (std::vector<std::string>{
                "E commands.attribute: the program \"bin/gone\" is not in the core's folder.",
                "E commands.index: the program \"bin/plain\" is not an executable file.",
                "E commands.verify: the program \"node\" is not an executable file."}));
}

// Starts with an empty entry for this platform, which must not hide run.command; once the entry
// has a program, it wins. The windows-amd64 entry is there to show that another platform's command
// isn't picked.
TEST(Manifest, Accessors) {
  Manifest m;
  m.ID = "x";
  m.Run.Command = {"bin/a"};
  m.Run.Platforms["linux-amd64"] = {};
  m.Run.Platforms["windows-amd64"] = {"bin/w.exe"};
  EXPECT_EQ(m.Command(), Argv{"bin/a"});
  m.Run.Platforms["linux-amd64"] = {"bin/l"};
  EXPECT_EQ(m.Command(), Argv{"bin/l"});
  EXPECT_EQ(m.DisplayName(), "x");
  m.Level = 2;
  // Both verbs are listed and the level is 2, so the different answers come from the verb alone:
  // capture can't be a join, however the manifest lists it.
  m.Capabilities.Joins = {"index", "capture"};
  EXPECT_TRUE(m.IsJoin("index"));
  EXPECT_FALSE(m.IsJoin("capture"));
  EXPECT_EQ((Problem{"", "just this", "", false}).String(), "just this");
  EXPECT_EQ((Problem{"id", "bad.", "Fix it.", false}).String(), "id: bad. Fix: Fix it.");
}

// Pins the consent text line by line, then takes it apart again the way a reader of rows would, so
// that a change to the layout that breaks the reader shows up here.
TEST(Manifest, DisclosureLinesReadBackAsRows) {
  ManifestRead r = ParseManifest(std::string(R"(schema = 1
id = "demo"
version = "0.1.0"
level = 1
[commands]
capture = ["bin/cap", "{journey}", "a b"]
zap = ["bin/z"]
[[targets]]
id = "small"
name = "Small phone"
device = "emulator"
data = "fixture"
[[targets]]
id = "web"
device = "browser"
data = "local-core"
input = "native-tap"
)"));
  ASSERT_TRUE(r.manifest.has_value());
  std::vector<std::string> got = r.manifest->Disclosure();
  // zap isn't a known verb, and its command is listed all the same. The argument with a space
  // comes back quoted, so it can't be read as two. The second target has no name and is shown by
  // its id, with its input added after the data kind.
  std::vector<std::string> want = {
      "core        demo",
      "name        demo",
      "version     0.1.0",
      "publisher   not stated",
      "level       1",
      "runs        capture: bin/cap {journey} \"a b\"",
      "runs        zap: bin/z",
      "captures on Small phone (emulator, fixture data)",
      "captures on web (browser, local-core data, native-tap)",
      "",
      "permissions:",
      "  exec        none",
      "  network     not stated",
      "  writes      none",
      "  secrets     none",
      "  untrusted   none (what may run before you trust a project)",
      "",
      "These are what the core says it will do. Tandrel shows them so you can decide and keep a "
      "record; it does not enforce them. The core runs with your rights.",
  };
  EXPECT_EQ(got, want);

  // The consent sheet's row rule gives back each label and value.
  std::vector<std::pair<std::string, std::string>> rows;
  // Turned on before the skip test below looks at the same line. "permissions:" is 12 characters,
  // long enough to pass for a row, and is skipped because it isn't indented; the closing paragraph
  // is skipped for the same reason.
  bool perms = false;
  for (const std::string& line : got) {
    if (line == "permissions:") perms = true;
    std::string_view t = line;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    // A row needs more than the 11 characters of its label column. Past the permissions heading it
    // must be indented as well.
    if (t.size() <= 11 || (perms && !line.starts_with("  "))) continue;
    // The cut is made after the indent is gone, so indented and plain rows share one column.
    // "captures on" fills all 11 characters, and the space after it is stripped from the value.
    std::string label(t.substr(0, 11)), value(t.substr(11));
    while (!label.empty() && label.back() == ' ') label.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    constexpr std::string_view kEnd = " (what may run before you trust a project)";
    if (value.ends_with(kEnd)) value.resize(value.size() - kEnd.size());
    rows.emplace_back(label, value);
  }
  // Five rows from core to level, two runs, two targets and five permissions make 14. That puts
  // the first target at index 7 and untrusted, the last, at 13.
  ASSERT_EQ(rows.size(), 14u);
  EXPECT_EQ(rows[7], (std::pair<std::string, std::string>{"captures on", "Small phone (emulator, fixture data)"}));
  EXPECT_EQ(rows[13], (std::pair<std::string, std::string>{"untrusted", "none"}));

  // A level 2 manifest with no command gets no runs line, not an empty one. At level 0, the
  // default, a run command is still shown when there is one.
  Manifest two;
  two.Level = 2;
  std::vector<std::string> none = two.Disclosure();
  EXPECT_EQ(std::count_if(none.begin(), none.end(), [](const std::string& l) { return l.starts_with("runs"); }), 0);
  Manifest zero;
  zero.Run.Command = {"bin/x"};
  std::vector<std::string> one = zero.Disclosure();
  EXPECT_EQ(std::count_if(one.begin(), one.end(), [](const std::string& l) { return l.starts_with("runs"); }), 1);
}

// Checks version parsing first and then ranges, which are tested against the app's own version,
// 0.9.1.
TEST(Versions, ParseAndRanges) {
  struct VCase {
    std::string_view text;
    bool ok;
    std::array<uint64_t, 3> n;
  };
  // Parts left out count as 0 and a suffix is dropped, so "1.2.3-beta+7" gives 1, 2, 3. A fourth
  // part, an empty part or a sign is refused, and so is the last text, whose number is too large
  // for 64 bits.
  const VCase vs[] = {
      {"1", true, {1, 0, 0}},      {"1.2.3-beta+7", true, {1, 2, 3}}, {"01.2", true, {1, 2, 0}},
      {"1.2.3.4", false, {}},      {"1..2", false, {}},               {"v1", false, {}},
      {"-1", false, {}},           {"", false, {}},                   {"99999999999999999999", false, {}},
  };
  for (const VCase& c : vs) {
    SCOPED_TRACE(c.text);
    Version v = parseVersion(c.text);
    EXPECT_EQ(v.ok, c.ok);
    // The numbers mean something only for a version that parsed, so the refused ones are compared
    // by ok alone.
    if (c.ok) {
      EXPECT_EQ(v.numbers, c.n);
    }
  }
  struct RCase {
    std::string_view range;
    std::string want;  // "true", "false" or the error text
  };
  // Comparisons separated by spaces must all hold. In ">=9 <x" the first one already fails for
  // 0.9.1, yet the answer is an error and not "false": a bad part is reported even when the
  // outcome seems settled.
  const RCase rs[] = {
      {">=0.1 <2", "true"},
      {"=0.9.1", "true"},
      {">0.9.1", "false"},
      {"<0.9", "false"},
      {">=0.1 <2 x", "\"x\" in \">=0.1 <2 x\" is not a comparison such as >=0.1"},
      {">=9 <x", "\"<x\" in \">=9 <x\" is not a comparison such as >=0.1"},
      {"  ", "\"  \" has no version range"},
  };
  for (const RCase& c : rs) {
    SCOPED_TRACE(c.range);
    base::Result<bool> r = versionSatisfies(kAppVersion, c.range);
    EXPECT_EQ(r ? (*r ? "true" : "false") : r.error().Message(), c.want);
  }
  // With a good range and a bad version, the error names the version.
  EXPECT_EQ(versionSatisfies("x", ">=1").error().Message(), "\"x\" is not a version");
}

}  // namespace
}  // namespace tandrel::coreproc
