// A fresh store file with helpers that land capture records the way ingest
// does (runs, steps, frames, evidence and attributions through batches) and
// the few raw rows the capture tests need besides (comments, replay sources,
// ended ingests).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/background.h"
#include "model/capture.h"
#include "model/now.h"
#include "store/capture/ingest.h"
#include "store/capture/runs.h"
#include "store/internal/raw.h"
#include "store/store.h"
#include "store/testing/test_support.h"

namespace tandrel::store::storetest {

using base::testing::kBg;

class CaptureStore : public StoreTest {
 protected:
  std::string db() const { return dbPath(); }

  void exec(const std::string& sql, std::vector<Arg> args = {}) {
    auto r = dbOf(*store_).write(kBg, {{sql, std::move(args)}});
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }
  int64_t count(const std::string& sql, std::vector<Arg> args = {}) {
    auto n = dbOf(*store_).queryInt(kBg, sql, std::move(args));
    EXPECT_TRUE(n) << sql << ": " << n.error().Message();
    return n.value_or(-1);
  }
  std::string text(const std::string& sql, std::vector<Arg> args = {}) {
    auto rows = dbOf(*store_).query(kBg, sql, std::move(args));
    EXPECT_TRUE(rows) << sql << ": " << rows.error().Message();
    if (!rows || rows->Values.empty()) return "";
    return str(rows->Values.front()[0]);
  }

  void run(const std::string& id, const std::string& status = "") {
    model::Run r;
    r.ID = id;
    r.Status = status;
    r.Facets.Platform = "android";
    auto added = AddRun(kBg, *store_, r);
    ASSERT_TRUE(added) << added.error().Message();
  }
  void commit(const Batch& batch) {
    auto st = Commit(kBg, *store_, batch);
    ASSERT_TRUE(st) << st.error().Message();
  }
  // A step of run in sequence order with its after frame id (not landed here).
  static model::Step step(const std::string& id, const std::string& run, int64_t seq,
                          const std::string& journey, const std::string& after = "") {
    model::Step s;
    s.ID = id;
    s.RunID = run;
    s.Seq = seq;
    s.JourneyID = journey;
    s.FrameAfterID = after;
    s.Status = "passed";
    return s;
  }
  void steps(const std::vector<model::Step>& list,
             const std::map<std::string, std::map<std::string, int64_t>>& counters = {}) {
    Batch b;
    for (const model::Step& s : list) {
      StepInput in;
      in.Step = s;
      if (auto c = counters.find(s.ID); c != counters.end()) in.Counters = c->second;
      b.Steps.push_back(std::move(in));
    }
    commit(b);
  }
  // A frame claiming a screen key, so frames of one key share a screen.
  static FrameInput frame(const std::string& id, const std::string& run, const std::string& step,
                          const std::string& key = "") {
    FrameInput in;
    in.Frame.ID = id;
    in.Frame.RunID = run;
    in.Frame.StepID = step;
    in.Frame.Phase = "after";
    if (!key.empty()) {
      in.Claim = model::Identity{"typed", key, 1};
      in.Name = key;
    }
    return in;
  }
  void frames(const std::vector<FrameInput>& list) {
    auto st = AddFrames(kBg, *store_, list);
    ASSERT_TRUE(st) << st.error().Message();
  }
  void attributions(const std::vector<model::Attribution>& list) {
    auto st = AddAttributions(kBg, *store_, list);
    ASSERT_TRUE(st) << st.error().Message();
  }
  void replaySource(const std::string& step_id) {
    exec("INSERT INTO replay_sources(step_id) VALUES (?)", {Arg(step_id)});
  }
  // A comment row on a frame, as the collaboration records write one.
  void comment(const std::string& id, const std::string& frame_id) {
    exec(
        "INSERT INTO comments(id, frame_id, status, status_actor_kind, status_actor, status_at, "
        "doc) VALUES (?, ?, 'open', 'person', 'Ada', ?, json_object('id', ?))",
        {Arg(id), Arg(frame_id), Arg(model::Now()), Arg(id)});
  }
};

}  // namespace tandrel::store::storetest
