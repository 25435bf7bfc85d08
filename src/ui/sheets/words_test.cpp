// The words the capture sheets derive from a question: tool names, trust
// headings, lines and help, the plan line and locked steps, places, shared
// environment, and what a capture declares.
#include <gtest/gtest.h>

#include "ui/sheets/plan.h"
#include "ui/sheets/tools.h"
#include "ui/sheets/trust.h"
#include "ui/sheets/words.h"

namespace tandrel::ui::sheets {
namespace {

// Checks the exact words that the sheets derive from questions, walks and plans, mostly through
// tables of named cases run in a loop. runProject, installCore and planOf build the inputs, and
// SCOPED_TRACE adds the case to a failure message. Tests whose expected text holds "~" set HOME
// first, because the shortening of paths depends on it.
TEST(Words, ToolName) {
  struct Case {
    const char* id;
    const char* want;
  } cases[] = {
      {"git", "Git"},          {"Git", "Git"},           {"git ", "git "},         {"", ""},
      {"core commit", "Core's commit"}, {"xcodebuild", "Xcode"}, {"gradlew", "./gradlew"}, {"unknown-tool", "unknown-tool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ToolName(c.id), c.want);
  }
}

// The default folder ends in "shop" in lower case, while the heading tests pass "Shop" as the
// project's name. The two spellings show which source a word came from.
Request runProject(std::vector<std::string> argv, std::string project = "/home/ana/src/shop") {
  Request r;
  r.Gate = "run-project";
  r.Argv = std::move(argv);
  r.Project = std::move(project);
  return r;
}
// With nullopt the request asks for a core without saying which one.
Request installCore(std::optional<CoreSubject> s) {
  Request r;
  r.Gate = "install-core";
  r.Core = std::move(s);
  return r;
}

TEST(Words, TrustHeadingLinesAndHelp) {
  // Needed for the expected "~/src/seed" and "~/src/shop". Folders outside HOME, such as "/x/one",
  // stay whole.
  setenv("HOME", "/home/ana", 1);
  // The same command as base.Argv. The first request with it reads as the project's own, without a
  // folder; a second one in the same table is listed as another grant, with "Runs from
  // ~/src/shop".
  const std::vector<std::string> own = {"bin/capture"};
  CaptureQuestion base;
  base.Argv = own;
  base.Core = "Rails";
  base.CoreID = "rails";
  struct Case {
    const char* name;
    std::vector<Request> needed;
    std::vector<Request> walk_grants;
    std::vector<std::string> hosts;
    // Cases leave this empty when a core still has to be trusted, and set it to "Rails" otherwise.
    std::string core;
    std::string heading;
    std::vector<std::string> lines;
    std::string help;
  } cases[] = {
      {"own command only", {runProject(own)}, {}, {}, "Rails", "Run Shop's code on this computer?",
       {"Runs with your user permissions."}, "Trusts this command for this project. Asked again if it changes."},
      {"nothing asked", {}, {}, {}, "Rails", "Run Shop's code on this computer?", {},
       "Trusts this command for this project. Asked again if it changes."},
      {"core, own command and a host",
       {installCore(CoreSubject{"rails", "1.0", "", "/src", "ab"}), runProject(own)},
       {},
       {"api.example.com"},
       "",
       "Trust the Rails core's code and run Shop's code on this computer and allow api.example.com through the "
       "recorder proxy?",
       {"Trusting the core covers this exact code (its SHA-256 is in What runs) in every project.",
        "Runs with your user permissions.",
        "Allows 1 external host (api.example.com) in Tandrel's recorder proxy for this project."},
       "Trusts this project's command and the core's exact code in every project. You'll be asked again if either "
       "changes."},
      {"walk's copy of the own command is another project's",
       {},
       {runProject(own, "/home/ana/src/seed")},
       {},
       "Rails",
       "Run seed's code on this computer?",
       {"Runs from ~/src/seed with your user permissions."},
       "Trusts the commands in What runs. Asked again if any change."},
      {"two own requests: the second is another grant",
       {runProject(own), runProject(own, "/home/ana/src/shop")},
       {},
       {},
       "Rails",
       "Run Shop's and shop's code on this computer?",
       {"Runs with your user permissions.", "Runs from ~/src/shop with your user permissions."},
       "Trusts the commands in What runs. Asked again if any change."},
      {"three owners", {runProject(own), runProject({"a"}, "/x/one"), runProject({"b"}, "/x/two")}, {}, {}, "Rails",
       "Run Shop's, one's and two's code on this computer?",
       {"Runs with your user permissions.", "Runs from /x/one with your user permissions.",
        "Runs from /x/two with your user permissions."},
       "Trusts the commands in What runs. Asked again if any change."},
      {"two cores and two hosts",
       {installCore(CoreSubject{"nextjs", "", "", "", ""}), installCore(std::nullopt)},
       {},
       {"a.test", "b.test"},
       "",
       "Trust the code of 2 cores and allow a.test and b.test through the recorder proxy?",
       {"Trusting the 2 cores covers each one's exact code (their SHA-256s are in What runs) in every project.",
        "Allows 2 external hosts (a.test, b.test) in Tandrel's recorder proxy for this project."},
       "Trusts each core's exact code in every project. You'll be asked again if it changes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes a fresh copy, so hosts or walks from one case do not reach the next.
    CaptureQuestion q = base;
    q.Core = c.core;
    q.Needed = c.needed;
    q.UnapprovedHosts = c.hosts;
    // Grants of a walk count through the chosen walk, so the walk is added and q.Walk is set to
    // its ID.
    if (!c.walk_grants.empty()) {
      CaptureWalk w;
      w.ID = "w";
      w.Grants = c.walk_grants;
      q.Walks = {w};
      q.Walk = "w";
    }
    const grants g = grantsOf(q);
    EXPECT_EQ(heading(q, g, "Shop"), c.heading);
    EXPECT_EQ(lines(q, g), c.lines);
    // heading and lines take the result of grantsOf, while TrustHelp takes what q.Grants()
    // returns.
    EXPECT_EQ(TrustHelp(q, q.Grants()), c.help);
  }
}

TEST(Words, GrantRowsAndPlanProjectLines) {
  // Core is left empty at first, so the core's row is expected to read "new" until a name is set
  // at the end.
  CaptureQuestion q;
  q.Argv = {"bin/capture"};
  q.Needed = {installCore(std::nullopt), runProject({"bin/capture"})};
  CaptureWalk w;
  w.ID = "w";
  CapturePlan p;
  // The two projects cover both kinds of commit: 40 hexadecimal digits are cut to 0123456, a
  // branch name stays whole. They also cover both options: the coreRepo project is called "Core",
  // the harnessRepo one goes by its folder, "seed".
  p.Projects = {{"rails", "/home/ana/src/rails-core", "0123456789abcdef0123456789abcdef01234567", "coreRepo"},
                {"rails", "/home/ana/src/seed", "release/2.0-branch-name", "harnessRepo"}};
  w.Plan = p;
  // The folders match those of the plan's projects, which is how the rows below come to be titled
  // "Core's command" and "seed's command".
  w.Grants = {runProject({"rake", "seed"}, "/home/ana/src/rails-core"), runProject({"x"}, "/home/ana/src/seed")};
  // Something already granted; its folder "old" is expected in no line below.
  w.Granted = {{"rails", "/home/ana/src/old", "", ""}};
  q.Walks = {w};
  q.Walk = "w";
  const grants g = grantsOf(q);
  EXPECT_EQ(lines(q, g), (std::vector<std::string>{
                             "Trusting the core covers this exact code (its SHA-256 is in What runs) in every project.",
                             "Runs with your user permissions.",
                             "Core's code at commit 0123456 runs in a throwaway copy through the Rails core. Your "
                             "repository is read-only.",
                             "seed's code at commit release/2.0-branch-name runs in a throwaway copy through the Rails "
                             "core. Your repository is read-only."}));
  const std::vector<Grant> rs = rows(q, g);
  // Four requests go in and three rows come out: the command equal to q.Argv gets a line but no
  // row. This is an ASSERT because the checks after it index the rows.
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[0].Key, "grant-core-0");
  EXPECT_EQ(rs[0].Title, "Core to trust: new");
  EXPECT_EQ(rs[1].Key, "grant-project-0");
  EXPECT_EQ(rs[1].Title, "Core's command");
  EXPECT_EQ(rs[2].Title, "seed's command");
  ASSERT_EQ(rs[1].Fields.size(), 3u);
  EXPECT_EQ(rs[1].Fields[1].Label, "Command");
  // Each argument stands on its own line, joined by backslashes, so the value spans lines and
  // Block is expected to be true.
  EXPECT_EQ(rs[1].Fields[1].Value, "rake \\\n  seed");
  EXPECT_TRUE(rs[1].Fields[1].Block);
  q.Core = "Rails";
  // g is the same as before, so the title must take the core's name from q at the time of the
  // call.
  EXPECT_EQ(rows(q, g)[0].Title, "Core to trust: Rails");
}

// Names keep their hidden characters, for the elements that draw them to mark.
TEST(Words, HiddenCharactersInNamesAreKept) {
  CaptureQuestion q;
  q.Argv = {"x"};
  // The folder name holds U+202E, which reverses the direction of the text after it. The heading
  // has to pass it on unchanged.
  q.Needed = {runProject({"rm", "-rf", "/"}, "/home/ana/src/sh\u202Eop")};
  const std::string h = heading(q, grantsOf(q), "Shop");
  EXPECT_NE(h.find("\u202E"), std::string::npos) << h;
  // The same rule for the name given by the caller, here with a zero-width space and neither
  // requests nor grants.
  const std::string named = heading(CaptureQuestion{}, grants{}, "Sh\u200Bop");
  EXPECT_EQ(named, "Run Sh\u200Bop's code on this computer?");
}

// Makes one step for each flag, in order, so {true, false, true} locks steps 1 and 3. An empty
// lock text stands for a plan without a lock rule.
CapturePlan planOf(std::vector<bool> locked, std::string lock = "deny all") {
  CapturePlan p;
  for (std::size_t i = 0; i < locked.size(); ++i) p.Commands.push_back({"step", {"run"}, "", {}, locked[i]});
  p.Lock = std::move(lock);
  return p;
}

// Flags on the steps count just when the plan has a lock rule: two locked steps with an empty rule
// still read "No network lock" and name no step. Neighbouring steps are joined into a range, so 1,
// 2 and 4 become "1–2 and 4", while 1 and 3 stay apart. A single step takes "Step" and "runs".
TEST(Words, LockWordsAndLockedSteps) {
  struct Case {
    const char* name;
    CapturePlan plan;
    std::string longWords, shortWords, locked;
  } cases[] = {
      {"two of three", planOf({true, false, true}), "Network lock on 2 of 3 steps", "Lock on 2 of 3 steps",
       "Steps 1 and 3 run under the network lock."},
      {"all", planOf({true, true}), "Network locked to this computer", "Network locked",
       "Every step runs under the network lock."},
      {"locked but no lock rule", planOf({true, true}, ""), "No network lock", "No network lock", ""},
      {"1, 2 and 4 of five", planOf({true, true, false, true, false}), "Network lock on 3 of 5 steps",
       "Lock on 3 of 5 steps", "Steps 1–2 and 4 run under the network lock."},
      {"1-3 and 5", planOf({true, true, true, false, true}), "Network lock on 4 of 5 steps", "Lock on 4 of 5 steps",
       "Steps 1–3 and 5 run under the network lock."},
      {"only 4", planOf({false, false, false, true, false}), "Network lock on 1 of 5 steps", "Lock on 1 of 5 steps",
       "Step 4 runs under the network lock."},
      {"none locked", planOf({false}), "No network lock", "No network lock", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pair holds the long form first and the short form second; they are the same text when
    // nothing is locked.
    const auto [l, s] = lockWords(c.plan);
    EXPECT_EQ(l, c.longWords);
    EXPECT_EQ(s, c.shortWords);
    EXPECT_EQ(lockedWords(c.plan), c.locked);
  }
}

// A folder inside another listed folder is dropped, whichever comes first. Whole path elements are
// compared, so "/srv/ab" is not inside "/srv/a". Remarks in brackets and closing slashes go before
// the comparison, which makes "/srv/a (logs)" and "/srv/a/" one place.
TEST(Words, PlacesKeepOuterFolders) {
  // Lets "~" take in "/home/ana/src/app/web/", which lies below it.
  setenv("HOME", "/home/ana", 1);
  struct Case {
    const char* name;
    // The order matters: in the second case "/srv/a" comes last in the input but first in the
    // result, where the first folder inside it stood. Entries that are not absolute paths are kept
    // once, and empty ones vanish.
    std::vector<std::string> in, want;
  } cases[] = {
      {"inner after outer", {"/srv/a", "/srv/a/b"}, {"/srv/a"}},
      {"inner before outer", {"/srv/a/b", "/srv/x", "/srv/a/c", "/srv/a"}, {"/srv/a", "/srv/x"}},
      {"sibling sharing letters", {"/srv/a", "/srv/ab"}, {"/srv/a", "/srv/ab"}},
      {"remark dropped", {"/srv/a (logs)", "/srv/a/"}, {"/srv/a"}},
      {"home and long", {"/home/ana/src/app/web/", "~"}, {"~"}},
      {"root takes everything", {"/srv/a", "/", "/tmp"}, {"/"}},
      {"others kept once, quoted over lines", {"..", "..", "a\nb", ""}, {"..", "$'a\\nb'"}},
      {"hidden character kept", {"/srv/\u200Bx"}, {"/srv/\u200Bx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placesOf(c.in), c.want);
  }
}

TEST(Words, PlanLineFallsBackAndShortens) {
  setenv("HOME", "/home/ana", 1);
  // The folder the line calls "Tandrel's cache". The cases write it both with something below it
  // and without the closing slash, and both must be recognised.
  const std::string cache = "/home/ana/.cache/tandrel/";
  // Stands in for measuring text on screen: the text fits if no line of it is longer than n bytes.
  // A "·" counts as two.
  auto fitsWithin = [](std::size_t n) {
    return [n](std::string_view t) {
      std::size_t start = 0;
      while (true) {
        // Without another line break find returns npos, which min turns into the end of the text.
        // For "ab\ncd" the lines end at 2 and 5, and 5 is the size, so the loop stops there.
        const std::size_t end = std::min(t.find('\n', start), t.size());
        if (end - start > n) return false;
        if (end == t.size()) return true;
        start = end + 1;
      }
    };
  };
  struct Case {
    const char* name;
    std::vector<std::string> writes;
    // In the cases that fill this, the plan names no writes of its own, so the declared ones are
    // used. "$CACHE" and "$OUT" count as the cache and the run folder, which leaves just
    // "/srv/data" to be named.
    std::vector<std::string> declared;
    // A database takes the word "only" away, even when the cache is the one place written.
    bool databases;
    // At 200 everything stays on one line. At 50 the text goes to two lines and drops places until
    // it fits: with "/srv/ccccccc" the second line would have 55 characters, with "and 1 more" it
    // has 49. At 30 the shortest form has 33 and is returned all the same.
    std::size_t width;
    std::string text;
  } cases[] = {
      {"only cache and run folder, none declared", {"/home/ana/.cache/tandrel/x", "the run folder (output)"}, {}, false,
       200, "No network lock · writes only Tandrel's cache"},
      {"with databases", {"/home/ana/.cache/tandrel"}, {}, true, 200,
       "No network lock · 1 throwaway database · writes Tandrel's cache"},
      {"declared writes without placeholders", {}, {"$CACHE", "$OUT"}, false, 200,
       "No network lock · writes only Tandrel's cache"},
      {"declared writes used", {}, {"$OUT", "/srv/data"}, false, 200,
       "No network lock · writes Tandrel's cache and /srv/data"},
      {"two lines, fewer places", {"/srv/a", "/srv/b", "/srv/ccccccc"}, {}, false, 50,
       "No network lock\nWrites Tandrel's cache, /srv/a, /srv/b and 1 more"},
      {"two lines, no place fits", {"/srv/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}, {}, false, 30,
       "No network lock\nWrites Tandrel's cache and 1 more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturePlan p;
    // One unlocked step, so every expected text starts with "No network lock".
    p.Commands = {{"x", {"x"}, "", {}, false}};
    p.Writes = c.writes;
    if (c.databases) p.Databases = {"db"};
    const planLine line = planLineOf(p, cache, c.declared);
    EXPECT_EQ(line.text(fitsWithin(c.width)), c.text);
  }
  CapturePlan p = planOf({true, false});
  p.Writes = {"/srv/a"};
  const planLine line = planLineOf(p, cache, {});
  const std::string shown = line.text(fitsWithin(200));
  EXPECT_EQ(shown, "Network lock on 1 of 2 steps · writes Tandrel's cache and /srv/a");
  // The help repeats the line as shown and adds which steps are locked.
  EXPECT_EQ(line.help(p, shown),
            "Network lock on 1 of 2 steps · writes Tandrel's cache and /srv/a. Step 1 runs under the network lock.");
  CapturePlan plain;
  plain.Commands = {{"x", {"x"}, "", {}, false}};
  const planLine pl = planLineOf(plain, cache, {});
  // With no locked step and no places beyond the line, the help has nothing to add and is empty.
  EXPECT_EQ(pl.help(plain, pl.text(fitsWithin(200))), "");
}

TEST(Words, SharedEnvironmentAndGitSettings) {
  CapturePlan p;
  // Steps a and b have two settings in common, and git steps g and h one "-c" pair. The different
  // paths to git in g and h must not keep that pair from being shared.
  p.Commands = {
      {"a", {"bin/a"}, "/w", {"A=1", "B=two words"}, false},
      {"b", {"bin/b"}, "", {"A=1", "B=two words", "NAMED"}, false},
      {"g", {"/usr/bin/git", "-c", "x=1", "-c", "y=2", "log", "-1"}, "", {"C=3"}, false},
      {"h", {"git", "-c", "x=1", "show"}, "", {}, false},
  };
  const sharedParts s = sharedOf(p);
  // Values are quoted for a shell, so the one with a blank gets quotes. The settings count as
  // shared although g and h do not have them.
  EXPECT_EQ(s.env, (std::vector<std::string>{"A=1", "B='two words'"}));
  EXPECT_EQ(s.heading, "Shared environment");
  // Just the pair both git steps begin with is shared; "y=2" stays in the text of g.
  EXPECT_EQ(s.git, (std::vector<std::string>{"-c", "x=1"}));
  auto [a, a_names] = s.command(p.Commands[0]);
  // A step with a folder starts with cd. Its two settings are replaced by the placeholder, so
  // their values are not repeated.
  EXPECT_EQ(a, "cd /w\nenv <shared environment> \\\n  bin/a");
  auto [b, b_names] = s.command(p.Commands[1]);
  // NAMED has no "=" and so no value to print; it comes back in the list of names.
  EXPECT_EQ(b_names, std::vector<std::string>{"NAMED"});
  auto [g, g_names] = s.command(p.Commands[2]);
  EXPECT_EQ(g, "env C=3 \\\n  /usr/bin/git <read settings> \\\n  -c \\\n  y=2 \\\n  log \\\n  -1");
  auto [h, h_names] = s.command(p.Commands[3]);
  EXPECT_EQ(h, "git <read settings> \\\n  show");
  CapturePlan device;
  // Two steps are needed here, as settings are shared between steps. With ANDROID_HOME as the one
  // shared setting, the heading changes.
  device.Commands = {{"a", {"a"}, "", {"ANDROID_HOME=/sdk"}, false}, {"b", {"b"}, "", {"ANDROID_HOME=/sdk"}, false}};
  EXPECT_EQ(sharedOf(device).heading, "Device environment");
  CapturePlan single;
  single.Commands = {{"a", {"a"}, "", {"X=1"}, false}};
  // A lone step has no other to share with, so its setting is not moved out.
  EXPECT_TRUE(sharedOf(single).env.empty());
  // A line break needs the $'…' form to stay on one line. The name and the "=" stay outside the
  // quotes.
  EXPECT_EQ(envWord("LINE=a\nb"), "LINE=$'a\\nb'");
}

TEST(Words, CommitWords) {
  struct Case {
    const char* name;
    // These are std::string so that a commit can hold a NUL: the length 9 keeps it, where plain
    // text would end at it. That commit has 11 characters, but one is not hexadecimal, so it is
    // not cut.
    std::string commit, subject, want;
  } cases[] = {
      {"40 hex digits", std::string(40, 'a'), "  Fix the cart  ", "aaaaaaa · Fix the cart"},
      {"upper-case hex", "ABCDEF0123", "", "ABCDEF0"},
      {"seven or fewer", "abc1234", "", "abc1234"},
      {"branch with a slash", "release/2.0-long-branch", "", "release/2.0-long-branch"},
      {"hex with a blank", "abcdef0 123", "", "abcdef0 123"},
      {"a NUL is not hex", std::string("abcdef01\0", 9) + "23", "", std::string("abcdef01\0", 9) + "23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commitWords(c.commit, c.subject), c.want);
  }
}

TEST(Words, Blank) {
  struct Case {
    const char* name;
    // The length 1 makes a text of one NUL; without it the text would be empty and count as blank.
    // The no-break space is two bytes in UTF-8, and the C locale counts neither as white space.
    std::string text;
    bool want;
  } cases[] = {
      {"empty", "", true},
      {"every white space", " \t\n\r\v\f", true},
      {"a letter among spaces", "  a ", false},
      {"a NUL is not space", std::string("\0", 1), false},
      {"a no-break space is text", "\u00A0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(blank(c.text), c.want);
  }
}

TEST(Words, DeclaredRows) {
  // Of these nine lines, five become rows. A row needs the indent, a label and a value, so "core",
  // "permissions:", "  short" and the last line are left out.
  const std::vector<std::string> declared = {
      "core       rails", "permissions:", "  exec       bundle", "  network    toolchain", "  writes     $OUT, $CACHE",
      "  untrusted  limited (what may run before you trust a project)", "  secrets    none", "  short", "not indented  x"};
  const auto rows = declaredRows(declared);
  // Stops the test here if the count is wrong, since the loop reads want by the same index.
  ASSERT_EQ(rows.size(), 5u);
  struct Case {
    std::string label, value;
  } want[] = {{"Runs programs", "bundle"},
              {"Network", "Toolchain downloads"},
              {"Writes", "its capture folder, its cache"},
              {"Runs before trust", "Checks only"},
              {"Secrets", "None"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].first);
    EXPECT_EQ(declaredLabel(rows[i].first), want[i].label);
    // The placeholders are put into words in their order, and the remark in brackets after
    // "limited" does not reach the result.
    EXPECT_EQ(declaredValue(rows[i].first, rows[i].second), want[i].value);
  }
  // Unlike the row's value, this list keeps "$OUT" and "$CACHE" as written, the form the plan line
  // test passes to planLineOf.
  EXPECT_EQ(declaredWrites(declared), (std::vector<std::string>{"$OUT", "$CACHE"}));
}

}  // namespace
}  // namespace tandrel::ui::sheets
