// The glance: a read-only SQLite connection of its own, two queries, and a
// close whose failure is joined to the answer.
#include "store/capture/glance.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

#include "base/format.h"
#include "store/engine/sqlite.h"
#include "store/engine/tx.h"

namespace tandrel::store {

namespace {

// Answers from two queries on one short-lived connection. GlanceAt checks that the path exists,
// opens the database read-only, lets look fill the result and then closes, whether or not look
// succeeded. A failure of either query drops the whole answer.
constexpr std::chrono::milliseconds kGlanceBusy{30'000};

base::Result<Glance> look(const base::Context& ctx, Conn& db) {
  Glance g;
  auto runs = db.Query(ctx,
                       "SELECT json_extract(doc, '$.commit'), COALESCE(json_extract(doc, "
                       "'$.wallStart'), finished_at) FROM runs ORDER BY no DESC LIMIT 1");
  if (!runs) return base::Fail(base::Errorf("glance: runs: %w", runs.error()));
  // A project without runs is no fault: Commit and Time stay empty and the comments are still
  // counted.
  if (!runs->Values.empty()) {
    g.Commit = str(runs->Values[0][0]);
    g.Time = str(runs->Values[0][1]);
  }
  auto open = db.Query(ctx,
                       "SELECT count(*) FROM comments WHERE status NOT IN ('resolved', 'dismissed')");
  if (!open) return base::Fail(base::Errorf("glance: comments: %w", open.error()));
  // count(*) gives one row even for an empty table, so no row at all is an error and not a zero.
  if (open->Values.empty()) return base::Fail(base::Error("glance: comments gave no row"));
  g.OpenComments = num(open->Values[0][0]);
  return g;
}

}  // namespace

base::Result<Glance> GlanceAt(const base::Context& ctx, std::string_view db_path) {
  // stat needs a null-terminated string, which a string_view does not promise.
  const std::string path(db_path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return base::Fail(base::Errorf("glance: %w", base::PathErrno("stat", path, errno)));
  }
  auto db = Conn::Open(path, true, kGlanceBusy);
  if (!db) return base::Fail(base::Errorf("glance: open %s: %w", path, db.error()));

  base::Result<Glance> got = look(ctx, **db);
  auto closed = (*db)->Close();
  if (closed) return got;
  // Both failures are reported, so the close error does not hide the query's.
  if (!got) return base::Fail(base::Join({got.error(), closed.error()}));
  return base::Fail(base::WithPayload(closed.error().Message(), *got, {closed.error()}));
}

}  // namespace tandrel::store
