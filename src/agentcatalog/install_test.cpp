// Installing agents over a loopback HTTPS server: the four download kinds,
// progress, updates, refusals, and what every failed install leaves.
#include "agentcatalog/install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <archive.h>
#include <archive_entry.h>

#include "agentcatalog/read.h"
#include "agentcatalog/verify.h"
#include "base/testing/temp_dir.h"
#include "httpget/testing/tls_server.h"
#include "paths/testing/env_var.h"

namespace tandrel::agentcatalog {
namespace {

namespace fs = std::filesystem;

// Runs the real installer against a TLS server in the test process that serves files from a
// temporary corpus folder. A test builds a Plan with binaryPlan, passes it to install, which turns
// the result into a message, and then looks at the disk, the manifest and the recorded progress.
// The data, cache and home folders are set through environment variables to paths below tmp_, so
// each test starts with no agents installed. The server's handlers share requests_ and release_
// with the test body, which is why both are atomic.
std::string readInstalled(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class Installs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_ / "corpus");
    // The script fills the corpus with the archives that the tests ask for by name, such as ok.zip
    // and dotdot.tar.gz, so the folder must exist before it runs.
    ASSERT_EQ(std::system((std::string("python3 ") + HOSTILE_ARCHIVES + " " + (tmp_ / "corpus")).c_str()), 0);
    std::ofstream(tmp_ / "corpus/agent") << "#!/bin/sh\necho agent\n";
    // 1,048,577 bytes, one more than the 1 << 20 limit that the "too big" cases set.
    std::ofstream(tmp_ / "corpus/big") << std::string((1 << 20) + 1, 'x');
    // Starts empty and must stay so: a file turning up here would mean that an install wrote
    // outside its own folders.
    fs::create_directories(tmp_ / "canary");
    srv_ = std::make_unique<httpget::testing::TLSServer>([this](httplib::Server& s) {
      s.Get(R"(/f/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        ++requests_;
        // set_content declares the body's length, so progress for /f/ downloads has a real total,
        // unlike /chunked/.
        res.set_content(readInstalled(tmp_ / ("corpus/" + req.matches[1].str())), "application/octet-stream");
      });
      s.Get(R"(/chunked/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
        ++requests_;
        // Shared ownership keeps the bytes alive, as the content provider is still called after
        // this handler has returned.
        auto body = std::make_shared<std::string>(readInstalled(tmp_ / ("corpus/" + req.matches[1].str())));
        res.set_chunked_content_provider("application/octet-stream", [body](size_t off, httplib::DataSink& sink) {
          if (off < body->size()) {
            sink.write(body->data() + off, std::min<size_t>(body->size() - off, 1000));
          } else {
            sink.done();
          }
          return true;
        });
      });
      s.Get(R"(/hop/(\d)/(.+))", [](const httplib::Request& req, httplib::Response& res) {
        // /hop/n makes n + 1 redirects before the file: /hop/3 makes four, the most the installer
        // follows, and /hop/4 makes five.
        const int n = std::stoi(req.matches[1]);
        res.set_redirect(n == 0 ? "/f/" + req.matches[2].str()
                                : "/hop/" + std::to_string(n - 1) + "/" + req.matches[2].str());
      });
      s.Get("/plain", [this](const httplib::Request&, httplib::Response& res) {
        // The port is read when a request arrives; srv_ isn't assigned yet while the routes are
        // being set up.
        res.set_redirect("http://127.0.0.1:" + std::to_string(srv_->Port()) + "/f/agent");
      });
      s.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
        // Declares 2,000,000,000 bytes, above the default limit of 1,073,741,824, so the header
        // alone is enough for a refusal.
        res.set_content_provider(size_t{2000000000}, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                   static const std::string zeros(64 * 1024, '\0');
                                   return sink.write(zeros.data(), zeros.size());
                                 });
      });
      s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
        // Never calls sink.done(), so the body goes on until the client hangs up.
        res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
          static const std::string zeros(256 * 1024, '\0');
          return sink.write(zeros.data(), zeros.size());
        });
      });
      s.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
      // Holds the request until TearDown sets release_, so a client with a deadline runs into it
      // first.
      s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("x", "text/plain");
      });
    });
    client_ = httpget::Client{srv_->CAFile()};
  }
  void TearDown() override {
    // Must come before the server is destroyed, or a /slow handler would still be looping while
    // the server shuts down.
    release_ = true;
    srv_.reset();
  }

  std::string sumOf(const std::string& corpus_file) { return hashFile(tmp_ / ("corpus/" + corpus_file)).value(); }

  // `path` is what gets fetched and `file` is the corpus file whose sum is published for it; they
  // differ for redirects and chunked bodies. An empty `file` gives an entry without a checksum.
  // The plan and its entry carry the same ID, as Install demands.
  Plan binaryPlan(const std::string& path, const std::string& file, std::string version = "1.0",
                  std::string cmd = "bin/agent") {
    const std::string url = srv_->URL(path);
    Plan p{.ID = "tool", .Name = "Tool", .Version = version, .Kind = "binary", .URL = url};
    p.entry = Entry{.ID = "tool", .Name = "Tool", .Version = version, .Kind = "binary", .URL = url,
                    .SHA256 = file.empty() ? "" : sumOf(file), .Cmd = cmd};
    return p;
  }

  // Gives "" on success and the error's message otherwise, so one comparison covers both. Progress
  // is added to what earlier calls left, so a test that looks at it clears it first.
  std::string install(const Plan& p, const InstallOptions& opts = {}, const base::Context& ctx = base::Background()) {
    auto st = Install(ctx, client_, [this](int64_t done, int64_t total) { progress_.emplace_back(done, total); },
                      p, opts);
    return st ? "" : st.error().Message();
  }

  Agent agent(const std::string& id) { return Read().Find(id).first; }
  // Sees only the folder of "tool". Folders an earlier installation was moved aside to have the
  // same prefix, so they count as leftovers too.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    if (!fs::exists(AgentsDir() + "/tool")) return out;
    for (const auto& e : fs::directory_iterator(AgentsDir() + "/tool")) {
      if (e.path().filename().string().starts_with(".install-")) out.push_back(e.path());
    }
    return out;
  }

  base::testing::TempDir tmp_;
  // These take their values from tmp_, so tmp_ has to stay declared before them.
  paths::testing::EnvVar data_{"TANDREL_DATA_DIR", tmp_ / "data"};
  paths::testing::EnvVar cache_{"TANDREL_CACHE_DIR", tmp_ / "cache"};
  paths::testing::EnvVar home_{"HOME", tmp_ / "home"};
  std::unique_ptr<httpget::testing::TLSServer> srv_;
  httpget::Client client_;
  std::atomic<int> requests_ = 0;
  std::atomic<bool> release_ = false;
  std::vector<std::pair<int64_t, int64_t>> progress_;
};

TEST_F(Installs, EveryKindOfDownload) {
  struct Case {
    std::string path, file;
  };
  // All of these install version 1.0, so from the second case on each one also replaces an
  // installation of the same version and goes through the move aside.
  const Case cases[] = {
      {"/f/agent", "agent"}, {"/f/ok.zip", "ok.zip"}, {"/f/hard-ok.tar.gz", "hard-ok.tar.gz"},
      {"/f/ok.tar.bz2", "ok.tar.bz2"}, {"/hop/3/ok.zip", "ok.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    progress_.clear();
    ASSERT_EQ(install(binaryPlan(c.path, c.file)), "");
    const std::string program = Folder("tool", "1.0") + "/bin/agent";
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    const Agent a = agent("tool");
    ASSERT_TRUE(a.Executable);
    EXPECT_EQ(a.Executable->SHA256, hashFile(program).value());
    EXPECT_NE(readInstalled(ManifestPath()).find(hashFile(program).value()), std::string::npos);
    EXPECT_TRUE(a.Verify());
    ASSERT_FALSE(progress_.empty());
    const auto size = static_cast<int64_t>(fs::file_size(tmp_ / ("corpus/" + c.file)));
    // The last report has done equal to total, both the size of the file as downloaded, not as
    // unpacked.
    EXPECT_EQ(progress_.back(), std::make_pair(size, size));
    EXPECT_TRUE(leftovers().empty());
  }
  progress_.clear();
  ASSERT_EQ(install(binaryPlan("/chunked/ok.zip", "ok.zip")), "");
  ASSERT_FALSE(progress_.empty());
  // A chunked response declares no length, and that reaches the progress callback as a total of
  // -1.
  EXPECT_EQ(progress_.back().second, -1);
  EXPECT_TRUE(fs::is_empty(tmp_ / "canary"));
}

TEST_F(Installs, UpdatesAndKindChanges) {
  ASSERT_EQ(install(binaryPlan("/f/ok.zip", "ok.zip", "1.0")), "");
  // Stands in for what a killed install left; installing 2.0 must clear it as well as the replaced
  // 1.0 folder.
  fs::create_directories(AgentsDir() + "/tool/.install-999");
  ASSERT_EQ(install(binaryPlan("/f/agent", "agent", "2.0")), "");
  EXPECT_FALSE(fs::exists(Folder("tool", "1.0")));
  EXPECT_TRUE(leftovers().empty());
  EXPECT_EQ(agent("tool").Version, "2.0");

  // npx plans need no network; replacing the program deletes its files.
  Plan npx{.ID = "tool", .Name = "Tool", .Kind = "npx"};
  npx.entry = Entry{.ID = "tool", .Name = "Tool", .Version = "3", .Kind = "npx", .Package = "@t/tool"};
  const int before = requests_;
  ASSERT_EQ(install(npx), "");
  EXPECT_EQ(requests_, before);
  // The agent's whole id folder is gone here, not just the version folder inside it.
  EXPECT_FALSE(fs::exists(AgentsDir() + "/tool"));
  EXPECT_FALSE(agent("tool").Executable);

  ASSERT_EQ(install(binaryPlan("/f/ok.zip", "ok.zip", "4")), "");
  // Cutting the program to one byte changes its hash, so Verify must notice the difference from
  // the recorded one.
  ASSERT_EQ(::truncate((Folder("tool", "4") + "/bin/agent").c_str(), 1), 0);
  EXPECT_NE(agent("tool").Verify().error().Message().find("has changed since Tandrel installed it"), std::string::npos);
  ASSERT_TRUE(Remove("tool"));
  EXPECT_FALSE(fs::exists(AgentsDir() + "/tool"));
  EXPECT_EQ(Remove("tool").error().Message(), "Tandrel didn't install that agent.");
}

// A killed install leaves its staging folder; the next install of that agent
// and RemoveUnfinishedInstalls delete it, but never one a running install holds.
TEST_F(Installs, WhatAKilledInstallLeftIsDeleted) {
  const std::string left = AgentsDir() + "/tool/.install-555";
  fs::create_directories(left + "/content");
  std::ofstream(left + "/download") << std::string(1000, 'x');
  ASSERT_EQ(install(binaryPlan("/f/ok.zip", "ok.zip")), "");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(agent("tool").Verify());

  // No agent "other" was ever recorded: the sweep goes by the folders on disk, not by the
  // manifest.
  const std::string other = AgentsDir() + "/other/.install-1";
  fs::create_directories(left);
  fs::create_directories(other);
  std::ofstream(left + "/download") << std::string(1000, 'x');
  std::ofstream(other + "/download") << std::string(24, 'y');
  auto dry = RemoveUnfinishedInstalls(base::Background(), AgentsDir(), true);
  ASSERT_TRUE(dry) << dry.error().Message();
  EXPECT_EQ(dry->Folders, 2);
  // 1000 bytes below "tool" and 24 below "other". The dry run reports them and must leave both
  // folders standing.
  EXPECT_EQ(dry->Bytes, 1024);
  EXPECT_TRUE(fs::exists(left));
  {
    // An install of "other" running in another process holds its folder.
    platform::UniqueFd running(::open((AgentsDir() + "/other").c_str(), O_RDONLY | O_DIRECTORY));
    // A second open of the folder has its own flock, so this conflicts with the sweep's attempt
    // even though both are in one process. The sweep doesn't wait; it passes over "other" and
    // frees only the 1000 bytes.
    ASSERT_EQ(::flock(running.Get(), LOCK_EX), 0);
    auto freed = RemoveUnfinishedInstalls(base::Background(), AgentsDir(), false);
    ASSERT_TRUE(freed) << freed.error().Message();
    EXPECT_EQ(freed->Folders, 1);
    EXPECT_EQ(freed->Bytes, 1000);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(fs::exists(other));
  }
  // `running` closed its descriptor at the end of the block, which released the lock, so the 24
  // bytes can now go.
  auto freed = RemoveUnfinishedInstalls(base::Background(), AgentsDir(), false);
  ASSERT_TRUE(freed);
  EXPECT_EQ(freed->Bytes, 24);
  EXPECT_FALSE(fs::exists(other));
  EXPECT_TRUE(agent("tool").Verify());
}

TEST_F(Installs, FailuresLeaveTheEarlierInstallation) {
  ASSERT_EQ(install(binaryPlan("/f/ok.zip", "ok.zip", "1.0")), "");
  // The manifest as it stands after the good install; every failed install below must leave it
  // byte for byte the same.
  const std::string file = readInstalled(ManifestPath());
  // Everything written after the stamp, outside the agent's own folder.
  const std::string stamp = tmp_ / "stamp";
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(stamp) << "";
  // Making the stamp also moves its folder's time, and the kernel's clock
  // can tick between the two, leaving the folder newer than the stamp. The
  // stamp is written again once that clock has moved on; writing a file
  // leaves its folder's time alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ofstream(stamp) << "stamp";
  auto writtenOutside = [&] {
    // Lists whatever below tmp_ was modified after the stamp. The agent's own folder is left out,
    // since a failing install does create and remove staging folders in it.
    const std::string cmd = "find " + tmp_.Path() + " -newer " + stamp + " ! -path '" + AgentsDir() + "/tool*'";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      char buf[512];
      while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  };
  // Run after each failure: no writes elsewhere, the same manifest, an installed program that
  // still matches its recorded hash, and no staging folders.
  auto unchanged = [&] {
    EXPECT_EQ(writtenOutside(), "");
    EXPECT_EQ(readInstalled(ManifestPath()), file);
    EXPECT_TRUE(agent("tool").Verify());
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(fs::is_empty(tmp_ / "canary"));
  };
  // Takes the plan by value, so a change made for one case can't reach another.
  auto with = [&](Plan p, auto change) {
    change(p);
    return p;
  };
  const std::string failed = "The download failed: ";
  InstallOptions small{.MaxDownload = 1 << 20};
  struct Case {
    std::string name;
    Plan plan;
    InstallOptions opts;
    std::string want;
  };
  // Every plan here has version 1.0, the one already installed, so the cases that fail at the move
  // or at the recording must bring the earlier folder back from aside.
  const std::vector<Case> cases = {
      {"wrong checksum", with(binaryPlan("/f/ok.zip", "ok.zip"), [](Plan& p) { p.entry.SHA256 = std::string(64, '0'); }),
       {}, "The download doesn't match the checksum the registry published for it, so it wasn't installed. Expected " +
               std::string(64, '0') + ", got " + sumOf("ok.zip") + "."},
      {"upper-case prefix", with(binaryPlan("/f/ok.zip", "ok.zip"), [&](Plan& p) { p.entry.SHA256 = "SHA256:" + sumOf("ok.zip"); }),
       {}, "The download doesn't match the checksum the registry published for it, so it wasn't installed. Expected SHA256:" +
               sumOf("ok.zip") + ", got " + sumOf("ok.zip") + "."},
      {"other id", with(binaryPlan("/f/ok.zip", "ok.zip"), [](Plan& p) { p.entry.ID = "other"; }), {},
       "That isn't a plan Tandrel made."},
      {"broken entry", with(binaryPlan("/f/ok.zip", "ok.zip"), [](Plan& p) { p.entry.Cmd = "../x"; }), {},
       "That isn't a plan Tandrel made."},
      {"not found", binaryPlan("/gone", "ok.zip"), {}, failed + "404 Not Found."},
      {"to http", binaryPlan("/plain", "agent"), {}, failed + "it was sent to an address that isn't HTTPS"},
      {"fifth redirect", binaryPlan("/hop/4/ok.zip", "ok.zip"), {}, failed + "too many redirects"},
      {"declared too big", binaryPlan("/f/big", "big"), small, "The download is over 1 MB, so it wasn't fetched."},
      {"streamed too big", binaryPlan("/chunked/big", "big"), small, "The download is over 1 MB, so it was stopped."},
      {"no program", binaryPlan("/f/ok.zip", "ok.zip", "1.0", "bin/missing"), {},
       "The download has no program where the registry says: there is no program \"bin/missing\": "
       "No such file or directory"},
      {"hostile archive", binaryPlan("/f/dotdot.tar.gz", "dotdot.tar.gz"), {},
       "The download couldn't be unpacked: the archive has a path outside its folder: \"../x\""},
      {"move fails", binaryPlan("/f/agent", "agent"),
       {.BeforeMove = [] { return base::Fail(base::Error("no room")); }}, "move the agent into place: no room"},
      {"recording fails", binaryPlan("/f/agent", "agent"),
       {.BeforeRecord = [] { return base::Fail(base::Error("disk full")); }}, "disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = install(c.plan, c.opts);
    EXPECT_EQ(got, c.want);
    unchanged();
  }

  // A download without a checksum is refused before any request.
  const int before = requests_;
  EXPECT_EQ(install(binaryPlan("/f/ok.zip", "")),
            "The registry published no checksum for this download, so it wasn't fetched.");
  EXPECT_EQ(requests_, before);
  unchanged();

  // A server that never answers: cancelled, and nothing changed.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), std::chrono::milliseconds(200));
  // The 200 ms deadline passes while /slow is holding the request. The message has no "The
  // download failed" prefix because downloadError returns the context's own error.
  EXPECT_EQ(install(binaryPlan("/slow", "agent"), {}, ctx), "context deadline exceeded");
  cancel();
  unchanged();
}

TEST_F(Installs, ADeclaredTwoGigabytesIsRefusedBeforeAnyByteIsWritten) {
  EXPECT_EQ(install(binaryPlan("/huge", "agent")), "The download is over 1024 MB, so it wasn't fetched.");
  // The refusal comes from the response's header, before any piece of the body, so the progress
  // callback never runs.
  EXPECT_TRUE(progress_.empty());
  EXPECT_TRUE(leftovers().empty());
}

#ifdef NDEBUG
// The real bounds, in the release build only: 1 GiB + 1 bytes streamed
// without a declared length, and a tar.gz of 2 GiB + 1 zero bytes.
TEST_F(Installs, RealBounds) {
  // download is called directly, with no staging folder around it, so the partial file is still
  // there to be measured and the test removes it itself.
  const std::string path = tmp_ / "endless.download";
  auto got = download(base::Background(), client_, srv_->URL("/endless"), path, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "The download is over 1024 MB, so it was stopped.");
  // The limit is tested before each write, so the file can't be larger than this. Equality also
  // needs the received pieces to add up to exactly 1 GiB.
  EXPECT_EQ(fs::file_size(path), static_cast<uintmax_t>(kMaxDownloadBytes));
  fs::remove(path);

  const std::string bomb = tmp_ / "bomb.tar.gz";
  {
    struct archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    archive_write_set_options(a, "gzip:compression-level=1");
    ASSERT_EQ(archive_write_open_filename(a, bomb.c_str()), ARCHIVE_OK);
    struct archive_entry* e = archive_entry_new();
    // 2,147,483,649 bytes, one more than the 2048 MB named in the expected message.
    const int64_t size = (int64_t{2} << 30) + 1;
    archive_entry_set_pathname(e, "bin/agent");
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0755);
    archive_entry_set_size(e, size);
    archive_write_header(a, e);
    const std::string zeros(1 << 20, '\0');
    for (int64_t done = 0; done < size;) {
      // 2048 rounds write a full 1 MiB and the last one writes the single byte that remains.
      const auto n = static_cast<size_t>(std::min<int64_t>(zeros.size(), size - done));
      archive_write_data(a, zeros.data(), n);
      done += static_cast<int64_t>(n);
    }
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
  }
  auto st = unpack(base::Background(), "tar.gz", bomb, tmp_ / "bomb-out", "bin/agent");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "The download couldn't be unpacked: the archive unpacks to more than 2048 MB");
}
#endif

TEST_F(Installs, TheFiveHundredAndFirstAgentIsDeletedAgain) {
  // Writes 500 entries straight into the manifest, so the limit is reached without 500 installs.
  ASSERT_TRUE(changeManifest([](manifest& m) {
    for (int i = 0; i < 500; ++i) m.Agents.push_back(Entry{.ID = "a" + std::to_string(i), .Kind = "npx", .Package = "p"});
    return base::Ok();
  }));
  // The limit is met when the entry is recorded, after the program has been moved into place, so
  // Install has to take the new folder away again.
  EXPECT_EQ(install(binaryPlan("/f/agent", "agent")), "Tandrel keeps at most 500 agents.");
  EXPECT_FALSE(fs::exists(Folder("tool", "1.0")));
}

}  // namespace
}  // namespace tandrel::agentcatalog
