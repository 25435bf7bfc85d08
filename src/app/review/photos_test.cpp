// Comment photos made by ImageMagick and cwebp: the checks of size, format
// (by content) and sides, the order of several files, and reading one back.
#include "app/review/photos.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "app/review/comments_ops.h"
#include "app/root/project.h"
#include "app/testing/fixtures.h"
#include "base/testing/programs.h"
#include "store/blobs.h"

namespace tandrel::app {
namespace {

namespace fs = std::filesystem;

// A PNG grown to size bytes by a private chunk before its end, still a
// valid picture.
std::string padded(std::string png, int64_t size) {
  // A PNG chunk adds 12 bytes around its data: length, type and CRC, four bytes each. Taking them
  // off makes the result exactly size bytes. The size must be at least png.size() + 12, since
  // extra is unsigned and would wrap below zero.
  const size_t extra = static_cast<size_t>(size) - png.size() - 12;
  std::string chunk;
  // PNG stores its integers with the highest byte first, so an extra of 0x01020304 is written as
  // 01 02 03 04.
  for (int shift : {24, 16, 8, 0}) chunk += static_cast<char>((extra >> shift) & 0xff);
  // The CRC covers the type and the data but not the length, so these two are joined before it is
  // computed. The lowercase first letter marks the chunk as one a decoder may skip.
  std::string body = "tnDr" + std::string(extra, 'x');
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  chunk += body;
  for (int shift : {24, 16, 8, 0}) chunk += static_cast<char>((crc >> shift) & 0xff);
  // IEND carries no data, so it is 12 bytes long and starts exactly there.
  png.insert(png.size() - 12, chunk);  // before IEND
  return png;
}

// Runs against real encoder output and an opened project, so both the bare store functions and the
// composer's asynchronous calls can be tested.
class PhotosTest : public testing::ModelTest {
 protected:
  // The order matters: the base class sets up tmp_, the pictures and the repository go into it,
  // and only then is the project opened on that repository.
  void SetUp() override {
    ModelTest::SetUp();
    pics_ = tmp_ / "pictures";
    fs::create_directories(pics_);
    auto q = base::testing::ShellQuote;
    // The commands are joined by &&, so the final word is printed only when each of them
    // succeeded. The sizes sit on both sides of the limit: wide.png is 8001 pixels across,
    // square.webp exactly 8000 by 8000.
    auto made = base::testing::Run(
        "cd " + q(pics_.string()) +
        " && convert -size 12x7 xc:red small.png && convert -size 12x7 xc:blue small.jpg"
        " && convert -size 12x7 xc:green small.gif && convert -size 4x4 xc:red small.bmp"
        " && convert -size 8001x10 xc:red wide.png && cwebp -quiet small.png -o small.webp"
        " && cwebp -quiet -resize 8000 8000 small.png -o square.webp && echo made");
    ASSERT_EQ(made.Stdout, "made\n");
    repo_ = tmp_ / "repo";
    testing::MakeRepo(repo_);
    NewApp();
    OpenAndWait(repo_);
    ASSERT_NE(app_->Project(), nullptr) << app_->Err;
  }
  std::string Read(std::string_view name) { return base::testing::ReadFile((pics_ / name).string()); }
  // Turns an asynchronous call into a plain one: ask receives the callback to pass on, and the
  // loop runs until that callback has fired. The callback writes to locals by reference, so it
  // must run before this returns.
  std::pair<std::vector<model::Photo>, base::Status> Stored(const std::function<void(photosDone)>& ask) {
    bool done = false;
    std::pair<std::vector<model::Photo>, base::Status> out{{}, base::Ok()};
    ask([&](std::vector<model::Photo> photos, base::Status st) {
      out = {std::move(photos), st};
      done = true;
    });
    EXPECT_TRUE(loop_.RunUntil([&] { return done; }, "the photos"));
    return out;
  }

  fs::path pics_;
  std::string repo_;
};

// Calls storePhoto directly, without worker or loop, so a refusal's exact message can be compared.
TEST_F(PhotosTest, OnlyPicturesWithinTheLimitsAreStored) {
  const std::string small = Read("small.png");
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string_view mime;  // empty: refused with err
    int64_t w = 0, h = 0;
    std::string_view err = "";
  };
  // Limits are tried in pairs: 20971520 bytes pass and one more fails, 8000 pixels pass and 8001
  // fail. The text in notes.png shows that the name doesn't count. The 20 bytes of cut.png end
  // after the width: 8 of signature, 4 of length, 4 of type, 4 of width, and no height.
  const Case cases[] = {
      {"20 MiB.png", padded(small, kPhotoBytes), "image/png", 12, 7},
      {"over.png", padded(small, kPhotoBytes + 1), "", 0, 0, "over.png is over 20 MB, the most a photo may be."},
      {"square.webp", Read("square.webp"), "image/webp", 8000, 8000},
      {"wide.png", Read("wide.png"), "", 0, 0, "wide.png is 8001 by 10 pixels; a photo's sides may be at most 8000."},
      {"small.jpg", Read("small.jpg"), "image/jpeg", 12, 7},
      {"small.gif", Read("small.gif"), "image/gif", 12, 7},
      {"small.webp", Read("small.webp"), "image/webp", 12, 7},
      {"small.bmp", Read("small.bmp"), "", 0, 0,
       "small.bmp isn't a picture Tandrel can attach: it takes PNG, JPEG, GIF and WebP."},
      {"notes.png", "just some words\n", "", 0, 0,
       "notes.png isn't a picture Tandrel can attach: it takes PNG, JPEG, GIF and WebP."},
      {"cut.png", small.substr(0, 20), "", 0, 0,
       "cut.png isn't a picture Tandrel can attach: it takes PNG, JPEG, GIF and WebP."},
  };
  store::Store& st = *app_->Project()->Store();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto photo = storePhoto(base::Background(), st, c.name, c.bytes);
    if (c.mime.empty()) {
      ASSERT_FALSE(photo);
      EXPECT_EQ(photo.error().Message(), c.err);
      continue;
    }
    ASSERT_TRUE(photo) << photo.error().Message();
    // The hash isn't known beforehand, so it is taken from the result itself; this line proves the
    // other fields, and the lookup below proves the hash.
    EXPECT_EQ(*photo, (model::Photo{photo->Blob, std::string(c.mime), c.w, c.h, std::string(c.name)}));
    auto blob = store::GetBlob(base::Background(), st, photo->Blob);
    ASSERT_TRUE(blob) << blob.error().Message();
    // The padded picture is stored with its padding: the size is that of the given bytes, not of a
    // re-encoded picture.
    EXPECT_EQ(blob->Size, std::ssize(c.bytes));
    EXPECT_EQ(blob->Mime, c.mime);
    EXPECT_EQ(blob->Width, c.w);
    EXPECT_EQ(blob->Height, c.h);
  }
}

TEST_F(PhotosTest, FilesAreStoredInOrderUntilOneCannotBeRead) {
  Project& p = *app_->Project();
  // A PNG under a JPEG's name, a folder that opens but cannot be read, and
  // a picture after it that is never tried.
  fs::copy_file(pics_ / "small.png", pics_ / "holiday.jpg");
  fs::create_directories(pics_ / "album");
  // Success and failure arrive together here: the photo stored before the folder, and the folder's
  // error.
  auto [photos, st] = Stored([&](photosDone done) {
    p.comments().StorePhotos({(pics_ / "holiday.jpg").string(), (pics_ / "album").string(), (pics_ / "small.gif").string()},
                  std::move(done));
  });
  ASSERT_EQ(photos.size(), 1u);
  // The content decides the type, while the name stays the file's own.
  EXPECT_EQ(photos[0].Mime, "image/png");
  EXPECT_EQ(photos[0].Name, "holiday.jpg");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "album couldn't be read: Is a directory");
  const std::string gif = Read("small.gif");
  // PrepareBlob supplies the hash to look for. Finding no blob under it shows that the GIF after
  // the failed folder was never stored.
  auto hash = store::PrepareBlob(*p.Store(), store::BytesReader(gif));
  ASSERT_TRUE(hash);
  EXPECT_FALSE(*store::HasBlob(base::Background(), *p.Store(), hash->Blob.Hash));

  // One picture twice is one blob, and it reads back as it was.
  auto [again, again_st] = Stored([&](photosDone done) {
    p.comments().StorePhotos({(pics_ / "small.png").string(), (pics_ / "small.png").string()}, std::move(done));
  });
  ASSERT_TRUE(again_st) << again_st.error().Message();
  ASSERT_EQ(again.size(), 2u);
  // The earlier holiday.jpg was a copy of small.png, so the hash matches across calls and across
  // names.
  EXPECT_EQ(again[0].Blob, photos[0].Blob);
  EXPECT_EQ(again[1].Blob, photos[0].Blob);
  // The name belongs to the photo record, so sharing a blob doesn't carry over the first name it
  // was stored under.
  EXPECT_EQ(again[1].Name, "small.png");
  auto bytes = p.comments().Photo(photos[0].Blob);
  ASSERT_TRUE(bytes) << bytes.error().Message();
  // Compared byte for byte with the file, which shows that storing changed nothing.
  EXPECT_EQ(*bytes, Read("small.png"));

  // A pasted picture has its own name; pasted words are refused.
  auto [pasted, pasted_st] = Stored([&](photosDone done) { p.comments().StorePastedPhoto(Read("small.webp"), std::move(done)); });
  ASSERT_TRUE(pasted_st) << pasted_st.error().Message();
  ASSERT_EQ(pasted.size(), 1u);
  EXPECT_EQ(pasted[0].Name, "Pasted picture.png");
  // The fixed name ends in .png, yet the type is WebP's.
  EXPECT_EQ(pasted[0].Mime, "image/webp");
  auto [words, words_st] = Stored([&](photosDone done) { p.comments().StorePastedPhoto("hello", std::move(done)); });
  // A refusal leaves the list empty and reports through the status, the same shape as a failed
  // file.
  EXPECT_TRUE(words.empty());
  ASSERT_FALSE(words_st);
  EXPECT_EQ(words_st.error().Message(),
            "Pasted picture.png isn't a picture Tandrel can attach: it takes PNG, JPEG, GIF and WebP.");
}

}  // namespace
}  // namespace tandrel::app
