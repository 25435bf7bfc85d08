// Credential names and values, and the cleaning of text from child programs.
#include "toolenv/credentials.h"

#include <gtest/gtest.h>

namespace tandrel::toolenv {
namespace {

TEST(IsCredential, NamesAndValues) {
  struct Case {
    std::string_view name;
    std::string_view value;
    bool want;
  };
  const Case cases[] = {
      {"SSH_AUTH_SOCK", "ghp_abcdefghijklmnop", false},
      {"GITHUB_TOKEN", "plain", true},
      {"NPM_AUTH_TOKEN", "plain", true},
      {"STRIPE_KEY_PROD", "plain", true},
      {"MY_KEY_2", "plain", true},
      {"OP_SESSION_MY", "plain", true},
      {"BUNDLE_GEMS__EXAMPLE__COM", "plain", true},
      {"BUNDLE_GEM__TEST", "plain", false},
      {"BUNDLE_JOBS", "plain", false},
      {"AWS_REGION", "eu-west-1", true},
      {"GOOGLE_API_KEY", "plain", true},
      {"DB_PASS_PROD", "plain", true},
      {"MYSQL_PWD", "plain", true},
      {"DB_PWD", "plain", true},
      {"PWD", "plain", false},
      {"PASS", "plain", false},
      {"apiKey", "plain", true},
      {"SENTRY_DSN", "plain", true},
      {"EDITOR", "vim", false},
      {"PATH", "https://user:pw@example.com/bin", true},
      {"HOME", "ghp_abcdefghijklmnop", false},
      {"SOME_VALUE", "ghp_abcdefghijklmnop", true},
      {"SOME_VALUE", "/ghp_abcdefghijklmnop", false},
      {"SOME_VALUE", "AKIAABCDEFGHIJKLMNOP", true},
      {"SOME_VALUE", "eyJhbGciOiJI.eyJzdWIiOiIx.sig", true},
      {"SOME_VALUE", "github_pat_abcdefgh123", true},
      {"SOME_VALUE", "xoxb-12345678-abc", true},
      {"SOME_VALUE", "sketchy-words", false},
      {"LANG", "en_US.UTF-8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + std::string(c.value));
    EXPECT_EQ(IsCredential(c.name, c.value), c.want);
  }
}

TEST(NameWords, SplitsAtCaseDigitsAndPunctuation) {
  struct Case {
    std::string_view name;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"apiKey2", {"API", "KEY", "2"}},
      {"APIKey", {"APIKEY"}},
      {"db_pass-prod", {"DB", "PASS", "PROD"}},
      {"v2beta", {"V", "2", "BETA"}},
      {"__", {}},
      {"ärgerWert", {"ÄRGER", "WERT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nameWords(c.name), c.want);
  }
}

TEST(RedactSecrets, HidesEachShape) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"assignment", "FOO=bar baz", "FOO=<hidden> baz"},
      {"quoted assignment", "X=\"a b\" y", "X=<hidden> y"},
      {"labelled with scheme", "Authorization: Bearer abc.def", "Authorization: <hidden>"},
      {"password label", "password : hunter2", "password : <hidden>"},
      {"bearer alone", "sent bearer abc123", "sent Bearer <hidden>"},
      {"token shape", "using ghp_abcdefghijklmnop now", "using <hidden> now"},
      {"url password", "fetch https://me:pw@host/x", "fetch https://<hidden>@host/x"},
      {"plain text", "nothing to see", "nothing to see"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redactSecrets(c.text), c.want);
  }
}

TEST(SafeChildLine, HidesEnvironmentValuesButNotPlaces) {
  const EnvMap env = {
      {"SERVICE_NAME", "supersecretvalue"},
      {"LONGER_NAME", "supersecretvalue-and-more"},
      {"HOME", "/home/someone-long"},
      {"TOOLS_DIR", "/opt/tools/bin"},
      {"SHORT", "abc"},
  };
  struct Case {
    std::string_view name;
    std::string_view line;
    std::string_view want;
  };
  const Case cases[] = {
      {"longest value first", "x supersecretvalue-and-more y", "x <hidden> y"},
      {"value", "got supersecretvalue", "got <hidden>"},
      {"kept name", "in /home/someone-long", "in /home/someone-long"},
      {"place", "at /opt/tools/bin/x", "at /opt/tools/bin/x"},
      {"short values stay", "abc", "abc"},
      {"control characters", "a\tb\x01", "a?b?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safeChildLine(c.line, env), c.want);
  }
  EXPECT_EQ(safeChildLine(std::string(300, 'v'), {}), std::string(200, 'v') + "...");
}

TEST(CleanText, ReplacesAndCuts) {
  struct Case {
    std::string_view name;
    std::string text;
    size_t limit;
    std::string want;
  };
  const Case cases[] = {
      {"tab and zero-width space", "a\tb\u200bc", 100, "a?b?c"},
      {"invalid byte", "a\xff" "b", 100, "a?b"},
      {"line separators", "a\u2028b\nc", 100, "a?b?c"},
      {"C1 control", "a\u0085b", 100, "a?b"},
      {"cut", std::string(250, 'x'), 200, std::string(200, 'x') + "..."},
      {"no partial character", "ab\u00e9", 3, "ab..."},
      {"exactly the limit", "abc", 3, "abc"},
      {"keeps other text", "größe ✓", 100, "größe ✓"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cleanText(c.text, c.limit), c.want);
  }
}

TEST(ShellWord, QuotesOrRefuses) {
  struct Case {
    std::string_view text;
    std::string word;
    bool usable;
  };
  const Case cases[] = {
      {"", "", false},
      {"it's", "", false},
      {"a\\b", "", false},
      {"wow!", "", false},
      {"tab\there", "", false},
      {"/plain/path-1.2_x@h:1,2+", "/plain/path-1.2_x@h:1,2+", true},
      {"/with space/gradlew", "'/with space/gradlew'", true},
      {"/größe/gradlew", "'/größe/gradlew'", true},
      {"\xff", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [word, usable] = shellWord(c.text);
    EXPECT_EQ(usable, c.usable);
    EXPECT_EQ(word, c.word);
  }
  EXPECT_FALSE(shellWord(std::string(1025, 'a')).second);
}

TEST(FirstLine, TrimsAroundTheFirstLine) {
  EXPECT_EQ(firstLine("  \n git version 2.39 \nmore"), "git version 2.39");
  EXPECT_EQ(firstLine(" \t\n"), "");
}

TEST(WithoutSecrets, DropsOnlyCredentials) {
  const EnvMap env = {{"PATH", "/bin"}, {"GITHUB_TOKEN", "x"}, {"AWS_PROFILE", "p"}, {"LANG", "C"}};
  EXPECT_EQ(withoutSecrets(env), (EnvMap{{"LANG", "C"}, {"PATH", "/bin"}}));
}

}  // namespace
}  // namespace tandrel::toolenv
