// The clipboard's X11 selections against xclip (Debian's), under Xvfb (ctest
// ui_fw.xvfb.Clipboard); the uri-list rules need no display.
#include "ui/fw/sdl/x11_clipboard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "base/testing/temp_dir.h"

namespace tandrel::ui::fw {
namespace {

TEST(UriList, OnlySoundLocalFileAddressesAreFiles) {
  struct Case {
    const char* name;
    std::string list;
    std::vector<std::string> files;
  } cases[] = {
      {"two, CRLF", "file:///tmp/a.png\r\nfile:///home/x/b%20c.txt\r\n", {"/tmp/a.png", "/home/x/b c.txt"}},
      {"comments, LF, localhost", "# copied\nfile://localhost/tmp/%C3%A9t%C3%A9\n", {"/tmp/été"}},
      {"no trailing newline", "file:///a", {"/a"}},
      {"empty", "", {}},
      {"a web address among them", "file:///a\r\nhttps://example.com/b\r\n", {}},
      {"another host", "file://elsewhere/a\r\n", {}},
      {"a bare path", "/tmp/a\r\n", {}},
      {"bad escape", "file:///a%zz\r\n", {}},
      {"cut escape", "file:///a%2\r\n", {}},
      {"NUL escape", "file:///a%00b\r\n", {}},
      {"NUL as it is", std::string("file:///a\0b\r\n", 13), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FilesOfUriList(c.list), c.files);
  }
  // Paths of every byte but NUL and "/" go there and back.
  std::string odd;
  // Makes 254 bytes, 1 to 255 without the slash. The line feed and the percent sign among them
  // come back only because UriListOf encodes them.
  for (int b = 1; b < 256; ++b)
    if (b != '/') odd += static_cast<char>(b);
  const std::vector<std::string> paths{"/tmp/plain", "/tmp/with space", "/" + odd, "/tmp/100%"};
  EXPECT_EQ(FilesOfUriList(UriListOf(paths)), paths);
  std::vector<std::string> many(kMaxUriEntries, "/f");
  EXPECT_EQ(FilesOfUriList(UriListOf(many)).size(), kMaxUriEntries);
  // The limit is inclusive: 10000 entries are read, and one more makes the whole list read as no
  // files.
  many.push_back("/f");
  EXPECT_TRUE(FilesOfUriList(UriListOf(many)).empty());
}

// A program's standard output, whole.
std::string Output(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) return {};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execvp(args[0], args.data());
    // Reached only when execvp fails; Output then returns an empty string, and the caller's
    // comparison fails.
    _exit(127);
  }
  // The parent's copy of the write end must go, or read would never return 0 after the child
  // exits.
  close(out[1]);
  std::string got;
  char buf[65536];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return got;
}

// xclip holding the clipboard in the foreground; its verbose lines say when it owns it.
class XclipOwner {
 public:
  // Starts xclip and blocks until it reports that it waits for requests. If its stderr closes
  // first, ready() stays false.
  XclipOwner(const std::string& type, const std::string& file) {
    int err[2];
    if (pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], 2);
      close(err[0]);
      execlp("xclip", "xclip", "-verbose", "-selection", "clipboard", "-t", type.c_str(), "-i", file.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(err[1]);
    // Stays open until the destructor: xclip would get SIGPIPE on writing to a pipe without a
    // reader.
    err_ = err[0];
    std::string seen;
    char c;
    while (read(err_, &c, 1) == 1) {
      seen += c;
      if (seen.find("Waiting for selection requests") != std::string::npos) {
        ready_ = true;
        break;
      }
    }
  }
  ~XclipOwner() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  bool ready_ = false;
};

// The size is the seed, so the same size gives the same bytes in every run.
std::vector<uint8_t> Noise(size_t n) {
  std::mt19937 gen(static_cast<uint32_t>(n));
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Both ways, in one request and by INCR: our pieces above X11Clipboard::kPiece,
// xclip's above the server's largest request (about 16 MiB under Xvfb).
TEST(X11Clipboard, WritesAndReadsLargeSelectionsInPieces) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (ctest ui_fw.xvfb.Clipboard)";
  auto clip = X11Clipboard::Open();
  ASSERT_TRUE(clip);
  base::testing::TempDir tmp;
  const std::string type = "image/png";
  // 1000 bytes fit in one property. kPiece + 1 makes a full piece and one of 1 byte, and 3 *
  // kPiece + 17 makes three full pieces and one of 17.
  const size_t sizes[] = {1000, X11Clipboard::kPiece + 1, 3 * X11Clipboard::kPiece + 17, 20u << 20};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> bytes = Noise(size);
    // Ours, read by xclip.
    ASSERT_TRUE(clip->Offer({{type, bytes}}));
    const std::string got = Output({"xclip", "-o", "-selection", "clipboard", "-t", type});
    EXPECT_TRUE(got.size() == bytes.size() && std::memcmp(got.data(), bytes.data(), bytes.size()) == 0)
        << "xclip read " << got.size() << " bytes";
    // xclip's, read by us; and refused over a bound.
    const std::string file = tmp.Path() + "/offer";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xclip opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    // Takes the selection away from clip's server. Its destructor ends xclip at the close of each
    // pass, before the next Offer.
    XclipOwner owner(type, file);
    ASSERT_TRUE(owner.ready());
    auto read = clip->Read(type);
    ASSERT_TRUE(read) << read.error().Message();
    EXPECT_TRUE(*read == bytes) << "read " << read->size() << " bytes";
    // Half the size as the bound must be refused, whether the value comes whole or in pieces.
    if (size > 2000) {
      auto bounded = clip->Read(type, size / 2);
      ASSERT_FALSE(bounded);
      EXPECT_NE(bounded.error().Message().find("over"), std::string::npos) << bounded.error().Message();
    }
  }
}

}  // namespace
}  // namespace tandrel::ui::fw
