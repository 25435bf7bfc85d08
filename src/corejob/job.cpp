// The job's event queue, delivery task, record keys and de-duplication, and
// its finishing paths. The trace follower is in follow.cpp.
#include "corejob/job.h"

#include <sys/stat.h>

#include "base/format.h"
#include "base/json_codec.h"
#include "corejob/run_folders.h"
#include "paths/files.h"

namespace tandrel::corejob {

// Turns trace records from a stream and from disk, with progress and log events, into one queue
// that a single delivery thread hands to the subscriber, and ends it with an event that carries
// the outcome. Records go through addRecordLocked and deliverLocked, where a digest of run and
// record key drops second copies if de-duplication is on. begin starts the delivery and follower
// threads. finishedByCore and processGone both lead to finish, which stops the follower, settles
// the outcome, queues the last events and waits for their delivery. mu_ guards the queue, its
// budgets, the counters and the seen set.
TANDREL_JSON_DEFINE(JobOutcome, (JobID, "jobId"), (Verb, "verb"), (Status, "status"),
                    (RunDir, "runDir", base::kOmitEmpty),
                    (TracePath, "tracePath", base::kOmitEmpty),
                    (TracePaths, "tracePaths", base::kOmitEmpty),
                    (Partial, "partial", base::kOmitEmpty), (Error, "error", base::kOmitEmpty),
                    (Exit, "exit", base::kOmitEmpty), (Signals, "signals", base::kOmitEmpty),
                    (DiskRecords, "diskRecords"), (StreamRecords, "streamRecords"),
                    (EndStatus, "endStatus", base::kOmitEmpty),
                    (Disagreement, "disagreement", base::kOmitEmpty),
                    (TraceProblem, "traceProblem", base::kOmitEmpty),
                    (BadStream, "badStream", base::kOmitEmpty),
                    (BadStreamSample, "badStreamSample", base::kOmitEmpty),
                    (Leftovers, "leftovers", base::kOmitEmpty),
                    (Escaped, "escaped", base::kOmitEmpty))

namespace {

int64_t nanos(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Orders end statuses by severity for finish, which keeps the highest: passed, cancelled, passed
// gives cancelled. An unknown word ranks with failed.
int endRank(std::string_view status) {
  if (status == "passed") return 0;
  if (status == "cancelled") return 1;
  return 2;
}

// A word outside the three becomes failed, so an unknown status cannot count as success.
std::string normalizeStatus(std::string_view s) {
  if (s == "passed" || s == "failed" || s == "cancelled") return std::string(s);
  return "failed";
}

std::string folderOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

}  // namespace

// Has to name the same kinds as recordKeyInto, which leaves the key empty for a record with none
// of them.
bool hasKey(const trace::Record& rec) {
  return rec.Meta || rec.Journey || rec.Step || rec.Attribution || rec.End;
}

std::string recordKey(std::string_view run, const trace::Record& rec) {
  std::string k;
  recordKeyInto(run, rec, k);
  return k;
}

// Joins the run, the kind and the identifying fields with NUL bytes, so that neighbours cannot run
// together: step "a1" with Seq 2 and step "a" with Seq 12 get different keys. k is overwritten,
// not appended to, so a caller can reuse one buffer for many records.
void recordKeyInto(std::string_view run, const trace::Record& rec, std::string& k) {
  k.assign(run);
  k += '\0';
  if (rec.Meta) {
    k += "meta";
  } else if (rec.Journey) {
    k += "journey";
    k += '\0';
    k += rec.Journey->ID;
  } else if (rec.Step) {
    k += "step";
    k += '\0';
    k += rec.Step->ID;
    k += '\0';
    k += std::to_string(rec.Step->Seq);
  } else if (rec.Attribution) {
    const trace::Attribution& a = *rec.Attribution;
    k += "attr";
    for (std::string_view part : {std::string_view(a.Step), std::string_view(a.File),
                                  std::string_view(a.Symbol), std::string_view(a.Lines)}) {
      k += '\0';
      k += part;
    }
    k += '\0';
    k += std::to_string(a.Line);
    k += '\0';
    k += a.Source;
  } else if (rec.End) {
    k += "end";
  } else {
    k.clear();
  }
}

// Size, modification time and change time as one text, compared only for equality. lstat looks at
// a link itself, not at its target; a path that cannot be looked up gives nullopt.
std::optional<std::string> fileStamp(std::string_view path) {
  struct stat st {};
  if (::lstat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  return base::Sprintf("%d %d %d", static_cast<int64_t>(st.st_size), nanos(st.st_mtim),
                       nanos(st.st_ctim));
}

std::string exitText(int64_t code, std::string_view signal) {
  if (!signal.empty()) return "was killed by " + std::string(signal);
  return base::Sprintf("exited with status %d", code);
}

Job::Job(JobOwner& owner, JobSpec spec)
    : owner_(owner),
      verb_(std::move(spec.verb)),
      params_(std::move(spec.params)),
      sub_(std::move(spec.subscriber)),
      dedupe_(spec.dedupe) {
  const std::string out = params_.OutDir;
  candidates_ = [out] { return runFolderTraces(out); };
}

Job::~Job() {
  // A job dropped unfinished stops its tasks; what is queued is still handed out.
  stop_follow_.Raise();
  // Joined before the queue closes, because deliverLocked drops records once queue_closed_ is set.
  if (follow_thread_.joinable()) follow_thread_.join();
  {
    std::lock_guard lock(mu_);
    queue_closed_ = true;
  }
  wake_.notify_all();
  if (pump_thread_.joinable()) pump_thread_.join();
  if (cancel_thread_.joinable()) cancel_thread_.join();
}

std::string Job::ID() const {
  std::lock_guard lock(mu_);
  return id_;
}

void Job::setID(std::string id) {
  std::lock_guard lock(mu_);
  id_ = std::move(id);
}

void Job::setCandidates(std::function<std::vector<std::string>()> candidates) {
  candidates_ = std::move(candidates);
}

// Both fields are written without a lock, and Cancel and its thread read them, so set them before
// another thread can call Cancel.
void Job::setGroup(int64_t id, std::function<bool(Graces)> escalate) {
  group_id_ = id;
  escalate_ = std::move(escalate);
}

void Job::setWriteProblem(std::string p) {
  std::lock_guard lock(mu_);
  write_problem_ = std::move(p);
}

// Stamps the traces that exist before the job, so that stillOld can tell them from the job's own.
// A path that cannot be stamped is left out and so counts as new.
void Job::ignoreWhatIsThere() {
  for (const std::string& p : candidates_()) {
    if (auto stamp = fileStamp(p)) ignored_[p] = std::move(*stamp);
  }
}

bool Job::stillOld(const std::string& path) {
  auto it = ignored_.find(path);
  if (it == ignored_.end()) return false;
  // The first difference ends the path's time as an old file for good, since the entry is erased.
  // A vanished file counts as different too: nullopt never equals a stamp.
  if (fileStamp(path) == it->second) return true;
  ignored_.erase(it);
  return false;
}

void Job::begin() {
  pump_thread_ = std::thread([this] { pump(); });
  follow_thread_ = std::thread([this] { followTask(); });
}

// Tested before an event is added, so the one that crosses a limit is still queued and the next is
// refused.
bool Job::overBudgetLocked() const {
  return pending_ > kMaxPending || pending_bytes_ > kMaxPendingBytes;
}

// Needs mu_. It checks neither the budgets nor queue_closed_; callers do that where it matters,
// and emitFinishedLocked relies on getting its events in when the budgets are full.
void Job::emitLocked(Event ev) {
  ev.JobID = id_;
  ++pending_;
  pending_bytes_ += ev.cost();
  // The delivery task takes the whole queue each time: only an empty queue
  // or a filled group needs a wake, and waking per event would cost a thread
  // switch each.
  queue_.push_back(std::move(ev));
  // A delivery task that is busy with a batch needs no wake, as its next wait tests the queue
  // before it sleeps.
  if (queue_.size() == 1 || (gathering_ && queue_.size() == kGatherEvents)) {
    if (wake_held_) {
      wake_due_ = true;
    } else {
      wake_.notify_one();
    }
  }
}

void Job::emit(Event ev) {
  std::lock_guard lock(mu_);
  // Progress and log events may be lost when the subscriber is slow; the count ends up in the
  // warning before the finished event.
  if (overBudgetLocked()) {
    ++dropped_events_;
    return;
  }
  if (queue_closed_) return;
  emitLocked(std::move(ev));
}

void Job::emitProgress(coreproto::JobProgress p, int64_t weight) {
  Event ev{std::string(kEventProgress)};
  ev.Progress = std::make_shared<const coreproto::JobProgress>(std::move(p));
  ev.weight = weight;
  emit(std::move(ev));
}

void Job::emitLog(coreproto::JobLog l, int64_t weight) {
  Event ev{std::string(kEventLog)};
  ev.Log = std::make_shared<const coreproto::JobLog>(std::move(l));
  ev.weight = weight;
  emit(std::move(ev));
}

void Job::noteBadStream(std::string_view sample) {
  std::lock_guard lock(mu_);
  // Counts each bad piece but keeps only the first sample.
  if (bad_stream_++ == 0) bad_stream_sample_ = std::string(sample);
}

void Job::pump() {
  for (;;) {
    std::vector<Event> batch;
    bool closed;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return !queue_.empty() || queue_closed_; });
      // A small queue gets up to kGatherWait to fill, so that events go out in groups. Closing
      // cuts the wait short.
      if (!queue_closed_ && queue_.size() < kGatherEvents) {
        gathering_ = true;
        wake_.wait_for(lock, kGatherWait,
                       [&] { return queue_.size() >= kGatherEvents || queue_closed_; });
        gathering_ = false;
      }
      batch.swap(queue_);
      // spare_ holds an emptied vector put aside by reapSome, or nothing. The queue takes over its
      // storage instead of growing a new one.
      queue_.swap(spare_);
      closed = queue_closed_;
    }
    // The budgets are given back in small groups, not one lock per event.
    constexpr int kSettleEvery = 256;
    int64_t count = 0, bytes = 0;
    auto settle = [&] {
      std::lock_guard lock(mu_);
      // An event keeps its share of the budget until the subscriber has returned from it, not just
      // until it leaves the queue.
      pending_ -= count;
      pending_bytes_ -= bytes;
      delivered_ += count;
      count = bytes = 0;
      if (pending_ < kRoomPending && pending_bytes_ < kRoomPendingBytes) room_.notify_all();
    };
    for (const Event& ev : batch) {
      // Called without mu_, so other threads can go on queueing during a slow call, and the
      // subscriber may use methods that take the lock.
      if (sub_) sub_(ev);
      ++count;
      bytes += ev.cost();
      // A batch of 600 settles after 256 and 512 events, and the remaining 88 after the loop.
      if (count == kSettleEvery) settle();
    }
    if (count > 0) settle();
    {
      std::lock_guard lock(mu_);
      // Kept for reapSome to free bit by bit. Once following has stopped, the batch is freed at
      // the end of this pass instead.
      if (!follow_stopped_ && !batch.empty()) spent_.push_back(std::move(batch));
    }
    // Nothing is queued once closed: all was in this batch.
    if (closed) break;
  }
  pump_done_.Raise();
}

// Asking also marks: true for a key not met before, false from then on.
bool Job::firstLocked(std::string_view key) { return seen_.insert(digestOf(key)); }

// A stream that has sent records but no meta has not named its run, so its keys carry no run name.
// Disk records then drop theirs too, or the same record would have two keys.
const std::string& Job::diskRunLocked(const std::string& run) const {
  static const std::string none;
  return stream_records_ > 0 && !stream_meta_ ? none : run;
}

void Job::addStreamRecord(trace::Record rec, int64_t weight) {
  addStreamRecord(std::make_shared<const trace::Record>(std::move(rec)), weight);
}

void Job::addStreamRecord(std::shared_ptr<const trace::Record> rec, int64_t weight) {
  addStreamRecords(std::span(&rec, 1), std::span(&weight, 1));
}

// weights must be at least as long as recs. The records are moved out, which leaves the caller's
// pointers null.
void Job::addStreamRecords(std::span<std::shared_ptr<const trace::Record>> recs, std::span<const int64_t> weights) {
  // A group's digests are made, and their places in the seen set fetched,
  // before any is looked up: each would otherwise be a cache miss of its
  // own, waited for in turn, in a set far larger than the caches.
  constexpr size_t kGroup = 16;
  size_t spent;  // delivered batches waiting to be freed
  int64_t reaps;
  {
    // One lock for the run's name and the records: a level-2 session's lane takes it per few lines.
    std::lock_guard lock(mu_);
    for (size_t at = 0; at < recs.size(); at += kGroup) {
      const size_t n = std::min(kGroup, recs.size() - at);
      Digest16 digests[kGroup];
      if (dedupe_) {
        // A meta record changes the run's name for itself and for what follows. This pass tracks
        // the name by pointer, without touching stream_run_, so each digest uses the name the
        // second pass will have in force at that record.
        const std::string* run = &stream_run_;
        for (size_t i = 0; i < n; ++i) {
          const trace::Record& r = *recs[at + i];
          if (r.Meta) run = &r.Meta->Run;
          recordKeyInto(*run, r, key_);
          digests[i] = digestOf(key_);
          seen_.prefetch(digests[i]);
        }
      }
      for (size_t i = 0; i < n; ++i) {
        std::shared_ptr<const trace::Record>& rec = recs[at + i];
        if (rec->Meta) {
          stream_run_ = rec->Meta->Run;
          stream_meta_ = true;
        }
        addRecordLocked(stream_run_, kOriginStream, weights[at + i], std::move(rec), dedupe_ ? &digests[i] : nullptr);
      }
    }
    spent = spent_.size();
    const int64_t before = stream_adds_;
    stream_adds_ += static_cast<int64_t>(recs.size());
    // The number of multiples of kReapEvery this call passed, so freeing keeps pace whatever the
    // group's size. Were it 10, going from 8 to 31 would give 3 - 0 = 3 rounds.
    reaps = stream_adds_ / kReapEvery - before / kReapEvery;
  }
  // Only reading a trace frees delivered batches otherwise: a job whose
  // records all come by the stream would keep every one until it ends.
  for (; reaps > 0; --reaps) reapSome(spent);
}

void Job::reapSome(size_t batches) {
  // One delivered event freed per record added, a few at a time: each freed
  // record's storage, its strings' too, is what the next ones are built in,
  // while it is still in the allocator's per-thread cache and in the
  // processor's; freeing more than is made would overflow that cache and
  // leave the records between freeings to come from the allocator's bins.
  // Twice that while further delivered batches wait, so freeing keeps up
  // when other events come between the records.
  const int reap_each = batches > 1 ? 2 * kReapEvery : kReapEvery;
  bool spent = batches > 0;
  // reap_mu_ is taken before mu_ here, so a caller must not hold mu_.
  std::lock_guard lock(reap_mu_);
  for (int n = 0; n < reap_each; ++n) {
    if (reap_pos_ == reaping_.size()) {
      // With no further batch known, the used-up one stays in reaping_ until a later call finds
      // more.
      if (!spent) return;
      std::lock_guard qlock(mu_);
      if (!reaping_.empty()) {
        reaping_.clear();
        // The payloads were reset one by one already, so the clear under mu_ is cheap. One vector
        // of limited size is put aside for the queue.
        if (spare_.capacity() == 0 && reaping_.capacity() <= kSpareEvents) spare_.swap(reaping_);
      }
      if (spent_.empty()) {
        // Swapping with a temporary gives the storage back, which clear() would not.
        std::vector<Event>().swap(reaping_);
        reap_pos_ = 0;
        return;
      }
      reaping_.swap(spent_.back());
      spent_.pop_back();
      reap_pos_ = 0;
      spent = !spent_.empty();
    }
    Event& ev = reaping_[reap_pos_++];
    ev.Record.reset();
    ev.Progress.reset();
    ev.Log.reset();
    ev.Finished.reset();
  }
}

void Job::addRecord(const std::string& run, std::string_view origin, int64_t weight,
                    std::shared_ptr<const trace::Record> rec) {
  std::lock_guard lock(mu_);
  addRecordLocked(run, origin, weight, std::move(rec));
}

// Needs mu_. Counts the record by origin, then decides whether it goes out now. A digest passed in
// must come from this record's key under the same run, because the key is then not built.
void Job::addRecordLocked(const std::string& run, std::string_view origin, int64_t weight,
                          std::shared_ptr<const trace::Record> rec, const Digest16* digest) {
  if (!hasKey(*rec)) return;
  const bool stream = origin == kOriginStream;
  const std::string& key_run = stream ? run : diskRunLocked(run);
  if (stream) {
    ++stream_records_;
    if (rec->End) {
      // The stream's end records are kept per run and not delivered here. A later one replaces the
      // earlier, while the order remembers each run's first arrival.
      if (!stream_ends_.contains(key_run)) stream_end_order_.push_back(key_run);
      stream_ends_[key_run] = rec;
      return;
    }
    // Refused before its key enters the seen set, so the copy on disk still counts as the first
    // and can be delivered.
    if (overBudgetLocked() || seen_.size() > kMaxSeen) {
      ++stream_dropped_;
      reread_disk_ = true;
      return;
    }
  } else {
    ++disk_records_;
    // Once the stream has given records, disk copies wait for the final pass. They too leave no
    // key behind, so the later reading can still deliver them.
    if (stream_records_ > 0 && !final_pass_) {
      reread_disk_ = true;
      return;
    }
  }
  // A disk record that comes before the stream has named its run is marked under an empty run name
  // as well. Step "s1" of run "r" marks both keys; if the stream then sends "s1" without a meta,
  // its key has no run and is found, so the step is not delivered twice.
  const bool alias = !stream && dedupe_ && !stream_meta_ && !key_run.empty();
  // The keys are built in the job's own buffers: one allocation per record less.
  if (alias) recordKeyInto("", *rec, alias_key_);
  // Without de-duplication, or with its digest made, the key is not made.
  if (dedupe_ && !digest) recordKeyInto(key_run, *rec, key_);
  deliverLocked(key_, origin, weight, std::move(rec), digest);
  if (alias) firstLocked(alias_key_);
}

void Job::deliverLocked(const std::string& key, std::string_view origin, int64_t weight,
                        std::shared_ptr<const trace::Record> rec, const Digest16* digest) {
  // When a digest is given, key may still hold an earlier record's text, so it must not be used
  // then.
  if (dedupe_ && !(digest ? seen_.insert(*digest) : firstLocked(key))) return;
  if (queue_closed_) return;
  Event ev{std::string(kEventRecord)};
  ev.Record = std::move(rec);
  ev.Origin = std::string(origin);
  ev.weight = weight;
  emitLocked(std::move(ev));
}

void Job::emitFinishedLocked(int64_t dropped_events, int64_t stream_dropped) {
  if (dropped_events > 0 || stream_dropped > 0) {
    Event warn{std::string(kEventLog)};
    warn.Log = std::make_shared<const coreproto::JobLog>(coreproto::JobLog{
        id_, "warn",
        base::Sprintf("the core sent faster than the subscriber could take: %d progress or log "
                      "events were dropped, and %d streamed records came from the disk instead",
                      dropped_events, stream_dropped)});
    emitLocked(std::move(warn));
  }
  Event fin{std::string(kEventFinished)};
  fin.Finished = std::make_shared<const JobOutcome>(outcome_);
  emitLocked(std::move(fin));
  queue_closed_ = true;
  // Wakes the delivery task outright, whether or not it is gathering or wakes are held. The queue
  // closes under the same lock that added the finished event, so that event is the last.
  wake_.notify_all();
}

// Only the first call's outcome and decide count. The follower is stopped before the counters and
// trace paths are read, so they are final by then.
void Job::finish(const Decide& decide, JobOutcome outcome) {
  finish_once_.Do([&] {
    // Stop following: the final scan and the final pass are complete after this.
    if (untrack_) untrack_();
    stop_follow_.Raise();
    if (follow_thread_.joinable()) follow_done_.Wait();
    owner_.leaveJob(*this);
    if (after_follow_) after_follow_();

    const trace::End* worst = nullptr;
    int64_t dropped_events, stream_dropped;
    {
      std::lock_guard lock(mu_);
      outcome.JobID = id_;
      outcome.Verb = verb_;
      outcome.DiskRecords = disk_records_;
      outcome.StreamRecords = stream_records_;
      outcome.TracePaths = trace_paths_;
      // No trace at all makes the outcome partial, and so does a single trace without an end
      // record.
      outcome.Partial = trace_paths_.empty();
      int rank = -1;
      for (const std::string& p : trace_paths_) {
        auto it = ends_.find(p);
        if (it == ends_.end()) {
          outcome.Partial = true;
          continue;
        }
        // rank starts at -1, so a lone passed end, rank 0, is still taken. On a tie the earlier
        // path stays.
        if (const int r = endRank(it->second.Status); r > rank) {
          rank = r;
          worst = &it->second;
        }
      }
      if (!trace_paths_.empty()) outcome.TracePath = trace_paths_.front();
      if (worst) outcome.EndStatus = worst->Status;
      outcome.TraceProblem = trace_problem_.empty() ? write_problem_ : trace_problem_;
      outcome.BadStream = bad_stream_;
      outcome.BadStreamSample = bad_stream_sample_;
      dropped_events = dropped_events_;
      stream_dropped = stream_dropped_;
    }
    // ends_ is no longer written: the follower has ended.
    if (outcome.RunDir.empty()) outcome.RunDir = folderOf(outcome.TracePath);
    if (outcome.RunDir.empty()) outcome.RunDir = params_.OutDir;
    if (decide) decide(outcome, worst);
    // Comes after decide, so a passed status set there is tested too. A job that has not passed
    // keeps its own error.
    if (!outcome.TraceProblem.empty() && outcome.Status == "passed") {
      outcome.Status = "failed";
      outcome.Error = outcome.TraceProblem;
    }
    {
      std::lock_guard lock(mu_);
      outcome_ = std::move(outcome);
      emitFinishedLocked(dropped_events, stream_dropped);
    }
    // A job never begun has no delivery task: nothing is handed out.
    if (pump_thread_.joinable()) pump_done_.Wait();
    // Raised only after the last delivery, so a caller back from Wait knows the subscriber has had
    // the finished event. A subscriber that waits for the job inside its own callback holds up
    // that very delivery.
    done_.Raise();
  });
}

void Job::finishedByCore(std::string_view /*job_id*/, std::string_view status,
                         std::string_view run_dir, std::string_view error) {
  JobOutcome o;
  const std::string core_status = normalizeStatus(status);
  o.Status = core_status;
  o.Error = std::string(error);
  if (!run_dir.empty()) {
    std::string dir(run_dir);
    // With OutDir "/out", "r1" becomes "/out/r1". A folder that is not under OutDir is ignored,
    // and finish picks one from the trace or OutDir.
    if (dir.front() != '/') dir = params_.OutDir + "/" + dir;
    if (paths::Under(dir, params_.OutDir)) {
      o.RunDir = dir;
      std::lock_guard lock(mu_);
      extra_roots_.push_back(dir);
    }
  }
  finish(
      [core_status](JobOutcome& out, const trace::End* end) {
        if (end == nullptr || end->Status == core_status) return;
        out.Disagreement = base::Sprintf("job/finished says %q, and the trace's end record says %q",
                                         core_status, end->Status);
        // The worse word wins: passed against a failed trace becomes failed with the disagreement
        // as its error. The other way round the status stays failed and only Disagreement is
        // filled.
        if (core_status == "passed") {
          out.Status = normalizeStatus(end->Status);
          out.Error = out.Disagreement;
        }
      },
      std::move(o));
}

void Job::processGone(int64_t code, std::string_view signal, bool stopped_by_host,
                      std::vector<std::string> signals) {
  JobOutcome o;
  const std::string exit = exitText(code, signal);
  const bool cancel = cancelRequested();
  // A stop by the host gives cancelled, with an error only if no cancel was asked for. A core that
  // ended by itself counts as crashed even after a cancel request.
  if (stopped_by_host) {
    o.Status = "cancelled";
    if (!cancel) o.Error = "the core was stopped with the job unfinished";
  } else {
    o.Status = "crashed";
    o.Error = cancel ? "the core " + exit + " when asked to cancel the job, with the job unfinished"
                     : "the core " + exit + " with the job unfinished";
  }
  o.Exit = exit;
  o.Signals = std::move(signals);
  finish(nullptr, std::move(o));
}

base::Result<JobOutcome> Job::Cancel(const base::Context& ctx) {
  requestCancel();
  if (escalate_) {
    std::lock_guard lock(cancel_mu_);
    // The thread is started once, however often Cancel is called. It runs apart from the caller,
    // so an ended ctx stops the wait below but not the escalation.
    if (!cancel_thread_.joinable()) {
      cancel_thread_ = std::thread([this] {
        if (!escalate_(owner_.graces())) {
          owner_.logLine(base::Sprintf("something in group %d outlasted SIGKILL", group_id_));
        }
      });
    }
  }
  return Wait(ctx);
}

JobOutcome Job::Outcome() const {
  std::lock_guard lock(mu_);
  return outcome_;
}

base::Result<JobOutcome> Job::Wait(const base::Context& ctx) const {
  const int which = base::Select({done_.Case(), ctx.Case()});
  // Both may be ready at once; looking at done_ again lets a finished job give its outcome rather
  // than an error.
  if (which == 0 || done_.Raised()) return Outcome();
  auto err = ctx.Err();
  // If the context reports no error of its own, ErrCanceled stands in, so this path always fails.
  return base::Fail(err.has_value() ? base::ErrCanceled : err.error());
}

}  // namespace tandrel::corejob
