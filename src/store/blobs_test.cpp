// Content-addressed blobs against a real store file and blob folder: the
// inline/file boundary, declared hashes, damaged and missing content, files
// without rows, and a guest copy fetching what it lacks.
#include "store/blobs.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/temp_dir.h"
#include "paths/paths.h"
#include "store/engine/errors.h"
#include "store/store.h"
#include "store/engine/tx.h"
#include "store/internal/raw.h"

namespace tandrel::store {
namespace {

namespace fs = std::filesystem;

// The first test checks this value against hashOf({}) and then uses it to look up the row that its
// zero-byte case stored.
constexpr std::string_view kEmptyHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Builds the same bytes for the same size and seed. Since i * 31 repeats modulo 256 every 256
// bytes, the i >> 9 term shifts the pattern every 512: byte 0 is seed, byte 256 is seed again, and
// byte 512 is seed + 1. For non-empty content, byte 0 equals the seed, so different seeds give
// different hashes.
Bytes Content(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 9));
  return b;
}

// The declared hash comes last here although it is the first field of BlobOptions, so a test that
// needs just a type can leave the rest out.
BlobOptions Options(std::string mime, int64_t width = 0, int64_t height = 0,
                    std::string expect = "") {
  BlobOptions o;
  o.ExpectSHA256 = std::move(expect);
  o.Mime = std::move(mime);
  o.Width = width;
  o.Height = height;
  return o;
}

// Copies exactly the characters of the view, with no terminating zero, so the hash covers the text
// alone.
Bytes FromText(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string Upper(std::string s) {
  // The lambda takes unsigned char because toupper is undefined for negative values other than
  // EOF. The digits of a hash pass through unchanged.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  // A hash folder may not exist yet when a test plants a file there, and ofstream does not create
  // folders.
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // store can read the bytes as soon as the helper returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  // Stream buffer iterators take raw characters, so white space and zero bytes survive. A file
  // that cannot be opened gives empty content.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// GoogleTest builds a new fixture for each test, so no rows or files carry over between tests;
// cases inside one test do share the store. The members are public because the FindBlobFile cases
// reach them through a BlobsTest&, which protected access from the derived test class would not
// allow.
class BlobsTest : public testing::Test {
 public:
  void SetUp() override {
    blob_dir_ = dir_ / "blobs/sha256";
    // The blob folder lies beside project.db in the temp folder. A failed open ends SetUp here
    // with store_ still null, and the test body is then skipped.
    auto opened = Store::OpenAt(ctx_, dir_ / "project.db", blob_dir_);
    ASSERT_TRUE(opened) << opened.error().Message();
    store_ = *opened;
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there is no store to close.
    if (store_) {
      EXPECT_TRUE(store_->Close());
    }
  }

  // The reader only views content, so the caller's bytes must last until PutBlob returns. A
  // temporary passed in, as in Put(Content(110000, seed++)), lives that long.
  base::Result<Blob> Put(const Bytes& content, const BlobOptions& options = {}) {
    return PutBlob(ctx_, *store_, BytesReader(content), options);
  }

  int64_t Int(std::string_view sql, std::vector<Arg> args = {}) {
    auto n = dbOf(*store_).queryInt(ctx_, sql, std::move(args));
    EXPECT_TRUE(n) << n.error().Message();
    // A failed query has already been recorded above. The -1 lets the caller's comparison go on,
    // and it cannot match a real row count.
    return n.value_or(-1);
  }

  // Every regular file under the blob folder, by its path inside it.
  std::vector<std::string> Files() {
    std::vector<std::string> out;
    // The directory iterator throws on a folder that does not exist, and the guest copy test
    // deletes the whole blob folder before its reads.
    if (!fs::exists(blob_dir_)) return out;
    for (const auto& e : fs::recursive_directory_iterator(blob_dir_)) {
      // Folders are left out, so an empty hash folder that remains after a refused blob does not
      // count as leftover content.
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), blob_dir_).string());
    }
    return out;
  }

  std::vector<std::string> TempFiles() {
    std::vector<std::string> out;
    for (const std::string& f : Files()) {
      // Matches the file name alone, at any depth, so an unfinished file is found in the blob
      // folder itself or in a hash folder.
      if (fs::path(f).filename().string().starts_with(".incoming-")) out.push_back(f);
    }
    return out;
  }

  // Uses the folder the store was opened with, and gives the expected path whether or not a file
  // is there. Tests use it both to look for files and to plant them.
  std::string PathOf(std::string_view hash) { return paths::BlobPath(blob_dir_, hash); }

  base::Context ctx_ = base::Background();
  base::testing::TempDir dir_;
  std::string blob_dir_;
  // Declared after dir_, so its reference is released before the temp folder object is destroyed.
  std::shared_ptr<Store> store_;
};

// Checks both sides of the limit: 102,400 bytes must land in the row with no file, and 102,401
// must land in a file with NULL data. Each case then reads the content back through ReadBlob, so
// either form must return the same bytes.
TEST_F(BlobsTest, InlineUpTo102400BytesAndAFileAbove) {
  struct Case {
    std::string_view name;
    size_t size;
    bool inline_;
    bool in_bulk = false;
  };
  const Case cases[] = {
      {"empty content", 0, true},
      {"exactly 102,400 bytes", 102400, true},
      {"102,401 bytes", 102401, false},
      {"several read chunks", 300000, false},
      {"inside a bulk write", 200000, false, true},
  };
  // A new seed for each case keeps the non-empty contents apart, so no case can pass on a row or
  // file left by an earlier one.
  uint8_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes content = Content(c.size, seed++);
    // Starts out as a failure so that a bulk write which returned success without running its
    // callback would still fail the check on put below.
    base::Result<Blob> put = base::Fail(base::Error("not run"));
    if (c.in_bulk) {
      ASSERT_TRUE(store_->BulkWrite(ctx_, [&]() -> base::Status {
        // The callback returns Ok even when Put fails. The error is kept in put and reported after
        // the bulk write has ended.
        put = Put(content);
        return base::Ok();
      }));
    } else {
      put = Put(content);
    }
    ASSERT_TRUE(put) << put.error().Message();
    EXPECT_EQ(put->Hash, hashOf(content));
    EXPECT_EQ(put->Size, static_cast<int64_t>(c.size));
    // A time such as 2026-01-02T03:04:05.000000006Z has 30 characters: 10 for the date, T, 8 for
    // the time, a point, 9 digits of nanoseconds and Z.
    EXPECT_EQ(put->CreatedAt.size(), 30u);

    auto row =
        dbOf(*store_).query(ctx_, "SELECT data IS NULL, length(data), size FROM blobs WHERE hash = ?",
                      {Arg(put->Hash)});
    ASSERT_TRUE(row) << row.error().Message();
    ASSERT_EQ(row->Values.size(), 1u);
    EXPECT_EQ(num(row->Values[0][0]), c.inline_ ? 0 : 1);
    // SQLite's length(NULL) is NULL, so the length column has a number to compare only for an
    // inline row. For empty content it must be 0, with data not NULL.
    if (c.inline_) {
      EXPECT_EQ(num(row->Values[0][1]), static_cast<int64_t>(c.size));
    }
    EXPECT_EQ(num(row->Values[0][2]), static_cast<int64_t>(c.size));

    // Content is kept in one place: an inline blob must not leave a file behind, and a larger one
    // must have its file.
    EXPECT_EQ(fs::exists(PathOf(put->Hash)), !c.inline_);
    if (!c.inline_) {
      EXPECT_EQ(fs::file_size(PathOf(put->Hash)), c.size);
    }

    auto read = ReadBlob(ctx_, *store_, put->Hash);
    ASSERT_TRUE(read) << read.error().Message();
    EXPECT_TRUE(*read == content);
  }
  EXPECT_EQ(hashOf({}), kEmptyHash);
  auto empty = GetBlob(ctx_, *store_, kEmptyHash);
  ASSERT_TRUE(empty) << empty.error().Message();
  // With no bytes to sniff and no type from the caller, the type falls back to the generic one.
  EXPECT_EQ(empty->Mime, "application/octet-stream");
  EXPECT_TRUE(TempFiles().empty());
}

// A declared hash is compared without regard to case, but the row is stored under the lower-case
// form. Both sizes are tried because refused large content must also leave no file behind.
TEST_F(BlobsTest, DeclaredHash) {
  const Bytes small = Content(1000, 7);
  const Bytes large = Content(150000, 8);
  // A well-formed hash of other content, so the refusal comes from the comparison and not from the
  // shape of the string.
  const std::string wrong = hashOf(FromText("something else"));
  struct Case {
    std::string_view name;
    const Bytes* content;
    std::string declared;
    bool accepted;
  };
  const Case cases[] = {
      {"upper case, inline", &small, Upper(hashOf(small)), true},
      {"upper case, file", &large, Upper(hashOf(large)), true},
      {"wrong, inline", &small, wrong, false},
      {"wrong, file", &large, wrong, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each content is accepted in one case and refused in a later one. Without clearing the rows
    // and files first, the accepted copy would break the checks that a refusal leaves nothing.
    ASSERT_TRUE(dbOf(*store_).write(ctx_, {Statement{"DELETE FROM blobs", {}}}));
    fs::remove_all(blob_dir_);
    fs::create_directories(blob_dir_);

    auto put = Put(*c.content, Options("", 0, 0, c.declared));
    if (c.accepted) {
      ASSERT_TRUE(put) << put.error().Message();
      EXPECT_EQ(put->Hash, hashOf(*c.content));
      EXPECT_EQ(Int("SELECT count(*) FROM blobs WHERE hash = ?", {Arg(hashOf(*c.content))}), 1);
      continue;
    }
    ASSERT_FALSE(put);
    EXPECT_TRUE(base::Is(put.error(), ErrContentMismatch));
    EXPECT_EQ(put.error().Message(),
              "store: content does not match its declared sha256: declared " + wrong + ", got " +
                  hashOf(*c.content));
    EXPECT_EQ(Int("SELECT count(*) FROM blobs"), 0);
    // Files() lists temp files too, so this also proves that the refused content was cleaned up
    // before it reached its final name.
    EXPECT_EQ(Files(), std::vector<std::string>{});
  }
}

// Works on PrepareBlob alone, so no row is written. The near misses fix how much must match: 8
// bytes for PNG, 3 for JPEG, and an opening brace after optional white space for JSON, while an
// array does not count.
TEST_F(BlobsTest, MediaTypeSniffedFromTheFirstBytes) {
  struct Case {
    std::string_view name;
    Bytes content;
    std::string mime;  // given by the caller
    std::string want;
  };
  const Case cases[] = {
      {"PNG signature", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0}, "", "image/png"},
      {"7 bytes of a PNG signature",
       {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A},
       "",
       "application/octet-stream"},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, "", "image/jpeg"},
      {"two bytes of JPEG", {0xFF, 0xD8}, "", "application/octet-stream"},
      {"two spaces and a brace", FromText("  {\"a\":1}"), "", "application/json"},
      {"tabs and line ends, then a brace", FromText("\t\r\n{"), "", "application/json"},
      {"a JSON array", FromText("[1]"), "", "application/octet-stream"},
      {"empty", {}, "", "application/octet-stream"},
      {"the caller's type wins", FromText("{}"), "text/x-custom", "text/x-custom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = PrepareBlob(*store_, BytesReader(c.content), Options(c.mime));
    ASSERT_TRUE(row) << row.error().Message();
    EXPECT_EQ(row->Blob.Mime, c.want);
    // Data must be present even for the empty case, because absent Data means that the content is
    // in a file.
    ASSERT_TRUE(row->Data.has_value());
    EXPECT_TRUE(*row->Data == c.content);
  }
}

// A second put of the same bytes succeeds but changes nothing in the row: type, width, height and
// creation time stay as first given. The row is read back with GetBlob, so the check does not
// depend on what the second put returned.
TEST_F(BlobsTest, PuttingStoredContentAgainKeepsTheFirstRow) {
  struct Case {
    std::string_view name;
    Bytes content;
  };
  const Case cases[] = {{"inline", Content(500, 3)}, {"file", Content(120000, 4)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = Put(c.content, Options("image/png", 10, 20));
    ASSERT_TRUE(first) << first.error().Message();
    auto second = Put(c.content, Options("text/plain", 1, 2));
    ASSERT_TRUE(second) << second.error().Message();

    auto got = GetBlob(ctx_, *store_, first->Hash);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Mime, "image/png");
    EXPECT_EQ(got->Width, 10);
    EXPECT_EQ(got->Height, 20);
    EXPECT_EQ(got->Size, static_cast<int64_t>(c.content.size()));
    EXPECT_EQ(got->CreatedAt, first->CreatedAt);
    EXPECT_EQ(Int("SELECT count(*) FROM blobs WHERE hash = ?", {Arg(first->Hash)}), 1);
  }
}

// Shows the difference between the two checks: ReadBlob hashes the content and finds every damage
// here, while CheckBlob compares sizes and passes a file whose length is unchanged.
TEST_F(BlobsTest, DamagedOrMissingFiles) {
  struct Case {
    std::string_view name;
    std::function<void(const std::string& path)> damage;
    base::Error read_err;
    std::optional<base::Error> check_err;  // none: CheckBlob passes (it compares sizes only)
  };
  const Case cases[] = {
      {"file deleted", [](const std::string& p) { fs::remove(p); }, ErrBlobMissing, ErrBlobMissing},
      {"one byte changed",
       [](const std::string& p) {
         Bytes b = ReadFile(p);
         // XOR with 0xFF flips all 8 bits, so the byte is sure to differ while the file keeps its
         // 110,000 bytes.
         b[1000] ^= 0xFF;
         WriteFile(p, b);
       },
       ErrBlobContent, std::nullopt},
      {"file cut short", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) - 1); },
       ErrBlobContent, ErrBlobContent},
  };
  uint8_t seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At 110,000 bytes the content is over the inline limit and so has a file to damage. The new
    // seed gives each case a fresh blob in place of the one just damaged.
    auto put = Put(Content(110000, seed++));
    ASSERT_TRUE(put) << put.error().Message();
    // Proves the blob sound beforehand, so a later failure comes from the damage.
    ASSERT_TRUE(CheckBlob(ctx_, *store_, put->Hash));
    c.damage(PathOf(put->Hash));

    auto read = ReadBlob(ctx_, *store_, put->Hash);
    ASSERT_FALSE(read);
    EXPECT_TRUE(base::Is(read.error(), c.read_err)) << read.error().Message();
    EXPECT_EQ(read.error().Message(), c.read_err.Message() + ": " + put->Hash);
    EXPECT_TRUE(ContentLost(read.error()));

    auto check = CheckBlob(ctx_, *store_, put->Hash);
    EXPECT_EQ(check.has_value(), !c.check_err.has_value());
    if (c.check_err) {
      EXPECT_TRUE(base::Is(check.error(), *c.check_err)) << check.error().Message();
    }
  }
  // A hash without a row is not lost content, so callers can tell an unknown blob from a damaged
  // one.
  EXPECT_FALSE(ContentLost(ErrNotFound));
}

// The four calls that need a row report the same error and message. HasBlob instead answers false,
// since absence is a valid result for it.
TEST_F(BlobsTest, UnknownHashIsNotFound) {
  const std::string hash = hashOf(FromText("never stored"));
  struct Case {
    std::string_view name;
    std::function<base::Status()> op;
  };
  const Case cases[] = {
      {"GetBlob",
       [&]() -> base::Status {
         // Drops the value and passes the error out, so calls with different result types fit the
         // one Status signature of the table.
         TRY(GetBlob(ctx_, *store_, hash));
         return base::Ok();
       }},
      {"ReadBlob",
       [&]() -> base::Status {
         TRY(ReadBlob(ctx_, *store_, hash));
         return base::Ok();
       }},
      {"BlobPath",
       [&]() -> base::Status {
         TRY(BlobPath(ctx_, *store_, hash));
         return base::Ok();
       }},
      {"CheckBlob", [&] { return CheckBlob(ctx_, *store_, hash); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.op();
    ASSERT_FALSE(st);
    EXPECT_TRUE(base::Is(st.error(), ErrNotFound));
    EXPECT_EQ(st.error().Message(), "store: not found: blob " + hash);
  }
  auto has = HasBlob(ctx_, *store_, hash);
  ASSERT_TRUE(has);
  EXPECT_FALSE(*has);
}

// The file made for an inline blob is reused while it holds the row's bytes and replaced when it
// does not. The row stays the source of the content.
TEST_F(BlobsTest, BlobPathOfAnInlineBlobWritesItsFileOnce) {
  const Bytes content = Content(2000, 9);
  auto put = Put(content);
  ASSERT_TRUE(put) << put.error().Message();

  auto first = BlobPath(ctx_, *store_, put->Hash);
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_EQ(*first, PathOf(put->Hash));
  EXPECT_TRUE(ReadFile(*first) == content);
  // The inode tells whether the file was replaced: a new temp file renamed into place would have
  // another one, although path and content would look the same.
  struct stat before {};
  ASSERT_EQ(::stat(first->c_str(), &before), 0);

  auto again = BlobPath(ctx_, *store_, put->Hash);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, *first);
  struct stat after {};
  ASSERT_EQ(::stat(again->c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was written again";

  // A file that no longer holds the row's bytes is replaced.
  WriteFile(*first, Content(2000, 10));
  // The planted content is also 2,000 bytes long, so a comparison of sizes would miss it and the
  // bytes themselves have to be compared.
  auto repaired = BlobPath(ctx_, *store_, put->Hash);
  ASSERT_TRUE(repaired) << repaired.error().Message();
  EXPECT_TRUE(ReadFile(*repaired) == content);
  EXPECT_TRUE(TempFiles().empty());
}

// The input order is f1, i1, f2, but the rows are written as i1, f1, f2. The order matters because
// it decides the order of the no column, which other reads follow.
TEST_F(BlobsTest, BlobStatementsWriteInlineRowsFirstThenChunks) {
  // Leaves Data absent, which is what marks the row as file-backed; no file is needed because the
  // test does not read the content.
  auto file_row = [](std::string hash, std::string mime, int64_t w, int64_t h) {
    BlobRow r;
    r.Blob = {std::move(hash), 200000, std::move(mime), w, h, "2026-01-02T03:04:05.000000006Z"};
    return r;
  };
  BlobRow inline_row;
  inline_row.Blob = {"i1", 0, "", 0, 0, "2026-01-02T03:04:05.000000007Z"};
  // Present but empty, so this is an inline row whose content has zero bytes. Leaving Data unset
  // would turn it into a file-backed row.
  inline_row.Data = Bytes{};
  const std::vector<BlobRow> rows = {file_row("f1", "image/png", 3, 4), inline_row,
                                     file_row("f2", "", 0, 0)};

  auto stmts = blobStatements(rows);
  ASSERT_TRUE(stmts) << stmts.error().Message();
  // One statement for the inline row and one for both file-backed rows, which are far below 5,000.
  ASSERT_EQ(stmts->size(), 2u);
  EXPECT_EQ((*stmts)[0].Args.size(), 7u);
  // Both file-backed rows travel in a single argument, so the argument count does not grow with
  // the rows of a chunk.
  EXPECT_EQ((*stmts)[1].Args.size(), 1u);
  ASSERT_TRUE(dbOf(*store_).write(ctx_, *stmts));

  auto got = dbOf(*store_).query(
      ctx_,
      "SELECT hash, size, mime, width, height, created_at, data IS NULL, length(data) "
      "FROM blobs ORDER BY no");
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->Values.size(), 3u);
  struct Want {
    std::string hash;
    int64_t size;
    std::string mime;
    int64_t w, h;
    std::string created;
    int64_t data_null;
  };
  const Want want[] = {
      {"i1", 0, "", 0, 0, "2026-01-02T03:04:05.000000007Z", 0},
      {"f1", 200000, "image/png", 3, 4, "2026-01-02T03:04:05.000000006Z", 1},
      {"f2", 200000, "", 0, 0, "2026-01-02T03:04:05.000000006Z", 1},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(want[i].hash);
    const auto& v = got->Values[i];
    EXPECT_EQ(str(v[0]), want[i].hash);
    EXPECT_EQ(num(v[1]), want[i].size);
    EXPECT_EQ(str(v[2]), want[i].mime);
    EXPECT_EQ(num(v[3]), want[i].w);
    EXPECT_EQ(num(v[4]), want[i].h);
    EXPECT_EQ(str(v[5]), want[i].created);
    EXPECT_EQ(num(v[6]), want[i].data_null);
  }
  // The empty inline content is an empty blob, not NULL.
  EXPECT_EQ(num(got->Values[0][7]), 0);

  // No rows give an empty list and not an error, so a caller needs no special case for an empty
  // batch.
  auto none = blobStatements({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// Covers the three outcomes: an error when the path cannot be read as a file, nullopt when nothing
// usable is there, and a row when the content matches the hash.
TEST_F(BlobsTest, FindBlobFile) {
  const Bytes small = Content(300, 11);
  const Bytes large = Content(130000, 12);
  struct Case {
    std::string_view name;
    std::string hash;
    std::function<void(BlobsTest&)> setup;
    bool found;
    bool error;
    const Bytes* data;  // the inline content found, when any
  };
  const Case cases[] = {
      // A folder at the upper-case path would fail the read: only a hash test first avoids it.
      {"upper-case hash, without touching the disk", Upper(hashOf(small)),
       [&](BlobsTest& t) { fs::create_directories(t.PathOf(Upper(hashOf(small)))); }, false, false,
       nullptr},
      {"a folder where the file should be", hashOf(small),
       [&](BlobsTest& t) { fs::create_directories(t.PathOf(hashOf(small))); }, false, true,
       nullptr},
      {"no file", hashOf(FromText("absent")), [](BlobsTest&) {}, false, false, nullptr},
      {"a file of another content", hashOf(large),
       [&](BlobsTest& t) { WriteFile(t.PathOf(hashOf(large)), small); }, false, false, nullptr},
      {"a small file", hashOf(small),
       [&](BlobsTest& t) { WriteFile(t.PathOf(hashOf(small)), small); }, true, false, &small},
      {"a large file landed without its row", hashOf(large),
       [&](BlobsTest& t) { ASSERT_TRUE(PrepareBlob(*t.store_, BytesReader(large))); }, true, false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases use the same two hashes, so a folder or file planted by one would otherwise
    // decide the result of the next.
    fs::remove_all(blob_dir_);
    fs::create_directories(blob_dir_);
    c.setup(*this);

    auto found = FindBlobFile(*store_, c.hash);
    // The outer result is about reading the disk and the inner optional about finding a match, so
    // a missing or wrong file must still count as success here.
    ASSERT_EQ(found.has_value(), !c.error) << (found ? "" : found.error().Message());
    if (c.error) continue;
    ASSERT_EQ(found->has_value(), c.found);
    if (!c.found) continue;
    const BlobRow& row = **found;
    EXPECT_EQ(row.Blob.Hash, c.hash);
    // Size decides the form: 300 bytes come back in Data to be stored inline, while 130,000 bytes
    // stay in the file and Data is absent.
    EXPECT_EQ(row.Data.has_value(), c.data != nullptr);
    if (c.data) {
      EXPECT_TRUE(*row.Data == *c.data);
    }
    EXPECT_EQ(row.Blob.Size, static_cast<int64_t>(c.data ? c.data->size() : large.size()));
    EXPECT_EQ(row.Blob.Mime, "application/octet-stream");

    // The row found gives the content back once written.
    auto stmts = blobStatements({row});
    ASSERT_TRUE(stmts);
    ASSERT_TRUE(dbOf(*store_).write(ctx_, *stmts));
    auto read = ReadBlob(ctx_, *store_, c.hash);
    ASSERT_TRUE(read) << read.error().Message();
    EXPECT_TRUE(*read == (c.data ? *c.data : large));
  }
}

// Uses 1,200 inline rows and one file-backed row, so the walk has to carry on correctly from page
// to page. The result must name exactly the damaged blobs, in row order.
TEST_F(BlobsTest, VerifyBlobsWalksEveryPage) {
  std::vector<BlobRow> rows;
  for (int i = 0; i < 1200; ++i) {
    // The joined string is a temporary that lasts until PrepareBlob returns. That is enough,
    // because small content is handed back in Data.
    auto row = PrepareBlob(*store_, BytesReader("blob " + std::to_string(i)));
    ASSERT_TRUE(row);
    rows.push_back(std::move(*row));
  }
  auto stmts = blobStatements(rows);
  ASSERT_TRUE(stmts);
  ASSERT_TRUE(dbOf(*store_).write(ctx_, *stmts));
  // Positions are taken from the table and not from the rows vector, since VerifyBlobs reports in
  // the table's order.
  auto order = dbOf(*store_).query(ctx_, "SELECT hash FROM blobs ORDER BY no");
  ASSERT_TRUE(order);
  ASSERT_EQ(order->Values.size(), 1200u);
  auto hash_at = [&](size_t i) { return str(order->Values[i][0]); };

  // Damage in the first, second and third page, and a lost file after them.
  ASSERT_TRUE(dbOf(*store_).write(
      ctx_, {Statement{"UPDATE blobs SET data = x'00' WHERE hash = ?", {Arg(hash_at(2))}}}));
  // The row itself stays intact here. A wrong file beside an inline row is enough for the blob to
  // be reported.
  WriteFile(PathOf(hash_at(699)), FromText("not the content"));
  ASSERT_TRUE(BlobPath(ctx_, *store_, hash_at(1149)));  // a sound file beside an inline row
  // 104,000 bytes is over the inline limit, so this blob has only its file. It is put last, which
  // makes it the last hash expected below.
  auto lost = Put(Content(104000, 13));
  ASSERT_TRUE(lost);
  fs::remove(PathOf(lost->Hash));

  auto damaged = VerifyBlobs(ctx_, *store_);
  ASSERT_TRUE(damaged) << damaged.error().Message();
  EXPECT_EQ(*damaged, (std::vector<std::string>{hash_at(2), hash_at(699), lost->Hash}));
}

// The content is never put, so the database has no row for it: a guest's copy reads from the blob
// folder and fetches what is not there. A failed fetch must leave neither a blob file nor a temp
// file.
TEST_F(BlobsTest, AGuestCopyFetchesMissingContentOnce) {
  const Bytes content = Content(150000, 14);
  const std::string hash = hashOf(content);
  const std::string blob_path = PathOf(hash);
  const base::Error host_gone("host gone");
  // 256 × 1,024 × 1,024 bytes, the largest blob a fetch accepts. The mapping below is one byte
  // longer, so a single write goes over the limit.
  constexpr size_t kCap = 268435456;
  // The sink refuses an oversized write before it reads a byte, so these pages are never touched.
  void* huge =
      ::mmap(nullptr, kCap + 1, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure with MAP_FAILED, which is not a null pointer.
  ASSERT_NE(huge, MAP_FAILED);

  using Sink = std::function<base::Status(std::span<const uint8_t>)>;
  struct Case {
    std::string_view name;
    std::string hash;
    std::function<base::Status(const Sink&)> serve;
    std::string error;  // empty: the content is read
    int fetches;
  };
  const Case cases[] = {
      {"a missing blob", hash,
       [&](const Sink& sink) -> base::Status {
         // Delivers the content in two parts, 1,000 and then 149,000 bytes, so the sink has to
         // append them in order before the hash can match.
         TRY_STATUS(sink(std::span(content).first(1000)));
         return sink(std::span(content).subspan(1000));
       },
       "", 1},
      {"fetched bytes of another hash", hash,
       [](const Sink& sink) { return sink(Content(150000, 15)); },
       "store: blob's content does not match its hash: " + hash, 1},
      {"the fetch fails", hash, [&](const Sink&) -> base::Status { return base::Fail(host_gone); },
       "store: fetch blob " + hash + ": host gone", 1},
      {"over 268,435,456 bytes, the refusal ignored", hash,
       [&](const Sink& sink) -> base::Status {
         (void)sink(std::span(static_cast<const uint8_t*>(huge), kCap + 1));
         // Reports success although the sink refused the bytes, so the store must remember the
         // refusal itself and not rely on the fetch to pass it on.
         return base::Ok();
       },
       "store: fetch blob " + hash + ": a blob over 268435456 bytes", 1},
      {"a hash that is not lower-case hex", Upper(hash),
       [](const Sink&) -> base::Status { return base::Ok(); },
       "store: not found: blob " + Upper(hash), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is not made again, so each case starts without the content and a successful fetch
    // has to create the folders it needs.
    fs::remove_all(blob_dir_);
    int fetches = 0;
    StoreInternals::setFetch(*store_, 
        [&](const base::Context&, std::string_view h, const Sink& sink) -> base::Status {
          // Counts into a local of this loop round, so the handler must not be called after the
          // round ends. The next round replaces it.
          ++fetches;
          EXPECT_EQ(h, c.hash);
          return c.serve(sink);
        });
    ASSERT_TRUE(store_->IsCopy());

    auto read = ReadBlob(ctx_, *store_, c.hash);
    // Zero for the upper-case hash: it is refused before the host is asked.
    EXPECT_EQ(fetches, c.fetches);
    EXPECT_TRUE(TempFiles().empty());
    if (!c.error.empty()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().Message(), c.error);
      // Bad or partial content must not reach the final path, where a later read would take it for
      // the blob.
      EXPECT_FALSE(fs::exists(blob_path));
      continue;
    }
    ASSERT_TRUE(read) << read.error().Message();
    EXPECT_TRUE(*read == content);
    // Only the successful case gets here. The file it landed serves BlobPath, CheckBlob and a
    // second ReadBlob, so the fetch count is still 1 at the end.
    auto path = BlobPath(ctx_, *store_, hash);
    ASSERT_TRUE(path) << path.error().Message();
    EXPECT_EQ(*path, blob_path);
    EXPECT_TRUE(CheckBlob(ctx_, *store_, hash));
    EXPECT_TRUE(ReadBlob(ctx_, *store_, hash));
    EXPECT_EQ(fetches, 1);
  }
  // The handler refers to locals that are gone by now, while TearDown still has to close the
  // store, so it is removed first.
  StoreInternals::setFetch(*store_, {});
  ::munmap(huge, kCap + 1);
}

}  // namespace
}  // namespace tandrel::store
