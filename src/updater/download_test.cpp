// Verified downloads from a loopback HTTPS server, with keys and signatures
// the openssl program made.
#include "updater/download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/format.h"

#include "updater/http.h"
#include "updater/testing/fixture.h"

namespace tandrel::updater {
namespace {

// Turns success into an empty string, so that one comparison checks both the outcome and the exact
// message.
std::string statusError(const base::Status& st) { return st ? "" : st.error().Message(); }

// The error_code form gives an empty list for a directory that doesn't exist instead of throwing.
// The order of the names is unspecified, so a test expecting several must sort them.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  return names;
}

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() : keys(dir), https(keys.Cert().c_str(), keys.Key().c_str()) {
    client.CAFile = keys.CA();
    // 100,000 bytes plus the 14 of the text make 100,014, which is the size the tests announce or
    // miss by one.
    payload = std::string(100000, 'x') + "signed payload";
    dir.Write("payload.bin", payload);
    // Signing reads the file from disk, so it has to follow the Write above.
    signature = keys.Sign(dir / "payload.bin");
    key = *ParsePublicKey(keys.PublicKey);
    https.server.Get("/payload.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(payload, "application/octet-stream");
    });
    https.server.Get("/slow.bin", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(payload.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The first 1000 bytes go out at once and the next wait two
                                 // seconds, which leaves a long pause in mid-body for a
                                 // cancellation to land in.
                                 if (offset > 0) std::this_thread::sleep_for(std::chrono::seconds(2));
                                 sink.write(payload.data() + offset, 1000);
                                 return true;
                               });
    });
    https.server.Get("/cut.bin", [this](const httplib::Request&, httplib::Response& res) {
      // The full payload size is declared but only 1000 bytes are sent, so the client sees a body
      // that ends too soon.
      res.set_content_provider(payload.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;  // closes mid-body
                                 sink.write(payload.data(), 1000);
                                 return true;
                               });
    });
    https.Start();
  }

  base::Status download(const std::string& path, int64_t size, const std::string& sig,
                        const base::Context& ctx = base::Background()) {
    return DownloadVerified(ctx, &client, https.URL("https", path), size, sig, nullptr, key, dest());
  }
  // The fixture doesn't create the "updates" directory, so a download has to make it when a test
  // has not.
  std::string dest() const { return dir / "updates/tandrel-setup-2.0.0-amd64"; }

  // The payload outlives the server, whose handlers read it.
  std::string payload, signature;
  std::vector<uint8_t> key;
  // The order of these members matters: keys is built from dir, and https from the certificate and
  // key paths that keys gives.
  base::testing::TempDir dir;
  testing::Keys keys;
  testing::HTTPS https;
  Client client;
};

TEST_F(DownloadTest, StagesTheSignedFileOnly) {
  int64_t size = static_cast<int64_t>(payload.size());
  // The added newline checks that white space around a signature is ignored.
  ASSERT_EQ(statusError(download("/payload.bin", size, signature + "\n")), "");
  std::ifstream f(dest(), std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, payload);
  EXPECT_EQ(filesIn(dir / "updates"), std::vector<std::string>{"tandrel-setup-2.0.0-amd64"});
  // Removed so that the empty listing at the end of the test shows that none of the failed
  // downloads left a final or a temporary file.
  std::filesystem::remove(dest());

  const std::pair<int64_t, std::string> sizes[] = {
      {size - 1, base::Sprintf("downloaded %d bytes, expected %d", size, size - 1)},
      {size + 1, base::Sprintf("downloaded %d bytes, expected %d", size, size + 1)},
  };
  for (const auto& [announced, want] : sizes) EXPECT_EQ(statusError(download("/payload.bin", announced, signature)), want);
  // Well formed but made with another key, so it gets past the decoding and fails only in the
  // signature check itself.
  const std::string other = keys.Sign(dir / "payload.bin", "other.key");
  for (const std::string& sig : {other, std::string("not base64!"), std::string()}) {
    EXPECT_EQ(statusError(download("/payload.bin", size, sig)), "the update is not signed with Tandrel's key") << sig;
  }
  EXPECT_TRUE(statusError(download("/missing.bin", size, signature)).starts_with("downloading update: server returned 404"));
  EXPECT_TRUE(statusError(download("/cut.bin", size, signature)).starts_with("downloading update: "));
  EXPECT_TRUE(filesIn(dir / "updates").empty());
}

// Each case breaks one precondition and names a destination in a directory that doesn't exist.
// That directory must still be missing at the end, which shows the checks run before anything is
// created.
TEST_F(DownloadTest, RefusesBeforeMakingAnything) {
  const std::string far = dir / "far/tandrel-setup-1-amd64";
  EXPECT_EQ(statusError(DownloadVerified(base::Background(), &client, "http://example.com/x", 10, signature, nullptr, key,
                                     far)),
            "refusing non-HTTPS update URL \"http://example.com/x\"");
  EXPECT_EQ(statusError(DownloadVerified(base::Background(), &client, https.URL("https", "/x"), 0, signature, nullptr,
                                     key, far)),
            "invalid update size 0");
  // One more than 1,073,741,824, which is 2 to the power of 30.
  EXPECT_EQ(statusError(DownloadVerified(base::Background(), &client, https.URL("https", "/x"), 1073741825, signature,
                                     nullptr, key, far)),
            "invalid update size 1073741825");
  std::vector<uint8_t> short_key(31);
  EXPECT_EQ(statusError(DownloadVerified(base::Background(), &client, https.URL("https", "/x"), 10, signature, nullptr,
                                     short_key, far)),
            "missing update verification key");
  EXPECT_FALSE(std::filesystem::exists(dir / "far"));
}

TEST_F(DownloadTest, RemovesThePartsOfDeadDownloadsOnly) {
  std::filesystem::create_directories(dir / "updates");
  dir.Write("updates/.tandrel-update-dead.tmp", "half");
  dir.Write("updates/.tandrel-update-live.tmp", "half");
  dir.Write("updates/other.tmp", "kept");
  // A download running in another process holds its part locked.
  const int live = ::open((dir / "updates/.tandrel-update-live.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  // A flock belongs to the open file and not to the process, so this lock blocks the sweep even
  // though both run in the same process.
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  // The sweep runs inside this download, before it makes its own part. It should take the unlocked
  // part, leave the locked one, and pass over other.tmp, which lacks the prefix.
  ASSERT_EQ(statusError(download("/payload.bin", static_cast<int64_t>(payload.size()), signature)), "");
  ::close(live);
  auto names = filesIn(dir / "updates");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".tandrel-update-live.tmp", "other.tmp", "tandrel-setup-2.0.0-amd64"}));
}

TEST_F(DownloadTest, CancelLeavesNoFile) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  std::thread canceller([cancel = cancel] {
    // By now the first 1000 bytes should be in and the server asleep before sending the next.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  // EXPECT and not ASSERT: an early return here would destroy a thread not yet joined, which ends
  // the program.
  EXPECT_EQ(statusError(download("/slow.bin", static_cast<int64_t>(payload.size()), signature, ctx)),
            "downloading update: context canceled");
  // Less than the server's two-second pause, so the cancellation must interrupt the wait and not
  // merely be noticed with the next piece.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  canceller.join();
  EXPECT_TRUE(filesIn(dir / "updates").empty());
}

TEST(ParsePublicKey, WantsThirtyTwoBytes) {
  // 43 characters of 6 bits carry 258 bits, enough for 32 bytes. The space and the newline around
  // them must be trimmed.
  EXPECT_TRUE(ParsePublicKey(" " + std::string(43, 'A') + "=\n"));
  const std::string bad[] = {std::string(40, 'A') + "AA==", std::string(44, 'A'), "", "!!!!"};  // 31, 33 bytes
  for (const std::string& text : bad) {
    auto r = ParsePublicKey(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().Message(), "invalid update public key");
  }
  EXPECT_FALSE(DecodeBase64("QUJD"  "RA"));    // no padding
  EXPECT_FALSE(DecodeBase64("QUJDRA=x"));      // padding then a character
  EXPECT_EQ(*DecodeBase64("QUJDRA=="), (std::vector<uint8_t>{'A', 'B', 'C', 'D'}));
}

TEST(CountingReader, ReportsFirstLastAndAtMostEveryFiftyMilliseconds) {
  using Clock = std::chrono::steady_clock;
  // Each report with when its Read began and when it arrived: the reader's
  // own reading of the clock lies between the two.
  struct Call {
    int64_t done;
    Clock::time_point read_began, reported;
  };
  std::vector<Call> calls;
  Clock::time_point read_began;
  const int64_t total = 10000000;
  countingReader r{0, total, {}, [&](int64_t done, int64_t t) {
                     EXPECT_EQ(t, total);
                     calls.push_back({done, read_began, Clock::now()});
                   }};
  for (int64_t done = 0; done < total;) {
    // 10,000,000 is not a multiple of 32,768, so the 306th and last piece is 5,760 bytes and
    // brings the count to the total exactly.
    size_t n = static_cast<size_t>(std::min<int64_t>(32768, total - done));
    read_began = Clock::now();
    r.Read(n);
    done += static_cast<int64_t>(n);
    if (done == 32768) {
      ASSERT_EQ(calls.size(), 1u);
    }
    // The 305 pauses between the first and last Read take at least 152 ms together, long enough
    // for a report between the first and the final one.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front().done, 32768);
  EXPECT_EQ(calls.back().done, total);
  // Readings 50 ms apart put each report at least 50 ms after the Read
  // before it began.
  for (size_t i = 1; i + 1 < calls.size(); ++i) {
    // The last report is left out of the loop, since reaching the total is reported however short
    // the time since the one before.
    EXPECT_GE(calls[i].reported - calls[i - 1].read_began, std::chrono::milliseconds(50));
  }
}

}  // namespace
}  // namespace tandrel::updater
