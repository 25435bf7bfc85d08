// Previews: the header check over answers made here with libjpeg, the cache
// in the room's folder, and previews through a guest of the loopback room
// server, which counts what it is asked.
#include "rooms/preview/preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "base/testing/temp_dir.h"
#include "rooms/dial/dial.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/guest/guest.h"
#include "rooms/links/links.h"
#include "rooms/load/load.h"
#include "rooms/publish/publish.h"
#include "roomserver/room_server.h"
#include "store/blobs.h"
#include "store/session/testing/fixture.h"
#include "uiscene/encode.h"

namespace tandrel::rooms::preview {
namespace {

namespace fs = std::filesystem;
using store::sessiontest::kBg;

// Picks the component count and colour space in jpeg below: 3, 1 and 4 components.
enum class Colour { kRGB, kGrey, kCMYK };

// A JPEG of the size and colour model, baseline or progressive, written
// with libjpeg; the pixels are a gradient.
std::string jpeg(int width, int height, Colour colour = Colour::kRGB, bool progressive = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Starting from null makes libjpeg allocate the buffer and grow it as needed. It belongs to the
  // caller, hence the free after the copy.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = colour == Colour::kGrey ? 1 : colour == Colour::kCMYK ? 4 : 3;
  c.in_color_space = colour == Colour::kGrey ? JCS_GRAYSCALE : colour == Colour::kCMYK ? JCS_CMYK : JCS_RGB;
  // Needs in_color_space set already, as the defaults depend on it. Quality and progression change
  // those defaults, so they come after this and before the compression starts.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 80, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * c.input_components);
  while (c.next_scanline < c.image_height) {
    // The gradient moves on by one with each row and wraps at 251, so the value stays within a
    // byte.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>((i + c.next_scanline) % 251);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<const char*>(buf), size);
  std::free(buf);
  return out;
}

// Where a marker starts (0xff, code), past the start of image.
size_t marker(const std::string& data, unsigned char code) {
  // Finds the first such pair of bytes. Starting at 2 skips the two bytes of the start of image
  // marker.
  const size_t at = data.find(std::string{'\xff', static_cast<char>(code)}, 2);
  EXPECT_NE(at, std::string::npos);
  return at;
}

// Gives the checks a sound picture that is not a JPEG, and PictureRoom its source pictures.
std::string png(int width, int height) { return *uiscene::EncodePNG(uiscene::Image::New(width, height)); }

// 2 + 62 = 64 lower-case hex digits. The differing first pair makes the folder split visible in
// paths.
const std::string kHash = "ab" + std::string(62, '3');

// Masks off the file type, leaving the permission bits with setuid, setgid and sticky, so the
// result compares directly with 0600 or 0700.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A file that cannot be opened reads as an empty string, which then fails the comparison with the
// expected bytes.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every kind of answer a server may send, through Preview with the answer
// as the server's: kept exactly as sent, or refused with nothing kept.
TEST(Preview, KeepsAnswersWhoseHeaderFitsTheTierAndRefusesTheRest) {
  // 540 x 64 fits tier 2, so once its width is zeroed the width alone can be the ground for
  // refusal.
  const std::string base = jpeg(540, 64);
  std::string zeroWidth = base;
  {
    const size_t sof = marker(zeroWidth, 0xc0);  // length(2) precision(1) height(2) width(2)
    // Counting from the marker's first byte, its code is at 1, the length at 2 and 3, precision at
    // 4, height at 5 and 6, and width at 7 and 8.
    zeroWidth[sof + 7] = zeroWidth[sof + 8] = '\0';
  }
  const std::string deep = jpeg(100, 100);
  // The scan header's own length, high byte first, which counts its two length bytes but not the
  // marker. With three components it is 6 + 2 * 3 = 12, so the whole header takes 14 bytes from
  // the marker on.
  const size_t scanHeader = (static_cast<unsigned char>(deep[marker(deep, 0xda) + 2]) << 8) |
                            static_cast<unsigned char>(deep[marker(deep, 0xda) + 3]);
  struct Case {
    const char* name;
    std::string data;
    int tier;
    bool kept;
  };
  // Sizes stand on both sides of each limit: 135 and 136, 270 and 271, 540 and 541 wide, 4096 and
  // 4097 high. The cuts are counted from a marker: 40 bytes from the scan marker pass its 14-byte
  // header and leave 26 bytes of pixel data, while 7 bytes from the frame marker end just before
  // the width.
  const std::vector<Case> cases = {
      {"540 x 4096 for tier 2", jpeg(540, 4096), 2, true},
      {"1 x 1 for tier 0", jpeg(1, 1), 0, true},
      {"135 wide for tier 0", jpeg(135, 20), 0, true},
      {"270 wide for tier 1", jpeg(270, 20), 1, true},
      {"progressive", jpeg(200, 300, Colour::kRGB, true), 2, true},
      {"greyscale", jpeg(200, 300, Colour::kGrey), 2, true},
      {"CMYK", jpeg(200, 300, Colour::kCMYK), 2, true},
      // Only the header is read: pixels that stop early are the drawing's affair.
      {"cut inside the pixels", deep.substr(0, marker(deep, 0xda) + 40), 2, true},
      {"541 wide for tier 2", jpeg(541, 10), 2, false},
      {"4097 high", jpeg(100, 4097), 2, false},
      {"136 wide for tier 0", jpeg(136, 10), 0, false},
      {"271 wide for tier 1", jpeg(271, 10), 1, false},
      {"no width", zeroWidth, 2, false},
      {"PNG", png(100, 100), 2, false},
      {"empty", "", 2, false},
      {"not a picture", "\xff\xd8 not a jpeg at all", 2, false},
      {"cut inside the frame header", deep.substr(0, marker(deep, 0xc0) + 7), 2, false},
      // Without its last byte; libjpeg would read that from the end mark it pads with.
      {"cut inside the scan header", deep.substr(0, marker(deep, 0xda) + 2 + scanHeader - 1), 2, false},
  };
  for (const Case& c : cases) {
    // A new folder for each case, since the cases share one hash and a preview kept by an earlier
    // case would be returned without asking.
    base::testing::TempDir room;
    int asked = 0;
    auto got = Preview(kBg, room.Path(), kHash, c.tier, [&](const base::Context&, std::string_view hash, uint32_t width)
                                                            -> base::Result<std::string> {
      ++asked;
      EXPECT_EQ(hash, kHash) << c.name;
      EXPECT_EQ(width, tierWidth(c.tier)) << c.name;
      return c.data;
    });
    // Refused answers count too: the refusal must come from checking the answer, not from before
    // the call.
    EXPECT_EQ(asked, 1) << c.name;
    const std::string path = previewPath(room.Path(), kHash, c.tier);
    if (c.kept) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
      EXPECT_EQ(*got, path) << c.name;
      // The bytes are stored as they came, not encoded again.
      EXPECT_EQ(readAll(path), c.data) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(base::Is(got.error(), ErrServerPreview)) << c.name << ": " << got.error().Message();
      EXPECT_EQ(got.error().Message(), "the server returned an invalid picture preview");
      // checkPreview runs before cachePreview makes any folder, so a refusal leaves not even an
      // empty one.
      EXPECT_FALSE(fs::exists(fs::path(room.Path()) / "previews-v1")) << c.name;
    }
  }
}

TEST(Preview, RefusesABadHashOrTierWithoutAsking) {
  std::string upper = kHash;
  // Index 63 is the last digit. The length stays 64, so the capital letter is the one thing wrong.
  upper[63] = 'A';
  struct Case {
    const char* name;
    std::string hash;
    int tier;
  };
  // Each case breaks one rule: digit case, length, alphabet or tier. Tiers 3 and -1 lie just
  // outside the valid 0 to 2.
  const std::vector<Case> cases = {
      {"upper-case digit", upper, 0},     {"63 digits", kHash.substr(1), 0}, {"65 digits", kHash + "0", 0},
      {"not hex", std::string(64, 'g'), 0}, {"empty", "", 1},                 {"tier 3", kHash, 3},
      {"tier -1", kHash, -1},
  };
  base::testing::TempDir room;
  for (const Case& c : cases) {
    auto got = Preview(kBg, room.Path(), c.hash, c.tier, [&](const base::Context&, std::string_view, uint32_t)
                                                             -> base::Result<std::string> {
      ADD_FAILURE() << c.name << ": asked the server";
      // A picture that fits, so if the guard let the call through, Preview would succeed and the
      // assertion below would fail as well.
      return jpeg(10, 10);
    });
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(base::Is(got.error(), ErrInvalidPreview)) << c.name;
    EXPECT_EQ(got.error().Message(), "invalid picture preview");
  }
  // One folder serves the whole loop, so this shows that none of the cases wrote into it.
  EXPECT_TRUE(fs::is_empty(room.Path()));
}

// The folder is named by the width, not the tier number, and the hash's first two digits move into
// a folder of their own.
TEST(Preview, PathFollowsTheBlobLayoutUnderTheTiersWidth) {
  EXPECT_EQ(previewPath("/r", kHash, 0), "/r/previews-v1/135/ab/" + kHash.substr(2));
  EXPECT_EQ(previewPath("/r", kHash, 1), "/r/previews-v1/270/ab/" + kHash.substr(2));
  EXPECT_EQ(previewPath("/r", kHash, 2), "/r/previews-v1/540/ab/" + kHash.substr(2));
}

// A call error and a failed write keep nothing, so the next call asks again.
TEST(Preview, FailuresKeepNothingAndAreAskedAgain) {
  base::testing::TempDir room;
  const base::Error down = base::Sentinel("the room is down");
  int asked = 0;
  // ask captures this by reference, so each new value set below becomes the room's next answer.
  base::Result<std::string> answer = base::Fail(down);
  const Ask ask = [&](const base::Context&, std::string_view, uint32_t) -> base::Result<std::string> {
    ++asked;
    return answer;
  };
  auto got = Preview(kBg, room.Path(), kHash, 1, ask);
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), down));

  // The width's folder is taken by a file: the write fails.
  answer = jpeg(270, 30);
  fs::create_directories(fs::path(room.Path()) / "previews-v1");
  // With a file named 270, the stat in Preview fails and the room is asked. makePrivateDirs then
  // climbs from 270/ab to 270, finds something that is not a folder and returns ENOTDIR.
  std::ofstream(fs::path(room.Path()) / "previews-v1" / "270") << "in the way";
  got = Preview(kBg, room.Path(), kHash, 1, ask);
  ASSERT_FALSE(got);
  // The 270 x 30 answer fits tier 1, so the error must come from the disk and not be blamed on the
  // server.
  EXPECT_FALSE(base::Is(got.error(), ErrServerPreview)) << got.error().Message();

  fs::remove(fs::path(room.Path()) / "previews-v1" / "270");
  got = Preview(kBg, room.Path(), kHash, 1, ask);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(readAll(*got), *answer);
  // One ask each for the room being down, the failed write and the success. The fourth call finds
  // the file, so the count stays at 3.
  EXPECT_EQ(asked, 3);
  got = Preview(kBg, room.Path(), kHash, 1, ask);
  ASSERT_TRUE(got);
  EXPECT_EQ(asked, 3);
}

// Workers asking at once may all ask the server; each gets the one path and
// the file is one whole answer, with no partial write left beside it.
TEST(Preview, WorkersAtOnceShareOnePath) {
  base::testing::TempDir room;
  std::vector<std::string> answers;
  // Heights run from 100 to 800, so the answers differ and the file can be matched to one of them.
  // All fit tier 2.
  for (int i = 1; i <= 8; ++i) answers.push_back(jpeg(540, 100 * i));
  std::atomic<int> asked = 0;
  const Ask ask = [&](const base::Context&, std::string_view, uint32_t) -> base::Result<std::string> {
    // The atomic increment hands each asking worker its own answer.
    const int i = asked++;
    // The pause makes it likely that several workers look for the file before the first one has
    // written it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return answers[i % answers.size()];
  };
  // Sized before the threads start: each worker writes its own element, so no lock is needed and
  // nothing moves.
  std::vector<base::Result<std::string>> got(answers.size(), base::Fail(base::Error("not run")));
  std::vector<std::thread> workers;
  for (size_t i = 0; i < got.size(); ++i)
    workers.emplace_back([&, i] { got[i] = Preview(kBg, room.Path(), kHash, 2, ask); });
  for (auto& w : workers) w.join();
  const std::string path = previewPath(room.Path(), kHash, 2);
  for (const auto& g : got) {
    ASSERT_TRUE(g) << g.error().Message();
    EXPECT_EQ(*g, path);
  }
  // A mix of two answers, or a part of one, would match none of them.
  EXPECT_NE(std::ranges::find(answers, readAll(path)), answers.end());
  // Counts the entries of the ab folder: a leftover temporary file would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()), 1);
}

// A room whose project holds two pictures, and a guest of it.
struct PictureRoom {
  // The guest's callback holds a reference to ended, so a guest must go before its room. The tests
  // get this by declaring the room first. The server is declared after dir, so it is destroyed
  // before the folder it was started on.
  base::testing::TempDir dir;
  rooms::testing::TestCert cert = rooms::testing::MakeCert("room.test");
  std::unique_ptr<roomtest::RoomServer> server;
  links::Invite invite;
  std::string first, second;  // the pictures' hashes

  PictureRoom() {
    auto src = store::Store::openAt(kBg, dir.Path() + "/src/project.db", dir.Path() + "/src/blobs",
                                    store::OpenMode::kNormal);
    EXPECT_TRUE(src);
    store::sessiontest::fill(**src);
    // 1080 x 720 and 300 x 200 are both 3 to 2, and the first is wider than the widest tier.
    for (auto [hash, w, h] : {std::tuple{&first, 1080, 720}, {&second, 300, 200}}) {
      const std::string bytes = png(w, h);
      auto b = store::PutBlob(kBg, **src, store::BytesReader(std::string_view(bytes)));
      EXPECT_TRUE(b) << b.error().Message();
      *hash = b->Hash;
    }
    auto s = roomtest::RoomServer::Start({dir.Path() + "/rooms", cert.cert_pem, cert.key_pem, ""});
    EXPECT_TRUE(s) << s.error().Message();
    server = std::move(*s);
    // The guests' invite comes from a real publish to the loopback server. The source store must
    // stay open until it is done, and is closed just after.
    auto owner = publish::Publish(kBg, *links::ParseEndpoint(server->Link()), **src, "shop", "c0ffee");
    EXPECT_TRUE(owner) << owner.error().Message();
    invite = *owner;
    EXPECT_TRUE((*src)->Close());
  }

  guest::JoinConfig Config(base::Signal& ended) {
    guest::JoinConfig cfg;
    cfg.Invite = invite;
    cfg.Name = "Ann";
    cfg.Dir = dir.Path() + "/ann/joined";
    cfg.KeyDir = dir.Path() + "/ann/data";
    cfg.Log = [](std::string_view) {};
    // Returns at once whatever the duration, so waits through this hook cost the tests no time,
    // while an ended context is still reported.
    cfg.Sleep = [](const base::Context& ctx, base::Clock::duration) { return ctx.Err(); };
    cfg.Ended = [&ended](std::string_view) { ended.Raise(); };
    return cfg;
  }

  // Ann's guest, whose Ended raises ended.
  std::unique_ptr<guest::Guest> Join() {
    auto g = guest::Join(kBg, Config(ended));
    EXPECT_TRUE(g) << g.error().Message();
    return g ? std::move(*g) : nullptr;
  }
  fs::path RoomFolder() const {
    // The last argument must equal the root commit given to Publish in the constructor, or the
    // tests would look in another folder.
    return fs::path(dir.Path()) / "ann/joined" / load::roomFolderKey(invite.Fingerprint, invite.Room, "c0ffee");
  }

  base::Signal ended;
};

TEST(GuestPreview, AsksEachPictureAndTierOnceAndKeepsItPrivately) {
  PictureRoom room;
  auto g = room.Join();
  ASSERT_TRUE(g);
  const fs::path folder = room.RoomFolder();

  for (int tier : {0, 1, 2}) {
    const uint32_t width = tierWidth(tier);
    auto path = g->Preview(kBg, room.first, tier);
    ASSERT_TRUE(path) << path.error().Message();
    EXPECT_EQ(*path, previewPath(folder.string(), room.first, tier));
    const Header h = *readHeader(readAll(*path));
    EXPECT_EQ(h.width, width);
    // The 3 to 2 shape gives heights of 90, 180 and 360 for widths of 135, 270 and 540.
    EXPECT_EQ(h.height, width * 2 / 3);
    auto again = g->Preview(kBg, room.first, tier);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *path);
    // Checked after the second call, so a count of 1 shows that the repeat came from the file.
    EXPECT_EQ(room.server->PreviewsAsked(room.first, width), 1) << width;

    EXPECT_EQ(modeOf(*path), 0600);
    // Climbs from the ab folder through the width's folder to previews-v1, and stops before the
    // room's own folder, whose mode is not checked.
    for (fs::path p = fs::path(*path).parent_path(); p != folder; p = p.parent_path()) EXPECT_EQ(modeOf(p), 0700) << p;
  }

  // Tier 3 is the full picture: nothing is asked.
  auto full = g->Preview(kBg, room.second, 3);
  ASSERT_FALSE(full);
  EXPECT_TRUE(base::Is(full.error(), ErrInvalidPreview));
  // Shows that tier 3 was refused outright and not swapped for a smaller width.
  for (int tier : {0, 1, 2}) EXPECT_EQ(room.server->PreviewsAsked(room.second, tierWidth(tier)), 0);
}

TEST(GuestPreview, RefusesWhatTheServerSendsUnfitAndKeepsNothing) {
  PictureRoom room;
  auto g = room.Join();
  ASSERT_TRUE(g);
  int asked = 0;
  for (auto fault : {roomtest::PreviewFault::kPNG, roomtest::PreviewFault::kWide, roomtest::PreviewFault::kHigh}) {
    room.server->ServePreviews(fault);
    auto got = g->Preview(kBg, room.second, 2);
    ASSERT_FALSE(got) << static_cast<int>(fault);
    EXPECT_TRUE(base::Is(got.error(), ErrServerPreview)) << got.error().Message();
    // The count climbs 1, 2, 3: a refused answer is not remembered, so the next call for the same
    // picture asks again.
    EXPECT_EQ(room.server->PreviewsAsked(room.second, 540), ++asked);
  }
  EXPECT_FALSE(fs::exists(room.RoomFolder() / "previews-v1"));

  // The server's own refusal comes back as it was sent.
  auto missing = g->Preview(kBg, std::string(64, 'e'), 0);
  ASSERT_FALSE(missing);
  // A hash of 64 e's is well formed, so it passes the guard and reaches the server. The status
  // must survive as a typed payload, not just as text.
  const auto* status = base::As<dial::RpcStatus>(missing.error());
  ASSERT_NE(status, nullptr) << missing.error().Message();
  EXPECT_EQ(status->code, 5);  // NOT_FOUND
  EXPECT_EQ(status->message, "The room has no such blob.");
}

TEST(GuestPreview, AKeptPreviewOutlivesTheSession) {
  PictureRoom room;
  auto g = room.Join();
  ASSERT_TRUE(g);
  auto kept = g->Preview(kBg, room.first, 1);
  ASSERT_TRUE(kept) << kept.error().Message();

  room.server->End("The owner closed the room.");
  // The end reaches the guest on its own time. Waiting for ended makes sure the calls below run
  // after the session is over.
  ASSERT_TRUE(room.ended.WaitFor(std::chrono::seconds(10)));
  auto after = g->Preview(kBg, room.first, 1);
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_EQ(*after, *kept);
  // This picture was not fetched before the end, so there is no file to fall back on.
  EXPECT_FALSE(g->Preview(kBg, room.second, 1));  // nobody to ask

  g->Leave();
  after = g->Preview(kBg, room.first, 1);
  ASSERT_TRUE(after) << after.error().Message();
  EXPECT_EQ(*after, *kept);
  // Still the one ask from before the end: neither the lookup after it nor the one after Leave
  // reached the server.
  EXPECT_EQ(room.server->PreviewsAsked(room.first, 270), 1);
}

}  // namespace
}  // namespace tandrel::rooms::preview
