// Moving the older author key and placing key files without overwriting.
#include "storage/joined/author_key.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "storage/testing/fixture.h"

namespace tandrel::storage::joined {
namespace {

using namespace storage::testing;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AuthorKey, MovesTheOlderKeyOnceAndNeverOverwrites) {
  base::testing::TempDir tmp;
  const fs::path d(tmp.Path());
  const std::string key(32, '\x07');
  // value_or(true) turns an error into a mismatch too, so only a real false passes.
  EXPECT_EQ(MigrateAuthorKey(d.string()).value_or(true), false);  // nothing to move
  Put(d / "joined" / ".author-key", key);
  auto moved = MigrateAuthorKey(d.string());
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_TRUE(*moved);
  EXPECT_EQ(read(d / "author.key"), key);
  EXPECT_EQ(fs::status(d / "author.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The older file is copied and stays where it was.
  EXPECT_TRUE(fs::exists(d / "joined" / ".author-key"));
  // A different older key makes an overwrite visible: the second call must stop at the existing
  // author.key and leave the first bytes there.
  Put(d / "joined" / ".author-key", std::string(32, 'x'));
  EXPECT_EQ(MigrateAuthorKey(d.string()).value_or(true), false);
  EXPECT_EQ(read(d / "author.key"), key);

  const std::string other(32, 'o');
  // Called directly, the install gets past the check in MigrateAuthorKey, so it is the hard link
  // itself that has to refuse the existing file.
  auto again = InstallAuthorKeyBytes(
      d.string(), (d / "author.key").string(),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(other.data()), other.size()));
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), base::ErrExist));
  EXPECT_EQ(read(d / "author.key"), key);
  // This runs after one install that worked and one that was refused, so it covers the removal of
  // the temporary file on both ways out.
  for (const auto& e : fs::directory_iterator(d)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".author-key-"));  // no temporary left
  }
}

TEST(AuthorKey, AWrongSizeOrALinkIsRefused) {
  base::testing::TempDir tmp;
  const fs::path d(tmp.Path());
  // One byte short of a key.
  Put(d / "joined" / ".author-key", std::string(31, 'k'));
  auto bad = MigrateAuthorKey(d.string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "invalid author key in " + (d / "joined" / ".author-key").string());
  EXPECT_FALSE(fs::exists(d / "author.key"));

  Outside outside;
  // The link's target holds a full 32 bytes, so the refusal below comes from the link and not from
  // the size.
  Put(outside.Path() / "key", std::string(32, 'k'));
  fs::remove(d / "joined" / ".author-key");
  fs::create_symlink(outside.Path() / "key", d / "joined" / ".author-key");
  EXPECT_FALSE(MigrateAuthorKey(d.string()));
  EXPECT_FALSE(fs::exists(d / "author.key"));
}

}  // namespace
}  // namespace tandrel::storage::joined
