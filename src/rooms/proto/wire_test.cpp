// The room protocol's wire form: messages serialise to the bytes encoded by
// hand from the field tables, protoc and protobufjs read and write the same,
// and the reserved numbers and names are in the compiled schema.
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/hex.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "rooms/proto/session.grpc.pb.h"
#include "rooms/proto/session.pb.h"

namespace tandrel::mp::v1 {
namespace {

std::string Hex(const std::string& bytes) {
  return base::LowerHex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

std::string Bytes(std::string_view hex) {
  std::string out;
  // Takes two digits at a time, so "1846" gives the bytes 0x18 and 0x46. A last odd digit would be
  // dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// One row serves two tests: serialise is run here in C++, while type and json go to protobufjs.
// Both must give hex, written in lower case without spaces.
struct Golden {
  std::string_view name;
  std::string_view type;  // message name in session.proto
  std::string_view json;  // the same message for protobufjs
  std::string_view hex;   // encoded by hand from the field tables
  std::function<std::string()> serialise;
};

std::vector<Golden> Goldens() {
  // Each field starts with a tag, field number * 8 + wire type: 0 for a varint, 1 for eight fixed
  // bytes, 2 for a length and then data. In the first row 08 is field 1 as a varint, and 1a is 3 *
  // 8 + 2, a string in field 3.
  return {
      {"hello", "Hello", R"({"protocol":4,"schema":21,"name":"A"})", "08041015" "1a0141",
       [] {
         Hello m;
         m.set_protocol(4);
         m.set_schema(21);
         m.set_name("A");
         return m.SerializeAsString();
       }},
      {"person owner is field 5", "Person", R"({"id":"p","color":70,"owner":true})",
       "0a0170" "1846" "2801",
       [] {
         Person m;
         m.set_id("p");
         // 70 is 0x46, below 128, so it fits one varint byte after the tag 18.
         m.set_color(70);
         m.set_owner(true);
         return m.SerializeAsString();
       }},
      {"welcome token is field 3", "Welcome", R"({"id":"i","token":"t","shareKey":"k"})",
       "0a0169" "1a0174" "42016b",
       [] {
         Welcome m;
         m.set_id("i");
         m.set_token("t");
         // Tag 42 is 8 * 8 + 2, so the share key is field 8. Fields come out in number order,
         // whatever the order of the setters.
         m.set_share_key("k");
         return m.SerializeAsString();
       }},
      {"client hello in the oneof", "ClientMsg", R"({"hello":{"protocol":4}})", "0a020804",
       [] {
         ClientMsg m;
         // The inner message 0804 is two bytes long, so it is wrapped as tag 0a, length 02 and
         // then its bytes.
         m.mutable_hello()->set_protocol(4);
         return m.SerializeAsString();
       }},
      {"server ended is field 8", "ServerMsg", R"({"ended":{"words":"x"}})", "42030a0178",
       [] {
         ServerMsg m;
         m.mutable_ended()->set_words("x");
         return m.SerializeAsString();
       }},
      {"publish complete", "PublishPart", R"({"complete":true})", "2001",
       [] {
         PublishPart m;
         m.set_complete(true);
         return m.SerializeAsString();
       }},
      {"presence doubles and view", "Presence", R"({"x":1,"view":{"frame":"f","w":0.5}})",
       "19000000000000f03f" "2a0c0a0166" "21000000000000e03f",
       [] {
         Presence m;
         // A double is eight bytes, low byte first, so 1.0 ends in f03f. Tag 19 is 3 * 8 + 1.
         m.set_x(1);
         m.mutable_view()->set_frame("f");
         // The view's length 0c is 12: three bytes for the frame and nine for w, its tag and eight
         // bytes.
         m.mutable_view()->set_w(0.5);
         return m.SerializeAsString();
       }},
      {"preview width varint", "PreviewRequest", R"({"token":"t","width":540})",
       "0a0174" "189c04",
       [] {
         PreviewRequest m;
         m.set_token("t");
         // 540 is 4 * 128 + 28. The low seven bits go first with the top bit set, 28 + 128 = 0x9c,
         // and then 04.
         m.set_width(540);
         return m.SerializeAsString();
       }},
      {"repeated bytes", "SnapshotRequest", R"({"cacheRows":true,"cachedRows":["YQ==","Yg=="]})",
       "1001" "1a0161" "1a0162",
       [] {
         SnapshotRequest m;
         m.set_cache_rows(true);
         // Bytes fields are not packed, so each entry repeats the tag 1a. The JSON row carries
         // them in base64: YQ== is a and Yg== is b.
         m.add_cached_rows("a");
         m.add_cached_rows("b");
         return m.SerializeAsString();
       }},
      {"publish header skips 3", "PublishHeader", R"({"protocol":4,"schema":21,"project":"p"})",
       "08041015" "220170",
       [] {
         PublishHeader m;
         m.set_protocol(4);
         m.set_schema(21);
         m.set_project("p");
         return m.SerializeAsString();
       }},
  };
}

TEST(Wire, MessagesSerialiseToTheHandEncodedBytes) {
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.name);
    // Compared as hex so that a failure prints readable digits.
    EXPECT_EQ(Hex(g.serialise()), g.hex);
  }
}

TEST(Wire, ProtocDecodesTheGoldensRaw) {
  if (!base::testing::HaveProgram(TANDREL_PROTOC)) GTEST_SKIP() << "no protoc";
  base::testing::TempDir dir;
  const std::string file = dir.Write("hello.bin", Bytes("08041015" "1a0141"));
  auto out = base::testing::Output(std::string(TANDREL_PROTOC) + " --decode_raw < " +
                                   base::testing::ShellQuote(file));
  ASSERT_TRUE(out);
  // Raw decoding uses no schema, so it shows field numbers for names, and below the owner flag
  // appears as 1, not true.
  EXPECT_EQ(*out, "1: 4\n2: 21\n3: \"A\"\n");

  const std::string person = dir.Write("person.bin", Bytes("0a0170" "1846" "2801"));
  out = base::testing::Output(std::string(TANDREL_PROTOC) + " --decode_raw < " +
                              base::testing::ShellQuote(person));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "1: \"p\"\n3: 70\n5: 1\n");
}

TEST(Wire, ProtobufjsEncodesTheSameBytes) {
  // Both are optional on a machine: without them the test is skipped, not failed.
  if (!base::testing::HaveProgram("node") ||
      !std::filesystem::exists(TANDREL_NODE_MODULES "/protobufjs/package.json")) {
    GTEST_SKIP() << "no node or protobufjs";
  }
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.name);
    auto out = base::testing::Output(
        "NODE_PATH=" + base::testing::ShellQuote(TANDREL_NODE_MODULES) + " node " +
        base::testing::ShellQuote(TANDREL_ROOMS_PROTO_TESTING "/encode.js") + " " +
        base::testing::ShellQuote(TANDREL_SESSION_PROTO) + " " + std::string(g.type) + " " +
        base::testing::ShellQuote(g.json));
    ASSERT_TRUE(out);
    // The script must print the hex alone: Output keeps a final newline, as the protoc test above
    // shows.
    EXPECT_EQ(*out, g.hex);
  }
}

TEST(Wire, DescriptorSetHoldsTheReservedNumbersAndNames) {
  std::ifstream in(TANDREL_SESSION_DESC, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  google::protobuf::FileDescriptorSet set;
  ASSERT_TRUE(set.ParseFromString(buf.str()));
  // The set must hold the one schema file, with no imports beside it.
  ASSERT_EQ(set.file_size(), 1);
  const auto& file = set.file(0);
  EXPECT_EQ(file.package(), "tandrel.mp.v1");
  ASSERT_EQ(file.service_size(), 1);
  std::vector<std::string> methods;
  for (const auto& m : file.service(0).method()) methods.push_back(m.name());
  // In the order of declaration. A new call, like a new message in the count below, needs its line
  // here changed with the schema.
  EXPECT_EQ(methods, (std::vector<std::string>{"Publish", "Play", "Snapshot", "Blob", "Preview"}));
  EXPECT_EQ(file.message_type_size(), 26);

  struct Reserved {
    std::string message;
    std::vector<int> numbers;
    std::vector<std::string> names;
  };
  const Reserved want[] = {
      {"Welcome", {2, 9, 10, 11}, {"name", "previews", "replicas", "retry_edits"}},
      {"Person", {4}, {}},
      {"PublishHeader", {3}, {"room_name"}},
  };
  for (const Reserved& r : want) {
    SCOPED_TRACE(r.message);
    // Stays null when the message is gone from the schema, and the assertion then stops the test
    // before it is used.
    const google::protobuf::DescriptorProto* found = nullptr;
    for (const auto& m : file.message_type()) {
      if (m.name() == r.message) found = &m;
    }
    ASSERT_NE(found, nullptr);
    std::vector<int> numbers;
    for (const auto& range : found->reserved_range()) {
      // A message's reserved range leaves out its end: start 9 and end 12 give 9, 10 and 11.
      for (int n = range.start(); n < range.end(); ++n) numbers.push_back(n);
    }
    std::vector<std::string> names(found->reserved_name().begin(), found->reserved_name().end());
    // Compares the full lists in order, so a number added to the reserved ones fails here just as
    // a removed one does.
    EXPECT_EQ(numbers, r.numbers);
    EXPECT_EQ(names, r.names);
  }
}

// protobuf 3.21 checks proto3 strings when parsing: a Refused whose words are
// not UTF-8 does not parse, so broken text from a server ends the call rather
// than reaching the person.
TEST(Wire, InvalidUtf8InAStringFailsTheParse) {
  Refused m;
  // 0a01ff is field 1 with a length of one and the byte ff, which cannot occur in UTF-8. Chunk
  // takes the same three bytes, as its field 1 is bytes and not a string.
  EXPECT_FALSE(m.ParseFromString(Bytes("0a01ff")));
  Chunk bytes_ok;
  EXPECT_TRUE(bytes_ok.ParseFromString(Bytes("0a01ff")));
}

TEST(Wire, ServicePathsFollowThePackage) {
  // gRPC builds each call's path from this name, as in /tandrel.mp.v1.Session/Preview, so renaming
  // the package or the service would cut off peers built with the old one.
  EXPECT_STREQ(Session::service_full_name(), "tandrel.mp.v1.Session");
}

}  // namespace
}  // namespace tandrel::mp::v1
