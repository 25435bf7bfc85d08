/*
 * Checks that path operations on an opened directory cannot reach anything outside it, whether the
 * way out is "..", an absolute path or a symlink. The fixture builds a root with a secret.txt
 * beside it that must stay untouched, and several tests run a table of names against that tree.
 * Tests that change things also look at the disk through std::filesystem, so a refusal is not
 * taken at its word. The link-refusing walk is lower level: it returns a descriptor, which the
 * caller closes, or a negative errno.
 */
#include "platform/confined/root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/testing/golden.h"
#include "base/testing/temp_dir.h"

namespace tandrel::platform {
namespace {

namespace fs = std::filesystem;

using base::testing::TempDir;

// A root with a file, a folder, links in and out, a FIFO and, where this
// process may make one, a device.
class RootTest : public ::testing::Test {
 protected:
  // The writes come first: root/ and root/a exist only through them, and the links, the FIFO and
  // the node are made inside root/. secret.txt lies next to root, so a single ".." from the root
  // reaches it.
  void SetUp() override {
    root_ = dir_ / "root";
    dir_.Write("root/a/file.txt", "inside");
    dir_.Write("secret.txt", "outside");
    fs::create_symlink("a/file.txt", root_ + "/in-link");
    fs::create_symlink("../secret.txt", root_ + "/up-link");
    fs::create_symlink(dir_ / "secret.txt", root_ + "/abs-link");
    fs::create_directory_symlink(dir_ / "", root_ + "/out-dir");
    fs::create_directory_symlink("a", root_ + "/in-dir");
    // Opening a FIFO for reading blocks until a writer comes unless O_NONBLOCK is given, so a
    // regression there would show as a hanging test rather than a failed one.
    ASSERT_EQ(::mkfifo((root_ + "/fifo").c_str(), 0644), 0);
    // Making a device node needs a privilege that ordinary users lack, so failure is recorded
    // instead of asserted and the tables adapt. Major 1, minor 3 is the null device on Linux.
    has_device_ = ::mknod((root_ + "/null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  }

  TempDir dir_;
  std::string root_;
  bool has_device_ = false;
};

// Names are compared as an ordered list, so this also pins that ReadDir returns them sorted and
// without "." and "..".
TEST_F(RootTest, ReadDirListsWithoutFollowingLinks) {
  auto root = Root::Open(root_);
  ASSERT_TRUE(root.has_value()) << root.error().Message();
  auto top = root->ReadDir(".");
  ASSERT_TRUE(top.has_value()) << top.error().Message();
  std::vector<std::string> names, dirs, links;
  for (const DirEntry& e : *top) {
    names.push_back(e.Name);
    if (e.Dir) dirs.push_back(e.Name);
    if (e.Link) links.push_back(e.Name);
  }
  std::vector<std::string> want_names{"a", "abs-link", "fifo", "in-dir", "in-link", "out-dir", "up-link"};
  // Index 5 keeps the list sorted: after a, abs-link, fifo, in-dir and in-link comes null, then
  // out-dir.
  if (has_device_) want_names.insert(want_names.begin() + 5, "null");
  EXPECT_EQ(names, want_names);
  EXPECT_EQ(dirs, std::vector<std::string>{"a"});
  EXPECT_EQ(links, (std::vector<std::string>{"abs-link", "in-dir", "in-link", "out-dir", "up-link"}));

  struct Case {
    std::string_view name;
    bool lists;
  };
  // in-dir is refused although its target lies inside: the folder to list may not itself be a
  // link.
  const Case cases[] = {
      {"a", true},       {"./a/", true},     {"in-dir", false}, {"out-dir", false},
      {"..", false},     {"/etc", false},    {"a/file.txt", false}, {"missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = root->ReadDir(c.name);
    EXPECT_EQ(got.has_value(), c.lists);
  }
  auto inner = root->ReadDir("a");
  ASSERT_TRUE(inner.has_value());
  ASSERT_EQ(inner->size(), 1u);
  EXPECT_EQ((*inner)[0].Name, "file.txt");
  EXPECT_FALSE((*inner)[0].Dir);
}

// follow_last concerns only the last element of the name; links before it are followed as long as
// they stay inside. The expected error is held by address, so that null can mean success.
TEST_F(RootTest, OpensRegularFilesInsideOnly) {
  auto root = Root::Open(root_);
  ASSERT_TRUE(root.has_value()) << root.error().Message();
  struct Case {
    std::string_view name;
    bool follow_last;
    const base::Error* want;  // null: opens
  };
  // The same link gives different errors by flag: up-link followed leads out, while up-link not
  // followed is merely no regular file. ".." is judged by where it leads, so a/../a/file.txt opens
  // but a/../../secret.txt climbs above the root.
  const Case cases[] = {
      {"a/file.txt", false, nullptr},
      {"./a//file.txt", false, nullptr},
      {"a/../a/file.txt", false, nullptr},
      {"in-dir/file.txt", false, nullptr},  // a link on the way that stays inside
      {"in-link", true, nullptr},
      {"in-link", false, &ErrNotRegularFile},
      {"..", false, &ErrPathEscapes},
      {"../secret.txt", false, &ErrPathEscapes},
      {"a/../../secret.txt", false, &ErrPathEscapes},
      {"/etc/passwd", false, &ErrPathEscapes},
      {"up-link", true, &ErrPathEscapes},
      {"abs-link", true, &ErrPathEscapes},
      {"out-dir/secret.txt", false, &ErrPathEscapes},
      {"up-link", false, &ErrNotRegularFile},
      {"a", false, &ErrNotRegularFile},
      {"fifo", false, &ErrNotRegularFile},
      {"fifo", true, &ErrNotRegularFile},
      {"null", false, has_device_ ? &ErrNotRegularFile : &base::ErrNotExist},
      {"a/missing", false, &base::ErrNotExist},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.follow_last ? " (following)" : ""));
    auto file = root->OpenRegular(c.name, c.follow_last);
    if (!c.want) {
      ASSERT_TRUE(file.has_value()) << file.error().Message();
      char buf[16];
      EXPECT_EQ(::read(file->fd.Get(), buf, sizeof buf), 6);
      EXPECT_EQ(file->info.st_size, 6);
      // The caller gets a descriptor in blocking mode that is closed on exec. F_GETFL reads the
      // status flags and F_GETFD the descriptor flags, so each bit has to be asked of its own
      // call.
      EXPECT_EQ(::fcntl(file->fd.Get(), F_GETFL) & O_NONBLOCK, 0);
      EXPECT_NE(::fcntl(file->fd.Get(), F_GETFD) & FD_CLOEXEC, 0);
      continue;
    }
    ASSERT_FALSE(file.has_value());
    EXPECT_TRUE(base::Is(file.error(), *c.want)) << file.error().Message();
  }
}

// OpenRegularFile takes an ordinary path and no Root, so /dev/null is refused for its type, not
// its place. That also covers a device without the right to make one.
TEST_F(RootTest, PlainPathsFollowOrRefuseTheLastLink) {
  struct Case {
    std::string path;
    bool follow_last;
    bool opens;
  };
  const Case cases[] = {
      {root_ + "/in-link", true, true},
      {root_ + "/in-link", false, false},
      {root_ + "/in-dir/file.txt", false, true},  // links above the last element are followed
      {root_ + "/fifo", true, false},
      {"/dev/null", true, false},
      {root_ + "/a", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto file = OpenRegularFile(c.path, c.follow_last);
    EXPECT_EQ(file.has_value(), c.opens);
    if (!file) {
      EXPECT_TRUE(base::Is(file.error(), ErrNotRegularFile)) << file.error().Message();
      EXPECT_EQ(file.error().Message(), "open " + c.path + ": not a regular file");
    }
  }
}

TEST_F(RootTest, ChangesStayInside) {
  auto root = Root::Open(root_);
  ASSERT_TRUE(root.has_value());

  auto st = root->Lstat("up-link");
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(S_ISLNK(st->st_mode));
  // second.txt is another hard link to the same file; moving and removing that name leaves
  // a/file.txt intact, which the table below needs as its source.
  ASSERT_TRUE(root->Link("a/file.txt", "a/second.txt").has_value());
  ASSERT_TRUE(root->Rename("a/second.txt", "third.txt").has_value());
  EXPECT_EQ(fs::file_size(root_ + "/third.txt"), 6u);
  ASSERT_TRUE(root->Remove("third.txt").has_value());
  EXPECT_FALSE(fs::exists(root_ + "/third.txt"));
  // A link is removed itself, never what it points at.
  ASSERT_TRUE(root->Remove("up-link").has_value());
  EXPECT_TRUE(fs::exists(dir_ / "secret.txt"));

  struct Case {
    std::string_view name;
    base::Status (*op)(const Root&, std::string_view);
  };
  const Case refused[] = {
      {"../secret.txt", [](const Root& r, std::string_view n) { return r.Remove(n); }},
      {"out-dir/secret.txt", [](const Root& r, std::string_view n) { return r.Remove(n); }},
      {"/etc/passwd",
       [](const Root& r, std::string_view n) -> base::Status {
         auto st = r.Lstat(n);
         if (!st) return base::Fail(st.error());
         return base::Ok();
       }},
      {"out-dir/stolen.txt",
       [](const Root& r, std::string_view n) { return r.Link("a/file.txt", n); }},
      {"out-dir/moved.txt",
       [](const Root& r, std::string_view n) { return r.Rename("a/file.txt", n); }},
      {"out-dir/moved.txt",
       [](const Root& r, std::string_view n) { return r.RenameNoReplace("a/file.txt", n); }},
      {"out-dir/secret.txt",
       [](const Root& r, std::string_view n) { return r.Exchange("a/file.txt", n); }},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    base::Status s = c.op(*root, c.name);
    ASSERT_FALSE(s.has_value());
    EXPECT_TRUE(base::Is(s.error(), ErrPathEscapes)) << s.error().Message();
  }
  // An error by itself does not prove that nothing happened, so the disk is checked for a file
  // removed, linked or moved out.
  EXPECT_TRUE(fs::exists(dir_ / "secret.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "stolen.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "moved.txt"));
  EXPECT_TRUE(fs::exists(root_ + "/a/file.txt"));
}

// The steps build on each other. After the first swap b.txt holds "inside" and a/file.txt "bee";
// after the second b.txt is the symlink and up-link is a regular file holding "inside".
TEST_F(RootTest, ExchangeSwapsAndRenameNoReplaceLeavesWhatIsThere) {
  auto root = Root::Open(root_);
  ASSERT_TRUE(root.has_value());
  dir_.Write("root/b.txt", "bee");
  ASSERT_TRUE(root->Exchange("a/file.txt", "b.txt").has_value());
  EXPECT_EQ(base::testing::ReadFile(root_ + "/b.txt"), "inside");
  EXPECT_EQ(base::testing::ReadFile(root_ + "/a/file.txt"), "bee");
  // A link is swapped itself, never what it points at.
  ASSERT_TRUE(root->Exchange("up-link", "b.txt").has_value());
  EXPECT_TRUE(fs::is_symlink(root_ + "/b.txt"));
  EXPECT_EQ(base::testing::ReadFile(root_ + "/up-link"), "inside");
  EXPECT_EQ(base::testing::ReadFile(dir_ / "secret.txt"), "outside");
  // An exchange needs both names to exist; it does not fall back to a plain rename.
  EXPECT_FALSE(root->Exchange("a/file.txt", "missing.txt").has_value());

  // up-link is by now the regular file from the swap above, so the "inside" read from c.txt at the
  // end shows that the refused rename left its source in place.
  base::Status taken = root->RenameNoReplace("up-link", "a/file.txt");
  ASSERT_FALSE(taken.has_value());
  EXPECT_TRUE(base::Is(taken.error(), base::ErrExist)) << taken.error().Message();
  EXPECT_EQ(base::testing::ReadFile(root_ + "/a/file.txt"), "bee");
  ASSERT_TRUE(root->RenameNoReplace("up-link", "c.txt").has_value());
  EXPECT_EQ(base::testing::ReadFile(root_ + "/c.txt"), "inside");
}

// In this table a link gives -ELOOP wherever it points, and in-link shows that leaving out
// O_NOFOLLOW does not let a last link through. A missing name and a file used as a folder keep
// their own codes.
TEST_F(RootTest, WalkWithoutOpenat2RefusesEveryLink) {
  auto root = Root::Open(root_);
  ASSERT_TRUE(root.has_value());
  struct Case {
    std::string_view path;
    int flags;
    int want;  // 0: opens, else -errno
  };
  const Case cases[] = {
      {"a/file.txt", O_RDONLY | O_NOFOLLOW, 0},
      {"in-dir/file.txt", O_RDONLY, -ELOOP},  // stricter than openat2
      {"out-dir/secret.txt", O_RDONLY, -ELOOP},
      {"in-link", O_RDONLY, -ELOOP},
      {"a/missing", O_RDONLY, -ENOENT},
      {"a/file.txt/x", O_RDONLY, -ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int fd = detail::WalkWithoutLinks(root->Fd(), std::string(c.path), c.flags | O_CLOEXEC);
    if (c.want == 0) {
      EXPECT_GE(fd, 0);
    } else {
      EXPECT_EQ(fd, c.want);
    }
    // Closed by the value and not by the expectation, so a case that opens against expectation
    // leaks no descriptor.
    if (fd >= 0) ::close(fd);
  }
}

// The walk over a run folder as ingestion meets it: artifacts, the trace, links
// to a folder inside, to a folder outside and to a file outside.
TEST(WalkWithoutLinks, RefusesEveryLinkInARunFolder) {
  TempDir dir;
  const std::string run = dir / "run";
  dir.Write("run/trace.ndjson", "{}\n");
  dir.Write("run/shots/1.png", "png");
  dir.Write("secret.txt", "outside");
  fs::create_symlink("../secret.txt", run + "/up.txt");
  fs::create_directory_symlink(dir.Path(), run + "/out");
  fs::create_directory_symlink("shots", run + "/pictures");
  int root = ::open(run.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  struct Case {
    std::string_view path;
    int flags;
    int want;  // 0: opens, else -errno
  };
  const Case cases[] = {
      {"shots/1.png", O_RDONLY | O_NOFOLLOW, 0},
      {"trace.ndjson", O_RDONLY, 0},
      {"pictures/1.png", O_RDONLY | O_NOFOLLOW,
       -ELOOP},  // stricter than openat2: no link on the way
      {"out/secret.txt", O_RDONLY | O_NOFOLLOW, -ELOOP},
      {"up.txt", O_RDONLY, -ELOOP},
      {"up.txt", O_RDONLY | O_NOFOLLOW, -ELOOP},
      {"shots/2.png", O_RDONLY, -ENOENT},
      {"trace.ndjson/x", O_RDONLY, -ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int fd = detail::WalkWithoutLinks(root, std::string(c.path), c.flags | O_CLOEXEC);
    if (c.want == 0) {
      EXPECT_GE(fd, 0);
    } else {
      EXPECT_EQ(fd, c.want);
    }
    if (fd >= 0) ::close(fd);
  }
  // A link at the end taken as itself, as the first look of OpenArtifact does.
  int link = detail::WalkWithoutLinks(root, "up.txt", O_PATH | O_NOFOLLOW | O_CLOEXEC);
  // With O_PATH and O_NOFOLLOW together Linux hands out a descriptor for the link itself, so fstat
  // sees a link and not secret.txt.
  ASSERT_GE(link, 0);
  struct stat st;
  ASSERT_EQ(::fstat(link, &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ::close(link);
  ::close(root);
}

TEST_F(RootTest, MkdirMakesFoldersAndRefusesWhatIsInTheWay) {
  auto root = Root::Open(root_);
  ASSERT_TRUE(root.has_value());
  struct Case {
    std::string_view name;
    bool ok;
  };
  // An existing folder counts as success, so making "a" again is fine. A link does not count, even
  // when it points at a folder, as in-dir does.
  const Case cases[] = {
      {"new", true}, {"a", true}, {"a/file.txt", false}, {"in-dir", false},
      {"out-dir", false}, {"fifo", false}, {"up-link/x", false}, {"../escape", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Status st = root->Mkdir(c.name, 0755);
    EXPECT_EQ(st.has_value(), c.ok) << (st ? "" : st.error().Message());
  }
  EXPECT_TRUE(fs::is_directory(root_ + "/new"));
  EXPECT_TRUE(fs::is_symlink(root_ + "/in-dir"));
  EXPECT_FALSE(fs::exists(dir_ / "escape"));
}

// The opened folder acts as a root of its own: file.txt is found without "a/" before it. in-dir is
// refused even though it leads to that very folder.
TEST_F(RootTest, SubOpensAFolderButNoLink) {
  auto root = Root::Open(root_);
  ASSERT_TRUE(root.has_value());
  auto sub = root->Sub("a");
  ASSERT_TRUE(sub.has_value()) << sub.error().Message();
  EXPECT_TRUE(sub->Lstat("file.txt").has_value());
  EXPECT_FALSE(root->Sub("in-dir").has_value());
  EXPECT_FALSE(root->Sub("out-dir").has_value());
  EXPECT_FALSE(root->Sub("in-link").has_value());
  EXPECT_FALSE(sub->Lstat("../secret.txt").has_value());
}

// The write must swap the name for a new file rather than open what is there: opening abs-link
// would follow it and overwrite secret.txt.
TEST_F(RootTest, WriteAtomicReplacesWholeAndNeverWritesThroughALink) {
  auto root = Root::Open(root_);
  ASSERT_TRUE(root.has_value());
  ASSERT_TRUE(root->WriteAtomic("a/file.txt", "new text", 0644).has_value());
  EXPECT_EQ(base::testing::ReadFile(root_ + "/a/file.txt"), "new text");
  // A link at the name is replaced itself; what it pointed at stays.
  ASSERT_TRUE(root->WriteAtomic("abs-link", "mine", 0644).has_value());
  EXPECT_EQ(base::testing::ReadFile(dir_ / "secret.txt"), "outside");
  EXPECT_FALSE(fs::is_symlink(root_ + "/abs-link"));
  EXPECT_EQ(base::testing::ReadFile(root_ + "/abs-link"), "mine");
  // A folder in the way fails and leaves no temporary file.
  EXPECT_FALSE(root->WriteAtomic("a", "x", 0644).has_value());
  EXPECT_FALSE(root->WriteAtomic("up-link/x", "x", 0644).has_value());
  for (const auto& e : fs::directory_iterator(root_)) EXPECT_FALSE(e.path().filename().string().ends_with(".tmp"));
  // The mask drops the setuid, setgid and sticky bits; what remains has to be the 0644 passed in
  // above.
  EXPECT_EQ(fs::status(root_ + "/a/file.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace
}  // namespace tandrel::platform
