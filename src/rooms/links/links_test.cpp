// Server and invite links: written then read back, and every bad link with the
// sentence of the first check it fails.
#include "rooms/links/links.h"

#include <gtest/gtest.h>

#include <set>

namespace tandrel::rooms::links {
namespace {

constexpr std::string_view kFp = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// 36 digits, the length of a token. It differs from kKey, so a reader that swapped room and key
// would fail the comparisons.
constexpr std::string_view kRoom = "0123456789abcdef0123456789abcdef0123";
constexpr std::string_view kKey = "fedcba9876543210fedcba9876543210fedc";

// The sentences are spelled out again here, so a change of wording in the reader shows up as a
// failing test.
constexpr std::string_view kStartJoin = "The link needs to start with tandrel://join/.";
constexpr std::string_view kStartServer = "The link needs to start with tandrel://server/.";
constexpr std::string_view kAddress = "Use a reachable server address with a port.";
constexpr std::string_view kFingerprint = "The link's server fingerprint is missing or damaged.";
constexpr std::string_view kPublish = "The publish key is missing or damaged. Copy the newest server link.";
constexpr std::string_view kIncomplete = "The project link is incomplete. Ask the project owner for a new link.";

// Puts address and query in as they are, without escaping, so that a case can carry a bad escape
// or a stray character.
std::string Join(std::string_view addr, std::string_view query) {
  return "tandrel://join/" + std::string(addr) + "?" + std::string(query);
}
// Writes fp, key, room, the sorted order the link writer uses, so the result can also be compared
// with a written link. The parameters are positional: to change the room, a case must pass fp and
// key too.
std::string Q(std::string_view fp = kFp, std::string_view key = kKey, std::string_view room = kRoom) {
  return "fp=" + std::string(fp) + "&key=" + std::string(key) + "&room=" + std::string(room);
}

TEST(Links, WrittenLinksReadBackToTheSameRecord) {
  // Names, IPv4 and bracketed IPv6 hosts, with ports up to both ends of the range, 1 and 65535.
  const Invite invites[] = {
      {"rooms.example.com:443", std::string(kFp), std::string(kRoom), std::string(kKey)},
      {"127.0.0.1:4443", std::string(kFp), std::string(kRoom), std::string(kKey)},
      {"[::1]:8443", std::string(kFp), std::string(kRoom), std::string(kKey)},
      {"[2001:db8::7]:1", std::string(kFp), std::string(kRoom), std::string(kKey)},
      {"localhost:65535", std::string(kFp), std::string(kRoom), std::string(kKey)},
  };
  for (const Invite& want : invites) {
    SCOPED_TRACE(want.Addr);
    auto got = ParseInvite(want.String());
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, want);
    // The invite's key serves as the publish key, as both have the same token form. The same
    // address thus goes through both kinds of link.
    const Endpoint server{want.Addr, want.Fingerprint, want.Code};
    auto back = ParseEndpoint(server.String());
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, server);
  }
}

TEST(Links, WritingFollowsTheLinkFormat) {
  const Invite invite{"[::1]:8443", std::string(kFp), std::string(kRoom), std::string(kKey)};
  // The brackets are escaped, while the colons of the host and the port stay readable.
  EXPECT_EQ(invite.String(), "tandrel://join/%5B::1%5D:8443?" + Q());
  const Endpoint server{"h:1", std::string(kFp), std::string(kKey)};
  EXPECT_EQ(server.String(),
            "tandrel://server/h:1?fp=" + std::string(kFp) + "&publish=" + std::string(kKey));
}

TEST(Links, InviteCasesGetTheFirstFailingSentence) {
  // The same digits as kFp in capitals, so the accepted case must give back kFp itself.
  const std::string upper_fp = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  struct Case {
    std::string_view name;
    std::string link;
    std::string_view words;  // empty: accepted
  };
  // The refused cases follow the reader's order: start of the link, address, fingerprint, then
  // room and key. Each damages a good link, mostly in one place. In "second path segment" the
  // address is "h:1/x", whose port "1/x" is not all digits. In "%2F in the address" the host
  // becomes "a/b", which holds a forbidden slash. A bad escape counts against the start when it is
  // in the path, but against the fingerprint when it is in the query.
  const Case cases[] = {
      {"plain", Join("h:1", Q()), ""},
      {"white space around, keys reordered",
       " \t\n" + Join("h:1", "room=" + std::string(kRoom) + "&key=" + std::string(kKey) + "&fp=" +
                                 std::string(kFp)) + "\n ",
       ""},
      {"scheme in capitals", "TANDREL://join/h:1?" + Q(), ""},
      {"upper-case fp is lower-cased", Join("h:1", Q(upper_fp)), ""},
      {"unknown keys are ignored", Join("h:1", Q() + "&x=1"), ""},
      {"localhost:443", Join("localhost:443", Q()), ""},
      {"capital J", "tandrel://Join/h:1?" + Q(), kStartJoin},
      {"other scheme", "https://join/h:1?" + Q(), kStartJoin},
      {"server link", "tandrel://server/h:1?fp=" + std::string(kFp) + "&publish=" + std::string(kKey),
       kStartJoin},
      {"user information", "tandrel://me@join/h:1?" + Q(), kStartJoin},
      {"fragment", Join("h:1", Q()) + "#x", kStartJoin},
      {"no authority", "tandrel:join/h:1?" + Q(), kStartJoin},
      {"line break inside", Join("h\n:1", Q()), kStartJoin},
      {"bad escape in the path", Join("h%zz:1", Q()), kStartJoin},
      {"address and fingerprint both bad: address wins", Join("h", "fp=1"), kAddress},
      {"no port", Join("127.0.0.1", Q()), kAddress},
      {"port 0", Join("h:0", Q()), kAddress},
      {"port 70000", Join("h:70000", Q()), kAddress},
      {"empty host", Join(":1", Q()), kAddress},
      {"0.0.0.0", Join("0.0.0.0:1", Q()), kAddress},
      {"[::]", Join("[::]:1", Q()), kAddress},
      {"host with a blank", Join("a b:1", Q()), kAddress},
      {"escaped line break in the host", Join("a%0Ab:1", Q()), kAddress},
      {"%2F in the address", Join("a%2Fb:1", Q()), kAddress},
      {"second path segment", "tandrel://join/h:1/x?" + Q(), kAddress},
      {"no fp", Join("h:1", "key=" + std::string(kKey) + "&room=" + std::string(kRoom)), kFingerprint},
      {"fp twice", Join("h:1", Q() + "&fp=" + std::string(kFp)), kFingerprint},
      {"62-digit fp", Join("h:1", Q(kFp.substr(0, 62))), kFingerprint},
      {"non-hex fp", Join("h:1", Q(std::string(kFp.substr(0, 63)) + "g")), kFingerprint},
      {"bad escape in the query", Join("h:1", Q() + "&x=%z"), kFingerprint},
      {"semicolon in the query", Join("h:1", Q() + ";x=1"), kFingerprint},
      {"upper-case room", Join("h:1", Q(kFp, kKey, "0123456789ABCDEF0123456789abcdef0123")), kIncomplete},
      {"room of 35", Join("h:1", Q(kFp, kKey, kRoom.substr(0, 35))), kIncomplete},
      {"key twice", Join("h:1", Q() + "&key=" + std::string(kKey)), kIncomplete},
      {"no key", Join("h:1", "fp=" + std::string(kFp) + "&room=" + std::string(kRoom)), kIncomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseInvite(c.link);
    if (c.words.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      // Checked for each accepted link, so reordered keys, unknown keys and a capital fp must all
      // lead to the same record.
      EXPECT_EQ(got->Fingerprint, kFp);
      EXPECT_EQ(got->Room, kRoom);
      EXPECT_EQ(got->Code, kKey);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.words);
    }
  }
}

TEST(Links, ServerLinkCases) {
  // Pieces of a good query; publish brings its own "&", so a case can append it twice or leave it
  // out.
  const std::string fp = "fp=" + std::string(kFp);
  const std::string publish = "&publish=" + std::string(kKey);
  struct Case {
    std::string_view name;
    std::string link;
    std::string_view words;
  };
  // An invite link is refused for its kind before its query is looked at. The other bad cases have
  // a good address and fingerprint, so they get as far as the publish key.
  const Case cases[] = {
      {"plain", "tandrel://server/h:1?" + fp + publish, ""},
      {"invite link", Join("h:1", Q()), kStartServer},
      {"publish twice", "tandrel://server/h:1?" + fp + publish + publish, kPublish},
      {"no publish", "tandrel://server/h:1?" + fp, kPublish},
      {"upper-case publish", "tandrel://server/h:1?" + fp + "&publish=FEDCBA9876543210FEDCBA9876543210FEDC",
       kPublish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseEndpoint(c.link);
    if (c.words.empty()) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, (Endpoint{"h:1", std::string(kFp), std::string(kKey)}));
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.words);
    }
  }
}

TEST(Links, AddressCheck) {
  // "unix" and "dns" are plain host names here, with no special meaning before the colon.
  for (std::string_view ok : {"localhost:443", "[::1]:1", "10.0.0.1:65535", "unix:4443", "dns:53"}) {
    EXPECT_TRUE(ValidateEndpointAddress(ok)) << ok;
  }
  for (std::string_view bad : {"localhost", "[::1]", "::1:80", "[::1]x:1", "h:+1", "h:", "h:-1", "[::ffff:0.0.0.0]:1",
                               "h?:1", "h#:1", "u@h:1", "h\t:1", "h\r:1"}) {
    auto st = ValidateEndpointAddress(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().Message(), kAddress);
  }
}

TEST(Links, TokensAndFingerprints) {
  // A set drops duplicates, so its size reaches 20 only if every token was different.
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string t = randomToken();
    EXPECT_TRUE(IsToken(t)) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 20u);
  EXPECT_EQ(fingerprint(std::string_view()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace tandrel::rooms::links
