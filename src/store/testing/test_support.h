// What the store's tests share: a temporary folder, the sqlite3 shell, a way
// into a handle's insides and the statements its writer runs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/child.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "store/store.h"

extern char** environ;

namespace tandrel::store {

struct StoreTestHook {
  static Conn& writer(Store& s) { return *s.db_->wdb_; }
  static base::Chan<Conn*>& readers(Store& s) { return s.db_->readers_; }
  static Conn& watcher(Store& s) { return *s.db_->watch_; }
};

namespace storetest {

using TempDir = base::testing::TempDir;

// A test with a store of its own in a temporary folder; the store is closed
// when the test ends, and the close must succeed.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Store::OpenAt(ctx_, dbPath(), blobDir());
    ASSERT_TRUE(opened) << opened.error().Message();
    store_ = *opened;
  }
  void TearDown() override {
    if (store_) {
      EXPECT_TRUE(store_->Close());
    }
  }

  std::string dbPath() const { return dir_ / "project.db"; }
  std::string blobDir() const { return dir_ / "blobs"; }
  Store& store() { return *store_; }

  const base::Context ctx_ = base::Background();
  TempDir dir_;
  std::shared_ptr<Store> store_;
};

// The text of every statement the store's writer starts while fn runs.
inline std::vector<std::string> TracedSQL(Store& s, const std::function<void()>& fn) {
  std::mutex mu;
  std::vector<std::string> seen;
  Conn& conn = StoreTestHook::writer(s);
  conn.Trace([&](std::string_view sql) {
    std::lock_guard lock(mu);
    seen.emplace_back(sql);
  });
  fn();
  conn.Trace(nullptr);
  return seen;
}

// Debian's sqlite3 shell run on a store file: sql (one or more statements) as
// its argument, its output and errors together, and its wait status.
inline base::testing::Ran Shell(const std::string& db, const std::string& sql,
                                std::string_view options = "-bail") {
  return base::testing::Run("sqlite3 " + std::string(options) + " " +
                            base::testing::ShellQuote(db) + " " + base::testing::ShellQuote(sql) +
                            " 2>&1");
}

// How many of the statements begin with prefix.
inline size_t Starting(const std::vector<std::string>& seen, std::string_view prefix) {
  return std::ranges::count_if(seen, [&](const std::string& s) { return s.starts_with(prefix); });
}

}  // namespace storetest
}  // namespace tandrel::store
