// A job: one run of a job verb on a core. Its records arrive by two roads,
// the core's notifications (the stream) and the trace files it writes (the
// disk); the job merges both into one de-duplicated, ordered series of events
// for one subscriber, within fixed budgets, and ends once with an outcome.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "base/sync.h"
#include "coreproto/messages.h"
#include "corejob/group.h"
#include "corejob/record_blocks.h"
#include "corejob/seen_set.h"
#include "trace/records.h"

namespace tandrel::corejob {

// How a job ended: the payload of the "finished" event.
struct JobOutcome {
  std::string JobID;
  std::string Verb;
  std::string Status;  // "passed", "failed", "cancelled" or "crashed"
  std::string RunDir;
  std::string TracePath;
  std::vector<std::string> TracePaths;
  bool Partial = false;
  std::string Error;
  std::string Exit;
  std::vector<std::string> Signals;
  int64_t DiskRecords = 0;
  int64_t StreamRecords = 0;
  std::string EndStatus;
  std::string Disagreement;
  std::string TraceProblem;
  int64_t BadStream = 0;
  std::string BadStreamSample;
  bool Leftovers = false;
  std::vector<std::string> Escaped;
  bool operator==(const JobOutcome&) const = default;
};
TANDREL_JSON_DECLARE(JobOutcome);

inline constexpr std::string_view kEventProgress = "progress";
inline constexpr std::string_view kEventLog = "log";
inline constexpr std::string_view kEventRecord = "record";
inline constexpr std::string_view kEventFinished = "finished";
inline constexpr std::string_view kOriginStream = "stream";
inline constexpr std::string_view kOriginDisk = "disk";

// What the subscriber receives; what it points at stays valid as long as the
// subscriber keeps the event.
struct Event {
  std::string Kind{};
  std::string JobID{};
  std::shared_ptr<const trace::Record> Record{};
  std::string Origin{};  // "stream" or "disk" for a record
  std::shared_ptr<const coreproto::JobProgress> Progress{};
  std::shared_ptr<const coreproto::JobLog> Log{};
  std::shared_ptr<const JobOutcome> Finished{};
  int64_t weight = 0;  // bytes of the notification or line it came from

  int64_t cost() const { return weight + 256; }
};

using Subscriber = std::function<void(const Event&)>;

class Job;

// What a job needs of the session that owns it.
class JobOwner {
 public:
  virtual ~JobOwner() = default;
  // How often the trace files are looked at.
  virtual std::chrono::milliseconds pollInterval() const = 0;
  virtual Graces graces() const = 0;
  // Takes the finished job out of the session's tables of running jobs.
  virtual void leaveJob(const Job& job) = 0;
  // One line in the core's log.
  virtual void logLine(std::string_view text) = 0;
};

// Queue budgets: beyond them progress and log events are dropped and stream
// records left to the final pass; the follower waits below the room marks.
inline constexpr int64_t kMaxPending = 262144;
inline constexpr int64_t kMaxPendingBytes = int64_t{128} << 20;
inline constexpr int64_t kRoomPending = 16384;
inline constexpr int64_t kRoomPendingBytes = int64_t{32} << 20;
inline constexpr size_t kMaxSeen = 4194304;
inline constexpr int kNotedBadLines = 16;
inline constexpr std::chrono::seconds kStallAfter{5};
// The delivery task takes events in groups: woken for a short queue, it waits
// this long for kGatherEvents before it hands out what is there, so a steady
// trickle costs one thread switch a group instead of one an event.
inline constexpr size_t kGatherEvents = 256;
inline constexpr std::chrono::microseconds kGatherWait{1000};

// The record's key: the run id, NUL, then by kind; empty for a record of no known kind.
std::string recordKey(std::string_view run, const trace::Record& rec);
// The same key written into k (emptied first), whose storage is reused.
void recordKeyInto(std::string_view run, const trace::Record& rec, std::string& k);
// Whether the record has a key: recordKey gives a non-empty one exactly then.
bool hasKey(const trace::Record& rec);
// "size mtime-ns ctime-ns" of the path's own entry; none when it cannot be read.
std::optional<std::string> fileStamp(std::string_view path);

struct JobSpec {
  std::string verb;
  coreproto::JobParams params;  // OutDir absolute
  Subscriber subscriber;
  bool dedupe = false;  // records come by both roads (level 2)
};

class Job {
 public:
  // A decide function may change the outcome's status, error and disagreement
  // given the worst end record of the traces (null when there is none).
  using Decide = std::function<void(JobOutcome&, const trace::End*)>;

  Job(JobOwner& owner, JobSpec spec);
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  const std::string& Verb() const { return verb_; }
  const coreproto::JobParams& Params() const { return params_; }
  std::string ID() const;
  void setID(std::string id);

  // Set before begin.
  void setCandidates(std::function<std::vector<std::string>()> candidates);
  void setAfterFollow(std::function<void()> f) { after_follow_ = std::move(f); }
  void setUntrack(std::function<void()> f) { untrack_ = std::move(f); }
  // The job's own process group: escalate gives true when the group is gone.
  void setGroup(int64_t id, std::function<bool(Graces)> escalate);
  void setWriteProblem(std::string p);
  // Records the stamps of the trace files there now; they are skipped until they change.
  void ignoreWhatIsThere();

  // Starts the delivery task and the trace follower.
  void begin();

  void emitProgress(coreproto::JobProgress p, int64_t weight);
  void emitLog(coreproto::JobLog l, int64_t weight);
  void addStreamRecord(trace::Record rec, int64_t weight);
  // The same for a record already shared: no copy of it is made.
  void addStreamRecord(std::shared_ptr<const trace::Record> rec, int64_t weight);
  // Records that came one after another, added in that order under one
  // lock; the records are taken, each with the weight of the same place.
  void addStreamRecords(std::span<std::shared_ptr<const trace::Record>> recs, std::span<const int64_t> weights);
  void noteBadStream(std::string_view sample);

  // Ends the job once: later calls wait for the first and do nothing.
  void finish(const Decide& decide, JobOutcome outcome);
  void finishedByCore(std::string_view job_id, std::string_view status, std::string_view run_dir,
                      std::string_view error);
  void processGone(int64_t code, std::string_view signal, bool stopped_by_host,
                   std::vector<std::string> signals);

  bool cancelRequested() const { return cancel_requested_.load(); }
  void requestCancel() { cancel_requested_.store(true); }
  bool finishing() const { return finishing_.load(); }
  // True for the first caller only.
  bool takeFinishing() { return !finishing_.exchange(true); }

  // Asks to stop: with its own group, escalates it in a task; then waits.
  base::Result<JobOutcome> Cancel(const base::Context& ctx);

  base::Signal Done() const { return done_; }
  JobOutcome Outcome() const;
  base::Result<JobOutcome> Wait(const base::Context& ctx) const;

 private:
  struct followed;
  using followedFiles = std::map<std::string, std::unique_ptr<followed>>;

  void emitLocked(Event ev);
  bool overBudgetLocked() const;
  void emit(Event ev);
  void addRecord(const std::string& run, std::string_view origin, int64_t weight,
                 std::shared_ptr<const trace::Record> rec);
  // `digest`, when given, is that of the record's key, made already.
  void addRecordLocked(const std::string& run, std::string_view origin, int64_t weight,
                       std::shared_ptr<const trace::Record> rec, const Digest16* digest = nullptr);
  void deliverLocked(const std::string& key, std::string_view origin, int64_t weight,
                     std::shared_ptr<const trace::Record> rec, const Digest16* digest = nullptr);
  bool firstLocked(std::string_view key);
  const std::string& diskRunLocked(const std::string& run) const;
  bool stillOld(const std::string& path);
  std::vector<std::string> traceFiles();
  void pump();
  void followTask();
  void scan(followedFiles& files, bool final);
  void readTrace(followed& f, bool final);
  void deliverRest();
  // Reads path again from its first line; its run id and last end record.
  void redeliver(const std::string& path, std::string* run,
                 std::shared_ptr<const trace::Record>* end);
  void waitForRoom(bool final);
  void freeSpent();
  // Frees a few delivered events, on the thread that adds stream records;
  // batches is how many delivered batches wait to be freed.
  void reapSome(size_t batches);
  void noteTraceProblem(followed& f, const base::Error& err);
  void noteBadLine(const std::string& path, const base::Error& err);
  void emitFinishedLocked(int64_t dropped_events, int64_t stream_dropped);

  JobOwner& owner_;
  const std::string verb_;
  const coreproto::JobParams params_;
  const Subscriber sub_;
  const bool dedupe_;
  std::function<std::vector<std::string>()> candidates_;
  std::function<void()> after_follow_;
  std::function<void()> untrack_;
  int64_t group_id_ = 0;
  std::function<bool(Graces)> escalate_;
  std::map<std::string, std::string> ignored_;  // the follower's alone once begun
  const std::unique_ptr<RecordBlocks, RecordBlocks::Hold> blocks_ = RecordBlocks::Make();

  std::atomic<bool> cancel_requested_{false};
  std::atomic<bool> finishing_{false};

  mutable std::mutex mu_;
  std::condition_variable room_;  // with mu_: the queue is below its room marks
  std::condition_variable wake_;  // with mu_: events queued, a group filled, or closed
  bool gathering_ = false;        // the delivery task waits for a group to fill
  // While the follower hands over a group under the lock, the wake is sent
  // once after it lets go, not to a delivery task that would block on the lock.
  bool wake_held_ = false;
  bool wake_due_ = false;
  std::string id_ = "pending";
  std::string write_problem_;
  SeenSet seen_;
  std::string key_, alias_key_;  // with mu_: the buffers record keys are built in
  int64_t disk_records_ = 0;
  int64_t stream_records_ = 0;
  std::map<std::string, trace::End> ends_;
  std::vector<std::string> trace_paths_;
  std::vector<std::string> extra_roots_;
  std::string stream_run_;
  bool stream_meta_ = false;
  std::map<std::string, std::shared_ptr<const trace::Record>> stream_ends_;
  std::vector<std::string> stream_end_order_;
  bool reread_disk_ = false;
  bool final_pass_ = false;
  std::vector<Event> queue_;
  // Delivered events, freed by the follower: what it allocated goes back to
  // its own allocator arena instead of being freed across threads under
  // contention.
  std::vector<std::vector<Event>> spent_;
  // An emptied batch the delivery task takes as the next queue's storage, so
  // the queue does not grow again from nothing for every batch.
  std::vector<Event> spare_;
  // The largest queue kept for reuse: one behind a slow subscriber is freed.
  static constexpr size_t kSpareEvents = 4096;
  // A delivered batch being freed an event at a time; taken before mu_.
  std::mutex reap_mu_;
  std::vector<Event> reaping_;  // with reap_mu_
  size_t reap_pos_ = 0;         // with reap_mu_: the events before it are freed
  // Freeing is looked at every few stream records (counted with mu_).
  static constexpr int kReapEvery = 4;
  int64_t stream_adds_ = 0;
  bool follow_stopped_ = false;
  bool queue_closed_ = false;
  int64_t pending_ = 0;
  int64_t pending_bytes_ = 0;
  int64_t delivered_ = 0;
  bool subscriber_stalled_ = false;
  int64_t dropped_events_ = 0;
  int64_t stream_dropped_ = 0;
  int64_t bad_lines_ = 0;
  int64_t bad_stream_ = 0;
  std::string bad_stream_sample_;
  std::string trace_problem_;
  JobOutcome outcome_;

  base::Signal stop_follow_;
  base::Signal follow_done_;
  base::Signal pump_done_;
  base::Signal done_;
  base::Once finish_once_;
  std::thread pump_thread_;
  std::thread follow_thread_;
  std::mutex cancel_mu_;
  std::thread cancel_thread_;
};

}  // namespace tandrel::corejob
