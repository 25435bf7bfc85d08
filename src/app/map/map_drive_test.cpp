// The map of landed runs as tandrel-appdrive prints it: run folders from the
// generator landed with the built tandrel, comments written through the
// write interface, the map against its golden JSON.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "app/testing/drive_test.h"
#include "app/testing/fixtures.h"
#include "base/json.h"
#include "base/testing/golden.h"
#include "base/testing/programs.h"
#include "paths/paths.h"
#include "project/write_interface.h"
#include "store/store.h"

namespace tandrel::app {
namespace {

using base::JsonValue;
using base::testing::ShellQuote;

class MapDrive : public DriveTest {
 protected:
  std::string Sqlite(const std::string& sql) {
    return base::testing::Run("sqlite3 " + ShellQuote(paths::ProjectDB(root_)) + " " + ShellQuote(sql)).Stdout;
  }
  // The map's answer with the commit (new in every repository) named HEAD,
  // the comments' random ids and the measured time left out.
  std::string Golden(JsonValue map) {
    map.erase("layoutTook");
    for (auto& p : map["pins"]) p.erase("id");
    std::string text = map.dump(2);
    for (size_t at; (at = text.find(head_)) != std::string::npos;) text.replace(at, head_.size(), "HEAD");
    return text + "\n";
  }

};

TEST_F(MapDrive, TheShopsMapsMatchTheirGoldenJson) {
  Land("", {"and1", "and2", "web1", "and3"});
  {
    // Two comments through the write interface: one on a frame the map
    // shows, one on a frame of a walk it does not show (the same screen).
    auto st = store::Store::Open(base::Background(), root_);
    ASSERT_TRUE(st) << st.error().Message();
    project::StoreWrites writes(*st);
    for (auto [frame, text] : std::vector<std::pair<std::string, std::string>>{
             {"and1/and1-l1/after", "Shown here"}, {"web1/web1-c1/after", "On the web walk"}}) {
      model::Comment c;
      c.FrameID = frame;
      c.Text = text;
      c.Author = "Ann";
      c.Pin = {0.5, 0.25};
      auto added = writes.AddComment(base::Background(), c);
      ASSERT_TRUE(added) << added.error().Message();
    }
    ASSERT_TRUE((*st)->Close());
  }
  auto got = Drive(R"(-- map -- set-view '{"query":"o"}' -- wait-layout -- map -- listed)"
                   " -- device-stack home -- off-device"
                   " -- index-search 'log in' -- index-search LOGIN -- index-search 'pay checkout'");
  ASSERT_EQ(got.size(), 11u);
  for (const auto& g : got) EXPECT_TRUE(g["ok"].get<bool>()) << g.dump();
  base::testing::ExpectGolden("app/shop_overview.json", Golden(got[1]["map"]));
  base::testing::ExpectGolden("app/shop_rows.json", Golden(got[4]["map"]));
  EXPECT_EQ(std::to_string(got[1]["map"]["pins"].size()) + "\n", Sqlite("SELECT count(*) FROM comments"));
  EXPECT_EQ(std::to_string(got[1]["map"]["asked"].get<int64_t>()) + "\n",
            Sqlite("SELECT count(*) FROM journeys"));
  EXPECT_EQ(got[5]["journeys"].size(), got[4]["map"]["journeys"].size());

  // Phone, tablet, then the device whose model names no size.
  const JsonValue& stack = got[6]["stack"];
  std::vector<std::string> devices;
  for (const auto& e : stack["entries"]) devices.push_back(e["name"].get<std::string>());
  EXPECT_EQ(stack["platform"], "android");
  EXPECT_EQ(devices, (std::vector<std::string>{"Phone", "Tablet", "Acme Phone"}));

  for (auto [at, want] : std::vector<std::pair<size_t, std::string>>{
           {8, "test/login"}, {9, "test/login"}, {10, "typed/home/cart/pay"}}) {
    SCOPED_TRACE(at);
    ASSERT_EQ(got[at]["found"].size(), 1u) << got[at].dump();
    EXPECT_EQ(got[at]["found"][0]["id"], want);
  }
}

TEST_F(MapDrive, FiftyJourneysOfTwentyEightScreensShowThirtyFive) {
  Land("wide", {"wide"});
  auto got = Drive("-- map");
  ASSERT_EQ(got.size(), 2u);
  const JsonValue& m = got[1]["map"];
  EXPECT_EQ(m["asked"], 50);
  EXPECT_EQ(m["shown"], 35);
  EXPECT_EQ(m["capped"], true);
  EXPECT_EQ(m["budget"], 1000);
  EXPECT_EQ(m["frames"].size(), 35u * 28u);
  EXPECT_EQ(std::to_string(m["asked"].get<int64_t>()) + "\n", Sqlite("SELECT count(*) FROM journeys"));
}

}  // namespace
}  // namespace tandrel::app
