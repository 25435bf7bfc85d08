// The program's logs on real files: rotation at the 5 MiB line, the header
// and first line, a log folder that cannot be made, lines that still reach
// standard error when app.log cannot take them, and links without queries.
#include "cmd/app/logs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "base/log.h"
#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"

namespace tandrel::cmd_app {
namespace {

namespace fs = std::filesystem;

// The whole file, empty when it cannot be read.
std::string slurp(const fs::path& p) { return base::testing::ReadFile(p.string()); }

// Runs openLog on an app.log at the limit and one byte past it. At 5,242,880 bytes the file stays
// and is appended to; at 5,242,881 it is renamed to app.log.1 and a new one begins.
TEST(Logs, RotatesOnlyAboveFiveMebibytesAndStartsWithThePid) {
  for (long long size : {kRotateAbove, kRotateAbove + 1}) {
    SCOPED_TRACE(size);
    base::testing::TempDir tmp;
    const fs::path dir = fs::path(tmp.Path()) / "cache" / "logs";
    fs::create_directories(dir);
    std::ofstream(dir / "app.log.1") << "older copy";
    { std::ofstream(dir / "app.log") << std::string(static_cast<size_t>(size), 'x'); }
    testing::internal::CaptureStderr();
    auto close = openLog(dir.string());
    base::Log("capture", "a line from %s", "somewhere");
    close();
    const std::string err = testing::internal::GetCapturedStderr();
    const bool rotated = size > kRotateAbove;
    // The earlier app.log.1 holds the 10 bytes of "older copy": still there when nothing was
    // rotated, replaced by the rename otherwise.
    EXPECT_EQ(fs::file_size(dir / "app.log.1"), rotated ? static_cast<uintmax_t>(size) : 10u);
    std::string log = slurp(dir / "app.log");
    // Without a rotation the new lines follow the filler, which is cut off because the match must
    // cover the whole text.
    if (!rotated) log = log.substr(static_cast<size_t>(size));
    const std::regex want(
        R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} start pid=)" + std::to_string(::getpid()) +
        R"(\n\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} capture: a line from somewhere\n)");
    EXPECT_TRUE(std::regex_match(log, want)) << log;
    EXPECT_EQ(err, log);  // the same lines on standard error
    struct stat st {};
    ASSERT_EQ(::stat((dir / "crash.log").c_str(), &st), 0);
    // The 0644 given to open is reduced by the umask, so this holds under one such as 022; the
    // folder's 0755 is set outright and does not depend on it.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
  }
  base::SetLogOutput(nullptr);
}

TEST(Logs, AFolderThatCannotBeMadeLeavesStandardErrorAlone) {
  base::testing::TempDir tmp;
  const fs::path file = fs::path(tmp.Path()) / "file";
  // A regular file where a parent folder is needed makes create_directories fail, whoever runs the
  // test.
  std::ofstream(file) << "x";
  testing::internal::CaptureStderr();
  auto close = openLog((file / "logs").string());
  base::Log("capture", "still said");
  close();
  const std::string err = testing::internal::GetCapturedStderr();
  base::SetLogOutput(nullptr);
  EXPECT_NE(err.find("logs: mkdir "), std::string::npos) << err;
  // The space must follow the seconds at once: a header that kept its microseconds would not
  // match.
  EXPECT_TRUE(std::regex_search(err, std::regex(R"(\d\d:\d\d:\d\d capture: still said\n)"))) << err;
  EXPECT_FALSE(fs::exists(file / "logs"));
}

TEST(Logs, ALineStillReachesStandardErrorWhenTheFileCannotTakeIt) {
  base::testing::TempDir tmp;
  const fs::path dir = fs::path(tmp.Path()) / "logs";
  fs::create_directories(dir);
  // Opening /dev/full succeeds but writing to it fails for lack of space, so openLog takes its
  // normal path and only the file's copy of a line is lost.
  fs::create_symlink("/dev/full", dir / "app.log");
  testing::internal::CaptureStderr();
  auto close = openLog(dir.string());
  for (int i = 0; i < 3; ++i) base::Log("capture", "line %d", i);
  close();
  const std::string err = testing::internal::GetCapturedStderr();
  base::SetLogOutput(nullptr);
  for (const char* line : {"start pid=", "capture: line 0\n", "capture: line 1\n", "capture: line 2\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line;
}

TEST(Logs, LinksAreLoggedWithoutTheirQuery) {
  // "https://h/" is 10 bytes: two-byte characters from byte 10 on make 300.
  std::string two_byte = "https://h/";
  while (two_byte.size() < 300) two_byte += "\u00e9";
  // 10 bytes and 189 letters put the three-byte character at bytes 199 to 201. Byte 200 is inside
  // it, so the cut steps back to 199; in two_byte characters start at even offsets and the cut
  // stays at 200.
  const std::string three_at_199 = "https://h/" + std::string(189, 'a') + "\u20ac" + std::string(50, 'b');
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"tandrel://join/room?invite=secret&fp=abc", R"("tandrel://join/room" (query of 20 bytes))"},
      {"tandrel://frame/f1", R"("tandrel://frame/f1")"},
      {"https://user:pw@example.test:8443/a#frag", R"("https://example.test:8443/a")"},
      {"%zz not a url", "(not a URL, 13 bytes)"},
      {two_byte + "?q=1", "\"" + two_byte.substr(0, 200) + "...\" (query of 3 bytes)"},
      {three_at_199, "\"" + three_at_199.substr(0, 199) + "...\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(linkForLog(c.in), c.want);
  }
}

}  // namespace
}  // namespace tandrel::cmd_app
