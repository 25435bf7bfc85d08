// What grants and revoke print, on a real trust folder.
#include "coreproc/grants_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/json_codec.h"
#include "base/testing/temp_dir.h"

namespace tandrel::coreproc {
namespace {

// Runs coreGrants and coreRevoke against a TrustStore in a temporary folder and compares their
// texts, statuses and JSON. The fixture's write puts chosen grants straight into the store's file,
// so a test can set up revoked, duplicate or mismatching records without going through a granting
// step. The grants built here share one fixed time, which lets the expected listings be compared
// whole.
Grant grant(std::string key, Request r, std::string revoked = "") {
  return Grant{std::move(key), std::move(r), "2025-03-01T10:00:00.000000000Z", "", std::move(revoked)};
}

class GrantsText : public ::testing::Test {
 protected:
  // Replaces the whole file. The stream is a temporary, so it is flushed and closed at the end of
  // the statement, before the store reads the path.
  void write(std::vector<Grant> grants) {
    std::filesystem::create_directories(store_.Folder());
    trustFile f{"tandrel.trust/1", std::move(grants)};
    std::ofstream(store_.Path()) << base::ToJsonIndent(f, "", "  ").value() << "\n";
  }
  // Must stay above store_, because members are built in declaration order and store_ takes its
  // path from it.
  base::testing::TempDir dir_;
  TrustStore store_{dir_.Path() + "/trust"};
};

// The trust folder doesn't exist yet here: a missing file counts as an empty listing with status
// 0, not as a failure.
TEST_F(GrantsText, NoGrantsFile) {
  CommandOutcome o = coreGrants(store_, false);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "No grants in " + store_.Path() + ".\n");
  std::optional<GrantsDocument> doc;
  o = coreGrants(store_, true, &doc);
  EXPECT_EQ(o.status, 0);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(base::ToJson(*doc).value(), R"({"schema":"tandrel.core-grants/1","grants":[]})");
}

// Holds one grant for each state printGrant can name: in force, revoked, and ignored for its key.
TEST_F(GrantsText, ListingAndJson) {
  Request run;
  run.Gate = "run-project";
  run.Core = CoreSubject{"web", "1.2", "Pub", "/src", "c0ffee"};
  run.Project = "/home/ann/my app";
  // Set so that the missing projectFingerprint in the JSON further down shows the blanking, not a
  // value that was empty from the start.
  run.ProjectFingerprint = "f1f1";
  run.Argv = {"bin/capture", "--journey", "sign in"};
  run.Cwd = "/home/ann/my app/web";
  // The key is taken after the request is filled in, so that the two match and the grant reads as
  // in force.
  Grant a = grant(run.Key(), run);
  a.GrantedBy = "person:Ann";
  Request agent;
  agent.Gate = "start-agent";
  agent.Project = "/p";
  agent.Agent = "claude";
  agent.Argv = {"claude"};
  Grant b = grant(agent.Key(), agent, "2025-03-02T00:00:00.000000000Z");
  Request rig;
  rig.Gate = "install-rig";
  rig.Rig = RigSubject{"r1", "/rigs/r1", "beef"};
  Grant c = grant("bad\nkey\x1b", rig);  // a key that is not its request's
  write({a, b, c});

  CommandOutcome o = coreGrants(store_, false);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, run.Key() + "  run-project, in force\n"
                   "  core       web 1.2\n"
                   "  sha256     c0ffee\n"
                   "  project    /home/ann/my app\n"
                   "  command    bin/capture --journey \"sign in\"\n"
                   "  cwd        /home/ann/my app/web\n"
                   "  granted    2025-03-01T10:00:00.000000000Z, from person:Ann\n"
                   "\n" +
                       agent.Key() + "  start-agent, revoked 2025-03-02T00:00:00.000000000Z\n"
                   "  project    /p\n"
                   "  command    claude\n"
                   "  agent      claude\n"
                   "  granted    2025-03-01T10:00:00.000000000Z\n"
                   "\n"
                   "bad\\nkey\\x1b  install-rig, ignored: its key does not match its request\n"
                   "  rig        r1\n"
                   "  rig sha256 beef\n"
                   "  granted    2025-03-01T10:00:00.000000000Z\n");

  std::optional<GrantsDocument> doc;
  coreGrants(store_, true, &doc);
  ASSERT_TRUE(doc.has_value());
  std::string json = base::ToJson(*doc).value();
  EXPECT_EQ(json.find("projectFingerprint"), std::string::npos);
  EXPECT_NE(json.find("\"revokedAt\":\"2025-03-02T00:00:00.000000000Z\""), std::string::npos);
  // Revoked and ignored grants stay in the document too.
  EXPECT_EQ(doc->Grants.size(), 3u);
}

TEST_F(GrantsText, AnUnreadableFileIsStatusOne) {
  // A directory at the file's own path makes the read fail while something still exists there,
  // unlike the missing file above.
  std::filesystem::create_directories(store_.Path());
  CommandOutcome o = coreGrants(store_, false);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "tandrel grants: trust: " + store_.Path() + " is not a regular file, so nothing counts as granted\n");
  EXPECT_EQ(coreGrants(store_, true).status, 1);
}

TEST_F(GrantsText, RevokeWithdrawsEveryGrantInForceWithTheKey) {
  Request r;
  r.Gate = "install-core";
  r.Core = CoreSubject{"web", "1", "", "", "h"};
  // Two records share a key, and a third has the same request under another key. Revoking goes by
  // the key alone, so the third stays in force although its key doesn't match.
  write({grant(r.Key(), r), grant(r.Key(), r), grant("other", r)});
  CommandOutcome o = coreRevoke(store_, r.Key());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "Revoked " + r.Key() + ". Tandrel asks again before it would need it.\n");
  std::vector<Grant> all = store_.List().value();
  EXPECT_FALSE(all[0].InForce());
  EXPECT_FALSE(all[1].InForce());
  EXPECT_TRUE(all[2].InForce());

  // Both matching records are already revoked, so a second revoke finds nothing in force and
  // fails.
  o = coreRevoke(store_, r.Key());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "tandrel revoke: no grant in force has the key " + r.Key() + ". tandrel grants lists them.\n");
  o = coreRevoke(store_, "a\nb");
  EXPECT_EQ(o.err, "tandrel revoke: no grant in force has the key a\\nb. tandrel grants lists them.\n");

  // Cuts the file down to broken JSON to reach the general error branch.
  std::ofstream(store_.Path()) << "{";
  o = coreRevoke(store_, "k");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("tandrel revoke: trust: ")) << o.err;
}

}  // namespace
}  // namespace tandrel::coreproc
