// The live follow: a poll loop over the trace follower that holds records
// until the meta record begins the run, applies them through a session, and
// flushes, derives or finishes at the end of every poll.
#include "ingest/follow.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/format.h"
#include "ingest/position.h"
#include "ingest/root.h"
#include "ingest/session.h"
#include "paths/paths.h"
#include "store/capture/derive.h"
#include "store/capture/runs.h"
#include "store/store.h"
#include "trace/errors.h"
#include "trace/follower.h"

namespace tandrel::ingest {

namespace {

// Reads a trace while it is being written, in a loop of drain, settle and wait. drain hands new
// records to the session, or holds them until a meta record lets start open one. settle then
// flushes and derives, or finishes the run once an end record or the writer's exit was seen.
// followOnce owns the trace follower and the read position that the loop borrows, and closes them
// after the session. This limit bounds the lines kept in memory while no meta record has come.
constexpr size_t kMaxHeldLines = 100000;

using Interval = std::chrono::nanoseconds;

base::Status waitForTrace(const base::Context& ctx, const std::string& path,
                          const std::optional<base::Signal>& writer_done, Interval interval) {
  for (;;) {
    auto plain = checkPlainFile(path);
    if (plain) return base::Ok();
    // Only a missing file is worth waiting for; another error ends the follow.
    if (!base::Is(plain.error(), base::ErrNotExist)) return plain;
    std::vector<base::SelectCase> cases{
        base::AfterCase(std::chrono::duration_cast<base::Clock::duration>(interval)), ctx.Case()};
    if (writer_done) cases.push_back(writer_done->Case());
    int got = base::Select(std::move(cases));
    if (got == 1) return ctx.Err();
    if (got == 2) {
      // The writer may have created the file just before it exited, so look once more; if it is
      // there, the loop checks it again.
      struct stat st;
      if (::lstat(path.c_str(), &st) != 0) {
        return base::Fail(base::Errorf("%w: core exited without writing %s", ErrNoMeta, path));
      }
    }
  }
}

// Stricter than sameTrace, for a run that has already ended: if 900 bytes were read and the file
// now has 950, it counts as changed even when the first 900 match.
base::Result<bool> followedTraceChanged(const std::string& path, int64_t size,
                                        const std::string& sha) {
  bool same = TRY(sameTrace(path, size, sha));
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return base::Fail(base::PathErrno("stat", path, errno));
  if (!same) return true;
  return st.st_size != size;
}

// Until session_ is set, records wait in held_ and bad lines in heldBad_; start empties both into
// the session. fl_ and pos_ are borrowed and must outlive this object.
class follower {
 public:
  follower(store::Store& st, std::string dir, const Options& opt, std::string path,
           trace::Follower* fl, ReadPosition* pos)
      : st_(st), dir_(std::move(dir)), opt_(opt), path_(std::move(path)), fl_(fl), pos_(pos) {}

  // True from drain or settle means the follow is over; false means wait and poll again.
  base::Result<bool> drain(const base::Context& ctx);
  base::Result<bool> settle(const base::Context& ctx);
  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }

  Result result() const { return session_ ? session_->result() : res_; }
  base::Status closeSession() { return session_ ? session_->close() : base::Ok(); }

 private:
  base::Result<bool> got(const base::Context& ctx, base::Result<trace::Record> r);
  base::Result<bool> take(const base::Context& ctx, trace::Record r);
  base::Result<bool> start(const base::Context& ctx, const trace::Meta& meta);
  base::Result<begun> beginFollow(const base::Context& ctx, const trace::Meta& meta, int64_t size,
                                  const std::string& sha);
  base::Status bad(const base::Context& ctx, const base::Error& err);
  base::Status noRun() const;
  base::Status tooManyBeforeMeta(std::string_view words) const;

  store::Store& st_;
  std::string dir_;
  Options opt_;
  std::string path_;
  trace::Follower* fl_;
  ReadPosition* pos_;
  std::unique_ptr<Session> session_;
  Result res_;
  std::vector<trace::Record> held_;
  std::vector<std::string> heldBad_;
  // The first unsupported-schema error met before a session, kept so that noRun can name it as the
  // cause.
  std::optional<base::Error> schemaErr_;
  std::optional<trace::End> end_;
  bool stopped_ = false;
};

base::Result<bool> follower::drain(const base::Context& ctx) {
  for (;;) {
    TRY_STATUS(ctx.Err());
    auto r = fl_->Next();
    if (!r && base::Is(r.error(), trace::ErrEOF)) {
      // While the writer may still be at work, the end of the file only means no more for now.
      // Last is asked once a stop or an end record is known, and an error from it other than
      // ErrEOF is counted as a bad line.
      if (stopped_ || end_) {
        auto last = fl_->Last();
        if (last || !base::Is(last.error(), trace::ErrEOF)) return got(ctx, std::move(last));
      }
      return false;
    }
    // A failed read of the file ends the pass; a bad line does not.
    if (!r && base::As<base::Errno>(r.error()) != nullptr) return base::Fail(r.error());
    if (TRY(got(ctx, std::move(r)))) return true;
  }
}

base::Result<bool> follower::got(const base::Context& ctx, base::Result<trace::Record> r) {
  if (r) return take(ctx, std::move(*r));
  TRY_STATUS(bad(ctx, r.error()));
  return false;
}

base::Result<bool> follower::take(const base::Context& ctx, trace::Record r) {
  if (r.End) {
    // Only kept here; settle passes it to finish after the rest of the pass is drained.
    end_ = std::move(r.End);
    return false;
  }
  // Tested before Meta, so a later meta record goes to the session and does not start a second
  // one.
  if (session_) {
    TRY_STATUS(session_->apply(ctx, r));
    return false;
  }
  if (r.Meta) {
    // Must precede start, because lookupRun takes the run id from the meta record.
    if (!opt_.RunID.empty()) r.Meta->Run = opt_.RunID;
    return start(ctx, *r.Meta);
  }
  held_.push_back(std::move(r));
  TRY_STATUS(tooManyBeforeMeta("a meta record"));
  return false;
}

base::Status follower::bad(const base::Context& ctx, const base::Error& err) {
  if (session_) {
    session_->addBad(err.Message());
    return session_->flushIfFull(ctx);
  }
  if (base::Is(err, trace::ErrUnsupportedSchema) && !schemaErr_) schemaErr_ = err;
  heldBad_.push_back(err.Message());
  return tooManyBeforeMeta("a readable meta record");
}

base::Status follower::tooManyBeforeMeta(std::string_view words) const {
  size_t count = held_.size() + heldBad_.size();
  // Records and bad lines count together: 60,000 of one and 39,999 of the other pass, and one more
  // line fails.
  if (count < kMaxHeldLines) return base::Ok();
  return base::Fail(
      base::Errorf("%w: %d lines in %s and none is %s", ErrNoMeta, count, path_, words));
}

base::Result<bool> follower::start(const base::Context& ctx, const trace::Meta& meta) {
  // Measured before the run is looked up, since a new run stores this size and hash as its first
  // cursor.
  auto [size, sha] = TRY(pos_->prefix());
  auto b = beginFollow(ctx, meta, size, sha);
  if (!b) return base::Fail(b.error());
  if (b->done) return true;
  session_ = std::move(b->session);
  session_->setPosition(pos_);
  for (const std::string& line : heldBad_) session_->addBad(line);
  heldBad_.clear();
  std::vector<trace::Record> held = std::move(held_);
  held_.clear();
  // The held records came before the meta record in the trace and are applied in the order they
  // were read.
  for (const trace::Record& r : held) TRY_STATUS(session_->apply(ctx, r));
  return false;
}

base::Result<begun> follower::beginFollow(const base::Context& ctx, const trace::Meta& meta,
                                          int64_t size, const std::string& sha) {
  known k;
  auto looked = lookupRun(ctx, st_, dir_, meta, size, sha, k);
  // Copied before the status is checked, so that a failed lookup still reports the run id and any
  // issues.
  res_ = k.result;
  TRY_STATUS(looked);
  // The hash at hand covers only what was read so far, so it can't be compared with TraceSHA as
  // beginRun does; the file itself is checked against the cursor.
  if (k.state.Ended) {
    res_.Skipped = true;
    res_.TraceChanged = TRY(followedTraceChanged(path_, k.cursor.Trace.Size, k.cursor.Trace.SHA));
    return begun{nullptr, true};
  }
  auto b = resume(ctx, st_, dir_, meta, opt_, k);
  res_ = k.result;
  if (!b || b->done) return b;
  // Unlike beginRun, a follow reopens a crashed run, as its trace may still grow.
  if (k.result.Status == store::kRunCrashed) {
    if (auto s = store::ReopenRun(ctx, st_, meta.Run); !s) {
      // The session is not returned on this path, so it is closed here.
      return base::Fail(joinClosed(std::move(s), b->session->close()).error());
    }
    res_.Status = std::string(store::kRunRunning);
    // Both copies are set because result() reads the session's once there is one.
    b->session->result().Status = res_.Status;
  }
  return b;
}

base::Result<bool> follower::settle(const base::Context& ctx) {
  if (!session_) {
    TRY_STATUS(noRun());
    return false;
  }
  if (end_ || stopped_) {
    // end_ is empty when the writer stopped without an end record.
    TRY_STATUS(session_->finish(ctx, path_, end_));
    return true;
  }
  TRY_STATUS(session_->flush(ctx));
  // Polls that wrote nothing skip the derivation.
  if (session_->takeWrote()) TRY_STATUS(store::Derive(ctx, st_));
  return false;
}

base::Status follower::noRun() const {
  // Fails even while the writer runs, but only after a full drain, so a readable meta record later
  // in the same pass still wins.
  if (schemaErr_) return base::Fail(base::Errorf("%w: %w", ErrNoMeta, *schemaErr_));
  if (!stopped_ && !end_) return base::Ok();
  if (!heldBad_.empty()) return base::Fail(base::Errorf("%w: %s", ErrNoMeta, heldBad_.front()));
  return base::Fail(base::Errorf("%w: %s", ErrNoMeta, path_));
}

Outcome followOnce(const base::Context& ctx, store::Store& st, const std::string& dir,
                   const Options& opt, Interval interval,
                   const std::optional<base::Signal>& writer_done) {
  // A zero or negative interval would make the loop spin.
  if (interval <= Interval::zero()) interval = std::chrono::milliseconds(100);
  const std::string path = paths::Join(dir, trace::kTraceFileName);
  if (auto s = waitForTrace(ctx, path, writer_done, interval); !s) return {Result{}, s};
  auto fl = trace::Follow(path);
  if (!fl) return {Result{}, base::Fail(fl.error())};
  auto pos = ReadPosition::New(path, fl->get());
  if (!pos) {
    (void)(*fl)->Close();
    return {Result{}, base::Fail(pos.error())};
  }

  follower f(st, dir, opt, path, fl->get(), pos->get());
  base::Status err = [&]() -> base::Status {
    for (;;) {
      if (TRY(f.drain(ctx))) return base::Ok();
      if (TRY(f.settle(ctx))) return base::Ok();
      std::vector<base::SelectCase> cases{
          base::AfterCase(std::chrono::duration_cast<base::Clock::duration>(interval)),
          ctx.Case()};
      // After a stop the signal is left out, so it can't be picked again.
      if (writer_done && !f.stopped()) cases.push_back(writer_done->Case());
      int got = base::Select(std::move(cases));
      if (got == 1) return ctx.Err();
      // Another drain and settle follow, so lines written just before the writer's exit are read
      // before the run is finished.
      if (got == 2) f.stop();
    }
  }();
  Result res = f.result();
  // The session holds a pointer to the position, and the position one to the follower, so they
  // close in that order.
  err = joinClosed(std::move(err), f.closeSession());
  err = joinClosed(std::move(err), (*pos)->close());
  err = joinClosed(std::move(err), (*fl)->Close());
  return {std::move(res), std::move(err)};
}

}  // namespace

base::Result<std::unique_ptr<ReadPosition>> ReadPosition::New(const std::string& path,
                                                               const trace::Follower* fl) {
  // A handle of its own, so that hashing does not move the place the trace follower reads from.
  trace::FileHandle f = TRY(openPlainFile(path));
  return std::unique_ptr<ReadPosition>(new ReadPosition(path, std::move(f), fl));
}

base::Result<std::pair<int64_t, std::string>> ReadPosition::prefix() {
  // Hashes only what the follower has passed since the last call: with n_ at 1000 and the offset
  // at 1400, 400 bytes are read and added to h_.
  TRY_STATUS(hashFd(f_.Fd(), fl_->Offset() - n_, path_, h_, n_));
  return std::pair{n_, h_.HexSum()};
}

Outcome Follow(const base::Context& ctx, store::Store& st, std::string_view run_dir,
               const Options& opt, std::chrono::nanoseconds interval,
               std::optional<base::Signal> writer_done) {
  const std::string dir(run_dir);
  // Each attempt opens its own follower, position and session, so only what is in the store
  // carries over between attempts.
  return retryMoved(ctx, [&] { return followOnce(ctx, st, dir, opt, interval, writer_done); });
}

}  // namespace tandrel::ingest
