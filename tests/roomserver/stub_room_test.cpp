// The C++ guest (room-client join) against a Node stub room server: the stub
// checks the hello, the room metadata of every call, Snapshot's compressed
// request and the pace of presence; the guest applies the stub's Change,
// answers its operations from the stub's Results and ends with its Ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/testing/child.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/intents/intents.h"
#include "rooms/links/links.h"
#include "store/collab/boards.h"
#include "store/session/changes.h"
#include "store/session/testing/fixture.h"

namespace tandrel::roomtest {
namespace {

using store::sessiontest::kBg;
using json = nlohmann::json;
using namespace std::chrono_literals;

// A board made on a hosted store: the row its Change carries and the value
// its Result answers, as a room server would send them.
struct MadeBoard {
  json rows = json::array();
  std::string value;
  std::string id;
};

MadeBoard madeBoard(const std::string& dir) {
  MadeBoard out;
  auto s = store::Store::openAt(kBg, dir + "/project.db", dir + "/blobs", store::OpenMode::kHosted);
  EXPECT_TRUE(s) << s.error().Message();
  if (!s) return out;
  EXPECT_TRUE(store::StartChanges(kBg, **s));
  auto board = store::AddBoard(kBg, **s, "Flows", {"person", "Ann"});
  EXPECT_TRUE(board) << board.error().Message();
  auto taken = store::TakeChanges(kBg, **s, 100);
  EXPECT_TRUE(taken) << taken.error().Message();
  if (board && taken) {
    out.id = board->ID;
    out.value = *rooms::intents::EncodeValue<rooms::intents::op::AddBoard>(*board);
    for (const auto& r : taken->Rows) out.rows.push_back({{"table", r.Table}, {"key", r.Key}, {"doc", *r.Doc}});
  }
  EXPECT_TRUE((*s)->Close());
  return out;
}

TEST(Interop, TheGuestJoinsANodeStubRoomServer) {
  if (std::string_view(TANDREL_NODE).empty()) GTEST_SKIP() << "node is not installed";
  base::testing::TempDir dir;
  const MadeBoard board = madeBoard(dir.Path());
  ASSERT_FALSE(board.rows.empty());
  const rooms::testing::TestCert cert = rooms::testing::MakeCert("room.test");
  const std::string room = rooms::links::randomToken(), code = rooms::links::randomToken();
  // A long token, so that gzip shrinks the Snapshot request and must mark it.
  std::string token = "session-";
  for (int i = 0; i < 100; ++i) token += "ab";
  const json script = {
      {"room", room},
      {"code", code},
      {"name", "Ann"},
      {"token", token},
      {"id", "p_ann"},
      {"session", "Pairing"},
      {"project", "shop"},
      {"root_commit", "c0ffee"},
      {"answers",
       {{{"change", {{"seq", 1}, {"rows", board.rows}}}, {"value", board.value}},
        {{"refused", "The board is gone."}, {"kind", "store: not found"}}}},
  };
  std::ofstream(dir.Path() + "/script.json") << script.dump();
  base::testing::Child stub({TANDREL_NODE, TANDREL_E2E_ROOM "/stub_room.mjs", dir.Write("c.pem", cert.cert_pem),
                             dir.Write("k.pem", cert.key_pem), dir.Path() + "/script.json"},
                            {.in = true, .out = true});
  const std::string port = stub.ReadLine();
  ASSERT_FALSE(port.empty());
  const rooms::links::Invite invite{"127.0.0.1:" + port, rooms::links::fingerprint(cert.der), room, code};

  base::testing::Child client({TANDREL_ROOM_CLIENT, "join", "--invite", invite.String(), "--name", "Ann", "--cache",
                               dir.Path() + "/cache", "--data", dir.Path() + "/data"},
                              {.in = true, .out = true});
  auto next = [&](std::string_view kind) {
    for (std::string line; client.ReadLine(line);) {
      auto j = json::parse(line, nullptr, false);
      if (j.is_object() && j.value("event", "") == kind) return j;
    }
    return json();
  };
  const json joined = next("joined");
  ASSERT_TRUE(joined.is_object());
  EXPECT_EQ(joined.value("me", ""), "p_ann");
  EXPECT_EQ(joined.value("session", ""), "Pairing");
  EXPECT_EQ(joined.value("project", ""), "shop");

  // Three changes at once, then the last one again, then one more: the stub
  // sees each sent value differ from the one before, 50 ms or more apart.
  for (int x : {1, 2, 3}) client.Write("presence {\"frame\":\"f1\",\"x\":" + std::to_string(x) + "}\n");
  std::this_thread::sleep_for(150ms);
  client.Write("presence {\"frame\":\"f1\",\"x\":3}\n");
  std::this_thread::sleep_for(150ms);
  client.Write("presence {\"frame\":\"f2\",\"x\":4}\n");
  std::this_thread::sleep_for(150ms);

  client.Write("op AddBoard [\"Flows\"]\n");
  const json added = next("result");
  ASSERT_TRUE(added.is_object());
  EXPECT_EQ(added.value("value", ""), board.value);
  client.Write("op RenameBoard [\"b_gone\",\"x\"]\n");
  const json refused = next("error");
  EXPECT_EQ(refused.value("op", ""), "RenameBoard");
  EXPECT_EQ(refused.value("words", ""), "The board is gone.");

  // The stub's words reach the person cleaned of the hidden override.
  stub.Write("end The room was closed.\u202e\n");
  EXPECT_EQ(next("ended").value("words", ""), "The room was closed.");
  client.Write("leave\n");
  EXPECT_TRUE(next("left").is_object());
  EXPECT_EQ(client.Wait(), 0);

  stub.Write("report\n");
  const json report = json::parse(stub.ReadLine(), nullptr, false);
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["failures"], json::array()) << report.dump();
  EXPECT_EQ(report["hello"].value("name", ""), "Ann");
  EXPECT_EQ(report["hello"].value("code", ""), code);
  EXPECT_EQ(report["snapshot"].value("compressed", 0), 1);
  EXPECT_EQ(report["snapshot"].value("generation", "?"), "");
  const json calls = report["calls"];
  EXPECT_NE(std::find(calls.begin(), calls.end(), "/tandrel.mp.v1.Session/Play"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "/tandrel.mp.v1.Session/Snapshot"), calls.end());
  const json presence = report["presence"];
  ASSERT_FALSE(presence.empty());
  EXPECT_EQ(std::count_if(presence.begin(), presence.end(), [](const json& p) { return p.value("x", 0.0) == 3.0; }),
            1)
      << presence.dump();
  EXPECT_EQ(presence.back().value("frame", ""), "f2");
  EXPECT_EQ(presence.back().value("x", 0.0), 4.0);
  ASSERT_EQ(report["intents"].size(), 2u);
  EXPECT_EQ(report["intents"][0].value("op", ""), "AddBoard");
  EXPECT_EQ(report["intents"][0].value("args", ""), "[\"Flows\"]");
  EXPECT_EQ(report["intents"][1].value("op", ""), "RenameBoard");
  stub.CloseInput();
  EXPECT_EQ(stub.Wait(), 0);

  // The Change landed in the copy.
  if (base::testing::HaveProgram("sqlite3")) {
    const std::string db = joined.value("copy", "") + "/copy.db";
    EXPECT_EQ(base::testing::Output("sqlite3 -readonly " + base::testing::ShellQuote(db) +
                                    " \"SELECT name FROM boards WHERE id = '" + board.id + "'\""),
              "Flows\n");
  }
}

}  // namespace
}  // namespace tandrel::roomtest
