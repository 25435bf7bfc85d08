// Moving the older author key and placing key files without overwriting.
#include "upkeep/joined/author_key.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "base/hex.h"
#include "base/testing/programs.h"

#include "upkeep/testing/fixture.h"

namespace tandrel::upkeep::joined {
namespace {

using namespace upkeep::testing;

// A missing file reads as an empty string, so callers compare with known content or check the
// size.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes one folder through its states: no key, an older key moved, then a newer older key that
// must be ignored.
TEST(AuthorKey, MovesTheOlderKeyOnceAndNeverOverwrites) {
  base::testing::TempDir tmp;
  const fs::path d(tmp.Path());
  const std::string key(32, '\x07');
  // value_or(true) turns an error into true, so this fails on an error as well as on a move.
  EXPECT_EQ(MigrateAuthorKey(d.string()).value_or(true), false);  // nothing to move
  Put(d / "joined" / ".author-key", key);
  auto moved = MigrateAuthorKey(d.string());
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_TRUE(*moved);
  EXPECT_EQ(read(d / "author.key"), key);
  EXPECT_EQ(fs::status(d / "author.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::exists(d / "joined" / ".author-key"));
  // The older file now differs from author.key, so a second move would show in the content.
  Put(d / "joined" / ".author-key", std::string(32, 'x'));
  EXPECT_EQ(MigrateAuthorKey(d.string()).value_or(true), false);
  EXPECT_EQ(read(d / "author.key"), key);

  const std::string other(32, 'o');
  // Calls the placing step directly, past the check in MigrateAuthorKey that would return early,
  // so that the refusal of the link itself is tested.
  auto again = InstallAuthorKeyBytes(
      d.string(), (d / "author.key").string(),
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(other.data()), other.size()));
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), base::ErrExist));
  EXPECT_EQ(read(d / "author.key"), key);
  for (const auto& e : fs::directory_iterator(d)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".author-key-"));  // no temporary left
  }
}

// One byte short is refused with the path in the message. The link then points to a key of the
// right length, so being a link is the only reason left to refuse it.
TEST(AuthorKey, AWrongSizeOrALinkIsRefused) {
  base::testing::TempDir tmp;
  const fs::path d(tmp.Path());
  Put(d / "joined" / ".author-key", std::string(31, 'k'));
  auto bad = MigrateAuthorKey(d.string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "invalid author key in " + (d / "joined" / ".author-key").string());
  EXPECT_FALSE(fs::exists(d / "author.key"));

  Outside outside;
  Put(outside.Path() / "key", std::string(32, 'k'));
  fs::remove(d / "joined" / ".author-key");
  fs::create_symlink(outside.Path() / "key", d / "joined" / ".author-key");
  // The Result itself is false here, which means an error, not the value false for nothing to
  // move.
  EXPECT_FALSE(MigrateAuthorKey(d.string()));
  EXPECT_FALSE(fs::exists(d / "author.key"));
}

// Only the room varies between invites, so tokens that differ under one key differ because of the
// room.
rooms::links::Invite inviteTo(std::string room) {
  return {"h:1", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", std::move(room),
          "fedcba9876543210fedcba9876543210fedc"};
}
const std::string kRoomA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kRoomB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

TEST(AuthorToken, IsTheHmacOfFingerprintAndRoom) {
  base::testing::TempDir tmp;
  const fs::path d(tmp.Path());
  // 32 plain letters and digits, which can also be passed to the shell command below without
  // quoting.
  const std::string key = "0123456789abcdefghijklmnopqrstuv";
  Put(d / "data" / "author.key", key);
  auto token = authorToken((d / "data").string(), (d / "joined").string(), inviteTo(kRoomA));
  ASSERT_TRUE(token) << token.error().Message();
  ASSERT_EQ(token->size(), 32u);
  // The length is checked before this point, so a machine without python3 still tests that much.
  if (!base::testing::HaveProgram("python3")) GTEST_SKIP() << "no python3";
  const rooms::links::Invite inv = inviteTo(kRoomA);
  auto want = base::testing::Output(
      "python3 -c 'import hmac,hashlib,sys; "
      "print(hmac.new(sys.argv[1].encode(), sys.argv[2].encode(), hashlib.sha256).hexdigest(), end=\"\")' " +
      key + " " + inv.Fingerprint + "/" + inv.Room);
  ASSERT_TRUE(want);
  EXPECT_EQ(base::LowerHex(*token), *want);
}

// Eight processes start with neither key nor folder, so they race to make the nested folders as
// well as the key. Equal tokens prove that all of them used the same key.
TEST(AuthorToken, ProcessesRacingToMakeTheKeyShareOne) {
  base::testing::TempDir tmp;
  const fs::path d(tmp.Path());
  const fs::path data = d / "data" / "nested";
  constexpr int kProcs = 8;
  std::vector<pid_t> kids;
  for (int i = 0; i < kProcs; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto t = authorToken(data.string(), "", inviteTo(kRoomA));
      // _exit skips the destructors and exit handlers the child inherited, so it does not clean up
      // what belongs to the parent.
      if (!t) ::_exit(1);
      // The stream is a temporary that closes at the end of the statement, so the token is written
      // before _exit, which would not flush it.
      std::ofstream(d / ("token-" + std::to_string(i))) << base::LowerHex(*t);
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string first = read(d / "token-0");
  // 32 bytes in hex. Without this check, missing token files would all read as empty and count as
  // equal.
  EXPECT_EQ(first.size(), 64u);
  for (int i = 1; i < kProcs; ++i) EXPECT_EQ(read(d / ("token-" + std::to_string(i))), first);
  EXPECT_EQ(fs::file_size(data / "author.key"), 32u);
  EXPECT_EQ(fs::status(data / "author.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const auto& e : fs::directory_iterator(data)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".author-key-"));
  }
  // A later call finds the key in place and must give the same token; only another room changes
  // it.
  auto again = authorToken(data.string(), "", inviteTo(kRoomA));
  auto other = authorToken(data.string(), "", inviteTo(kRoomB));
  ASSERT_TRUE(again && other);
  EXPECT_EQ(base::LowerHex(*again), first);
  EXPECT_NE(*other, *again);
}

// With an empty key folder the key is made in the joined folder, along with its missing parents.
// With a key folder set, an older key below it is moved and used, and the joined folder may be
// empty.
TEST(AuthorToken, UsesTheOlderPlaceWithoutAKeyFolderAndMovesTheOlderKey) {
  base::testing::TempDir tmp;
  const fs::path d(tmp.Path());
  auto in_joined = authorToken("", (d / "cache" / "joined").string(), inviteTo(kRoomA));
  ASSERT_TRUE(in_joined) << in_joined.error().Message();
  EXPECT_EQ(fs::file_size(d / "cache" / "joined" / ".author-key"), 32u);

  Put(d / "data" / "joined" / ".author-key", std::string(32, 'q'));
  auto moved = authorToken((d / "data").string(), "", inviteTo(kRoomA));
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_EQ(read(d / "data" / "author.key"), std::string(32, 'q'));
}

TEST(AuthorToken, ABadKeyFileIsAnErrorAndStaysAsItIs) {
  base::testing::TempDir tmp;
  const fs::path d(tmp.Path());
  // One byte on either side of the right size. The 33-byte file is caught only because the reader
  // asks for more than 32.
  for (size_t size : {31u, 33u}) {
    SCOPED_TRACE(size);
    Put(d / "author.key", std::string(size, 'k'));
    auto t = authorToken(d.string(), "", inviteTo(kRoomA));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().Message(), "invalid author key in " + (d / "author.key").string());
    EXPECT_EQ(read(d / "author.key"), std::string(size, 'k'));
  }
  fs::remove(d / "author.key");
  // A folder at the key's path is an error other than not existing, so no key may be made in its
  // place or inside it.
  fs::create_directory(d / "author.key");
  auto folder = authorToken(d.string(), "", inviteTo(kRoomA));
  ASSERT_FALSE(folder);
  EXPECT_TRUE(fs::is_directory(d / "author.key"));
  EXPECT_TRUE(fs::is_empty(d / "author.key"));
}

}  // namespace
}  // namespace tandrel::upkeep::joined
