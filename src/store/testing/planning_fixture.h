// What the tests of boards, task columns, epics and the plan share: a real
// store file in a temporary folder, a few captured frames and comments to
// point at, the actors that act, and a picture of every planning table for
// telling that a refused call wrote nothing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/testing/background.h"
#include "store/actors.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "store/testing/test_support.h"

namespace tandrel::store::planningtest {

using base::testing::kBg;

inline const Actor kPerson{"person", "Ann"};
inline const Actor kAgent{"agent", "bot"};
inline const Actor kOtherAgent{"agent", "other bot"};
inline const Actor kSystem{"system", "Tandrel"};
inline const Actor kNoAuthor{"app", "Tandrel"};

template <class T>
base::Status status(const base::Result<T>& r) {
  if (!r) return base::Fail(r.error());
  return base::Ok();
}
inline base::Status status(const base::Status& s) { return s; }

// The call's error wraps want and reads message exactly (when one is given).
inline ::testing::AssertionResult Refused(const base::Status& st, const base::Error& want,
                                          std::string_view message = {}) {
  if (st) return ::testing::AssertionFailure() << "succeeded; wanted " << want.Message();
  if (!base::Is(st.error(), want)) {
    return ::testing::AssertionFailure()
           << "\"" << st.error().Message() << "\" does not wrap \"" << want.Message() << "\"";
  }
  if (!message.empty() && st.error().Message() != message) {
    return ::testing::AssertionFailure()
           << "\"" << st.error().Message() << "\" is not \"" << message << "\"";
  }
  return ::testing::AssertionSuccess();
}

class PlanningTest : public storetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    exec(R"(INSERT INTO runs(id, doc, status) VALUES ('r1', '{}', 'running'))");
    exec(R"(INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s1', 'r1', 1, 'sig', '{}'))");
    exec(R"(INSERT INTO frames(id, run_id, step_id, doc) VALUES ('f1', 'r1', 's1', '{}'), ('f2', 'r1', 's1', '{}'))");
  }
  // A statement written straight to the store, past every check in code.
  base::Status raw(std::string sql, std::vector<Arg> args = {}) {
    return status(dbOf(*store_).write(kBg, {{std::move(sql), std::move(args)}}));
  }
  void exec(std::string sql, std::vector<Arg> args = {}) {
    auto st = raw(std::move(sql), std::move(args));
    ASSERT_TRUE(st) << st.error().Message();
  }
  std::string value(std::string sql, std::vector<Arg> args = {}) {
    auto rows = dbOf(*store_).query(kBg, sql, std::move(args));
    EXPECT_TRUE(rows) << rows.error().Message();
    if (!rows || rows->Values.empty() || rows->Values[0].empty()) return "";
    return text(rows->Values[0][0]);
  }
  int64_t count(std::string_view table, std::string_view where = "1") {
    auto n = dbOf(*store_).queryInt(kBg, base::Sprintf("SELECT count(*) FROM %s WHERE %s", table, where));
    EXPECT_TRUE(n) << n.error().Message();
    return n ? *n : -1;
  }

  // Open comments on frame f1, named by the given ids.
  void addComments(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
      exec("INSERT INTO comments(id, frame_id, status, status_actor_kind, status_actor, "
           "status_at, doc) VALUES (?, 'f1', 'open', 'person', 'Ann', 't', '{}')",
           {id});
    }
  }

  // Every row of every planning table, so two pictures differ when anything was written.
  std::string snapshot() {
    static constexpr std::string_view kTables[] = {
        "boards",       "board_items",  "boards_gone",  "task_columns",    "task_column_cards",
        "epics",        "epic_comments", "epic_screens", "epic_actor",     "plan_signals",
        "plan_areas",   "plan_aspiration"};
    std::string out;
    for (std::string_view t : kTables) {
      auto rows = dbOf(*store_).query(kBg, base::Sprintf("SELECT * FROM %s", t));
      EXPECT_TRUE(rows) << rows.error().Message();
      if (!rows) continue;
      out += std::string(t) + ":\n";
      for (const auto& r : rows->Values) {
        for (const auto& v : r) out += text(v) + "|";
        out += "\n";
      }
    }
    return out;
  }

  static std::string text(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return "NULL";
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return base::FormatFloatV(*d);
    return str(v);
  }
};

// n characters of text, each an accented letter of two bytes.
inline std::string chars(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "\u00e9";
  return s;
}

}  // namespace tandrel::store::planningtest
