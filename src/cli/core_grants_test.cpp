// The grants and revoke commands as their users meet them: the built program
// over a trust folder in a temporary data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/json_codec.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "cli/testing/program.h"
#include "coreproc/grants_text.h"
#include "coreproc/trust_store.h"

namespace tandrel::cli {
namespace {

using base::testing::ShellQuote;
using coreproc::Grant;
using coreproc::Request;

// These tests start the built program with its home, data and cache folders inside a temporary
// folder, and compare exit status, output and error text. The fixture writes grants.json through
// the program's own trustFile type, so a test can set up records that the commands would then
// read. JSON is checked through jq, either on the captured output or on the grants file itself.
// The long listing test is one sequence: each step depends on the file as the step before left it.
const std::string kGrantsUsage(coreproc::kGrantsUsage);
const std::string kRevokeUsage(coreproc::kRevokeUsage);
// A fixed time, so that the granted lines can be compared to the letter.
constexpr std::string_view kAt = "2025-03-01T10:00:00.000000000Z";

// The test library builds a new fixture for each test, so grants written by one test are not seen
// by another.
class GrantsCommand : public ::testing::Test {
 protected:
  // Built anew at each call, so a test that changes data_ before run() sends the program to the
  // new folder.
  std::vector<std::string> env() const {
    return {"HOME=" + tmp_ / "home", "TANDREL_DATA_DIR=" + data_,
            "TANDREL_CACHE_DIR=" + tmp_ / "cache"};
  }
  testing::Ran run(std::vector<std::string> args, testing::Streams streams = {}) const {
    return testing::Run(TANDREL_PROGRAM, std::move(args), env(), streams);
  }
  std::string grantsPath() const { return data_ + "/trust/grants.json"; }
  // Replaces the whole file. The folders come first because an ofstream does not create them, and
  // the temporary stream closes at the end of its statement, so the file is complete before the
  // program is run.
  void write(std::vector<Grant> grants) const {
    std::filesystem::create_directories(data_ + "/trust");
    coreproc::trustFile f{"tandrel.trust/1", std::move(grants)};
    std::ofstream(grantsPath()) << base::ToJsonIndent(f, "", "  ").value() << "\n";
  }
  // jq's answer on a file or on the command's JSON output.
  std::string jq(const std::string& filter, const std::string& path) const {
    // jq ends its output with a line break, which is why the expected texts end in one. A failed
    // call gives a text that matches none of the literal answers.
    return base::testing::Output("jq -c " + ShellQuote(filter) + " " + ShellQuote(path))
        .value_or("jq failed");
  }

  base::testing::TempDir tmp_;
  // Initialised from tmp_, so it must stay declared after it.
  std::string data_ = tmp_ / "data";
};

// No case creates a grants file, so the cases can share one data folder and do not depend on their
// order.
TEST_F(GrantsCommand, UsageAndAnEmptyStore) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::string none = "No grants in " + grantsPath() + ".\n";
  // Status 0 is a listing or help, 2 is a mistake in the arguments with the usage after a blank
  // line, and 1 is a well-formed revoke that finds no such key.
  const Case cases[] = {
      {"no grants file", {"grants"}, 0, none, ""},
      {"no grants file as JSON",
       {"grants", "--json"},
       0,
       "{\n  \"schema\": \"tandrel.core-grants/1\",\n  \"grants\": []\n}\n",
       ""},
      {"help grants", {"help", "grants"}, 0, kGrantsUsage, ""},
      {"grants --help", {"grants", "--help"}, 0, kGrantsUsage, ""},
      {"grants extra",
       {"grants", "extra"},
       2,
       "",
       "tandrel grants: takes no arguments\n\n" + kGrantsUsage},
      {"grants --json extra",
       {"grants", "--json", "extra"},
       2,
       "",
       "tandrel grants: takes no arguments\n\n" + kGrantsUsage},
      {"unknown option",
       {"grants", "--all"},
       2,
       "",
       "tandrel grants: flag provided but not defined: -all\n\n" + kGrantsUsage},
      {"help revoke", {"help", "revoke"}, 0, kRevokeUsage, ""},
      {"revoke alone",
       {"revoke"},
       2,
       "",
       "tandrel revoke: name one grant's key\n\n" + kRevokeUsage},
      {"revoke two keys",
       {"revoke", "k1", "k2"},
       2,
       "",
       "tandrel revoke: name one grant's key\n\n" + kRevokeUsage},
      {"revoke with no grants file",
       {"revoke", "k1"},
       1,
       "",
       "tandrel revoke: no grant in force has the key k1. tandrel grants lists them.\n"},
      {"a key with a line break and an escape",
       {"revoke", "a\nb\x1b[2J"},
       1,
       "",
       "tandrel revoke: no grant in force has the key a\\nb\\x1b[2J. tandrel grants lists them.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Ran ran = run(c.args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.out, c.out);
    EXPECT_EQ(ran.err, c.err);
  }
}

TEST_F(GrantsCommand, ADataFolderWithALineBreakIsNamedOnOneLine) {
  // The expected line holds a backslash and an n, not a real line break, so one path can't spread
  // over two lines of output.
  data_ = tmp_ / "da\nta\x1b";
  testing::Ran ran = run({"grants"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "No grants in " + tmp_.Path() + "/da\\nta\\x1b/trust/grants.json.\n");
}

// Follows three records through listing, a refused revoke, a revoke and a second one, with the
// file checked between the steps.
TEST_F(GrantsCommand, ListsRevokesAndKeepsTheRecords) {
  if (!base::testing::HaveProgram("jq")) GTEST_SKIP() << "jq is not installed";
  Request core;
  core.Gate = "install-core";
  core.Core = coreproc::CoreSubject{"web", "1.0", "", "", "c0ffee"};
  Request run_project;
  run_project.Gate = "run-project";
  run_project.Core = coreproc::CoreSubject{"web", "1.0", "", "", "c0ffee"};
  // A line break, an escape and a bell in one path: the text listing must show them as \n, \x1b
  // and \x07.
  run_project.Project = "/home/ann/shop\n\x1b]0;pwned\a";
  // The listing must leave this out at every depth, while the file must still hold all 64
  // characters after a revoke has rewritten it.
  run_project.ProjectFingerprint = std::string(64, 'f');
  run_project.Argv = {"bin/capture", "sign in"};
  // The key computed from the request itself is what lets the first two grants count as in force.
  const std::string key = core.Key();
  // The same grant recorded twice, and one whose key is not its request's.
  write({{key, core, std::string(kAt), "person:Ann", ""},
         {key, core, std::string(kAt), "", ""},
         {"odd\nkey", run_project, std::string(kAt), "", ""}});

  testing::Ran ran = run({"grants"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // The second entry has no "from" part because its field is empty, and the argument with a space
  // is printed in quotes.
  EXPECT_EQ(ran.out, key +
                         "  install-core, in force\n"
                         "  core       web 1.0\n"
                         "  sha256     c0ffee\n"
                         "  granted    " +
                         std::string(kAt) +
                         ", from person:Ann\n"
                         "\n" +
                         key +
                         "  install-core, in force\n"
                         "  core       web 1.0\n"
                         "  sha256     c0ffee\n"
                         "  granted    " +
                         std::string(kAt) +
                         "\n"
                         "\n"
                         "odd\\nkey  run-project, ignored: its key does not match its request\n"
                         "  core       web 1.0\n"
                         "  sha256     c0ffee\n"
                         "  project    /home/ann/shop\\n\\x1b]0;pwned\\x07\n"
                         "  command    bin/capture \"sign in\"\n"
                         "  granted    " +
                         std::string(kAt) + "\n");

  const std::string listed = tmp_ / "listed.json";
  ran = run({"grants", "--json"}, testing::Streams::OutTo(listed));
  EXPECT_EQ(ran.status, 0) << ran.err;
  // The filter walks every object in the report, however deep, and counts three grants, so the
  // ignored one is listed too.
  EXPECT_EQ(
      jq("[.schema, (.grants | length), ([.. | objects | has(\"projectFingerprint\")] | any)]",
         listed),
      "[\"tandrel.core-grants/1\",3,false]\n");
  EXPECT_EQ(jq(".grants[2].request.project", listed),
            "\"/home/ann/shop\\n\\u001b]0;pwned\\u0007\"\n");

  // Two keys: nothing is revoked.
  const std::string before = testing::readAll(grantsPath());
  // The argument check ends the command before the store is asked, so the file must stay the same
  // byte for byte.
  EXPECT_EQ(run({"revoke", key, key}).status, 2);
  EXPECT_EQ(testing::readAll(grantsPath()), before);

  // One key held by two grants in force withdraws both in one change.
  ran = run({"revoke", key});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "Revoked " + key + ". Tandrel asks again before it would need it.\n");
  EXPECT_EQ(ran.err, "");
  // The third record has another key and must gain no revokedAt.
  EXPECT_EQ(jq("[.grants[] | has(\"revokedAt\")]", grantsPath()), "[true,true,false]\n");
  EXPECT_EQ(jq(".grants[2].request.projectFingerprint | length", grantsPath()), "64\n");

  // Still listed, with when; a second revoke finds nothing in force.
  ran = run({"grants"});
  std::string revoked_at = jq(".grants[0].revokedAt", grantsPath());
  // Drops the opening quote at the front, and the closing quote and line break at the end: three
  // characters in all.
  revoked_at = revoked_at.substr(1, revoked_at.size() - 3);
  EXPECT_TRUE(ran.out.starts_with(key + "  install-core, revoked " + revoked_at + "\n")) << ran.out;
  EXPECT_EQ(run({"grants", "--json"}, testing::Streams::OutTo(listed)).status, 0);
  EXPECT_EQ(jq("[.grants[].revokedAt]", listed), jq("[.grants[].revokedAt]", grantsPath()));
  ran = run({"revoke", key});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "tandrel revoke: no grant in force has the key " + key +
                         ". tandrel grants lists them.\n");
}

TEST_F(GrantsCommand, FailuresAreStatusOne) {
  struct Case {
    std::string_view name;
    std::vector<std::string> args;
    testing::Streams streams;
    std::string err_start;
  };
  // Makes a folder at the very path where the file belongs, so each command meets something that
  // is not a regular file.
  std::filesystem::create_directories(grantsPath());
  const std::string not_regular = "tandrel grants: trust: " + grantsPath() +
                                  " is not a regular file, so nothing counts as granted\n";
  const Case cases[] = {
      {"a folder for a file", {"grants"}, {}, not_regular},
      {"a folder for a file, as JSON", {"grants", "--json"}, {}, not_regular},
      {"revoke on it",
       {"revoke", "k"},
       {},
       "tandrel revoke: trust: " + grantsPath() + " is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Ran ran = run(c.args, c.streams);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_TRUE(ran.err.starts_with(c.err_start)) << ran.err;
  }

  // The report that can't be written says so; a listing that can't is status 1 alone.
  std::filesystem::remove(grantsPath());
  // Linux fails each write to /dev/full as if the disk had no room left.
  testing::Ran ran = run({"grants", "--json"}, testing::Streams::OutTo("/dev/full"));
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(ran.err.starts_with("tandrel grants: writing the report: ")) << ran.err;
  ran = run({"grants"}, testing::Streams::OutTo("/dev/full"));
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "");
}

}  // namespace
}  // namespace tandrel::cli
