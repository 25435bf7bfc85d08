// capture.json checks, discovery with its two folders and their links, the
// playbook, and the host rules.
#include "recorder/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/testing/temp_dir.h"

namespace tandrel::recorder {
namespace {

using base::testing::TempDir;

// Appends the given fields to a complete configuration, so a non-empty argument must begin with a
// comma. A key that is already present, such as a second command, replaces the earlier value when
// parsed, which lets a table row break a single field.
std::string configText(std::string_view fields) {
  return std::string(R"({"schema":"tandrel.project-capture/1","command":["npm","run","capture"])") +
         std::string(fields) + "}";
}

// Messages are compared in full, so rewording an error in the parser means changing its row here.
// The timeout rows sit on both sides of the edge: 21600 passes and 21601 fails.
TEST(ConfigTest, ValidationTable) {
  struct Case {
    std::string fields;  // appended to a valid configuration
    std::string error;   // empty: valid
  };
  // Builds 65 entries, one over the limit of 64. They all name the same host, so the row also
  // shows that entries are counted before duplicates are merged.
  std::string many_hosts = R"(,"allowedHosts":[)";
  for (int i = 0; i < 65; ++i) many_hosts += std::string(i ? "," : "") + "\"api.example.com\"";
  many_hosts += "]";
  const Case cases[] = {
      {"", ""},
      {R"(,"kind":"Web")", R"(unsupported kind "Web" (want web, native, mobile, or trace))"},
      {R"(,"kind":"trace")", ""},
      {R"(,"command":[" ","x"])", "command must name a program to run"},
      {R"(,"command":[])", "command must name a program to run"},
      {R"(,"command":["a","b","c\u0000d"])", "command[2] contains a null byte"},
      {R"(,"workDir":"../up")", R"(workDir "../up" must stay inside the project)"},
      {R"(,"workDir":"/abs")", R"(workDir "/abs" must stay inside the project)"},
      {R"(,"workDir":"NUL")", R"(workDir "NUL" must stay inside the project)"},
      {R"(,"workDir":"C:src")", R"(workDir "C:src" must stay inside the project)"},
      {R"(,"timeoutSeconds":21600)", ""},
      {R"(,"timeoutSeconds":21601)", "timeoutSeconds 21601 must be between 0 and 21600"},
      {R"(,"timeoutSeconds":-1)", "timeoutSeconds -1 must be between 0 and 21600"},
      {many_hosts, "allowedHosts may list at most 64 hosts"},
      {R"(,"allowedHosts":["localhost"])", R"(allowedHosts: host "localhost" is not a valid DNS hostname)"},
      {R"(,"extra":1)", R"(json: unknown field "extra")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    auto cfg = ParseConfig(configText(c.fields));
    if (c.error.empty()) {
      EXPECT_TRUE(cfg.has_value()) << cfg.error().Message();
    } else {
      // An ASSERT, because error() below needs a failed result. It leaves the whole test, so the
      // rows after a wrongly accepted one are not run.
      ASSERT_FALSE(cfg.has_value());
      EXPECT_EQ(cfg.error().Message(), c.error);
    }
  }
  // The object is written out here because configText fixes the schema at version 1. The message
  // must name both the schema found and the one wanted.
  auto schema = ParseConfig(R"({"schema":"tandrel.project-capture/2","command":["x"]})");
  ASSERT_FALSE(schema.has_value());
  EXPECT_EQ(schema.error().Message(),
            R"(unsupported schema "tandrel.project-capture/2", want "tandrel.project-capture/1")");
}

TEST(ConfigTest, NormalizesInPlace) {
  // The raw string closes the object itself and adds a word, and configText then appends one more
  // brace. Parsing still succeeds, because text after the first complete object is ignored.
  auto cfg = ParseConfig(configText(
      R"(,"workDir":"./app/../web/","allowedHosts":["API.Example.com.","api.example.com"," cdn.example.org "]} trailing)"));
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  EXPECT_EQ(cfg->Kind, "web");
  // The path is cleaned before it is stored: "app/.." cancels out, and the leading "./" and the
  // final slash go, which leaves "web".
  EXPECT_EQ(cfg->WorkDir, "web");
  // The first two entries differ just in case and a trailing dot, so after normalizing they merge
  // into one, and the order of the file is kept.
  EXPECT_EQ(cfg->AllowedHosts, (std::vector<std::string>{"api.example.com", "cdn.example.org"}));
  // The argument is the list of approved hosts. It is normalized before comparing, so the
  // upper-case CDN entry covers cdn.example.org, while "bad host" is passed over without an error.
  EXPECT_EQ(cfg->UnapprovedHosts({"CDN.example.org", "bad host"}), (std::vector<std::string>{"api.example.com"}));
  EXPECT_EQ(cfg->UnapprovedHosts({}), cfg->AllowedHosts);

  // A lone dot means the project folder itself and stays a dot instead of becoming an empty path.
  auto dot = ParseConfig(configText(R"(,"workDir":".")"));
  ASSERT_TRUE(dot.has_value());
  EXPECT_EQ(dot->WorkDir, ".");

  // A failed check keeps the hosts as the file gave them.
  ProjectConfig bad;
  bad.Schema = kCaptureSchema;
  bad.Command = {"x"};
  // The first host is valid and would become lower case; the second fails on its underscore. That
  // the first keeps its capital shows the list is replaced after every entry has passed, not entry
  // by entry.
  bad.AllowedHosts = {"A.example.com", "b_c.example.com"};
  EXPECT_FALSE(bad.Validate().has_value());
  EXPECT_EQ(bad.AllowedHosts[0], "A.example.com");
  EXPECT_EQ(bad.Kind, "web");
}

TEST(ConfigTest, SizeLimits) {
  std::string big = configText("") + std::string(kMaxConfigBytes, ' ');
  // Trims the text to exactly one byte over the limit. The padding is blank space after a valid
  // object, so size is the one reason left to refuse it.
  big.resize(kMaxConfigBytes + 1, ' ');
  auto parsed = ParseConfig(big);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().Message(), "capture.json exceeds 256 KiB");

  TempDir dir;
  std::string path = dir.Write("capture.json", big);
  auto loaded = LoadConfig(path);
  ASSERT_FALSE(loaded.has_value());
  // Here the size is refused while reading the file, so the error starts with "read" and the path,
  // unlike the message ParseConfig gives for the same text.
  EXPECT_NE(loaded.error().Message().find("read " + path + ": "), std::string::npos);
  EXPECT_NE(loaded.error().Message().find("larger than the limit"), std::string::npos);

  std::string broken = dir.Write("broken.json", "{");
  auto syntax = LoadConfig(broken);
  ASSERT_FALSE(syntax.has_value());
  // rfind with position 0 matches at the very start or not at all, so this checks the prefix and
  // leaves the parser's own wording open.
  EXPECT_EQ(syntax.error().Message().rfind("parse " + broken + ": ", 0), 0u);
}

TEST(HostTest, NormalizeTable) {
  struct Case {
    std::string host, want, error;
  };
  const std::string label63(63, 'a');
  // Three labels of 63, three dots and a label of 61 make 189 + 3 + 61 = 253 characters, the
  // longest name accepted. The table's last row adds one letter: its final label, now 62 long, is
  // still legal, so the total of 254 alone causes the refusal.
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  const Case cases[] = {
      {" API.Example.COM. ", "api.example.com", ""},
      {"localhost", "", R"(host "localhost" is not a valid DNS hostname)"},
      {"10.0.0.1", "", R"(host "10.0.0.1" must be a DNS name, not an IP address)"},
      {"*.example.com", "", R"(host "*.example.com" must be a bare DNS name without scheme, port or wildcard)"},
      {"example.com:8080", "", R"(host "example.com:8080" must be a bare DNS name without scheme, port or wildcard)"},
      {"https://example.com", "", R"(host "https://example.com" must be a bare DNS name without scheme, port or wildcard)"},
      {"my_host.example.com", "", R"(host "my_host.example.com" is not a valid DNS hostname)"},
      {"-a.example.com", "", R"(host "-a.example.com" is not a valid DNS hostname)"},
      {"", "", R"(invalid host "")"},
      {" . ", "", R"(invalid host " . ")"},
      {name253, name253, ""},
      {name253 + "b", "", "invalid host \"" + name253 + "b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    auto got = NormalizeHost(c.host);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      // Errors quote the host as it was passed in, with its blanks and capitals, not the
      // normalized form.
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
}

TEST(HostTest, FilterAllowedHosts) {
  const std::vector<std::string> approved = {"B.example.com", "a.example.com", "bad", "b.example.com"};
  // An empty request means every approved host. The approved list is normalized on the way: "bad"
  // is dropped without an error, and the two spellings of b.example.com become one, at the place
  // of the first.
  auto all = FilterAllowedHosts({}, approved);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, (std::vector<std::string>{"b.example.com", "a.example.com"}));

  auto twice = FilterAllowedHosts({"a.example.com", "A.EXAMPLE.COM"}, approved);
  ASSERT_TRUE(twice.has_value());
  EXPECT_EQ(*twice, (std::vector<std::string>{"a.example.com"}));

  // One host that is not approved refuses the whole request; the approved one beside it is not
  // returned.
  auto refused = FilterAllowedHosts({"a.example.com", "c.example.com"}, approved);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), R"(host "c.example.com" is not in Tandrel's approved allowed hosts)");

  auto invalid = FilterAllowedHosts({"x:1"}, approved);
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().Message(),
            R"(invalid allowed host "x:1": host "x:1" must be a bare DNS name without scheme, port or wildcard)");
}

// A repository and a data folder of their own for each test.
class DiscoverTest : public ::testing::Test {
 protected:
  // Points the data folder into the temporary folder, so sidecar files are looked up there and not
  // in the user's own data.
  void SetUp() override {
    ::setenv("TANDREL_DATA_DIR", (tmp_ / "data").c_str(), 1);
    repo_ = tmp_.Mkdir("repo");
  }
  // The environment belongs to the process and outlives the fixture, so the variable must not stay
  // set for tests that run later.
  void TearDown() override { ::unsetenv("TANDREL_DATA_DIR"); }
  // Writes into the folder that SidecarDir("key1") names and returns the full path. The key is
  // fixed, so tests must pass "key1" to find the file.
  std::string sidecar(std::string_view name, std::string_view content) {
    return tmp_.Write("data/projects/key1/capture/" + std::string(name), content);
  }
  std::string inRepo(std::string_view name, std::string_view content) {
    return tmp_.Write("repo/.tandrel/" + std::string(name), content);
  }

  // The framework builds a new fixture for each test, so files written by one test are not seen by
  // the next.
  TempDir tmp_;
  std::string repo_;
};

TEST_F(DiscoverTest, RepositoryFirstThenSidecarThenNothing) {
  // Finding nothing is a success that holds an empty optional; an error is kept for a file that
  // exists but cannot be used. Hence the two has_value checks throughout.
  auto none = Discover(repo_, "key1");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(Discover("", "").value() == std::nullopt);

  std::string side = sidecar("capture.json", configText(""));
  sidecar("CAPTURE.md", "side playbook");
  auto found = Discover(repo_, "key1");
  ASSERT_TRUE(found.has_value() && found->has_value());
  EXPECT_EQ((*found)->Location, "sidecar");
  EXPECT_EQ((*found)->Path, side);
  EXPECT_EQ((*found)->Dir, SidecarDir("key1"));
  EXPECT_EQ((*found)->Playbook, SidecarDir("key1") + "/CAPTURE.md");

  // Broken JSON in the repository hides the good sidecar file.
  std::string repo_file = inRepo("capture.json", "{not json");
  auto broken = Discover(repo_, "key1");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().Message().rfind("parse " + repo_file + ": ", 0), 0u);

  // Overwrites the broken file. The kind "trace" tells this configuration apart from the
  // sidecar's, which has the default.
  inRepo("capture.json", configText(R"(,"kind":"trace")"));
  auto repo = Discover(repo_, "key1");
  ASSERT_TRUE(repo.has_value() && repo->has_value());
  EXPECT_EQ((*repo)->Location, "repo");
  EXPECT_EQ((*repo)->Config.Kind, "trace");
  EXPECT_EQ((*repo)->Playbook, "");  // the sidecar's playbook is not this folder's

  // ReadPlaybook searches the two folders by itself: the repository has a capture.json but no
  // playbook yet, so the sidecar's text is still returned.
  auto [text, path] = ReadPlaybook(repo_, "key1");
  EXPECT_EQ(text, "side playbook");
  // Ten bytes over the limit: a long playbook is cut to the limit, not refused.
  inRepo("CAPTURE.md", std::string(kMaxPlaybookBytes + 10, 'p'));
  auto [cut, repo_path] = ReadPlaybook(repo_, "key1");
  EXPECT_EQ(cut.size(), static_cast<size_t>(kMaxPlaybookBytes));
  EXPECT_EQ(repo_path, RepoCaptureDir(repo_) + "/CAPTURE.md");
  EXPECT_EQ(ReadPlaybook("", ""), (std::pair<std::string, std::string>{}));
}

TEST_F(DiscoverTest, LinksLeadingOutAreRefused) {
  // Both targets lie beside the repository folder, not below it, so a link to either leaves the
  // root.
  std::string secret = tmp_.Write("secret.txt", "private key");
  std::string outside_cfg = tmp_.Write("elsewhere/capture.json", configText(""));
  tmp_.Mkdir("repo/.tandrel");
  ASSERT_EQ(::symlink(secret.c_str(), (RepoCaptureDir(repo_) + "/CAPTURE.md").c_str()), 0);
  // A playbook that leads out counts as absent and gives an empty pair, whereas the configuration
  // below gives an error.
  EXPECT_EQ(ReadPlaybook(repo_, ""), (std::pair<std::string, std::string>{}));

  ASSERT_EQ(::symlink(outside_cfg.c_str(), (RepoCaptureDir(repo_) + "/capture.json").c_str()), 0);
  auto out = Discover(repo_, "");
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(),
            "read " + RepoCaptureDir(repo_) + "/capture.json: it leads outside " + repo_);

  // A link that stays inside the repository is followed.
  std::string inner = tmp_.Write("repo/config/capture.json", configText(""));
  ::unlink((RepoCaptureDir(repo_) + "/capture.json").c_str());
  // symlink does not replace an existing name, so the old link has to be removed first. The new
  // target is outside .tandrel but below the repository, which shows that the limit is the
  // repository root.
  ASSERT_EQ(::symlink(inner.c_str(), (RepoCaptureDir(repo_) + "/capture.json").c_str()), 0);
  auto in = Discover(repo_, "");
  ASSERT_TRUE(in.has_value() && in->has_value()) << (in ? "" : in.error().Message());
  EXPECT_EQ((*in)->Playbook, "");  // CAPTURE.md still leads out

  // A folder where the playbook should be is no playbook.
  tmp_.Mkdir("data/projects/key2/capture/CAPTURE.md");
  EXPECT_EQ(ReadPlaybook("", "key2"), (std::pair<std::string, std::string>{}));
}

}  // namespace
}  // namespace tandrel::recorder
