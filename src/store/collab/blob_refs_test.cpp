// The registry of blob references on real store files: every hash a capture
// or a comment stores is registered, each registered reference keeps its blob
// through a sweep, and the sweep's query names exactly the blobs the rows name.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "store/blobs.h"
#include "store/capture/drop.h"
#include "store/capture/ingest.h"
#include "store/collab/comments.h"
#include "store/capture/internal/drop.h"
#include "store/internal/raw.h"
#include "store/schema/schema.h"
#include "store/store.h"
#include "store/capture/testing/capture_fixture.h"
#include "store/testing/test_support.h"

namespace tandrel::store {
namespace {

using storetest::makeFrame;
using storetest::makeRun;
using storetest::makeStep;
using storetest::TempDir;

// The sweep's query before the registry composed it, kept to compare with.
constexpr std::string_view kHandKeptRefs =
    "SELECT h FROM (SELECT trace_blob AS h FROM runs r WHERE r.status IN ('running', 'crashed')"
    " UNION SELECT doc ->> '$.image.blob' FROM frames"
    " UNION SELECT doc ->> '$.tree.blob' FROM frames"
    " UNION SELECT doc ->> '$.typedState.screenSpecBlob' FROM frames"
    " UNION SELECT doc ->> '$.blob' FROM evidence"
    " UNION SELECT p.value ->> '$.blob' FROM comments c, json_each(c.doc, '$.photos') p)"
    " WHERE h IS NOT NULL";

// Columns and paths that hold a blob's hash without keeping the blob: the
// blob rows themselves, and parts derived from a frame's blobs, which go
// with the frame.
const std::set<std::string> kNotKeepers = {
    "blobs.hash",
    "frame_parts.tree",
    "frame_parts.image",
};

std::string refName(const BlobRef& r) {
  std::string name = r.table + "." + r.column;
  if (!r.each.empty()) name += " " + r.each + "[*]";
  if (!r.path.empty()) name += " " + (r.each.empty() ? r.path : r.path.substr(2));
  return name;
}

// A JSON path with every array index written [*]: "$.photos[1].blob" is "$.photos[*].blob".
std::string anyIndex(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    const size_t close = path.find(']', i);
    if (path[i] == '[' && close != std::string::npos &&
        std::all_of(path.begin() + i + 1, path.begin() + close, ::isdigit)) {
      out += "[*]";
      i = close;
    } else {
      out += path[i];
    }
  }
  return out;
}

class BlobRefsTest : public storetest::StoreTest {
 protected:
  // A small blob with a row of its own.
  std::string blob(const std::string& content) {
    auto b = PutBlob(ctx_, *store_, BytesReader(std::string_view(content)));
    EXPECT_TRUE(b) << b.error().Message();
    return b ? b->Hash : "";
  }
  void exec(const std::string& sql, std::vector<Arg> args = {}) {
    auto r = dbOf(*store_).write(ctx_, {{sql, std::move(args)}});
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }
  std::set<std::string> hashes(std::string_view sql) {
    auto rows = dbOf(*store_).query(ctx_, sql);
    EXPECT_TRUE(rows) << rows.error().Message();
    std::set<std::string> out;
    if (rows) {
      for (const auto& r : rows->Values) out.insert(str(r[0]));
    }
    return out;
  }

  // One of everything that stores a blob, landed through the store's own
  // operations: a crashed run's trace and a finished one's, frames with a
  // picture, a tree and a screen spec, evidence, and a comment with photos.
  void landEverything() {
    const std::string trace = blob("trace"), old_trace = blob("finished trace"),
                      image = blob("image"), tree = blob("tree"), spec = blob("spec"),
                      log = blob("console log"), photo1 = blob("photo 1"), photo2 = blob("photo 2");
    blob("nobody's");

    Batch b;
    b.Steps.push_back(makeStep({"s1", "r1", 1, "", "", "f1", "Next"}));
    FrameInput f = makeFrame({"f1", "r1", "s1", "after", "app.home", "", "", 0, "typed", image});
    f.Frame.Tree = model::TreeRef{tree, "json", 3};
    f.Frame.TypedState = model::TypedState{"home", spec, ""};
    b.Frames.push_back(f);
    model::Evidence e;
    e.ID = "e1";
    e.RunID = "r1";
    e.StepID = "s1";
    e.Kind = "console";
    e.Blob = log;
    b.Evidence.push_back(e);
    ASSERT_TRUE(BeginIngest(ctx_, *store_, "/runs/r1", "", makeRun("r1", "web", "typed-only"), {}));
    b.Finish = Finish{"r1", "crashed", trace, "", false};
    ASSERT_TRUE(Commit(ctx_, *store_, b));

    ASSERT_TRUE(BeginIngest(ctx_, *store_, "/runs/r2", "", makeRun("r2", "web", "typed-only"), {}));
    Batch end;
    end.Finish = Finish{"r2", "passed", old_trace, "", true};
    ASSERT_TRUE(Commit(ctx_, *store_, end));

    model::Comment c;
    c.FrameID = "f1";
    c.Pin = {0.5, 0.5};
    c.Text = "two photos";
    c.Author = "Ada";
    c.Photos = {{photo1, "image/png", 1, 1, "a.png"}, {photo2, "image/png", 1, 1, "b.png"}};
    auto added = AddComment(ctx_, *store_, c);
    ASSERT_TRUE(added) << added.error().Message();
  }
};

TEST_F(BlobRefsTest, TheSweepQueryNamesWhatTheHandKeptOneDid) {
  landEverything();
  const std::set<std::string> composed = hashes(BlobRefsSQL());
  EXPECT_EQ(composed, hashes(kHandKeptRefs));
  // Seven of the nine: the finished run's trace and the unnamed blob are not kept.
  EXPECT_EQ(composed.size(), 7u);
}

// Every column of every table, and every JSON value inside one, that holds a
// stored blob's hash must be a registered reference (or a known non-keeper).
TEST_F(BlobRefsTest, EveryStoredHashIsRegistered) {
  landEverything();
  std::set<std::string> registered;
  for (const BlobRef& r : BlobRefs()) registered.insert(refName(r));

  auto tables = dbOf(*store_).query(ctx_, "SELECT name FROM sqlite_master WHERE type = 'table'");
  ASSERT_TRUE(tables) << tables.error().Message();
  std::set<std::string> found;
  for (const auto& t : tables->Values) {
    const std::string table = str(t[0]);
    auto cols = dbOf(*store_).query(ctx_, base::Sprintf("SELECT name FROM pragma_table_info('%s')", table));
    ASSERT_TRUE(cols) << cols.error().Message();
    for (const auto& c : cols->Values) {
      const std::string col = str(c[0]);
      const std::string plain = base::Sprintf(
          "SELECT count(*) FROM \"%s\" WHERE \"%s\" IN (SELECT hash FROM blobs)", table, col);
      auto n = dbOf(*store_).queryInt(ctx_, plain);
      ASSERT_TRUE(n) << n.error().Message();
      if (*n > 0) found.insert(table + "." + col);
      const std::string nested = base::Sprintf(
          "SELECT DISTINCT j.fullkey FROM \"%s\" t, json_tree(t.\"%s\") j WHERE json_valid(t.\"%s\")"
          " AND j.atom IN (SELECT hash FROM blobs)",
          table, col, col);
      auto keys = dbOf(*store_).query(ctx_, nested);
      ASSERT_TRUE(keys) << keys.error().Message();
      for (const auto& k : keys->Values) {
        const std::string key = anyIndex(str(k[0]));
        // An array's elements are named by the array's path and the element's.
        const size_t each = key.find("[*]");
        if (each == std::string::npos) {
          found.insert(table + "." + col + " " + key);
        } else {
          found.insert(table + "." + col + " " + key.substr(0, each + 3) + " " +
                       key.substr(each + 4));
        }
      }
    }
  }
  for (const std::string& f : found) {
    if (kNotKeepers.contains(f)) continue;
    EXPECT_TRUE(registered.contains(f)) << f << " holds blob hashes but is not a registered reference";
  }
  // And every registered reference was seen holding one, so the scan reaches them all.
  for (const std::string& r : registered) EXPECT_TRUE(found.contains(r)) << r;
}

// Each registered reference alone keeps its blob through a sweep, while a
// blob nothing names goes. A reference added to the registry needs a row here.
TEST_F(BlobRefsTest, EachReferenceKeepsItsBlobThroughASweep) {
  exec("INSERT INTO runs(id, doc, status) VALUES ('r0', '{}', 'running')");
  exec("INSERT INTO steps(id, run_id, seq, signature, doc) VALUES ('s0', 'r0', 1, 'sig', '{}')");
  exec("INSERT INTO frames(id, run_id, step_id, doc) VALUES ('f0', 'r0', 's0', '{}')");
  // How each reference names ?1 in a new row.
  const std::map<std::string, std::string> landings = {
      {"runs.trace_blob",
       "INSERT INTO runs(id, doc, status, trace_blob) VALUES ('rk', '{}', 'crashed', ?1)"},
      {"frames.doc $.image.blob",
       "INSERT INTO frames(id, run_id, step_id, doc) VALUES ('fi', 'r0', 's0',"
       " json_object('image', json_object('blob', ?1)))"},
      {"frames.doc $.tree.blob",
       "INSERT INTO frames(id, run_id, step_id, doc) VALUES ('ft', 'r0', 's0',"
       " json_object('tree', json_object('blob', ?1)))"},
      {"frames.doc $.typedState.screenSpecBlob",
       "INSERT INTO frames(id, run_id, step_id, doc) VALUES ('fs', 'r0', 's0',"
       " json_object('typedState', json_object('screenSpecBlob', ?1)))"},
      {"evidence.doc $.blob",
       "INSERT INTO evidence(id, run_id, kind, doc) VALUES ('ev', 'r0', 'console',"
       " json_object('blob', ?1))"},
      {"comments.doc $.photos[*] blob",
       "INSERT INTO comments(id, frame_id, status, status_actor_kind, status_actor, status_at, doc)"
       " VALUES ('cp', 'f0', 'open', 'person', 'Ada', 't',"
       " json_object('photos', json_array(json_object('blob', 'x'), json_object('blob', ?1))))"},
  };
  for (const BlobRef& ref : BlobRefs()) {
    const std::string name = refName(ref);
    SCOPED_TRACE(name);
    auto landing = landings.find(name);
    if (landing == landings.end()) {
      ADD_FAILURE() << "no landing for the registered reference " << name;
      continue;
    }
    const std::string kept = blob("kept through " + name), gone = blob("named by nobody " + name);
    exec(landing->second, {kept});
    auto swept = Sweep(ctx_, *store_);
    ASSERT_TRUE(swept) << swept.error().Message();
    auto has_kept = HasBlob(ctx_, *store_, kept);
    auto has_gone = HasBlob(ctx_, *store_, gone);
    ASSERT_TRUE(has_kept && has_gone);
    EXPECT_TRUE(*has_kept);
    EXPECT_FALSE(*has_gone);
  }
}

}  // namespace
}  // namespace tandrel::store
