// The queue as the connection loop and the person's edits use it: limits,
// order across reopening, answers reaching the caller that waits, and the
// words for an edit that stays queued.
#include "base/testing/background.h"
#include "rooms/edit_queue/edit_queue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <future>
#include <thread>

#include "base/testing/temp_dir.h"
#include "rooms/proto/session.pb.h"
#include "store/engine/sqlite.h"

// The wire package tandrel.mp.v1 fixes the generated namespace; rooms code calls it v1.
namespace tandrel::rooms { namespace v1 = ::tandrel::mp::v1; }

namespace tandrel::rooms::edit_queue {
namespace {

using base::testing::kBg;

struct Queue {
  base::testing::TempDir dir;
  std::string path = dir.Path() + "/edits.db";
  std::unique_ptr<editQueue> q;
  Queue() { Reopen(); }
  void Reopen() {
    q.reset();
    auto opened = openEditQueue(kBg, path);
    ASSERT_TRUE(opened) << opened.error().Message();
    q = std::move(*opened);
  }
  // A submit whose session has ended: it stores the edit and returns at once.
  base::Status Park(std::string_view op, std::string_view args) {
    base::Signal over;
    over.Raise();
    auto r = q->submit(kBg, over, op, args);
    if (r) return base::Fail(base::Error("answered without a server"));
    return base::Fail(r.error());
  }
  int64_t Rows() {
    auto c = store::Conn::Open(path, true, std::chrono::seconds(2));
    auto rows = (*c)->Query(kBg, "SELECT count(*) FROM pending_edits");
    return std::get<int64_t>(rows->Values[0][0]);
  }
  std::string FirstKey() {
    auto f = q->first(kBg);
    EXPECT_TRUE(f) << f.error().Message();
    return *f ? (*f)->edit_key() : "";
  }
};

Answer answer(std::string value, std::string refused = "") {
  auto r = std::make_shared<v1::Result>();
  r->set_value(std::move(value));
  r->set_refused(std::move(refused));
  return r;
}

TEST(EditQueue, LimitsOfOneEditTheCountAndTheTotal) {
  const size_t mib8 = 8 << 20;
  struct Case {
    const char* name;
    std::vector<size_t> queued;  // args sizes already there
    size_t size;
    const base::Error* want;     // ErrSaved: stored
    int64_t rows;
  } cases[] = {
      {"exactly 8 MiB", {}, mib8, &ErrSaved, 1},
      {"8 MiB and one byte", {}, mib8 + 1, &ErrTooLarge, 0},
      {"the 256th edit", std::vector<size_t>(255, 1), 1, &ErrSaved, 256},
      {"the 257th edit", std::vector<size_t>(256, 1), 1, &ErrFull, 256},
      {"a total of exactly 32 MiB", {mib8, mib8, mib8}, mib8, &ErrSaved, 4},
      {"a total past 32 MiB", {mib8, mib8, mib8, mib8 - 1}, 2, &ErrFull, 4},
  };
  for (const auto& c : cases) {
    Queue q;
    for (size_t n : c.queued) ASSERT_TRUE(base::Is(q.Park("AddComment", std::string(n, 'a')).error(), ErrSaved));
    const base::Status st = q.Park("AddComment", std::string(c.size, 'b'));
    EXPECT_TRUE(base::Is(st.error(), *c.want)) << c.name << ": " << st.error().Message();
    EXPECT_EQ(q.Rows(), c.rows) << c.name;
  }
  EXPECT_EQ(ErrFull.Message(), "The edit queue is full. Reconnect to the room to send the pending edits.");
  EXPECT_EQ(ErrSaved.Message(), "Your edit was saved. Tandrel will send it when the room is available.");
}

TEST(EditQueue, RowsKeepTheirOrderAcrossReopeningAndLeaveOnlyWhenAnswered) {
  Queue q;
  ASSERT_TRUE(base::Is(q.Park("AddComment", "[1]").error(), ErrSaved));
  ASSERT_TRUE(base::Is(q.Park("EditComment", std::string("[\"\0\xff\"]", 6)).error(), ErrSaved));
  q.Reopen();
  auto f = q.q->first(kBg);
  ASSERT_TRUE(f && *f);
  EXPECT_EQ((*f)->op(), "AddComment");
  EXPECT_EQ((*f)->args(), "[1]");
  EXPECT_EQ((*f)->edit_key().size(), 36u);
  EXPECT_EQ((*f)->id(), 0u);

  // Nobody waits any more: false, and the next edit comes up.
  auto waited = q.q->acknowledge(kBg, (*f)->edit_key(), answer("{}"));
  ASSERT_TRUE(waited);
  EXPECT_FALSE(*waited);
  auto second = q.q->first(kBg);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->op(), "EditComment");
  EXPECT_EQ((*second)->args(), std::string("[\"\0\xff\"]", 6));
  ASSERT_TRUE(q.q->acknowledge(kBg, (*second)->edit_key(), answer("{}")));
  auto none = q.q->first(kBg);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);

  // The file holds the one table and no other.
  auto c = store::Conn::Open(q.path, true, std::chrono::seconds(2));
  auto tables = (*c)->Query(kBg, "SELECT name FROM sqlite_schema WHERE type = 'table'");
  ASSERT_TRUE(tables);
  ASSERT_EQ(tables->Values.size(), 1u);
  EXPECT_EQ(std::get<std::string>(tables->Values[0][0]), "pending_edits");
}

// What a queue holds read from its file while the queue is open: every edit
// not answered, oldest first; no file holds none, and a folder is an error.
TEST(EditQueue, QueuedEditsReadsTheUnansweredEditsInOrder) {
  Queue q;
  auto none = QueuedEdits(kBg, q.dir.Path() + "/absent.db");
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(QueuedEdits(kBg, q.dir.Path()));

  ASSERT_TRUE(base::Is(q.Park("AddComment", "[1]").error(), ErrSaved));
  ASSERT_TRUE(base::Is(q.Park("AddBoardItems", std::string("[\"b\0\xff\"]", 7)).error(), ErrSaved));
  ASSERT_TRUE(base::Is(q.Park("EditComment", "[3]").error(), ErrSaved));
  ASSERT_TRUE(q.q->acknowledge(kBg, q.FirstKey(), answer("{}")));
  auto held = QueuedEdits(kBg, q.path);
  ASSERT_TRUE(held) << held.error().Message();
  ASSERT_EQ(held->size(), 2u);
  EXPECT_EQ((*held)[0].op, "AddBoardItems");
  EXPECT_EQ((*held)[0].args, std::string("[\"b\0\xff\"]", 7));
  EXPECT_EQ((*held)[1].op, "EditComment");
  EXPECT_EQ((*held)[1].args, "[3]");
  EXPECT_EQ(q.Rows(), 2);
}

TEST(EditQueue, TheAnswerReachesTheWaitingCaller) {
  Queue q;
  base::Signal done;
  auto waiter = std::async(std::launch::async, [&] { return q.q->submit(kBg, done, "AddComment", "[]"); });
  ASSERT_TRUE(q.q->changed().Recv());  // the submit's nudge
  const std::string key = q.FirstKey();
  ASSERT_FALSE(key.empty());
  auto waited = q.q->acknowledge(kBg, key, answer("{\"ID\":\"c1\"}"));
  ASSERT_TRUE(waited);
  EXPECT_TRUE(*waited);
  auto got = waiter.get();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ((*got)->value(), "{\"ID\":\"c1\"}");
  EXPECT_EQ(q.Rows(), 0);
  EXPECT_TRUE(q.q->changed().TryRecv());  // the acknowledgement's nudge
}

TEST(EditQueue, ACallerThatStopsWaitingLeavesTheEditQueued) {
  // Its context ends, or the session ends; the answer comes later to nobody.
  for (bool by_context : {true, false}) {
    Queue q;
    base::Signal done;
    auto [ctx, cancel] = base::WithCancel(kBg);
    auto waiter = std::async(std::launch::async, [&, c = ctx] { return q.q->submit(c, done, "AddComment", "[]"); });
    const std::string key = [&] {
      for (;;) {
        if (std::string k = q.FirstKey(); !k.empty()) return k;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }();
    if (by_context) {
      cancel();
    } else {
      done.Raise();
    }
    auto got = waiter.get();
    ASSERT_FALSE(got);
    EXPECT_TRUE(base::Is(got.error(), ErrSaved)) << got.error().Message();
    EXPECT_EQ(q.Rows(), 1);
    auto waited = q.q->acknowledge(kBg, key, answer("", "store: not found"));
    ASSERT_TRUE(waited);
    EXPECT_FALSE(*waited);
    EXPECT_EQ(q.Rows(), 0);
    cancel();
  }
}

TEST(EditQueue, AnAnswerAlreadyThereWinsOverTheEndOfTheSession) {
  Queue q;
  base::Signal done;
  auto waiter = std::async(std::launch::async, [&] { return q.q->submit(kBg, done, "AddComment", "[]"); });
  std::string key;
  while ((key = q.FirstKey()).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(q.q->acknowledge(kBg, key, answer("42")));
  done.Raise();
  auto got = waiter.get();
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ((*got)->value(), "42");
}

TEST(EditQueue, AnUnknownKeyDeletesNothingAndStillSignals) {
  Queue q;
  ASSERT_TRUE(base::Is(q.Park("AddComment", "[]").error(), ErrSaved));
  while (q.q->changed().TryRecv()) {
  }
  auto waited = q.q->acknowledge(kBg, std::string(36, '0'), answer(""));
  ASSERT_TRUE(waited);
  EXPECT_FALSE(*waited);
  EXPECT_TRUE(q.q->changed().TryRecv());
  EXPECT_EQ(q.Rows(), 1);
}

// A queue file SQLite can't read is set aside under a name that says so,
// kept byte for byte, and the room gets an empty queue that works; twice, the
// second aside beside the first. A queue that can't be opened for another
// reason (a folder in its place) is still refused with the join's words.
TEST(EditQueue, AnUnreadableQueueIsSetAsideKeptAndMadeAgain) {
  struct Case {
    std::string_view name;
    std::function<void(const std::string& db)> damage;
  };
  const auto overwrite_start = [](const std::string& db) {
    {
      auto q = openEditQueue(kBg, db);
      ASSERT_TRUE(q) << q.error().Message();
      base::Signal over;
      over.Raise();
      ASSERT_FALSE((*q)->submit(kBg, over, "AddBoard", R"(["Damaged Q"])"));
    }
    std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
    f << std::string(100, 'x');
  };
  for (const Case& c : {Case{"no database", [](const std::string& db) { std::ofstream(db) << std::string(4096, 'x'); }},
                        Case{"its start overwritten", overwrite_start}}) {
    SCOPED_TRACE(c.name);
    base::testing::TempDir dir;
    const std::string db = dir.Path() + "/edits.db";
    std::vector<std::string> kept;
    for (size_t round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      c.damage(db);
      std::ifstream was(db, std::ios::binary);
      const std::string bytes(std::istreambuf_iterator<char>(was), {});

      std::string aside = "stale";
      auto q = openBeside(kBg, dir.Path(), &aside);
      ASSERT_TRUE(q) << q.error().Message();
      EXPECT_TRUE(aside.starts_with(db + ".unreadable-")) << aside;
      std::ifstream set(aside, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(set), {}), bytes);
      kept.push_back(aside);
      EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()).size(), round);
      for (const auto& k : kept) EXPECT_TRUE(std::filesystem::exists(k)) << k;
      auto first = (*q)->first(kBg);
      ASSERT_TRUE(first) << first.error().Message();
      EXPECT_EQ(*first, nullptr);
      ASSERT_TRUE((*q)->Close());
      // Opened again as it is, nothing more is set aside.
      auto again = openBeside(kBg, dir.Path(), &aside);
      ASSERT_TRUE(again) << again.error().Message();
      EXPECT_EQ(aside, "");
    }
  }

  base::testing::TempDir dir;
  std::filesystem::create_directory(dir.Path() + "/edits.db");
  std::string aside;
  auto q = openBeside(kBg, dir.Path(), &aside);
  ASSERT_FALSE(q);
  EXPECT_TRUE(q.error().Message().starts_with("The room's edit queue couldn't be opened: sqlite: ")) << q.error().Message();
  EXPECT_EQ(aside, "");
}

}  // namespace
}  // namespace tandrel::rooms::edit_queue
