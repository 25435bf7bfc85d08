// Finding and installing the pinned Chromium: overrides, archives made by
// Python's zipfile and served from loopback (hostile names, sizes, digests),
// two installs at once, and a broken install folder.
#include "browser/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/sha256.h"
#include "base/testing/child.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "browser/testing/servers.h"

namespace tandrel::browser {
namespace {

using base::testing::ShellQuote;
using base::testing::TempDir;

// Builds name.zip in dir from entries given as a Python list of
// (name, data, unix mode) triples; "patch" rewrites the central directory's
// declared size of the first entry.
std::string makeZip(const TempDir& dir, const std::string& name, const std::string& entries,
                    int64_t declared_size = -1) {
  // The entries are spliced into the script as Python source. The patch writes the declared size
  // at byte 22 of the first local header, which starts the file, and at byte 24 of its central
  // record. Entries are stored uncompressed, and the compressed size is left as it was, so the two
  // can disagree.
  std::string script = R"PY(
import struct, sys, zipfile
path, declared = sys.argv[1], int(sys.argv[2])
entries = )PY" + entries + R"PY(
with zipfile.ZipFile(path, "w") as z:
    for n, data, mode in entries:
        info = zipfile.ZipInfo(n)
        info.external_attr = mode << 16
        info.compress_type = zipfile.ZIP_STORED
        z.writestr(info, data)
if declared >= 0:
    raw = bytearray(open(path, "rb").read())
    struct.pack_into("<I", raw, 22, declared)
    at = raw.find(b"PK\x01\x02")
    struct.pack_into("<I", raw, at + 24, declared)
    open(path, "wb").write(bytes(raw))
)PY";
  std::string script_path = dir.Write(name + ".py", script);
  std::string zip = dir / (name + ".zip");
  std::string cmd = "python3 " + ShellQuote(script_path) + " " + ShellQuote(zip) + " " +
                    std::to_string(declared_size) + " 2>&1";
  auto out = base::testing::Output(cmd);
  // This does not stop the test, so a missing python3 shows up here with its command before later
  // checks fail on the absent archive.
  EXPECT_TRUE(out.has_value()) << cmd;
  return zip;
}

// Ends in the same HexSum that the installer uses, so the result can be passed directly as an
// expected digest.
std::string sha256Of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  base::Sha256 h;
  h.Update(data);
  return h.HexSum();
}

std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing folder gives "(none)" and an empty one an empty list, which lets tests tell whether
  // the cache folder was created at all.
  if (!std::filesystem::exists(dir)) return {"(none)"};
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec); it != std::filesystem::end(it);
       it.increment(ec)) {
    names.push_back(std::filesystem::relative(it->path(), dir).string());
  }
  // Folders are walked in no fixed order, so sorting is what makes two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

base::Context deadline(std::chrono::seconds d) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), d);
  (void)cancel;
  return ctx;
}

// The pieces join into one Python list. Being raw strings, they leave "\n" for Python to turn into
// a line break. The modes cover a folder, an executable and a plain file.
const std::string kGoodEntries =
    R"([("chrome-headless-shell-linux64/", b"", 0o040755),)"
    R"( ("chrome-headless-shell-linux64/chrome-headless-shell", b"#!/bin/sh\necho fake\n", 0o100755),)"
    R"( ("chrome-headless-shell-linux64/resources.pak", b"data", 0o100644)])";

// Serves the files of a folder from 127.0.0.1, and /big/N as N zero bytes.
class ZipServer {
 public:
  explicit ZipServer(std::string root)
      : server_([root](httplib::Server& s) {
          s.set_mount_point("/zips", root);
          s.Get(R"(/big/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            size_t n = std::stoull(req.matches[1]);
            // The length is announced first and the body made on demand, so half a GiB can be
            // served without holding it in memory.
            res.set_content_provider(n, "application/zip",
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                       static const std::string zeros(1 << 20, '\0');
                                       (void)offset;
                                       // Sends at most 1 MiB a call from one shared buffer. The
                                       // server calls again until n bytes have gone out, so the
                                       // last call is cut to what is left.
                                       sink.write(zeros.data(), std::min(length, zeros.size()));
                                       return true;
                                     });
          });
          s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        }) {}
  std::string URL(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.Port()) + path; }

 private:
  testing::EchoServer server_;
};

TEST(Installed, Overrides) {
  TempDir dir;
  std::string exe = dir.Script("browser", "exit 0");
  std::string plain = dir.Write("plain", "x");
  std::string folder = dir.Mkdir("folder");
  struct Case {
    std::string name, override_path, error;
  };
  const Case cases[] = {
      {"missing", dir / "nope", "find Chromium: stat " + (dir / "nope") + ": No such file or directory"},
      {"folder", folder, "find Chromium: " + folder + " is not an executable file"},
      {"not executable", plain, "find Chromium: " + plain + " is not an executable file"},
  };
  // Goes through Ensure rather than Installed, which also shows that a bad override ends in its
  // own error and not in an install.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Ensure(deadline(std::chrono::seconds(5)), dir / "cache", c.override_path, nullptr);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(), c.error);
  }
  EXPECT_EQ(Installed(dir / "cache", exe).value_or(""), exe);
  // Neither the failed overrides nor the good one may create the cache folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "cache"));
}

TEST(Ensure, RefusesHostileArchives) {
  TempDir dir;
  std::string zips = dir.Mkdir("zips");
  ZipServer server(zips);
  std::string cache = dir.Mkdir("cache");
  // A file that was there before lets the listing show two things at once: nothing new is left
  // behind and nothing old is removed.
  dir.Write("cache/keep.txt", "kept");
  struct Case {
    std::string name, entries;
    std::string error;
    int64_t declared = -1;
  };
  const std::string top = "chrome-headless-shell-linux64";
  // Most expected texts name the offending path in full. The others are prefixes, because they go
  // on with a temporary path or libarchive's own wording. 0x40000001 is 1073741825, one byte over
  // kUnpackedCap, and is refused before its single byte of data is read.
  const Case cases[] = {
      {"climbs out", R"([("../evil", b"x", 0o100644)])", R"(unpack Chromium: unsafe path "../evil")"},
      {"climbs out after a folder", R"([("a/../../evil", b"x", 0o100644)])",
       R"(unpack Chromium: unsafe path "a/../../evil")"},
      {"absolute", R"([("/etc/evil", b"x", 0o100644)])", R"(unpack Chromium: unsafe path "/etc/evil")"},
      {"drive", R"([("C:x", b"x", 0o100644)])", R"(unpack Chromium: unsafe path "C:x")"},
      {"backslash", R"([("a\\b", b"x", 0o100644)])", R"(unpack Chromium: unsafe path "a\\b")"},
      {"device name", R"([("NUL", b"x", 0o100644)])", R"(unpack Chromium: unsafe path "NUL")"},
      {"device name with extension", R"([("d/com1.txt", b"x", 0o100644)])",
       R"(unpack Chromium: unsafe path "d/com1.txt")"},
      {"cleans to the folder itself", R"([("a/..", b"", 0o040755)])", R"(unpack Chromium: unsafe path "a/..")"},
      {"symbolic link", R"([("link", b"/etc/passwd", 0o120777)])", R"(unpack Chromium: unsafe path "link")"},
      {"duplicate name", R"([("dup", b"1", 0o100644), ("dup", b"2", 0o100644)])",
       "create Chromium file: "},
      {"declared size over the budget", R"([("big", b"x", 0o100644)])", "unpack Chromium: archive is too large",
       0x40000001},
      // The declared size is what the budget check trusts, so data beyond it is a damaged archive.
      {"data longer than its declared size", R"([("long", b"0123456789", 0o100644)])",
       "write Chromium file: read long: ", 4},
      {"no executable inside", R"([("other/file", b"x", 0o100644)])", "check downloaded Chromium: stat "},
  };
  std::vector<std::string> before = listing(cache);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index comes from the element's position in the array, so each case has an archive and
    // URL of its own.
    std::string name = "z" + std::to_string(&c - cases);
    std::string zip = makeZip(dir, "zips/" + name, c.entries, c.declared);
    // The digest is taken from the hostile archive itself, so the checksum passes and the refusal
    // must come from unpacking.
    InstallSource src{server.URL("/zips/" + name + ".zip"), sha256Of(zip)};
    auto got = Ensure(deadline(std::chrono::seconds(30)), cache, "", nullptr, src);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().Message().starts_with(c.error)) << got.error().Message();
    // Checked after each case, so a staging folder left by one of them is blamed on the right
    // name.
    EXPECT_EQ(listing(cache), before);
  }
  (void)top;
}

TEST(Ensure, InstallsAGoodArchiveAndChecksItsDigest) {
  TempDir dir;
  std::string zips = dir.Mkdir("zips");
  ZipServer server(zips);
  // Only named here, not created, so the first Ensure has to make it.
  std::string cache = dir / "cache";
  std::string zip = makeZip(dir, "zips/good", kGoodEntries);

  // A wrong digest: refused before any entry is unpacked (the zip holds an
  // unsafe name that unpacking would report).
  std::string hostile = makeZip(dir, "zips/hostile", R"([("/abs", b"x", 0o100644)])");
  InstallSource wrong{server.URL("/zips/hostile.zip"), std::string(64, '0')};
  auto got = Ensure(deadline(std::chrono::seconds(30)), cache, "", nullptr, wrong);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "download Chromium: archive checksum " + sha256Of(hostile) +
                                       " does not match the pinned " + std::string(64, '0'));
  // An empty list and not "(none)": the cache folder was made, and the staging folder with the
  // downloaded archive is gone again.
  EXPECT_EQ(listing(cache), std::vector<std::string>{});

  got = Ensure(deadline(std::chrono::seconds(30)), cache, "", nullptr,
               InstallSource{server.URL("/missing"), sha256Of(zip)});
  ASSERT_FALSE(got.has_value());
  // The digest given belongs to a real archive, but the status ends the attempt before any digest
  // is compared.
  EXPECT_EQ(got.error().Message(), "download Chromium: HTTP 404");

  std::vector<std::string> said;
  got = Ensure(deadline(std::chrono::seconds(30)), cache, "",
               [&](std::string_view p) { said.emplace_back(p); },
               InstallSource{server.URL("/zips/good.zip"), sha256Of(zip)});
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, detail::installPath(cache));
  // Compares the whole list, so a second progress message would fail as well.
  EXPECT_EQ(said, std::vector<std::string>{"installing Chromium 157.0.8103.78"});
  struct stat st {};
  ASSERT_EQ(::stat(got->c_str(), &st), 0);
  // The archive says 0755; only the owner's bits remain after unpacking.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The full listing also proves that no staging folder or browser.zip is left beside the install.
  EXPECT_EQ(listing(cache), (std::vector<std::string>{
                                "chromium-157.0.8103.78-linux64",
                                "chromium-157.0.8103.78-linux64/chrome-headless-shell-linux64",
                                "chromium-157.0.8103.78-linux64/chrome-headless-shell-linux64/chrome-headless-shell",
                                "chromium-157.0.8103.78-linux64/chrome-headless-shell-linux64/resources.pak"}));
  // Found from now on without a download.
  EXPECT_EQ(Installed(cache, "").value_or(""), *got);
}

TEST(Ensure, DownloadCap) {
  TempDir dir;
  ZipServer server(dir.Mkdir("zips"));
  std::string cache = dir / "cache";
  // 536870913 is kDownloadCap plus one, the smallest body that must be refused. The long deadline
  // leaves room for moving half a GiB over loopback.
  auto over = Ensure(deadline(std::chrono::seconds(120)), cache, "", nullptr,
                     InstallSource{server.URL("/big/536870913"), std::string(64, '0')});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "download Chromium: archive is too large");
  // Exactly the cap is taken: what fails next is the digest.
  auto exact = Ensure(deadline(std::chrono::seconds(120)), cache, "", nullptr,
                      InstallSource{server.URL("/big/536870912"), std::string(64, '0')});
  ASSERT_FALSE(exact.has_value());
  EXPECT_TRUE(exact.error().Message().starts_with("download Chromium: archive checksum ")) << exact.error().Message();
  EXPECT_EQ(listing(cache), std::vector<std::string>{});
}

TEST(Ensure, TwoProcessesAtOnceAndABrokenFolder) {
  TempDir dir;
  std::string zips = dir.Mkdir("zips");
  ZipServer server(zips);
  std::string zip = makeZip(dir, "zips/good", kGoodEntries);
  std::string cache = dir / "cache";
  // Real processes are used because the race to settle is between two renames on the same target
  // from separate programs.
  std::vector<std::string> argv = {BROWSERDRIVE, "install", "--cache", cache, "--source",
                                   server.URL("/zips/good.zip"), "--sha256", sha256Of(zip)};
  // Both are started before either is waited for, so their installs can overlap. Either one may
  // win the rename, and the loser has to find the winner's install and succeed too.
  base::testing::Child a(argv), b(argv);
  std::string line_a = a.ReadLine(), line_b = b.ReadLine();
  EXPECT_EQ(a.Wait(), 0) << line_a;
  EXPECT_EQ(b.Wait(), 0) << line_b;
  std::string want = nlohmann::json({{"path", detail::installPath(cache)}}).dump();
  // Both must print the same path, whichever of them did the work.
  EXPECT_EQ(line_a, want);
  EXPECT_EQ(line_b, want);
  // The four paths of one install and nothing more, so the loser's staging folder has been
  // removed.
  EXPECT_EQ(listing(cache).size(), 4u);

  // An install folder without its executable is replaced.
  std::string broken = dir / "broken";
  // The stray file matters: a rename onto an empty folder would simply succeed, while a filled one
  // makes it fail and leads to the step that sets the old folder aside.
  dir.Write("broken/chromium-157.0.8103.78-linux64/junk", "x");
  auto got = Ensure(deadline(std::chrono::seconds(30)), broken, "", nullptr,
                    InstallSource{server.URL("/zips/good.zip"), sha256Of(zip)});
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, detail::installPath(broken));
  // The old tree was moved away as a whole and not merged with the new one.
  EXPECT_FALSE(std::filesystem::exists(broken + "/chromium-157.0.8103.78-linux64/junk"));
  EXPECT_EQ(listing(broken).size(), 4u);
}

TEST(Ensure, PinnedDefaultUsesTheSystemBrowser) {
  TempDir dir;
  auto got = Ensure(deadline(std::chrono::seconds(5)), dir / "cache", "", nullptr);
  // The outcome depends on the machine, so both are covered: with no system browser the default
  // source must refuse, and otherwise the browser on PATH is returned.
  if (!base::testing::HaveProgram("chromium")) {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().Message(),
              "install Chromium: no checksum is pinned for chrome-headless-shell 157.0.8103.78 linux64; install "
              "Debian's chromium package or pass a browser path");
  } else {
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    // The cache's own executable is called chrome-headless-shell, so this ending shows that the
    // system's browser was chosen.
    EXPECT_TRUE(got->ends_with("/chromium")) << *got;
  }
  // Holds in both branches, since the refusal comes before the cache folder would be made.
  EXPECT_FALSE(std::filesystem::exists(dir / "cache"));
}

TEST(LocalNames, CleanAndIsLocal) {
  struct Case {
    std::string_view name;
    std::string clean;
    bool local;
  };
  // Pairs that differ by little mark the borders: "a/../b" stays inside while "a/../.." climbs
  // out, "COM1" is reserved but "com0" is not, and "console" only begins like a device name.
  const Case cases[] = {
      {"a/b", "a/b", true},        {"a//b/./c/", "a/b/c", true}, {"a/../b", "b", true},
      {"../a", "../a", false},     {"a/../..", "..", false},     {"/a", "/a", false},
      {"C:x", "C:x", false},       {"NUL", "NUL", false},        {"nul.txt", "nul.txt", false},
      {"COM1", "COM1", false},     {"com0", "com0", true},       {"LPT\u00b9", "LPT\u00b9", false},
      {"CONOUT$", "CONOUT$", false}, {"console", "console", true}, {"", ".", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::cleanSlash(c.name), c.clean);
    // isLocal gets the cleaned name, as it does in unpack. An empty name cleans to ".", which
    // isLocal accepts, so emptiness is tested separately here; unpack refuses "." by a check of
    // its own.
    EXPECT_EQ(detail::isLocal(detail::cleanSlash(c.name)) && !c.name.empty(), c.local);
  }
}

}  // namespace
}  // namespace tandrel::browser
