// A tool test's fixture: a real store in a temporary folder holding one run,
// step and frame, servers over it under chosen agent names, and calls of their
// tools by name that expect a reply or a refusal.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/background.h"
#include "base/testing/temp_dir.h"
#include "mcpserver/comment_moves.h"
#include "mcpserver/server.h"
#include "store/store.h"
#include "store/testing/raw_access.h"

namespace tandrel::mcpserver::testing {

using base::testing::kBg;
// The person the tests act as where a tool or store call needs one.
inline const store::Actor kPerson{"person", "Ann"};

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto st = store::Store::OpenAt(kBg, tmp_ / "project.db", tmp_ / "blobs");
    ASSERT_TRUE(st) << st.error().Message();
    st_ = *st;
    // The order follows the references: the step names run r1, and the frame names both r1 and s1.
    auto w = store::storetest::Write(
        *st_, {{"INSERT INTO runs(id, doc, status) VALUES ('r1', '{}', 'running')", {}},
               {"INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s1', 'r1', 1, 'sig', '{}')", {}},
               {R"(INSERT INTO frames(id, run_id, step_id, doc) VALUES ('f1', 'r1', 's1', '{"id":"f1","runId":"r1","stepId":"s1"}'))", {}}});
    ASSERT_TRUE(w) << w.error().Message();
  }
  void TearDown() override {
    // The hook is set through a free function and isn't part of the fixture, so it is cleared here
    // to keep one test's hook out of the next.
    setBeforeMoveHook(nullptr);
    // The servers share st_ through their Open callback, so they go before the store is closed.
    servers_.clear();
    if (st_) {
      EXPECT_TRUE(st_->Close());
    }
  }

  // Each call makes another server over the same store, so one test can act as several agents. The
  // reference stays good when servers_ grows, because the vector moves the owning pointers and not
  // the servers.
  Server& server(std::string agent = "acc-1", std::chrono::nanoseconds timeout = {}) {
    Options o;
    o.Project = {tmp_ / "repo", std::string(40, 'a'), tmp_ / "project.db"};
    o.Agent = std::move(agent);
    o.CallTimeout = timeout;
    o.Open = [this](const base::Context&, std::string_view) -> base::Result<std::shared_ptr<store::Store>> {
      return st_;
    };
    servers_.push_back(Server::newServer(std::move(o)));
    return *servers_.back();
  }

  ToolResult call(Server& s, std::string_view tool, const base::JsonValue& args) {
    auto r = s.callTool(kBg, tool, args);
    EXPECT_TRUE(r.has_value()) << tool;
    return r.value_or(ToolResult{});
  }
  base::JsonValue ok(Server& s, std::string_view tool, const base::JsonValue& args) {
    ToolResult r = call(s, tool, args);
    EXPECT_FALSE(r.isError) << tool << ": " << r.text;
    // A refused call has already failed the test; the empty object spares it from parsing
    // structured content that a refusal leaves empty.
    return r.isError ? base::JsonValue::object() : base::JsonValue::parse(r.structured);
  }
  std::string refused(Server& s, std::string_view tool, const base::JsonValue& args) {
    ToolResult r = call(s, tool, args);
    EXPECT_TRUE(r.isError) << tool << " succeeded: " << r.structured;
    return r.text;
  }
  static base::JsonValue idArgs(const std::string& id) {
    base::JsonValue a = base::JsonValue::object();
    a["id"] = id;
    return a;
  }
  // Takes the object by value, so the caller's arguments stay unchanged and calls can be nested to
  // add several keys.
  static base::JsonValue with(base::JsonValue a, const std::string& key, base::JsonValue v) {
    a[key] = std::move(v);
    return a;
  }

  // Declared first and so destroyed last, after the store and servers that use files in it.
  base::testing::TempDir tmp_;
  std::shared_ptr<store::Store> st_;
  std::vector<std::unique_ptr<Server>> servers_;
};

}  // namespace tandrel::mcpserver::testing
