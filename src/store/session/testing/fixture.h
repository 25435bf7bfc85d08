// What the session tests share: one row in every live table and in the
// capture tables they lean on, written with the triggers set aside so that no
// authoring rule needs its actors, and blobs inline and in files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/testing/background.h"
#include "store/blobs.h"
#include "store/internal/raw.h"
#include "store/session/snapshot.h"
#include "store/store.h"

namespace tandrel::store::sessiontest {

using base::testing::kBg;

// The statements with the schema's triggers held off, as an import writes.
inline base::Status rawWrite(Store& s, const std::vector<std::string>& sqls) {
  return dbOf(s).writeTx(kBg, [&](Tx& tx) -> base::Status {
    return tx.WithoutTriggers([&]() -> base::Status {
      for (const auto& sql : sqls) TRY(tx.Exec({sql, {}}));
      return base::Ok();
    });
  });
}

inline const std::vector<std::string>& everyLiveRow() {
  static const std::vector<std::string> rows = {
      "INSERT INTO runs(id, doc, status) VALUES ('r1', '{}', 'finished')",
      "INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s1', 'r1', 1, 'sig', '{}')",
      "INSERT INTO frames(id, run_id, step_id, doc) VALUES ('f1', 'r1', 's1', '{}')",
      R"(INSERT INTO projects(id, doc) VALUES ('p1', '{"name":"shop","path":"/home/ann/shop"}'))",
      "INSERT INTO ingest_state VALUES ('r1', '/home/ann/runs/r1', 0, 0, 0, NULL, 1, NULL)",
      "INSERT INTO replay_sources VALUES ('s1')",
      R"(INSERT INTO comments(no, id, frame_id, status, status_actor_kind, status_at, doc) VALUES (1, 'c_1', 'f1', 'open', 'person', 't', '{"text":"hi","authorId":"a1"}'))",
      R"(INSERT INTO comments(no, id, frame_id, status, status_actor_kind, status_at, doc) VALUES (2, 'c_2', 'f1', 'open', 'person', 't', '{"text":"there"}'))",
      R"(INSERT INTO comment_thread(comment_id, doc) VALUES ('c_1', '{"text":"yes","authorId":"a1","byCollaborator":true}'))",
      "INSERT INTO comment_status_log(comment_id, from_status, to_status, actor_kind, at) VALUES ('c_1', 'open', 'sent', 'agent', 't')",
      "INSERT INTO comments_gone(id, actor_kind, at) VALUES ('c_0', 'person', 't')",
      "INSERT INTO anchors(id, comment_id, role, granularity, origin) VALUES ('a_1', 'c_1', 'r', 'g', '{}')",
      "INSERT INTO anchor_history(anchor_id, doc) VALUES ('a_1', '{}')",
      "INSERT INTO boards(id, name, author_kind, author, created_at, updated_at) VALUES ('b_1', 'Board', 'person', 'Ann', 't', 't')",
      "INSERT INTO board_items(id, board_id, kind, author_kind, created_at, updated_at, doc) VALUES ('bi_1', 'b_1', 'note', 'person', 't', 't', '{}')",
      "INSERT INTO boards_gone VALUES ('b_0', 'person', 'Ann', 't')",
      "INSERT INTO epics(id, name, author_kind, created_at, updated_at) VALUES ('ep_1', 'Epic', 'person', 't', 't')",
      "INSERT INTO epic_comments(epic_id, comment_id) VALUES ('ep_1', 'c_1')",
      "INSERT INTO task_columns(id, name, position, created_at, updated_at) VALUES ('col_1', 'Todo', 0, 't', 't')",
      "INSERT INTO task_column_cards(column_id, card_id) VALUES ('col_1', 'c_1')",
      "INSERT INTO handoffs(id, state, doc) VALUES ('h_1', 'new', '{}')",
      "INSERT INTO handoff_comments VALUES ('h_1', 'c_1')",
      "INSERT INTO plan_areas(name, position, created_at, updated_at) VALUES ('Checkout', 0, 't', 't')",
      "INSERT INTO plan_aspiration VALUES (1, 'Ship it', 't')",
      "INSERT INTO epic_screens(id, epic_id, position, kind, name, created_at, updated_at) VALUES ('es_1', 'ep_1', 0, 'new', 'Pay', 't', 't')",
      "INSERT INTO plan_signals(id, author_kind, text, created_at, updated_at) VALUES ('sg_1', 'person', 'hi', 't', 't')",
      "INSERT INTO project_blueprint(id, blueprint_id, version, attached_at, updated_at) VALUES (1, 'bp', '1', 't', 't')",
  };
  return rows;
}

// n bytes of a pattern no other blob of the tests repeats.
inline std::string content(size_t n, char seed) {
  std::string out(n, seed);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed + i % 7);
  return out;
}

// The hashes of the fixture's blobs: 5 bytes inline, 102,400 bytes (the
// largest inline), and 200,000 bytes in a file.
inline std::vector<std::string> fill(Store& s) {
  EXPECT_TRUE(rawWrite(s, everyLiveRow()));
  std::vector<std::string> hashes;
  for (auto [n, seed] : {std::pair<size_t, char>{5, 'a'}, {102400, 'b'}, {200000, 'c'}}) {
    const std::string bytes = content(n, seed);
    auto b = PutBlob(kBg, s, BytesReader(std::string_view(bytes)));
    EXPECT_TRUE(b) << b.error().Message();
    hashes.push_back(b ? b->Hash : "");
  }
  return hashes;
}

// Every part a reading gives, in order.
inline std::vector<SnapshotPart> partsOf(Store& s, bool live = false) {
  std::vector<SnapshotPart> out;
  auto st = snapshot(kBg, s, live, [&](SnapshotPart p) -> base::Status {
    out.push_back(std::move(p));
    return base::Ok();
  });
  EXPECT_TRUE(st) << st.error().Message();
  return out;
}

// A next function over the parts, ending with ErrEOF.
inline NextFunc partsFrom(const std::vector<SnapshotPart>& parts) {
  return [&parts, i = size_t{0}]() mutable -> base::Result<SnapshotPart> {
    if (i == parts.size()) return base::Fail(ErrEOF);
    return parts[i++];
  };
}

}  // namespace tandrel::store::sessiontest
