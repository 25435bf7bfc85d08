// The ingest session's records, batches, commits and finish.
#include "ingest/session.h"

#include <algorithm>
#include <thread>

#include "base/format.h"
#include "ingest/position.h"
#include "paths/paths.h"
#include "store/blobs.h"
#include "store/capture/derive.h"
#include "store/capture/runs.h"
#include "store/store.h"
#include "trace/run_folder.h"

namespace tandrel::ingest {

namespace {

// Turns trace records into rows of a pending batch and commits that batch together with the run's
// counters and cursor. Records come in through apply, which hands a full batch to flushIfFull; it
// is committed at once or, with overlap on, on a thread that settle later joins. Either way landed
// runs after a successful commit, moving committed_ forward, adding to the result and removing the
// queued source files. finish flushes the rest, then commits the stored trace with the run's
// status.
constexpr int64_t kDefaultBatchSteps = 32;
constexpr int64_t kDefaultBatchAttributions = 50000;
constexpr size_t kBatchIssues = 1000;
constexpr size_t kBatchJourneys = 1000;

}  // namespace

// A full batch handed to the store while the session reads on
// (complete before the constructor, which may have to destroy one).
struct Session::inflight {
  store::Batch batch;
  store::IngestCounters next;
  std::vector<removal> removals;
  std::unordered_set<std::string> blobs;  // the hashes the batch brings
  base::Status status;
  std::thread thread;
};

// dir_ is declared before root_, so it is read from root before the move. seen_ starts at zero
// while base_, committed_ and next_ start at what the store already has.
Session::Session(store::Store& st, Root root, const trace::Meta& meta, const known& k,
                 const Options& opt)
    : st_(st),
      dir_(root.Dir()),
      root_(std::move(root)),
      opt_(opt),
      meta_(meta),
      run_(meta.Run),
      base_(k.state.Done),
      committed_(k.state.Done),
      next_(k.state.Done),
      cur_(k.cursor),
      res_(k.result) {
  if (opt_.BatchSteps <= 0) opt_.BatchSteps = kDefaultBatchSteps;
  if (opt_.BatchAttributions <= 0) opt_.BatchAttributions = kDefaultBatchAttributions;
}

base::Result<std::unique_ptr<Session>> Session::New(store::Store& st, const std::string& dir,
                                                    const trace::Meta& meta, const known& k,
                                                    const Options& opt) {
  Root root = TRY(Root::Open(dir));
  return std::unique_ptr<Session>(new Session(st, std::move(root), meta, k, opt));
}

std::string Session::stepKey(std::string_view trace_id) const {
  if (!cur_.StepPrefix.empty()) return cur_.StepPrefix + std::string(trace_id);
  return run_ + "/" + std::string(trace_id);
}

void Session::addIssue(std::string step_id, std::string kind, std::string detail,
                       std::string frame_id) {
  batch_.Issues.push_back(
      {run_, std::move(step_id), std::move(frame_id), std::move(kind), std::move(detail), ""});
}

// Counts records in seen_ and builds rows only beyond base_. With three steps landed before, the
// first three step records refill the maps and the fourth, at seen_ 4, reaches addStep.
base::Status Session::apply(const base::Context& ctx, const trace::Record& r) {
  TRY_STATUS(ctx.Err());
  if (r.Journey) {
    declared_.insert(r.Journey->ID);
    if (++seen_.Journeys > base_.Journeys) addJourney(*r.Journey);
  } else if (r.Step) {
    const trace::Step& rec = *r.Step;
    if (++seen_.Steps <= base_.Steps) {
      // Landed by an earlier pass: only the maps are refilled and its files swept.
      std::string id = stepTraceID(rec);
      // A repeat of an id whose attributions have begun is marked, so that the attributions after
      // it are dropped below; a repeat before them isn't marked.
      if (!stepIDs_.contains(id)) {
        stepIDs_.emplace(id, rec.Group);
        walked_.insert(rec.Journey);
        noteLanded(rec);
      } else if (attrStep_.contains(id)) {
        repeated_.insert(id);
      }
      declared_.insert(rec.Journey);
      return sweepArtifacts(ctx, rec);
    }
    TRY_STATUS(addStep(ctx, rec));
  } else if (r.Attribution) {
    const trace::Attribution& a = *r.Attribution;
    // Dropped before it is counted, so base_.Attributions doesn't include it either; a later pass
    // has to mark the same repeats or its count would point at other records.
    if (repeated_.contains(a.Step)) return base::Ok();
    attrStep_.insert(a.Step);
    if (++seen_.Attributions > base_.Attributions) addAttribution(a);
  } else {
    return base::Ok();  // meta, end and other types change nothing
  }
  return flushIfFull(ctx);
}

void Session::addJourney(const trace::Journey& j) {
  model::Journey m;
  m.ID = j.ID;
  m.Name = j.Name;
  m.Intent = j.Intent;
  m.Role = j.Role;
  m.ExpectedOutcome = j.ExpectedOutcome;
  m.Section = j.Section;
  m.SourceRefs = j.SourceRefs;
  m.Seed = j.Seed;
  batch_.Journeys.push_back(std::move(m));
  ++next_.Journeys;
}

void Session::addAttribution(const trace::Attribution& a) {
  // Counted even if the conversion below fails: the counter is compared with records read, not
  // rows written, and a bad one left out would shift the place where a later pass resumes.
  ++next_.Attributions;
  auto m = a.ToModel(run_, meta_.Commit);
  if (!m) {
    addIssue(stepKey(a.Step), "bad-record", m.error().Message());
    return;
  }
  m->StepID = stepKey(a.Step);
  batch_.Attributions.push_back(std::move(*m));
}

void Session::addBad(std::string_view message) {
  // With two bad lines recorded earlier, the first two of this pass are passed over and the third
  // gets an issue.
  if (++badSeen_ <= cur_.BadRecords) return;
  addIssue("", "bad-record", std::string(message));
  cur_.BadRecords = badSeen_;
}

// Destroying a joinable std::thread ends the program, and the thread still uses the batch and the
// store.
Session::~Session() {
  if (inflight_ && inflight_->thread.joinable()) inflight_->thread.join();
}

base::Status Session::flushIfFull(const base::Context& ctx) {
  if (static_cast<int64_t>(batch_.Steps.size()) < opt_.BatchSteps &&
      static_cast<int64_t>(batch_.Attributions.size()) < opt_.BatchAttributions &&
      batch_.Issues.size() < kBatchIssues && batch_.Journeys.size() < kBatchJourneys) {
    return base::Ok();
  }
  if (!overlap_) return flush(ctx);
  // The batch before this one lands first: its counters are this one's guard.
  TRY_STATUS(settle());
  // settle may have run OnBatch, which can cancel the context.
  TRY_STATUS(ctx.Err());
  TRY_STATUS(stampProgress());
  auto job = std::make_unique<inflight>();
  job->batch = std::exchange(batch_, store::Batch{});
  job->next = next_;
  job->removals = std::exchange(removals_, {});
  for (const store::BlobRow& b : job->batch.Blobs) job->blobs.insert(b.Blob.Hash);
  // The thread holds a bare pointer to the job. Moving the unique_ptr leaves the job where it is,
  // and settle and the destructor join before it is freed.
  job->thread = std::thread([job = job.get(), &st = st_, ctx] {
    job->status = store::Commit(ctx, st, job->batch);
  });
  inflight_ = std::move(job);
  return base::Ok();
}

base::Status Session::flush(const base::Context& ctx) {
  TRY_STATUS(settle());
  // Records that gave no row still move next_, and that progress has to be committed.
  if (batch_.Empty() && next_ == committed_) return base::Ok();
  TRY_STATUS(stampProgress());
  if (auto s = store::Commit(ctx, st_, batch_); !s) {
    // The rows and removals stay pending; the stamp goes, as the next try makes a new one.
    batch_.Progress.reset();
    return s;
  }
  store::Batch batch = std::exchange(batch_, store::Batch{});
  landed(batch, next_, std::exchange(removals_, {}));
  return base::Ok();
}

base::Status Session::stampProgress() {
  if (position_ != nullptr) {
    auto [n, sha] = TRY(position_->prefix());
    if (n > cur_.Trace.Size) cur_.Trace = {n, std::move(sha)};
  }
  std::string cursor = TRY(base::ToJson(cur_));
  // Names both ends of the move, say from two steps done to four: the commit holds only if the
  // store is still at committed_.
  batch_.Progress = store::Progress{run_, committed_, next_, std::move(cursor)};
  return base::Ok();
}

void Session::landed(store::Batch& batch, const store::IngestCounters& next,
                     std::vector<removal> removals) {
  if (opt_.Cache != nullptr) {
    for (const store::BlobRow& b : batch.Blobs) opt_.Cache->rememberBlob(b.Blob.Hash, b.Blob.Size);
  }

  committed_ = next;
  res_.Journeys += static_cast<int64_t>(batch.Journeys.size() + batch.JourneyStubs.size());
  res_.Steps += static_cast<int64_t>(batch.Steps.size());
  for (const store::StepInput& in : batch.Steps) {
    if (in.Step.Group == "replay") ++res_.ReplaySteps;
    if (in.Step.Status == model::kStepFailed) {
      ++res_.FailedSteps;
      if (res_.FirstFailure.empty() && !in.Step.Error.empty()) res_.FirstFailure = in.Step.Error;
    }
  }
  res_.Frames += static_cast<int64_t>(batch.Frames.size());
  res_.Attributions += static_cast<int64_t>(batch.Attributions.size());
  res_.Evidence += static_cast<int64_t>(batch.Evidence.size());
  for (store::Issue& i : batch.Issues) res_.Issues.push_back(std::move(i));
  if (!batch.Steps.empty()) wrote_ = true;

  if (opt_.OnBatch) opt_.OnBatch(committed_);
  if (opt_.OnCapturedSteps) opt_.OnCapturedSteps(res_.CapturedSteps());

  for (const removal& r : removals) {
    std::string left;
    if (!r.remove(root_, left)) res_.SourcesLeft.push_back(left);
  }
}

base::Status Session::settle() {
  if (!inflight_) return base::Ok();
  // Taken out of inflight_ first, so a failed commit is reported once; its rows and removals go
  // with the job and committed_ stays put.
  std::unique_ptr<inflight> job = std::move(inflight_);
  job->thread.join();
  TRY_STATUS(job->status);
  landed(job->batch, job->next, std::move(job->removals));
  return base::Ok();
}

base::Status Session::settleFor(const std::string& blob) {
  if (inflight_ && inflight_->blobs.contains(blob)) return settle();
  return base::Ok();
}

const store::BlobRow* Session::pendingBlob(const std::string& blob, bool inline_only) const {
  // Searches from the back, where the newest rows are. The pointer returned holds until
  // batch_.Blobs grows or settle runs.
  auto find = [&](const std::vector<store::BlobRow>& rows) -> const store::BlobRow* {
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      if (it->Blob.Hash == blob && (!inline_only || it->Data)) return &*it;
    }
    return nullptr;
  };
  if (const store::BlobRow* row = find(batch_.Blobs)) return row;
  if (inflight_ && inflight_->blobs.contains(blob)) return find(inflight_->batch.Blobs);
  return nullptr;
}

bool Session::removesInFlight(const struct stat& st) const {
  if (!inflight_) return false;
  return std::any_of(inflight_->removals.begin(), inflight_->removals.end(), [&](const removal& r) {
    // Device and inode rather than path, so another name for the same file matches.
    return r.seen.st_dev == st.st_dev && r.seen.st_ino == st.st_ino;
  });
}

// Needs the whole trace read, since a step may come after its attributions. Ids already in the
// cursor were reported by an earlier pass.
void Session::addOrphanIssues() {
  std::unordered_set<std::string> reported(cur_.Orphans.begin(), cur_.Orphans.end());
  std::vector<std::string> orphans;
  for (const std::string& id : attrStep_) {
    if (!stepIDs_.contains(id) && !reported.contains(id)) orphans.push_back(id);
  }
  std::sort(orphans.begin(), orphans.end());
  for (const std::string& id : orphans) {
    addIssue(stepKey(id), "orphan-attribution", "attributions name a step the trace doesn't have");
    cur_.Orphans.push_back(id);
  }
}

base::Status Session::finish(const base::Context& ctx, const std::string& trace_path,
                             const std::optional<trace::End>& end) {
  addOrphanIssues();
  TRY_STATUS(flush(ctx));

  std::string status = std::string(store::kRunCrashed);
  if (end) {
    status = end->Status;
    if (status == store::kRunRunning) {
      addIssue("", "bad-record", "the end record says the run is still running");
      status.clear();
    }
    if (status.empty()) status = "ended";
    if (!end->Error.empty()) addIssue("", "run-error", end->Error);
  }

  trace::FileHandle file = TRY(openPlainFile(trace_path));
  auto finished = [&]() -> base::Status {
    store::BlobOptions ndjson;
    ndjson.Mime = "application/x-ndjson";
    store::BlobRow row = TRY(store::PrepareBlob(st_, store::FdReader(file.Fd()), ndjson));
    std::string digest;
    // Without an end record the digest is kept only if the stored file is what was read: judged by
    // hash in the one-shot pass, by size in the live follow. Read to 900 bytes but stored at 1000,
    // it stays empty.
    if (end) {
      digest = row.Blob.Hash;
    } else if (position_ == nullptr ? row.Blob.Hash == readSHA_
                                    : row.Blob.Size == position_->offset()) {
      // Unchanged since it was read; a trace that grew meanwhile is read again.
      digest = row.Blob.Hash;
    }
    batch_.Finish = store::Finish{run_, status, row.Blob.Hash, digest, end.has_value()};
    batch_.Blobs.push_back(std::move(row));
    TRY_STATUS(flush(ctx));
    if (end && !opt_.KeepSource) TRY_STATUS(removeEmptyArtifactDirs());
    res_.Status = status;
    if (!opt_.DeferDerive) TRY_STATUS(store::Derive(ctx, st_));
    return base::Ok();
  }();
  return joinClosed(std::move(finished), file.Close());
}

base::Status Session::removeEmptyArtifactDirs() {
  auto entries = root_.List();
  if (!entries) return base::Ok();
  for (const Root::Entry& e : *entries) {
    if (!e.dir) continue;
    auto s = root_.Remove(e.name);
    // A folder that still holds files or is already gone is no failure; other errors put it on the
    // list of what was left.
    if (!s && !base::Is(s.error(), base::ErrExist) && !base::Is(s.error(), base::ErrNotExist)) {
      res_.SourcesLeft.push_back(e.name);
    }
  }
  return base::Ok();
}

base::Status Session::close() {
  // Settling comes first because landing the batch removes files through root_; root_ is closed
  // even when settling fails.
  base::Status settled = settle();
  return joinClosed(std::move(settled), root_.Close());
}

}  // namespace tandrel::ingest
