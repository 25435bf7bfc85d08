#include "paths/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "base/testing/temp_dir.h"
#include "paths/paths.h"
#include "paths/testing/env_var.h"

namespace tandrel::paths {
namespace {

namespace fs = std::filesystem;

using base::testing::TempDir;
using testing::EnvVar;

// Folder modes are compared as made under the usual umask.
class Umask {
 public:
  explicit Umask(mode_t m) : old_(::umask(m)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomic, CreatesFoldersAndReplaces) {
  TempDir tmp;
  Umask u(022);
  const std::string target = tmp / "a/b/grants.json";

  ASSERT_TRUE(WriteFileAtomic(target, std::string_view("first"), 0640).has_value());
  EXPECT_EQ(readAll(target), "first");
  EXPECT_EQ(modeOf(target), 0640u);
  EXPECT_EQ(modeOf(tmp / "a"), 0755u);
  EXPECT_EQ(modeOf(tmp / "a/b"), 0755u);

  ASSERT_TRUE(WriteFileAtomic(target, std::string_view("second, longer"), 0600).has_value());
  EXPECT_EQ(readAll(target), "second, longer");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(entries(tmp / "a/b"), std::vector<std::string>{"grants.json"});
}

TEST(WriteFileAtomic, FailedRenameRemovesTheTemporaryFile) {
  TempDir tmp;
  const std::string target = tmp / "taken";
  fs::create_directories(target + "/inner");

  auto st = WriteFileAtomic(target, std::string_view("x"), 0600);
  ASSERT_FALSE(st.has_value());
  const std::string& msg = st.error().Message();
  EXPECT_EQ(msg.rfind("rename " + (tmp / ".taken.tmp-"), 0), 0u) << msg;
  EXPECT_NE(msg.find(" " + target + ": "), std::string::npos) << msg;
  EXPECT_NE(base::As<base::Errno>(st.error()), nullptr);
  EXPECT_EQ(entries(tmp.Path()), std::vector<std::string>{"taken"});
}

TEST(WriteFileAtomic, ParentThatIsAFileFails) {
  TempDir tmp;
  tmp.Write("plain", "x");
  auto st = WriteFileAtomic(tmp / "plain/child", std::string_view("x"), 0600);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Message().rfind("mkdir " + (tmp / "plain") + ": ", 0), 0u)
      << st.error().Message();
}

TEST(WriteFileAtomic, ConcurrentWritersNeverMix) {
  TempDir tmp;
  const std::string target = tmp / "shared.json";
  // Big enough that a torn write would show in the middle of the file.
  const std::vector<std::string> contents = {std::string(300000, 'a'), std::string(200000, 'b'),
                                             std::string(100000, 'c')};
  ASSERT_TRUE(WriteFileAtomic(target, contents[0], 0600).has_value());

  std::atomic<int> failures = 0;
  std::atomic<bool> done = false;
  std::vector<std::string> seen_bad;
  std::jthread reader([&] {
    while (!done) {
      std::string got = readAll(target);
      if (std::find(contents.begin(), contents.end(), got) == contents.end()) {
        seen_bad.push_back(got.substr(0, 40));
        return;
      }
    }
  });
  {
    std::vector<std::jthread> writers;
    for (const std::string& content : contents) {
      writers.emplace_back([&, content] {
        for (int i = 0; i < 40; i++) {
          if (!WriteFileAtomic(target, content, 0600)) failures++;
        }
      });
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(seen_bad.empty()) << seen_bad.front();
  EXPECT_EQ(entries(tmp.Path()), std::vector<std::string>{"shared.json"});
}

TEST(EnsurePrivateDir, TopFoldersArePrivate) {
  struct Case {
    std::string_view name;
    std::optional<std::string> data_env;   // relative to the temp folder
    std::optional<std::string> cache_env;  // relative to the temp folder
    bool use_cache;                        // make ThumbDir("k") rather than BlobDir("p")
    std::vector<std::pair<std::string, mode_t>> want;  // relative to the temp folder
  };
  const Case cases[] = {
      {"data folder from the environment",
       "data",
       std::nullopt,
       false,
       {{"data", 0700}, {"data/projects", 0755}, {"data/projects/p/blobs/sha256", 0755}}},
      {"data folder under the home folder",
       std::nullopt,
       std::nullopt,
       false,
       {{"Library", 0755},
        {"Library/Application Support", 0755},
        {"Library/Application Support/Tandrel", 0700},
        {"Library/Application Support/Tandrel/projects/p", 0755}}},
      {"cache folder from the environment",
       std::nullopt,
       "cache",
       true,
       {{"cache", 0700}, {"cache/thumbs/k", 0755}}},
      {"cache folder under the home folder",
       std::nullopt,
       std::nullopt,
       true,
       {{"Library/Caches", 0755},
        {"Library/Caches/tandrel", 0700},
        {"Library/Caches/tandrel/thumbs", 0755}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    Umask u(022);
    EnvVar h("HOME", tmp.Path());
    EnvVar d("TANDREL_DATA_DIR", c.data_env ? std::optional(tmp / *c.data_env) : std::nullopt);
    EnvVar k("TANDREL_CACHE_DIR", c.cache_env ? std::optional(tmp / *c.cache_env) : std::nullopt);

    ASSERT_TRUE(EnsurePrivateDir(c.use_cache ? ThumbDir("k") : BlobDir("p")).has_value());
    for (const auto& [rel, mode] : c.want) {
      SCOPED_TRACE(rel);
      EXPECT_EQ(modeOf(tmp / rel), mode);
    }
  }
}

TEST(EnsurePrivateDir, LeavesExistingFoldersAndCoversAtomicWrites) {
  TempDir tmp;
  Umask u(022);
  EnvVar d("TANDREL_DATA_DIR", tmp / "data");
  EnvVar k("TANDREL_CACHE_DIR", tmp / "cache");
  fs::create_directories(tmp / "cache");
  ::chmod((tmp / "cache").c_str(), 0755);

  ASSERT_TRUE(EnsurePrivateDir(ThumbDir("k")).has_value());
  EXPECT_EQ(modeOf(tmp / "cache"), 0755u) << "an existing folder is not changed";

  ASSERT_TRUE(WriteFileAtomic(Join(DataDir(), "settings.json"), std::string_view("{}"), 0600));
  EXPECT_EQ(modeOf(tmp / "data"), 0700u);
}

TEST(ReadUpTo, Limits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    std::string_view name;
    std::string input;
    int64_t limit;
    std::string want;
    bool complete;
  };
  const Case cases[] = {
      {"limit 0, empty stream", "", 0, "", true},   {"limit 0, one byte", "x", 0, "", false},
      {"exactly the limit", "abc", 3, "abc", true}, {"one byte over", "abcd", 3, "abc", false},
      {"largest limit", "abc", kMax, "abc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()),
              static_cast<ssize_t>(c.input.size()));
    ::close(fds[1]);
    auto got = ReadUpTo(fds[0], c.limit);
    ::close(fds[0]);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->bytes, c.want);
    EXPECT_EQ(got->complete, c.complete);
  }
}

TEST(ReadUpTo, Errors) {
  auto negative = ReadUpTo(0, -1);
  ASSERT_FALSE(negative.has_value());
  EXPECT_EQ(negative.error().Message(), "negative file size limit");

  auto closed = ReadUpTo(-1, 10);
  ASSERT_FALSE(closed.has_value());
  ASSERT_NE(base::As<base::Errno>(closed.error()), nullptr);
  EXPECT_EQ(base::As<base::Errno>(closed.error())->code, EBADF);
}

TEST(ReadRegularFile, SizeLimit) {
  TempDir tmp;
  const std::string big(200000, 'z');
  tmp.Write("big", big);

  auto exact = ReadRegularFile(tmp / "big", 200000);
  ASSERT_TRUE(exact.has_value()) << exact.error().Message();
  EXPECT_EQ(*exact, big);

  auto over = ReadRegularFile(tmp / "big", 199999);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(),
            "read " + (tmp / "big") + ": it is larger than the limit of 199999 bytes");

  auto partial = ReadRegularFileUpTo(tmp / "big", 150000);
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(partial->bytes, big.substr(0, 150000));
  EXPECT_FALSE(partial->complete);

  // The limit is checked before the file is opened.
  auto negative = ReadRegularFileUpTo(tmp / "missing", -1);
  ASSERT_FALSE(negative.has_value());
  EXPECT_EQ(negative.error().Message(), "negative file size limit");
}

TEST(ReadRegularFile, RefusesWhatIsNotARegularFile) {
  TempDir tmp;
  fs::create_directories(tmp / "folder");
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);  // no writer: a plain open would hang
  tmp.Write("real", "content");
  fs::create_symlink(tmp / "real", tmp / "link");

  struct Case {
    std::string_view name;
    std::string path;
  };
  const Case refused[] = {
      {"a folder", tmp / "folder"},
      {"a named pipe", tmp / "fifo"},
      {"a character device", "/dev/null"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    auto got = ReadRegularFileUpTo(c.path, 100);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), "read " + c.path + ": it is not a regular file");
  }

  auto through_link = ReadRegularFile(tmp / "link", 100);
  ASSERT_TRUE(through_link.has_value()) << through_link.error().Message();
  EXPECT_EQ(*through_link, "content");

  auto missing = ReadRegularFile(tmp / "missing", 100);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotExist));
  EXPECT_EQ(missing.error().Message().rfind("open " + (tmp / "missing") + ": ", 0), 0u);
}

TEST(Within, Lexical) {
  struct Case {
    std::string_view folder;
    std::string_view target;
    bool want;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true},       {"/a/b/", "/a/b/.", true},
      {"/a/b", "/a", false},        {"/a/b", "/a/b/c/d", true},
      {"/a/b", "/a/b/..x", true},   {"/a/b", "/a/bc", false},
      {"/a/b", "/a/b/../c", false}, {"/a/b", "/a/b/c/../../b/d", true},
      {"/a/b", "a/b", false},       {"a", "a/b", true},
      {".", "..", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + std::string(c.target));
    EXPECT_EQ(Within(c.folder, c.target), c.want);
  }
}

TEST(Resolve, ExistingPrefixThroughLinks) {
  TempDir tmp;
  fs::create_directories(tmp / "real/sub");
  fs::create_symlink(tmp / "real", tmp / "link");

  struct Case {
    std::string_view name;
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {"all present", tmp / "link/sub", tmp / "real/sub"},
      {"missing last two components", tmp / "link/sub/x/y", tmp / "real/sub/x/y"},
      {"dot-dot before the link", tmp / "real/../link/x", tmp / "real/x"},
      {"nothing below the root exists", "/no-such-top-folder/x", "/no-such-top-folder/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Resolve(c.path), c.want);
  }

  const fs::path old_cwd = fs::current_path();
  fs::current_path(tmp.Path());
  EXPECT_EQ(Resolve("link/sub/x"), tmp / "real/sub/x");
  fs::current_path(old_cwd);
}

TEST(Under, FollowsLinksAndFileIdentity) {
  TempDir tmp;
  fs::create_directories(tmp / "folder/sub");
  fs::create_directories(tmp / "outside");
  tmp.Write("folder/inside.txt", "x");
  tmp.Write("outside/f", "x");
  fs::create_symlink(tmp / "folder", tmp / "into");
  fs::create_symlink(tmp / "outside", tmp / "folder/out");
  fs::create_symlink(tmp / "folder", tmp / "alias");

  struct Case {
    std::string_view name;
    std::string path;
    std::string folder;
    bool want;
  };
  const Case cases[] = {
      {"a file inside", tmp / "folder/inside.txt", tmp / "folder", true},
      {"the folder itself", tmp / "folder", tmp / "folder", true},
      {"a missing path inside", tmp / "folder/new/x", tmp / "folder", true},
      {"through a link that points into the folder", tmp / "into/inside.txt", tmp / "folder", true},
      {"a link inside that points out", tmp / "folder/out/f", tmp / "folder", false},
      {"the folder named through a link", tmp / "folder/inside.txt", tmp / "alias", true},
      {"the folder spelled with dot-dot and double slashes", tmp / "folder/sub",
       tmp / "outside/..//folder", true},
      {"a sibling", tmp / "outside/f", tmp / "folder", false},
      {"the parent", tmp.Path(), tmp / "folder", false},
      {"missing folder, path lexically inside", tmp / "ghost/x", tmp / "ghost", true},
      {"missing folder, path elsewhere", tmp / "other", tmp / "ghost", false},
      {"missing folder resolved through a link", tmp / "folder/ghost/x", tmp / "alias/ghost", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Under(c.path, c.folder), c.want);
  }
}

}  // namespace
}  // namespace tandrel::paths
