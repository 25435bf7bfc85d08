// Playing landed frames through tandrel-appdrive: the ways out of each frame
// of a recorded walk with their hot boxes, and the pins on a played frame.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/testing/drive_test.h"
#include "base/json.h"
#include "project/write_interface.h"
#include "store/store.h"

namespace tandrel::app {
namespace {

using base::JsonValue;

class PlayDrive : public DriveTest {};

TEST_F(PlayDrive, ALandedWalkPlaysFromFrameToFrame) {
  // The frames of one landed walk are named by step, as in "play1/c1/after". The walk goes from h1
  // over c1 to y1, and the checks below rest on that order.
  Land("play", {"play1"});
  {
    // The comment is added through a store of its own, which is closed before Drive runs, so the
    // pin read below has come back from storage.
    auto st = store::Store::Open(base::Background(), root_);
    ASSERT_TRUE(st) << st.error().Message();
    project::StoreWrites writes(*st);
    model::Comment c;
    c.FrameID = "play1/c1/after";
    c.Text = "Too small";
    c.Author = "Ann";
    c.Pin = {0.5, 0.25};
    auto added = writes.AddComment(base::Background(), c);
    ASSERT_TRUE(added) << added.error().Message();
    ASSERT_TRUE((*st)->Close());
  }
  // Eight commands give nine results: got[0] comes before the first command, so command n answers
  // in got[n].
  auto got = Drive("-- transitions play1/h1/after -- transitions play1/c1/after -- transitions play1/y1/after"
                   " -- transitions gone -- pins-on play1/c1/after -- pins-on play1/h1/after -- pins-on gone"
                   " -- transitions");
  ASSERT_EQ(got.size(), 9u);
  for (size_t i = 1; i < 8; ++i) EXPECT_TRUE(got[i]["ok"].get<bool>()) << got[i].dump();

  struct Want {
    size_t at;
    JsonValue hot;
    std::string says, step, title;
  };
  // On the way from c1 to Pay, x + w is 0.75 + 0.25 and y + h is 0.875 + 0.125. Both end at 1, the
  // picture's edge, because the overhang is cut off.
  for (const Want& w : {Want{1, {{"x", 0.1}, {"y", 0.75}, {"w", 0.3}, {"h", 0.1}}, "Tap \"Cart\"", "play1/c1", "Cart"},
                        // Pay's box reaches past the picture's corner.
                        Want{2, {{"x", 0.75}, {"y", 0.875}, {"w", 0.25}, {"h", 0.125}}, "Tap \"Pay\"", "play1/y1",
                             "Pay"}}) {
    SCOPED_TRACE(w.at);
    const JsonValue& list = got[w.at]["transitions"];
    ASSERT_EQ(list.size(), 1u) << got[w.at].dump();
    const JsonValue& t = list[0];
    for (const char* k : {"x", "y", "w", "h"}) EXPECT_DOUBLE_EQ(t["hot"][k].get<double>(), w.hot[k].get<double>()) << k;
    EXPECT_EQ(t["says"], w.says);
    EXPECT_EQ(t["scrolled"], false);
    EXPECT_TRUE(t["in"].is_null());  // no scene was stored
    ASSERT_EQ(t["outcomes"].size(), 1u);
    const JsonValue& o = t["outcomes"][0];
    EXPECT_EQ(o["stepId"], w.step);
    EXPECT_EQ(o["frameId"], w.step + "/after");
    EXPECT_EQ(o["title"], w.title);
    EXPECT_EQ(o["journey"], "Buy");
    // 1 is the match kind of a press made on the asked frame itself.
    EXPECT_EQ(o["match"], 1);
  }
  EXPECT_TRUE(got[3]["transitions"].empty());  // the walk's end
  EXPECT_TRUE(got[4]["transitions"].empty());  // a frame that is gone

  const JsonValue& cart = got[5];
  EXPECT_EQ(cart["found"], true);
  EXPECT_EQ(cart["frame"]["title"], "Cart");
  EXPECT_EQ(cart["frame"]["journey"], "scenario/buy");
  EXPECT_EQ(cart["frame"]["w"], 40);
  ASSERT_EQ(cart["pins"].size(), 1u) << cart.dump();
  EXPECT_EQ(cart["pins"][0]["text"], "Too small");
  EXPECT_EQ(cart["pins"][0]["frame"], "play1/c1/after");
  EXPECT_EQ(cart["pins"][0]["y"], 0.25);
  EXPECT_TRUE(got[6]["pins"].empty());
  // An unknown frame is an answer, not an error: the loop above has already required "ok" here,
  // and "found" tells the difference. A command without its frame argument fails instead.
  EXPECT_EQ(got[7]["found"], false);
  EXPECT_TRUE(got[7]["pins"].empty());
  EXPECT_EQ(got[8]["ok"], false);  // no frame named
}

}  // namespace
}  // namespace tandrel::app
