// The job's trace follower: opens each trace file once, reads what was
// appended on every tick, and after the last scan makes the final pass that
// delivers what live reading held back.
#include <unistd.h>

#include <thread>
#include <utility>

#include "base/format.h"
#include "coreproc/contained.h"
#include "corejob/job.h"
#include "corejob/line_reader.h"
#include "corejob/run_folders.h"
#include "trace/parse.h"

namespace tandrel::corejob {

// What is kept for one trace file between scans. The reader holds its place, so each scan goes on
// where the last one stopped. The reader uses the descriptor's number, so fd is declared first and
// outlives it. Once done is set, the file is not read again by scan.
struct Job::followed {
  std::string path;
  platform::UniqueFd fd;
  std::unique_ptr<LineReader> r;
  std::string run;
  bool done = false;
};

namespace {

// Counted in lines read, blank and bad ones included.
constexpr int kYieldEvery = 256;

// The name of the folder that holds path.
std::string holderName(std::string_view path) {
  // "/a/run1/trace.ndjson" gives "run1"; a path without a slash gives an empty name.
  std::string_view dir = path.substr(0, path.find_last_of('/') == std::string_view::npos
                                            ? 0
                                            : path.find_last_of('/'));
  const size_t slash = dir.find_last_of('/');
  return std::string(slash == std::string_view::npos ? dir : dir.substr(slash + 1));
}

bool blank(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') return false;
  }
  return true;
}

}  // namespace

// Runs at every scan, so folders and roots added while the job runs are found. The roots are
// copied under the lock and listed without it, as listing touches the disk. A path found twice
// does no harm, because scan keeps one entry per path.
std::vector<std::string> Job::traceFiles() {
  std::vector<std::string> out = candidates_();
  std::vector<std::string> roots;
  {
    std::lock_guard lock(mu_);
    roots = extra_roots_;
  }
  for (const std::string& root : roots) {
    for (std::string& p : runFolderTraces(root)) out.push_back(std::move(p));
  }
  return out;
}

void Job::followTask() {
  blocks_->own();
  followedFiles files;
  const auto poll = owner_.pollInterval();
  while (base::Select({stop_follow_.Case(), base::AfterCase(poll)}) != 0) scan(files, false);
  // Reads what was appended between the last tick and the stop. It must come before deliverRest,
  // which works from the paths and ends gathered by the scans.
  scan(files, true);
  deliverRest();
  // A failed close is noted as a trace problem, so this happens before the follower is marked as
  // stopped.
  for (auto& [path, f] : files) {
    if (!f->fd.Valid()) continue;
    if (::close(f->fd.Release()) != 0) noteTraceProblem(*f, base::ErrnoError(errno));
  }
  {
    std::lock_guard lock(mu_);
    follow_stopped_ = true;
  }
  freeSpent();
  blocks_->disown();
  follow_done_.Raise();
}

// Moves the used batches out under the locks and destroys their events after releasing them, so
// freeing many records does not hold up other threads. reap_mu_ is taken before mu_; code that
// needs both must keep that order.
void Job::freeSpent() {
  std::vector<std::vector<Event>> spent;
  {
    std::lock_guard reap(reap_mu_);
    if (!reaping_.empty()) spent.push_back(std::exchange(reaping_, {}));
    reap_pos_ = 0;
    std::lock_guard lock(mu_);
    for (std::vector<Event>& batch : spent_) spent.push_back(std::move(batch));
    spent_.clear();
  }
  if (spent.empty()) return;
  std::vector<Event>& last = spent.back();
  last.clear();
  // One emptied batch is kept for its storage, unless it grew past the limit or a spare is already
  // there.
  if (last.capacity() <= kSpareEvents) {
    std::lock_guard lock(mu_);
    if (spare_.capacity() == 0) spare_.swap(last);
  }
}

void Job::scan(followedFiles& files, bool final) {
  for (const std::string& path : traceFiles()) {
    if (stillOld(path)) continue;
    auto it = files.find(path);
    if (it == files.end()) {
      auto opened = coreproc::OpenRegular(path);
      if (!opened) continue;  // tried again at the next scan
      auto f = std::make_unique<followed>();
      f->path = path;
      f->fd = std::move(opened->fd);
      f->r = std::make_unique<LineReader>(f->fd.Get());
      it = files.emplace(path, std::move(f)).first;
      // The lock ends with this block. readTrace takes mu_ itself and would deadlock if it were
      // still held. Each path is added once, in the order of opening, which deliverRest follows.
      std::lock_guard lock(mu_);
      trace_paths_.push_back(path);
    }
    readTrace(*it->second, final);
  }
}

void Job::readTrace(followed& f, bool final) {
  // Records go to the job in groups under one lock: one lock and one wake of
  // the delivery task per record would cost more than reading them.
  // A group holds records of one run: it is handed over before a meta record
  // names another.
  struct read {
    int64_t weight;
    std::shared_ptr<const trace::Record> rec;
  };
  std::vector<read> group;
  auto hand_over = [&] {
    if (group.empty()) return;
    bool wake;
    {
      std::lock_guard lock(mu_);
      // While this is set, wakes are gathered in wake_due_, and one notify follows after the
      // unlock, so the woken task does not run straight into a held lock.
      wake_held_ = true;
      for (read& r : group) addRecordLocked(f.run, kOriginDisk, r.weight, std::move(r.rec));
      wake_held_ = false;
      wake = std::exchange(wake_due_, false);
    }
    if (wake) wake_.notify_one();
    group.clear();
  };
  int count = 0;
  while (!f.done) {
    // Handing over first means no records are kept back while waitForRoom blocks. Leaving here on
    // a stop loses nothing, since the next line is not yet read and the final scan goes on from
    // it.
    if (++count % kYieldEvery == 0) {
      hand_over();
      freeSpent();
      waitForRoom(final);
      if (!final && stop_follow_.Raised()) break;
    }
    LineReader::Next n = f.r->next();
    // The good records are handed over first, so they go ahead of the error. Here and at the limit
    // below, noteTraceProblem ends the reading of this file for good.
    if (n.err) {
      hand_over();
      noteTraceProblem(f, *n.err);
      break;
    }
    // No line is ready for now. The file is not marked done, so the next scan tries again.
    if (!n.got) break;
    if (auto over = f.r->overLimit()) {
      hand_over();
      noteTraceProblem(f, *over);
      break;
    }
    if (blank(n.line)) continue;
    // Decoded straight into the block the events share, one the job keeps
    // for its records: a 2.8 KB record is neither moved once more nor
    // allocated on its own.
    auto rec = newRecord(*blocks_);
    // A line that does not parse is noted and skipped; reading goes on with the next one.
    if (base::Status parsed = trace::ParseLineInto(n.line, *rec); !parsed) {
      hand_over();
      noteBadLine(f.path, parsed.error());
      continue;
    }
    if (rec->Meta) {
      hand_over();
      // hand_over uses the run in force when it is called, so the change comes after it. The meta
      // record itself is pushed below and counts under the new run.
      f.run = rec->Meta->Run;
    }
    if (rec->End) {
      std::lock_guard lock(mu_);
      // Kept by path, so a later end record in the same file replaces the earlier one.
      ends_[f.path] = *rec->End;
    }
    group.push_back({static_cast<int64_t>(n.line.size()), std::move(rec)});
  }
  hand_over();
}

void Job::waitForRoom(bool final) {
  // No delivered count equals -1, so the first pass of a final wait starts the stall clock.
  int64_t seen_delivered = -1;
  auto since = base::Clock::now();
  std::unique_lock lock(mu_);
  for (;;) {
    if ((pending_ < kRoomPending && pending_bytes_ < kRoomPendingBytes) || subscriber_stalled_) {
      return;
    }
    // In the final pass the stop signal is already raised and cannot end the wait, so missing
    // progress does. Any delivery restarts the clock. Once set, subscriber_stalled_ lets later
    // waits return at once, even above the limits.
    if (final) {
      if (delivered_ != seen_delivered) {
        seen_delivered = delivered_;
        since = base::Clock::now();
      } else if (base::Clock::now() - since > kStallAfter) {
        subscriber_stalled_ = true;
        return;
      }
    }
    if (!final && stop_follow_.Raised()) return;
    // The delivery task wakes this wait once there is room again.
    room_.wait_for(lock, std::chrono::milliseconds(5));
  }
}

void Job::noteTraceProblem(followed& f, const base::Error& err) {
  f.done = true;
  const std::string text =
      base::Sprintf("%s in %s: %v", kTraceName, holderName(f.path), err.Message());
  {
    std::lock_guard lock(mu_);
    // Only the first problem is kept for the job, but each one is logged.
    if (trace_problem_.empty()) trace_problem_ = text;
  }
  emitLog(coreproto::JobLog{{}, "error", text}, 0);
}

void Job::noteBadLine(const std::string& path, const base::Error& err) {
  int64_t n;
  {
    std::lock_guard lock(mu_);
    // Counts over all files of the job, so the limit on notes is shared. Lines beyond it are still
    // counted, without a note.
    n = ++bad_lines_;
  }
  if (n <= kNotedBadLines) {
    emitLog(coreproto::JobLog{{}, "warn", base::Sprintf("%s: %v", holderName(path), err.Message())},
            0);
  }
}

// Reads the file again from its start through a new descriptor, as the follower's reader is
// already past these lines. Bad lines and read errors get no note here. The end record is not
// delivered but handed back, so the caller can place it after the records of all files.
void Job::redeliver(const std::string& path, std::string* run,
                    std::shared_ptr<const trace::Record>* end) {
  auto opened = coreproc::OpenRegular(path);
  if (!opened) return;
  LineReader r(opened->fd.Get());
  int count = 0;
  for (;;) {
    if (++count % kYieldEvery == 0) {
      freeSpent();
      waitForRoom(true);
    }
    LineReader::Next n = r.next();
    if (n.err || !n.got || r.overLimit()) break;
    if (blank(n.line)) continue;
    auto rec = newRecord(*blocks_);
    if (!trace::ParseLineInto(n.line, *rec)) continue;
    if (rec->Meta) *run = rec->Meta->Run;
    if (rec->End) {
      *end = rec;
      continue;
    }
    // Taken anew for each record and released before the next pass, because waitForRoom locks mu_
    // itself.
    std::lock_guard lock(mu_);
    const std::string key = recordKey(diskRunLocked(*run), *rec);
    if (!key.empty()) deliverLocked(key, kOriginDisk, static_cast<int64_t>(n.line.size()), rec);
  }
  if (::close(opened->fd.Release()) != 0) {
    owner_.logLine(base::Sprintf("close trace replay: %v", base::ErrnoError(errno).Message()));
  }
}

// Delivers in three steps: the records read again from disk, then the stream's end records in
// their order, then disk ends. redeliver locks mu_, so the lock is let go after the copying and
// taken again only when the replay is over.
void Job::deliverRest() {
  bool reread;
  std::vector<std::string> paths;
  {
    std::lock_guard lock(mu_);
    final_pass_ = true;
    reread = reread_disk_;
    paths = trace_paths_;
  }
  struct fileEnd {
    std::string run;
    std::shared_ptr<const trace::Record> end;
  };
  std::vector<fileEnd> file_ends;
  if (reread) {
    for (const std::string& p : paths) {
      fileEnd fe;
      redeliver(p, &fe.run, &fe.end);
      if (fe.end) file_ends.push_back(std::move(fe));
    }
  }
  std::lock_guard lock(mu_);
  for (const std::string& run : stream_end_order_) {
    const auto& rec = stream_ends_.at(run);
    deliverLocked(recordKey(run, *rec), kOriginStream, 0, rec);
  }
  for (const fileEnd& fe : file_ends) {
    const std::string run = diskRunLocked(fe.run);
    // The stream's end record wins. If run A ended on both roads and run B only on disk, A's comes
    // from the loop above and B's from here.
    if (!stream_ends_.contains(run)) deliverLocked(recordKey(run, *fe.end), kOriginDisk, 0, fe.end);
  }
}

}  // namespace tandrel::corejob
