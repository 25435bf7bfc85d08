// Dropping replaced captures under the derive lock (each run one transaction,
// opened and closed by its `dropping` mark), deleting journeys, and sweeping
// blob rows and files that nothing refers to.
#include "store/capture/drop.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/random.h"
#include "base/scope_exit.h"
#include "devices/devices.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "store/capture/derive.h"
#include "store/engine/docs.h"
#include "store/engine/statement_list.h"
#include "store/capture/internal/derive.h"
#include "store/capture/internal/drop.h"
#include "store/internal/raw.h"
#include "store/internal/rows.h"
#include "store/schema/schema.h"
#include "store/store.h"

namespace tandrel::store {

namespace {

using namespace std::chrono_literals;

// Removes captures that newer runs replace and then reclaims the space they used. Drop and
// DropJourneys take the derive lock and let a dropper delete rows run by run, gathering a report
// as it goes; if anything was deleted, the screens are derived again before the lock is released.
// They leave blob files alone. Sweep does that part: it deletes unreferenced blob rows first, then
// their files, then files without a row, then unused dictionary rows, and vacuums last. Once
// deleting has begun, errors carry the report so far, so a caller still learns what went.
constexpr std::chrono::seconds kOrphanAge = 1h;
// Used by mostlyFree: below 64 MiB of free space a vacuum is not worthwhile, from 256 MiB it is
// done whatever the ratio, and in between a quarter of the pages must be free.
constexpr int64_t kVacuumFreeMin = 64ll << 20;
constexpr int64_t kVacuumFreeAlways = 256ll << 20;
constexpr double kVacuumRatio = 0.25;

// Runs of the scope: all of them for the empty text, else those of the JSON array ?2.
constexpr std::string_view kScopeIDs = "(?2 = '' OR id IN (SELECT value FROM json_each(?2)))";
// The same test for queries that join runs under the alias r. The empty text and an empty array
// are opposites here: '' takes in every run, while [] takes in none.
constexpr std::string_view kScopeRuns = "(?2 = '' OR r.id IN (SELECT value FROM json_each(?2)))";

// Replay sources of run ?1 that no remaining step of the run replays.
constexpr std::string_view kUnreplayed =
    "SELECT st.id FROM steps st WHERE st.run_id = ?1"
    " AND st.id IN (SELECT step_id FROM replay_sources)"
    " AND st.id NOT IN (SELECT ref.value FROM steps owner, json_each(owner.doc, '$.replayPath') ref"
    " WHERE owner.run_id = ?1 AND owner.id NOT IN (SELECT step_id FROM replay_sources))";

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// The error unchanged in its text, carrying the partial report (base::As<T>).
template <class T>
base::Error withReport(const base::Error& err, const T& report) {
  return base::WithPayload(err.Message(), report, {err});
}

// To be used while the caller holds the derive lock, since it ends in recomputeLocked. One object
// serves one drop: report grows over the calls, and its deleted flag decides later whether route
// verdicts go and whether screens are derived again. It holds references to the context and the
// store and must not outlive them.
class dropper {
 public:
  dropper(const base::Context& ctx, Store& store) : ctx_(ctx), s_(store) {}

  Dropped report;
  std::set<std::string> keep;  // runs that stay whatever their number

  // Gives the scope text for ?2: empty for no device, which means all runs, else a JSON array of
  // the older runs that the new ones replace. It goes over the same rows twice, first collecting
  // the core and platform pairs that new runs drew on this device, then picking the older runs
  // with one of those pairs.
  base::Result<std::string> deviceScope(int64_t mark, std::string_view device) {
    if (device.empty()) return std::string();
    // A run with its device, and whether it came after the mark.
    enum class run { kId, kNew, kModel, kFold, kCore, kPlatform };
    static const RowShape<run> shape{
        {run::kId, "id"},
        {run::kNew, "no > ?"},
        {run::kModel, "coalesce(doc ->> '$.facets.deviceModel', '')"},
        {run::kFold, "coalesce(doc ->> '$.facets.foldState', '')"},
        {run::kCore, "coalesce(doc ->> '$.core.id', '')"},
        {run::kPlatform, "coalesce(doc ->> '$.facets.platform', '')"},
    };
    // The mark is bound inside the select list, so each row says whether it is new. With a mark of
    // 7, run 8 gives 1 and run 7 gives 0.
    auto rows = dbOf(s_).query(ctx_, "SELECT " + shape.Select() + " FROM runs", {mark});
    if (!rows) return base::Fail(base::Errorf("drop: list the runs' devices: %w", rows.error()));

    std::vector<std::pair<std::string, std::string>> drew;
    for (const auto& values : rows->Values) {
      const Row<run> r(values);
      if (r.Int(run::kNew) != 1) continue;
      auto [preset, found] = devices::Match(r.Text(run::kModel), r.Text(run::kFold));
      // New runs must match the device exactly; one of an unknown device adds no pair. Should no
      // pair be found, no older run can enter the scope.
      if (found && preset.ID == device) {
        drew.emplace_back(r.Text(run::kCore), r.Text(run::kPlatform));
      }
    }
    std::vector<std::string> scope;
    for (const auto& values : rows->Values) {
      const Row<run> r(values);
      if (r.Int(run::kNew) == 1) continue;
      auto [preset, found] = devices::Match(r.Text(run::kModel), r.Text(run::kFold));
      // A run of no known device counts for every device.
      if (found && preset.ID != device) continue;
      const std::pair<std::string, std::string> pair{r.Text(run::kCore), r.Text(run::kPlatform)};
      // Both halves of the pair must agree. If the new run drew core c1 on android, an older run
      // of c1 on ios stays.
      if (std::find(drew.begin(), drew.end(), pair) != drew.end()) {
        scope.push_back(r.Text(run::kId));
      }
    }
    return marshalNonNull(scope);
  }

  // Drops whole runs up to the mark, oldest first, and each in its own transaction. If the third
  // fails, the first two stay dropped and are in the report. The EXISTS test demands a run above
  // the mark: with a mark of 5 and no run 6 the list is empty, so captures are not dropped before
  // something has replaced them.
  base::Status dropRuns(int64_t mark, const std::string& scope) {
    auto rows = dbOf(s_).query(ctx_,
                         cat({"SELECT id FROM runs WHERE no <= ?1 AND ", kScopeIDs,
                              " AND EXISTS (SELECT 1 FROM runs WHERE no > ?1) ORDER BY no"}),
                         {mark, scope});
    if (!rows) return base::Fail(base::Errorf("drop: list the runs: %w", rows.error()));
    for (const auto& r : rows->Values) {
      const std::string id = str(r[0]);
      if (keep.contains(id)) continue;
      if (auto st = dropRun(id); !st) {
        return base::Fail(base::Errorf("drop: run %s: %w", id, st.error()));
      }
    }
    return base::Ok();
  }

  // True when the run row itself went.
  base::Result<bool> dropRun(const std::string& id) {
    // All the statements go out in one write, so the run changes as a whole or not at all. The
    // mark in dropping is set before the first delete and cleared after the last, and a committed
    // drop leaves none behind.
    StatementList s;
    // The deletes whose changes mean the run's captures changed.
    std::vector<StatementList::Handle> deletes;
    s.Add("INSERT INTO dropping(run_id) VALUES (?)", {id});
    // Goes before the steps are deleted, because the subquery finds part of the attributions
    // through the steps of the run.
    deletes.push_back(s.Add(
        "DELETE FROM attributions WHERE step_no IN (SELECT no FROM attr_steps WHERE run_id = ?1"
        " OR step_id IN (SELECT id FROM steps WHERE run_id = ?1))",
        {id}));
    deletes.push_back(s.Add("DELETE FROM evidence WHERE run_id = ?", {id}));
    // Frames no comment holds; derived screens are recomputed in full when any go.
    constexpr std::string_view kUnheldFrames =
        "run_id = ?1 AND id NOT IN (SELECT frame_id FROM comments)";
    // Has to stand before the delete of the frames: it asks whether any are about to go, and
    // afterwards the answer would be no. Raising rules_version puts it ahead of derived_rules,
    // which is what calls for a full pass.
    s.Add(base::Sprintf("UPDATE derive_state SET rules_version = rules_version + 1"
                        " WHERE EXISTS (SELECT 1 FROM frames WHERE %s)",
                        kUnheldFrames),
          {id});
    deletes.push_back(s.Add(base::Sprintf("DELETE FROM frames WHERE %s", kUnheldFrames), {id}));
    deletes.push_back(s.Add("DELETE FROM actions WHERE run_id = ?", {id}));
    deletes.push_back(s.Add("DELETE FROM steps WHERE run_id = ?", {id}));
    deletes.push_back(s.Add("DELETE FROM run_issues WHERE run_id = ?", {id}));
    deletes.push_back(s.Add("DELETE FROM ingest_state WHERE run_id = ?", {id}));
    // A frame held by a comment keeps the row of its run, while the steps, actions and evidence
    // are gone all the same. The NOT EXISTS sees the frames as the delete above left them.
    const auto run_row = s.Add(
        "DELETE FROM runs WHERE id = ? AND NOT EXISTS (SELECT 1 FROM frames WHERE run_id = ?)",
        {id, id});
    deletes.push_back(run_row);
    s.Add("DELETE FROM dropping WHERE run_id = ?", {id});
    // On failure this returns before the report is touched, so a transaction that did not go
    // through is not counted.
    std::vector<Result> res = TRY(dbOf(s_).write(ctx_, std::move(s).Take()));
    // The insert into dropping and the update of derive_state are not in this list. The insert
    // adds a row even for a run with nothing left to delete, and would make each drop look like a
    // change.
    for (const auto& d : deletes) {
      if (d.In(res).Changes > 0) report.deleted = true;
    }
    // No change means that a held frame kept the row or that there was no such run. Either way the
    // run is not listed in the report as dropped.
    if (run_row.In(res).Changes != 1) return false;
    // The id may name another run, of another commit, once it is captured again.
    StoreInternals::forgetRunCommit(s_, id);
    report.Runs.push_back(id);
    return true;
  }

  // Must follow dropRuns, since a journey counts as stale only when no step names it any more. It
  // must also have been declared at or before the mark, and a run above the mark must exist.
  base::Status dropStaleJourneys(int64_t mark) {
    constexpr std::string_view stale =
        "declared <= ?1 AND NOT EXISTS (SELECT 1 FROM steps WHERE steps.journey_id = journeys.id)"
        " AND EXISTS (SELECT 1 FROM runs WHERE no > ?1)";
    StatementList s;
    // Runs before the journeys are deleted, because its EXISTS looks for stale ones. The flag
    // bound to ?2 clears all verdicts when an earlier step of this drop deleted something. With
    // the flag false and no stale journey, the verdicts stay.
    const auto verdicts =
        s.Add(cat({"DELETE FROM route_verdicts WHERE ?2 OR EXISTS (SELECT 1 FROM journeys WHERE ",
                   stale, ")"}),
              {mark, report.deleted});
    const auto journeys = s.Add(cat({"DELETE FROM journeys WHERE ", stale}), {mark});
    auto res = dbOf(s_).write(ctx_, std::move(s).Take());
    if (!res) return base::Fail(base::Errorf("drop: journeys and route verdicts: %w", res.error()));
    report.Journeys += journeys.In(*res).Changes;
    if (verdicts.In(*res).Changes > 0 || journeys.In(*res).Changes > 0) report.deleted = true;
    return base::Ok();
  }

  // Drops the older walks of journeys that a newer run has walked again, and leaves the rest of
  // the run. With a mark of 5, run 3 having walked j_signin and j_browse and run 6 only j_signin,
  // the row for run 3 holds ["j_signin"] and the count 1. Steps that are already replay sources do
  // not count as walks on either side.
  base::Status dropWalks(int64_t mark, const std::string& scope) {
    auto rows = dbOf(s_).query(
        ctx_,
        cat({"SELECT s.run_id, json_group_array(DISTINCT s.journey_id),"
             " count(DISTINCT s.journey_id) FROM steps s JOIN runs r ON r.id = s.run_id"
             " WHERE s.id NOT IN (SELECT step_id FROM replay_sources) AND r.no <= ?1 AND ",
             kScopeRuns,
             " AND s.journey_id IN (SELECT n.journey_id FROM steps n JOIN runs nr ON nr.id = n.run_id"
             " WHERE nr.no > ?1 AND n.id NOT IN (SELECT step_id FROM replay_sources)"
             " AND n.journey_id IS NOT NULL AND n.journey_id <> '')"
             " GROUP BY s.run_id ORDER BY min(r.no)"}),
        {mark, scope});
    if (!rows) return base::Fail(base::Errorf("drop: list the walks: %w", rows.error()));
    for (const auto& r : rows->Values) {
      // Kept runs are passed over here rather than in the query, so a newer run may repeat their
      // journeys without touching them.
      if (keep.contains(str(r[0]))) continue;
      TRY_STATUS(dropWalksOf(str(r[0]), str(r[1]), num(r[2])));
    }
    return base::Ok();
  }

  // The run's steps of the journeys become replay sources; those no remaining
  // step replays go, and the run too once no step of it is left.
  base::Status dropWalksOf(const std::string& run, const std::string& journeys, int64_t walks) {
    // An example: a3 of j_browse replays a1 and a2 of j_signin. Dropping j_signin turns a1 and a2
    // into replay sources, but a3 is still an ordinary step that needs them, so both stay. Once
    // j_browse is dropped as well, a3 becomes a source too, no ordinary step is left, and all
    // three go.
    const std::string in_s = cat({" IN (", kUnreplayed, ")"});
    // The walks' frames that no comment holds.
    const std::string unheld =
        cat({"run_id = ?1 AND step_id", in_s, " AND id NOT IN (SELECT frame_id FROM comments)"});
    // The order carries the logic. The insert into replay_sources comes first because the subquery
    // reads that table, and the steps are deleted last because every delete before them finds its
    // rows through the same subquery. Removing the steps earlier would leave their frames, actions
    // and evidence behind.
    std::vector<Statement> stmts = {
        {"INSERT INTO dropping(run_id) VALUES (?)", {run}},
        {"INSERT OR IGNORE INTO replay_sources(step_id) SELECT id FROM steps"
         " WHERE run_id = ? AND journey_id IN (SELECT value FROM json_each(?))",
         {run, journeys}},
        {cat({"DELETE FROM attributions WHERE step_no IN (SELECT no FROM attr_steps WHERE step_id",
              in_s, ")"}),
         {run}},
        {cat({"DELETE FROM evidence WHERE run_id = ?1 AND step_id", in_s}), {run}},
        // Derived screens are recomputed in full when frames go.
        {cat({"UPDATE derive_state SET rules_version = rules_version + 1"
              " WHERE EXISTS (SELECT 1 FROM frames WHERE ",
              unheld, ")"}),
         {run}},
        {cat({"DELETE FROM frames WHERE ", unheld}), {run}},
        {cat({"DELETE FROM actions WHERE id IN (SELECT action_id FROM steps WHERE id", in_s, ")"}),
         {run}},
        {cat({"DELETE FROM steps WHERE id", in_s}), {run}},
        {"DELETE FROM dropping WHERE run_id = ?", {run}},
    };
    if (auto res = dbOf(s_).write(ctx_, std::move(stmts)); !res) {
      return base::Fail(base::Errorf("drop: walks of run %s: %w", run, res.error()));
    }
    // Set without looking at the change counts: even when every step is still replayed and stays,
    // the steps have become replay sources.
    report.deleted = true;

    // Replay sources count as steps left, so a run lives on while one of its remaining steps still
    // replays them.
    auto left = dbOf(s_).queryInt(ctx_, "SELECT count(*) FROM steps WHERE run_id = ?", {run});
    if (!left) return base::Fail(base::Errorf("drop: run %s: %w", run, left.error()));
    if (*left > 0) {
      report.Walks += walks;
      return base::Ok();
    }
    // With no step left, a second transaction clears what belongs to the run as a whole. If its
    // row goes, the run appears under Runs; if a held frame keeps the row, its walks are counted
    // instead. The same loss is not reported twice.
    auto gone = dropRun(run);
    if (!gone) return base::Fail(base::Errorf("drop: run %s: %w", run, gone.error()));
    if (!*gone) report.Walks += walks;
    return base::Ok();
  }

  // After a drop that deleted something the screens are derived again, so
  // the reload that follows sees them without the dropped frames.
  base::Status recomputeAfterLocked(std::string_view label) {
    // With nothing deleted the derived tables still fit the captures. Otherwise the Locked form is
    // called, because the caller already holds the derive lock.
    if (!report.deleted) return base::Ok();
    if (auto st = recomputeLocked(ctx_, s_); !st) {
      return base::Fail(withReport(base::Errorf("%s: screens: %w", label, st.error()), report));
    }
    return base::Ok();
  }

  // A failed drop that deleted something leaves the next derivation to read
  // the store afresh.
  base::Error failed(const base::Error& err) {
    if (report.deleted) dropDeriver(s_);
    return withReport(err, report);
  }

 private:
  const base::Context& ctx_;
  Store& s_;
};

// ENOTDIR counts too: when part of the path is not a folder, the file cannot be there either.
bool fileGone(int err) { return err == ENOENT || err == ENOTDIR; }

// Accepts lowercase digits only, so a file with an uppercase or shortened name is not taken for a
// blob and the orphan sweep leaves it alone.
bool isHexHash(std::string_view name) {
  if (name.size() != 64) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Keeps the part below a second, since the result is compared with the moment a sweep began. Whole
// seconds would make a file written just after that moment look older than it.
std::chrono::system_clock::time_point modified(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Puts a file moved aside back at its path, unless a file arrived there
// meanwhile (it holds the same content). A file system without the
// no-replace rename gets a link and an unlink instead; a hash folder that
// another sweep removed once it was empty is made again.
base::Status putBack(const std::string& aside, const std::string& path,
                     const noReplaceRename& rename) {
  auto dropAside = [&]() -> base::Status {
    if (::unlink(aside.c_str()) != 0 && !fileGone(errno)) {
      return base::Fail(base::PathErrno("remove", aside, errno));
    }
    return base::Ok();
  };
  // Tries up to eight times, but goes round again only for a missing target folder. That folder is
  // made anew below, and another sweep may remove it again before the rename, hence more than one
  // retry.
  for (int attempt = 0;; ++attempt) {
    if (rename(aside.c_str(), path.c_str()) == 0) return base::Ok();
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // link also refuses to replace an existing file, so this way keeps the same promise as the
      // rename. The name aside is removed only after the link stands, which leaves the content
      // reachable throughout.
      if (::link(aside.c_str(), path.c_str()) == 0) return dropAside();
      err = errno;
    }
    if (err == EEXIST) return dropAside();
    struct stat st;
    // ENOENT can mean a missing folder or a missing file aside. The lstat tells them apart: if the
    // file aside is gone, a new folder would not help. The first error was saved in err because
    // lstat may overwrite errno.
    if (err != ENOENT || attempt == 7 || ::lstat(aside.c_str(), &st) != 0) {
      return base::Fail(base::PathErrno("put back", path, err));
    }
    TRY_STATUS(paths::EnsurePrivateDir(paths::Dir(path)));
  }
}

}  // namespace

// Returns -1 with EEXIST if the target exists, instead of replacing it. putBack decides by errno,
// so a function passed in its place must set errno in the same way.
int renameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// The file is first moved aside, under a name the store's opening clears
// should we stop midway, and only then judged by its age. An ingest landing
// the same content renames a fresh file onto the path: if that happened
// before the move, the fresh file is the one moved aside and goes back; if
// after, it stands at the path untouched. Judging at the path itself would
// let such a file be removed between the look and the unlink.
base::Result<removal> removeUnlessFresh(const std::string& blob_dir, const std::string& path,
                                        const std::function<bool(const struct stat&)>& keep,
                                        int64_t* size, const noReplaceRename& rename) {
  // The name lies directly in the blob folder, beside the two-character hash folders. The orphan
  // sweep enters only those, so it does not come across files moved aside.
  const std::string aside =
      blob_dir + "/.incoming-sweep-" + std::to_string(static_cast<uint32_t>(base::RandomU64()));
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    // Someone else removed the file first, which is no error. The size is left unset, so callers
    // may use it only with removal::removed.
    if (fileGone(errno)) return removal::gone;
    return base::Fail(base::PathErrno("move aside", path, errno));
  }
  struct stat st;
  if (::lstat(aside.c_str(), &st) != 0) return base::Fail(base::PathErrno("stat", aside, errno));
  // The rename keeps the modification time, so keep judges the age of the content itself and not
  // that of the move.
  if (keep(st)) {
    TRY_STATUS(putBack(aside, path, rename));
    return removal::kept;
  }
  if (::unlink(aside.c_str()) != 0 && !fileGone(errno)) {
    return base::Fail(base::PathErrno("remove", aside, errno));
  }
  *size = st.st_size;
  return removal::removed;
}

// Gives 0 for a store without runs. The number is taken before a new capture: in Drop, runs above
// it are the new ones and runs up to it are those they may replace.
base::Result<int64_t> RunMark(const base::Context& ctx, Store& store) {
  return dbOf(store).queryInt(ctx, "SELECT coalesce(max(no), 0) FROM runs");
}

base::Result<Dropped> Drop(const base::Context& ctx, Store& store, int64_t mark, bool whole,
                           std::string_view device_id, const std::vector<std::string>& keep) {
  // Held until the function returns, so no other derivation can run between the deletes and the
  // recompute.
  DeriveHold hold = TRY(lockDerive(ctx, store));
  dropper d(ctx, store);
  d.keep.insert(keep.begin(), keep.end());
  // Worked out before anything is deleted, and fixed for the whole drop. A failure up to this
  // point has changed nothing, so it needs no report.
  const std::string scope = TRY(d.deviceScope(mark, device_id));
  base::Status st = whole ? d.dropRuns(mark, scope) : d.dropWalks(mark, scope);
  // Only the whole mode removes stale journeys; dropping single walks leaves the journey rows
  // alone.
  if (st && whole) st = d.dropStaleJourneys(mark);
  if (!st) return base::Fail(d.failed(st.error()));
  TRY_STATUS(d.recomputeAfterLocked("drop"));
  return d.report;
}

// Takes no mark and no list of runs to keep: the walks go from every run, whether or not a newer
// run repeats them. The journey rows are deleted after the walks, so a failure on the way leaves
// the journeys in place.
base::Result<Dropped> DropJourneys(const base::Context& ctx, Store& store,
                                   const std::vector<std::string>& journey_ids) {
  if (journey_ids.empty()) return Dropped{};
  DeriveHold hold = TRY(lockDerive(ctx, store));
  dropper d(ctx, store);
  const std::string ids = TRY(marshalString(journey_ids));

  // Steps that are replay sources already were given up by an earlier drop, so a run that holds
  // only such steps of these journeys is not listed or counted again.
  auto rows = dbOf(store).query(
      ctx,
      "SELECT s.run_id, count(DISTINCT s.journey_id) FROM steps s JOIN runs r ON r.id = s.run_id"
      " WHERE s.id NOT IN (SELECT step_id FROM replay_sources)"
      " AND s.journey_id IN (SELECT value FROM json_each(?)) GROUP BY s.run_id ORDER BY min(r.no)",
      {ids});
  if (!rows) {
    return base::Fail(base::Errorf("drop journeys: list the walks: %w", rows.error()));
  }
  for (const auto& r : rows->Values) {
    // The full list of ids is passed for each run. Journeys the run did not walk match none of its
    // steps, and the count of walks comes from the query above.
    if (auto st = d.dropWalksOf(str(r[0]), ids, num(r[1])); !st) {
      return base::Fail(d.failed(st.error()));
    }
  }
  auto gone = dbOf(store).write(
      ctx, {{"DELETE FROM journeys WHERE id IN (SELECT value FROM json_each(?))", {ids}}});
  if (!gone) return base::Fail(d.failed(base::Errorf("drop journeys: %w", gone.error())));
  d.report.Journeys = (*gone)[0].Changes;
  if (d.report.Journeys > 0) d.report.deleted = true;
  TRY_STATUS(d.recomputeAfterLocked("drop journeys"));
  return d.report;
}

base::Result<orphanSweep> sweepOrphanBlobFiles(const base::Context& ctx, Store& store,
                                               std::chrono::seconds min_age,
                                               std::chrono::system_clock::time_point not_after) {
  orphanSweep out;
  DIR* top = ::opendir(store.BlobDir().c_str());
  if (top == nullptr) {
    if (fileGone(errno)) return out;
    return base::Fail(base::PathErrno("open", store.BlobDir(), errno));
  }
  base::ScopeExit close_top([top] { ::closedir(top); });

  // Read once, before the folders are listed. A row that arrives later is not in the set, and for
  // its file the age test below has to do the protecting.
  const std::unordered_set<std::string> known = TRY(BlobHashes(ctx, store));
  const auto now = std::chrono::system_clock::now();
  // The names are collected before any folder is worked on, because the loop below moves files
  // into the top folder and removes empty folders from it, which would disturb a listing still
  // being read.
  std::vector<std::string> folders;
  while (dirent* e = ::readdir(top)) {
    std::string name = e->d_name;
    if (name.size() == 2 && name != "..") folders.push_back(std::move(name));
  }
  for (const std::string& folder : folders) {
    const std::string dir_path = store.BlobDir() + "/" + folder;
    struct stat dst;
    // lstat does not follow links, so a symbolic link with a two-character name is not entered.
    if (::lstat(dir_path.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) continue;
    DIR* sub = ::opendir(dir_path.c_str());
    if (sub == nullptr) continue;
    base::ScopeExit close_sub([sub] { ::closedir(sub); });
    bool all_removed = true;
    while (dirent* e = ::readdir(sub)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir_path + "/" + name;
      // A blob path splits its hash after two characters: folder ab and a name of 62 more digits
      // make up the 64 that isHexHash asks for.
      const std::string hash = folder + name;
      struct stat st;
      // Whatever is not clearly a blob without a row stays where it is, and its folder with it.
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !isHexHash(hash) ||
          known.contains(hash)) {
        all_removed = false;
        continue;
      }
      // A file an ingest wrote just now has its row still to come.
      auto young = [&](const struct stat& s) {
        // With a minimum age of one hour, a file written ten minutes ago stays and one from two
        // hours ago may go. A minimum of 0 turns that test off, but files from not_after onwards
        // are still kept.
        const auto m = modified(s);
        return !S_ISREG(s.st_mode) || (min_age.count() > 0 && now - m < min_age) || m >= not_after;
      };
      // This first look spares young files the move aside and back. The same test is made again on
      // the moved file, which may not be the one seen here.
      if (young(st)) {
        all_removed = false;
        continue;
      }
      int64_t size = 0;
      auto r = removeUnlessFresh(store.BlobDir(), path, young, &size);
      // Files removed so far travel with the error, and Sweep adds them to its own report.
      if (!r) return base::Fail(withReport(r.error(), out));
      if (*r == removal::kept) {
        all_removed = false;
        continue;
      }
      // A file that was already gone adds nothing to the totals, yet it does not hold the folder
      // back either.
      if (*r == removal::removed) {
        out.bytes += size;
        ++out.files;
      }
    }
    // rmdir refuses a folder that is not empty, so a file that arrived in the meantime keeps it.
    // For that reason the result can be ignored.
    if (all_removed) ::rmdir(dir_path.c_str());
  }
  return out;
}

base::Result<Swept> Sweep(const base::Context& ctx, Store& store) {
  // Taken before the query for unused blobs, so a file written while the sweep runs has a later
  // time and is kept.
  const auto began = std::chrono::system_clock::now();
  Swept out;
  auto fail = [&](const base::Error& err) { return base::Fail(withReport(err, out)); };

  // 1. The blobs nothing refers to.
  auto rows = dbOf(store).query(
      ctx, cat({"SELECT hash, size FROM blobs WHERE hash NOT IN (", BlobRefsSQL(), ")"}));
  if (!rows) return fail(base::Errorf("sweep: find unused blobs: %w", rows.error()));
  std::vector<std::string> hashes;
  for (const auto& r : rows->Values) {
    hashes.push_back(str(r[0]));
    // The sizes come from the rows, so the step that removes the files does not add them again.
    out.Bytes += num(r[1]);
    ++out.Blobs;
  }

  // 2. Their rows, unless a reference arrived meanwhile.
  if (!hashes.empty()) {
    // Repeats the test for references inside the delete itself, because one may have been added
    // since the query. Such a row stays, and the next step then finds it and leaves its file
    // alone.
    auto stmts = rowsStatements(cat({"DELETE FROM blobs WHERE hash IN (SELECT value FROM "
                                     "json_each(?)) AND hash NOT IN (",
                                     BlobRefsSQL(), ")"}),
                                hashes);
    if (!stmts) return fail(stmts.error());
    if (auto st = dbOf(store).write(ctx, std::move(*stmts)); !st) {
      return fail(base::Errorf("sweep: delete unused blobs: %w", st.error()));
    }
  }

  // 3. Their files. A row that is back, or a file written since the sweep
  //    began or within the hour, belongs to an ingest landing the content again.
  for (const std::string& hash : hashes) {
    auto back = HasBlob(ctx, store, hash);
    if (!back) return fail(base::Errorf("sweep: blob file %s: %w", hash, back.error()));
    if (*back) continue;
    const std::string path = paths::BlobPath(store.BlobDir(), hash);
    // Reads the clock anew for each file, since a long sweep may reach the last one well after it
    // began. A file that is missing altogether counts as gone and is no error.
    auto fresh = [&](const struct stat& st) {
      const auto m = modified(st);
      return m >= began || std::chrono::system_clock::now() - m < kOrphanAge;
    };
    int64_t size = 0;
    if (auto r = removeUnlessFresh(store.BlobDir(), path, fresh, &size); !r) {
      return fail(base::Errorf("sweep: blob file %s: %w", hash, r.error()));
    }
  }

  // 4. Files without a row.
  auto orphans = sweepOrphanBlobFiles(ctx, store, kOrphanAge, began);
  if (!orphans) {
    // The orphan sweep may fail half way; what it had removed by then is taken out of the error
    // and counted before the error is passed on.
    if (const orphanSweep* part = base::As<orphanSweep>(orphans.error())) {
      out.Blobs += part->files;
      out.Bytes += part->bytes;
    }
    return fail(base::Errorf("sweep: orphan blob files: %w", orphans.error()));
  }
  out.Blobs += orphans->files;
  out.Bytes += orphans->bytes;

  // 5. Parts and attribution dictionary rows nothing uses any more.
  auto unused = dbOf(store).write(
      ctx,
      {{"DELETE FROM frame_parts WHERE (tree, image) NOT IN ("
        "SELECT doc ->> '$.tree.blob', doc ->> '$.image.blob' FROM frames"
        " WHERE doc ->> '$.tree.blob' IS NOT NULL AND doc ->> '$.image.blob' IS NOT NULL)",
        {}},
       {"DELETE FROM attr_steps WHERE no NOT IN (SELECT DISTINCT step_no FROM attributions)", {}},
       {"DELETE FROM attr_targets WHERE no NOT IN (SELECT DISTINCT target_no FROM attributions)",
        {}},
       {"DELETE FROM attr_lines WHERE no NOT IN"
        " (SELECT DISTINCT lines_no FROM attributions WHERE lines_no IS NOT NULL)",
        {}}});
  // The filter on lines_no in the last delete is needed: a single NULL in the list would keep NOT
  // IN from ever being true, and no line row would be removed.
  if (!unused) {
    return fail(
        base::Errorf("sweep: unused parts and attribution dictionaries: %w", unused.error()));
  }

  // 6. A mostly free file.
  auto stats = GetDBStats(ctx, store);
  // The figures are read after all the deletes, so the pages those freed are counted.
  if (!stats) return fail(base::Errorf("sweep: vacuum: %w", stats.error()));
  if (mostlyFree(*stats)) {
    out.Vacuumed = true;
    if (auto st = Vacuum(ctx, store); !st) return fail(base::Errorf("sweep: vacuum: %w", st.error()));
  }
  return out;
}

// For example, 100 MiB free in a file of 300 MiB is a third and qualifies, while the same 100 MiB
// in a file of 1 GiB does not. With 300 MiB free in 2 GiB the ratio is too low, but the upper
// limit is reached. Testing Pages first keeps the division from a zero.
bool mostlyFree(const DBStats& s) {
  if (s.Pages <= 0 || s.FreeBytes() < kVacuumFreeMin) return false;
  return static_cast<double>(s.Freelist) / static_cast<double>(s.Pages) >= kVacuumRatio ||
         s.FreeBytes() >= kVacuumFreeAlways;
}

base::Result<DBStats> GetDBStats(const base::Context& ctx, Store& store) {
  Rows rows = TRY(dbOf(store).query(ctx,
                              "SELECT page_count, freelist_count, page_size FROM pragma_page_count,"
                              " pragma_freelist_count, pragma_page_size"));
  DBStats s;
  if (rows.Values.empty() || rows.Values[0].size() < 3) return s;
  s.Pages = num(rows.Values[0][0]);
  s.Freelist = num(rows.Values[0][1]);
  s.PageSize = num(rows.Values[0][2]);
  return s;
}

base::Status Vacuum(const base::Context& ctx, Store& store) {
  // SQLite refuses VACUUM inside a transaction, so it goes through writeBare and not through
  // write.
  TRY_STATUS(dbOf(store).writeBare(ctx, "VACUUM"));
  // In WAL mode the rebuilt database is first written to the log. The checkpoint carries it into
  // the main file, which can then shrink, and cuts the log to zero length.
  return dbOf(store).writeBare(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace tandrel::store
