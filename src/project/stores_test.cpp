/*
 * Takes store holders through refusal, a shared opening, closing and failure, mostly with an
 * opener that makes a real store in a temporary folder. The opener counts its calls in opens_,
 * which shows whether Get reached it, and keeps its store in last_, so a test can examine one that
 * no caller received. A gate holds the opener back while a test acts during the opening. It must
 * be raised before the holder goes, because the holder's destructor waits for the attempt.
 */
#include "project/stores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/format.h"
#include "gitx/testing/test_repo.h"
#include "store/engine/errors.h"
#include "store/store.h"

namespace tandrel::project {
namespace {

using base::testing::TempDir;
using namespace std::chrono_literals;

class StoresTest : public ::testing::Test {
 protected:
  Project project() const {
    // The repository folder is not created, as the holder uses it only in messages. The store's
    // folder is not derived from the key either: the opener passes its paths to OpenAt directly.
    return Project{tmp_ / "repo", std::string(40, 'a'), tmp_ / "projects/aaaa/project.db"};
  }
  // Opens a real store at the project's path, after gate is raised when given.
  StoreOpener opener(std::optional<base::Signal> gate = std::nullopt) {
    // The lambda keeps this, so the holder must not outlive the fixture. The gate is captured as a
    // copy that shares its state with the test's own signal.
    return [this, gate](const base::Context& ctx, std::string_view key) {
      // Counted before the wait, so a test can see that an opening has begun while the gate still
      // holds it.
      ++opens_;
      EXPECT_EQ(key, std::string(40, 'a'));
      // This wait takes no context, so the holder's time-out does not end it; only raising the
      // gate does.
      if (gate) gate->Wait();
      auto st = store::Store::OpenAt(ctx, project().DBPath, tmp_ / "projects/aaaa/blobs");
      if (st) last_ = *st;
      return st;
    };
  }

  TempDir tmp_;
  // Atomic because the holder's background thread raises it while the test's thread may be reading
  // it.
  std::atomic<int> opens_ = 0;
  std::shared_ptr<store::Store> last_;  // the last store an opener opened
};

TEST_F(StoresTest, RefusesToCreateWhatTheAppHasNotMade) {
  Project p = project();
  auto holder = NewStores(p, 10s, opener());
  auto missing = holder->Get(base::Background());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::Is(missing.error(), ErrNoProject));
  EXPECT_EQ(missing.error().Message(),
            base::Sprintf("Tandrel has no project for this repository yet: %s (root commit %s). "
                          "Tandrel keeps it at %s once the project is opened in the app. Ask the "
                          "person to open this repository in Tandrel; nothing was created",
                          p.Repo, p.RootCommit, p.DBPath));

  std::filesystem::create_directories(std::filesystem::path(p.DBPath).parent_path());
  // Opening and closing the stream leaves a file of 0 bytes.
  std::ofstream(p.DBPath).close();
  // The same holder is asked again. A refusal leaves no attempt behind, so the file is examined
  // anew and the message changes.
  auto empty = holder->Get(base::Background());
  ASSERT_FALSE(empty.has_value());
  EXPECT_TRUE(base::Is(empty.error(), ErrNoProject));
  EXPECT_EQ(empty.error().Message(),
            base::Sprintf("Tandrel has no project for this repository yet: the store for %s "
                          "(root commit %s) at %s is empty, as if Tandrel stopped while creating "
                          "it. Ask the person to open this repository in Tandrel again; nothing "
                          "was changed",
                          p.Repo, p.RootCommit, p.DBPath));
  EXPECT_EQ(opens_, 0);
  EXPECT_EQ(std::filesystem::file_size(p.DBPath), 0u);

  // With creation allowed the opener is called, also for the empty file.
  Stores creating(p, 10s, opener(), true);
  auto st = creating.Get(base::Background());
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  EXPECT_EQ(opens_, 1);
  // The second Get hands out the same pointer, and the count stays at 1 because the opener is not
  // called again.
  EXPECT_EQ(*creating.Get(base::Background()), *st);
  EXPECT_EQ(opens_, 1);
  ASSERT_TRUE(creating.Close().has_value());
  auto closed = creating.Get(base::Background());
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(base::Is(closed.error(), store::ErrClosed));
}

TEST_F(StoresTest, CallersShareOneSlowOpening) {
  base::Signal gate;
  Stores holder(project(), 10s, opener(gate), true);
  std::shared_ptr<store::Store> got[2];
  // Each thread writes its own element and the test reads them only after the joins. A failed Get
  // leaves a null pointer, which the checks below catch.
  std::jthread a([&] { got[0] = holder.Get(base::Background()).value_or(nullptr); });
  std::jthread b([&] { got[1] = holder.Get(base::Background()).value_or(nullptr); });

  // A caller that cannot wait long gets the busy error; the opening goes on.
  auto [short_ctx, cancel] = base::WithTimeout(base::Background(), 50ms);
  // The gate is still shut, so the opening cannot finish within the 50 ms and only the deadline
  // can end this wait.
  auto impatient = holder.Get(short_ctx);
  cancel();
  ASSERT_FALSE(impatient.has_value());
  EXPECT_TRUE(base::Is(impatient.error(), ErrStoreBusy));
  EXPECT_EQ(impatient.error().Message(),
            "the Tandrel store is locked by another process: opening " + project().DBPath +
                " took longer than this call could wait. The Tandrel app or an import may be "
                "holding it; try again in a moment");

  auto [canceled_ctx, cancel_now] = base::WithCancel(base::Background());
  cancel_now();
  auto canceled = holder.Get(canceled_ctx);
  ASSERT_FALSE(canceled.has_value());
  EXPECT_TRUE(base::Is(canceled.error(), base::ErrCanceled));

  gate.Raise();
  a.join();
  b.join();
  ASSERT_NE(got[0], nullptr);
  EXPECT_EQ(got[0], got[1]);
  // Four callers, one opening: the two that gave up neither stopped it nor started another.
  EXPECT_EQ(opens_, 1);
  EXPECT_EQ(*holder.Get(base::Background()), got[0]);
  ASSERT_TRUE(holder.Close().has_value());
}

TEST_F(StoresTest, CloseDuringAnOpeningClosesWhatItOpens) {
  base::Signal gate;
  auto holder = std::make_unique<Stores>(project(), 10s, opener(gate), true);
  std::optional<base::Error> waiter_err;
  std::jthread waiter([&] {
    auto r = holder->Get(base::Background());
    if (!r) waiter_err = r.error();
  });
  while (opens_ == 0) std::this_thread::sleep_for(1ms);
  // The opener has been entered and stands at the gate, so Close has no store to close yet and
  // only marks the holder as closed.
  ASSERT_TRUE(holder->Close().has_value());
  gate.Raise();
  waiter.join();
  ASSERT_TRUE(waiter_err.has_value());
  EXPECT_TRUE(base::Is(*waiter_err, store::ErrClosed));
  // Destroying the holder joins its background thread, after which last_ can be read without a
  // race.
  holder.reset();
  ASSERT_NE(last_, nullptr);
  // last_ keeps the object alive, so a read on it can show that the store was closed and not
  // merely dropped.
  auto version = last_->DataVersion(base::Background());
  ASSERT_FALSE(version.has_value());
  EXPECT_TRUE(base::Is(version.error(), store::ErrClosed));
}

TEST_F(StoresTest, WordsFailedOpeningsAndForgetsThem) {
  struct Case {
    std::string_view name;
    StoreOpener open;
    std::string want;
    // Null when the error has no identity to check, as in the "other" case.
    const base::Error* is;
  };
  const std::string path = project().DBPath;
  const Case cases[] = {
      {"newer",
       [](const base::Context&, std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
         // Wrapped on purpose: the holder has to recognise the error by identity inside another
         // message.
         return base::Fail(base::Errorf("store: open x: %w", store::ErrNewerSchema));
       },
       "the Tandrel store at " + path +
           " was written by a newer Tandrel than this helper; use the helper inside that app: "
           "store: open x: store: database was written by a newer version of Tandrel",
       &store::ErrNewerSchema},
      {"slow",
       [](const base::Context& ctx, std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
         // Waits for the holder's own 50 ms to pass. The caller's context has no deadline, so the
         // words are "took over 50ms" and not those for an impatient caller.
         ctx.Wait();
         return base::Fail(ctx.Err().error());
       },
       "the Tandrel store is locked by another process: opening " + path +
           " took over 50ms. The Tandrel app or an import may be holding it; try again in a "
           "moment",
       &ErrStoreBusy},
      {"other",
       [](const base::Context&, std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
         return base::Fail(base::Error("disk on fire"));
       },
       "opening the Tandrel store at " + path + ": disk on fire", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A plain int is enough: the background thread raises it before it signals the end of the
    // attempt, and the test reads it after Get has returned.
    int calls = 0;
    Stores holder(project(), 50ms,
                  [&](const base::Context& ctx, std::string_view key) {
                    ++calls;
                    return c.open(ctx, key);
                  },
                  true);
    for (int i = 1; i <= 2; ++i) {
      auto r = holder.Get(base::Background());
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), c.want);
      if (c.is) {
        EXPECT_TRUE(base::Is(r.error(), *c.is));
      }
      EXPECT_EQ(calls, i);  // a failed attempt is not remembered
    }
  }
}

}  // namespace
}  // namespace tandrel::project
