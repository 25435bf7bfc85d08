// Frame part readings and component settings on a real store file: chunked
// upserts of readings, the frames a reader gets, the symbols that drew, the
// settings' limits, and two simultaneous setting changes both kept.
#include "store/capture/frame_parts.h"

#include <gtest/gtest.h>

#include <thread>

#include "store/blobs.h"
#include "store/capture/testing/runs_fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using storetest::CaptureStore;
using storetest::kBg;

class FramePartsTest : public CaptureStore {
 protected:
  // A failed read is reported and then treated as an empty list, so the test goes on to its own
  // expectations.
  std::vector<Parts> parts(int64_t version) {
    auto got = ListParts(kBg, store(), version);
    EXPECT_TRUE(got) << got.error().Message();
    return got.value_or(std::vector<Parts>{});
  }
  // Stores the content and returns its hash, or an empty string after reporting a failure.
  std::string blob(const std::string& content) {
    auto b = PutBlob(kBg, store(), BytesReader(content));
    EXPECT_TRUE(b) << b.error().Message();
    return b ? b->Hash : "";
  }
};

TEST_F(FramePartsTest, ReadingsUpsertByPairInChunks) {
  // An assertion that fails inside the lambda leaves the lambda and not the test, so the checks
  // after it still run.
  auto none = storetest::TracedSQL(store(), [&] { ASSERT_TRUE(PutParts(kBg, store(), {})); });
  EXPECT_EQ(storetest::Starting(none, "BEGIN"), 0u);

  std::vector<Parts> many;
  // Enough rows to need more than one statement: the checks below expect three inserts inside a
  // single transaction.
  for (int i = 0; i < 12000; ++i) {
    many.push_back({"t" + std::to_string(i), "i" + std::to_string(i), 1, "{}"});
  }
  auto seen = storetest::TracedSQL(store(), [&] { ASSERT_TRUE(PutParts(kBg, store(), many)); });
  EXPECT_EQ(storetest::Starting(seen, "INSERT INTO frame_parts"), 3u);
  EXPECT_EQ(storetest::Starting(seen, "BEGIN"), 1u);
  EXPECT_EQ(parts(1).size(), 12000u);

  // The row number is remembered to show later that replacing a reading updates its row and
  // doesn't delete and insert it again.
  const int64_t no = count("SELECT no FROM frame_parts WHERE tree = 't5' AND image = 'i5'");
  ASSERT_TRUE(PutParts(kBg, store(), {{"t5", "i5", 2, R"({"v":2})"}}));
  // A later row for the same pair within one call wins.
  ASSERT_TRUE(
      PutParts(kBg, store(), {{"t5", "i5", 3, R"({"v":3})"}, {"t5", "i5", 3, R"({"v":4})"}}));
  // Comparing the whole list proves two things: the later document won, and the pair was not
  // stored twice.
  EXPECT_EQ(parts(3), (std::vector<Parts>{{"t5", "i5", 3, R"({"v":4})"}}));
  EXPECT_EQ(count("SELECT no FROM frame_parts WHERE tree = 't5' AND image = 'i5'"), no);
  EXPECT_EQ(count("SELECT count(*) FROM frame_parts"), 12000);
  // A version without readings is an empty list, not an error.
  EXPECT_TRUE(parts(7).empty());
  EXPECT_EQ(parts(1).front(), (Parts{"t0", "i0", 1, "{}"}));
}

// Of five frames, f1 and f5 qualify. f2 has no tree, f3 has no image, and f4 has both but belongs
// to r2, which is being dropped.
TEST_F(FramePartsTest, PartFramesNeedBothBlobsAndALiveRun) {
  model::Run r;
  r.ID = "r1";
  r.Commit = "abc123";
  r.Facets.Platform = "android";
  r.Facets.DeviceModel = "Pixel 8";
  r.Facets.FoldState = "flat";
  r.Facets.Theme = "dark";
  r.Facets.Renderer = "compose";
  r.Facets.OS = "14";
  ASSERT_TRUE(AddRun(kBg, store(), r));
  run("r2");
  const std::string tree = blob("tree"), image = blob("image");
  steps({step("s1", "r1", 1, "j"), step("s2", "r2", 1, "j")});

  // Takes the frame by value and returns the changed copy, so each call below starts from its own
  // fresh frame.
  auto withBlobs = [&](FrameInput f, bool has_tree, bool has_image) {
    if (has_tree) f.Frame.Tree = model::TreeRef{tree, "tandrel.tree/1", 0};
    if (has_image) f.Frame.Image = model::ImageRef{image, 1170, 2532, 2, false};
    return f;
  };
  frames({withBlobs(frame("f1", "r1", "s1", "home"), true, true),
          withBlobs(frame("f2", "r1", "s1"), false, true),
          withBlobs(frame("f3", "r1", "s1"), true, false),
          withBlobs(frame("f4", "r2", "s2"), true, true),
          withBlobs(frame("f5", "r1", "s1", "cart"), true, true)});
  // Marks r2 as being dropped while its frame is still stored, so f4 can be hidden only by the
  // query's test against dropping.
  exec("INSERT INTO dropping(run_id) VALUES ('r2')");

  auto got = PartFrames(kBg, store());
  ASSERT_TRUE(got) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  // Refers into the result held by got, so it must not be used after got is assigned again further
  // down.
  const PartFrame& f1 = (*got)[0];
  EXPECT_EQ(f1.FrameID, "f1");
  EXPECT_EQ(f1.Tree, tree);
  EXPECT_EQ(f1.Image, image);
  EXPECT_EQ(f1.W, 1170);
  EXPECT_EQ(f1.H, 2532);
  EXPECT_EQ(f1.Scale, 2.0);
  EXPECT_FALSE(f1.ScreenID.empty());
  EXPECT_EQ(f1.ScreenName, "home");
  // Compares the seven fields taken from the run at once; the others are blanked on both sides
  // because they are checked separately.
  EXPECT_EQ((PartFrame{"", "", "", 0, 0, 0, "", "", "", f1.Platform, f1.Device, f1.Fold, f1.Theme,
                       f1.Renderer, f1.OS, f1.Commit}),
            (PartFrame{"", "", "", 0, 0, 0, "", "", "", "android", "Pixel 8", "flat", "dark",
                       "compose", "14", "abc123"}));
  EXPECT_EQ((*got)[1].FrameID, "f5");

  // Without a derived screen the screen's fields are empty.
  exec("DELETE FROM frame_screen WHERE frame_id = 'f5'");
  // f5 must still be listed, now without a screen, which is what the LEFT JOINs are for. This
  // relies on the Derive call inside PartFrames not putting the deleted row back.
  got = PartFrames(kBg, store());
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[1].ScreenID, "");
  EXPECT_EQ((*got)[1].ScreenName, "");
  EXPECT_EQ((*got)[1].Surface, "");
}

TEST_F(FramePartsTest, DrawnSymbolsAreComposablesStillReferred) {
  run("r1");
  run("r2");
  steps({step("s1", "r1", 1, "j"), step("s2", "r2", 1, "j")});
  auto attr = [](std::string step, std::string run, std::string symbol, std::string tier) {
    model::Attribution a;
    a.StepID = std::move(step);
    a.RunID = std::move(run);
    a.File = "Screen.kt";
    a.Symbol = std::move(symbol);
    a.Tier = std::move(tier);
    a.Line = 1;
    return a;
  };
  // Each row tests one condition: HomeScreen comes twice and must be listed once, onTap has
  // another tier, the third symbol is empty, and CartScreen loses its attribution below.
  ASSERT_TRUE(AddAttributions(
      kBg, store(),
      {attr("s1", "r1", "HomeScreen", "composable"), attr("s1", "r1", "HomeScreen", "composable"),
       attr("s1", "r1", "onTap", "handler"), attr("s1", "r1", "", "composable"),
       attr("s2", "r2", "CartScreen", "composable")}));
  // Every attribution of r2 goes, as a drop removes them; its target stays interned.
  exec("INSERT INTO dropping(run_id) VALUES ('r2')");
  // Attributions name their run through the step, so the rows of r2 are found by way of
  // attr_steps.
  exec("DELETE FROM attributions WHERE step_no IN (SELECT no FROM attr_steps WHERE run_id = 'r2')");
  exec("DELETE FROM dropping");
  // Without this check the test could pass merely because the target was gone, and would say
  // nothing about the attributions condition.
  ASSERT_EQ(count("SELECT count(*) FROM attr_targets WHERE symbol = 'CartScreen'"), 1);

  auto got = DrawnSymbols(kBg, store());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<std::string>{"HomeScreen"}));
}

// Goes through the three states of the setting in turn: never set, set to names, and set to an
// empty list, which must read back as a value and not as nullopt.
TEST_F(FramePartsTest, OwnNamesAreSortedAndWrittenOnlyWhenChanged) {
  auto fresh = OwnNames(kBg, store());
  ASSERT_TRUE(fresh) << fresh.error().Message();
  EXPECT_FALSE(fresh->has_value());

  ASSERT_TRUE(PutOwnNames(kBg, store(), {"b", "a", "b"}));
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'components.own'"), R"(["a","b"])");
  EXPECT_EQ(OwnNames(kBg, store())->value(), (std::vector<std::string>{"a", "b"}));

  // The list given here is already in its stored form, so the change must end at the comparison
  // without an insert.
  auto again = storetest::TracedSQL(store(), [&] {
    ASSERT_TRUE(PutOwnNames(kBg, store(), {"a", "b"}));
  });
  EXPECT_EQ(storetest::Starting(again, "INSERT INTO settings"), 0u);

  ASSERT_TRUE(PutOwnNames(kBg, store(), {}));
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'components.own'"), "[]");
  auto empty = OwnNames(kBg, store());
  ASSERT_TRUE(empty && empty->has_value());
  EXPECT_TRUE((*empty)->empty());

  // Valid JSON of the wrong shape. The expected message shows both layers: the prefix added by
  // OwnNames, then the decoder's complaint about the row.
  exec("UPDATE settings SET value = '{\"not\":\"a list\"}' WHERE key = 'components.own'");
  auto bad = OwnNames(kBg, store());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("store: read own names: store: bad row: "))
      << bad.error().Message();
}

// Guards the difference between "not set" and "empty": were the two treated as equal, nothing
// would be written here.
TEST_F(FramePartsTest, EmptyOwnNamesOnANewProjectWriteAnEmptyArray) {
  ASSERT_TRUE(PutOwnNames(kBg, store(), {}));
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'components.own'"), "[]");
}

TEST_F(FramePartsTest, FindsMeantKeepTheirLimits) {
  auto fresh = IntendedFinds(kBg, store());
  ASSERT_TRUE(fresh) << fresh.error().Message();
  EXPECT_TRUE(fresh->empty());

  struct Case {
    std::string_view name;
    std::string key, reason;
    std::string want;  // empty: accepted
  };
  // The cases share one store and run in order. The first adds the 2000-byte key that the last one
  // removes, and the refused 501-byte reason must leave the 500-byte one in place. Removing an
  // absent key of 2001 bytes is accepted because nothing would change.
  const Case cases[] = {
      {"key of 2,000 bytes", std::string(2000, 'k'), "why", ""},
      {"key of 2,001 bytes", std::string(2001, 'k'), "why",
       "store: keep a find meant: a find's key is 1 to 2000 bytes"},
      {"empty key", "", "why", "store: keep a find meant: a find's key is 1 to 2000 bytes"},
      {"removing a long key that is not there", std::string(2001, 'k'), "", ""},
      {"reason of 500 bytes", "a", std::string(500, 'r'), ""},
      {"reason of 501 bytes", "a", std::string(501, 'r'),
       "store: keep a find meant: a reason is 500 bytes at most"},
      {"removing", std::string(2000, 'k'), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = PutIntendedFind(kBg, store(), c.key, c.reason);
    if (c.want.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.want);
    }
  }
  EXPECT_EQ(*IntendedFinds(kBg, store()),
            (std::unordered_map<std::string, std::string>{{"a", std::string(500, 'r')}}));

  // Starts at 1 because "a" is left over from the cases: 499 new entries and that one make exactly
  // 500.
  for (int i = 1; i < kMaxSettingEntries; ++i) {
    ASSERT_TRUE(PutIntendedFind(kBg, store(), "find" + std::to_string(i), "meant"));
  }
  auto full = PutIntendedFind(kBg, store(), "one more", "meant");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().Message(), "store: keep a find meant: a project keeps 500 at most");
  // Changing a key already kept adds no entry, so it works even when the setting is full.
  EXPECT_TRUE(PutIntendedFind(kBg, store(), "find7", "meant after all"));
  EXPECT_EQ(IntendedFinds(kBg, store())->at("find7"), "meant after all");
  EXPECT_EQ(IntendedFinds(kBg, store())->size(), 500u);
  // The stored object lists its keys in byte order.
  EXPECT_TRUE(text("SELECT value FROM settings WHERE key = 'components.intended'")
                  .starts_with(R"({"a":")"));

  // Removing the last entry leaves an empty object.
  exec("UPDATE settings SET value = '{\"x\":\"y\"}' WHERE key = 'components.intended'");
  ASSERT_TRUE(PutIntendedFind(kBg, store(), "x", ""));
  EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'components.intended'"), "{}");
  // A stored JSON null reads as an empty map and not as a bad row.
  exec("UPDATE settings SET value = 'null' WHERE key = 'components.intended'");
  EXPECT_TRUE(IntendedFinds(kBg, store())->empty());
}

TEST_F(FramePartsTest, KindsByHandKeepTheirLimits) {
  struct Case {
    std::string_view name;
    std::string component, kind;
    std::string want;
  };
  // Run in order on one store: the last case removes the 200-byte name added by the first, which
  // leaves Row as the single entry.
  const Case cases[] = {
      {"name of 200 bytes", std::string(200, 'n'), "card", ""},
      {"name of 201 bytes", std::string(201, 'n'), "card",
       "store: keep a kind set by hand: a component's name is 1 to 200 bytes"},
      {"a kind of any length", "Row", std::string(5000, 'k'), ""},
      {"removing", std::string(200, 'n'), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = PutHandKind(kBg, store(), c.component, c.kind);
    if (c.want.empty()) {
      EXPECT_TRUE(st) << st.error().Message();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Message(), c.want);
    }
  }
  EXPECT_EQ(*HandKinds(kBg, store()),
            (std::unordered_map<std::string, std::string>{{"Row", std::string(5000, 'k')}}));
  // Together with Row these 499 names fill the setting to 500, so the next new name is refused.
  for (int i = 1; i < kMaxSettingEntries; ++i) {
    ASSERT_TRUE(PutHandKind(kBg, store(), "C" + std::to_string(i), "card"));
  }
  auto full = PutHandKind(kBg, store(), "Another", "card");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().Message(), "store: keep a kind set by hand: a project keeps 500 at most");
}

// Each change reads the setting inside its own write, so changes made at the
// same moment from two threads all stay.
TEST_F(FramePartsTest, SimultaneousChangesAreAllKept) {
  // Two threads with 60 keys each make 120 entries per setting, well under the limit of 500, so no
  // change is refused for lack of room.
  constexpr int kEach = 60;
  // The prefix keeps the keys of the two threads apart. Each thread switches between both
  // settings, so changes to either one can overlap.
  auto changes = [&](std::string prefix) {
    for (int i = 0; i < kEach; ++i) {
      auto st = PutIntendedFind(kBg, store(), prefix + std::to_string(i), "meant");
      EXPECT_TRUE(st) << st.error().Message();
      st = PutHandKind(kBg, store(), prefix + std::to_string(i), "card");
      EXPECT_TRUE(st) << st.error().Message();
    }
  };
  {
    // A jthread joins when it is destroyed, so the enclosing block makes sure that both threads
    // have finished before the entries are counted.
    std::jthread a(changes, "a");
    std::jthread b(changes, "b");
  }
  // If one change overwrote a map it had read too early, the other thread's entry would be missing
  // and the size would fall below 120.
  EXPECT_EQ(IntendedFinds(kBg, store())->size(), size_t(2 * kEach));
  EXPECT_EQ(HandKinds(kBg, store())->size(), size_t(2 * kEach));
}

}  // namespace
}  // namespace tandrel::store
