// The one-shot ingest: the trace read and hashed whole, the run begun or
// resumed, every record applied through a session, the run finished; a pass
// that loses a race with another ingest of the run is repeated.
#include "ingest/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <unordered_set>

#include "base/format.h"
#include "base/json_codec.h"
#include "ingest/digest.h"
#include "ingest/root.h"
#include "ingest/session.h"
#include "paths/paths.h"
#include "store/capture/ingest.h"
#include "store/store.h"
#include "trace/errors.h"
#include "trace/follower.h"
#include "trace/reader.h"
#include "trace/run_folder.h"

namespace tandrel::ingest {

// Lands one run folder in the store: readTrace yields the records with the file's size and digest,
// beginRun decides whether anything is left to do, and a Session applies the records and finishes
// the run. Reading has two ways, a strict pass that groups records by kind and a tolerant one in
// file order that takes over after a fault or a repeated step. RunWith puts all of this inside
// retryMoved, so each attempt reads the trace afresh. Once the trace is read, an error still comes
// with the result reached so far.
TANDREL_JSON_DEFINE(Result,
                    (RunID, "runId"),
                    (Status, "status"),
                    (Skipped, "skipped", kOmitEmpty),
                    (TraceChanged, "traceChanged", kOmitEmpty),
                    (Resumed, "resumed", kOmitEmpty),
                    (Journeys, "journeys"),
                    (Steps, "steps"),
                    (FailedSteps, "failedSteps", kOmitEmpty),
                    (FirstFailure, "firstFailure", kOmitEmpty),
                    (Frames, "frames"),
                    (Attributions, "attributions"),
                    (Evidence, "evidence"),
                    (Issues, "issues", kOmitEmpty),
                    (SourcesLeft, "sourcesLeft", kOmitEmpty))

namespace {

constexpr int kMaxRetries = 40;

// The first read: every byte into the digest and the counter, the records
// kept by kind; at the first fault the rest is hashed without parsing.
struct firstRead {
  std::optional<trace::Meta> meta;
  std::optional<trace::End> end;
  // Deques: a record is large, and a vector would move every one each time it grows.
  std::deque<trace::Record> journeys, steps, attributions;
  int64_t size = 0;
  std::string sha;
  // Held here instead of being returned, so that readTrace can go on to the tolerant read with
  // size and digest in hand.
  std::optional<base::Error> err;
};

base::Result<firstRead> readAndHashTrace(const std::string& path) {
  trace::FileHandle file = TRY(openPlainFile(path));
  firstRead out;
  base::Sha256 h;
  const int fd = file.Fd();
  // The reader pulls its bytes through this function, so what it buffers ahead is already hashed
  // and counted. The draining loop below calls it too and carries on where the reader's last read
  // stopped.
  auto source = [&](std::span<char> buf) -> base::Result<size_t> {
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n >= 0) {
        h.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
        out.size += n;
        return static_cast<size_t>(n);
      }
      // An interrupted read has delivered nothing and is simply made again.
      if (errno != EINTR) return base::Fail(base::PathErrno("read", path, errno));
    }
  };
  trace::Reader reader = trace::NewReader(source);
  base::Status read_err;
  for (;;) {
    auto r = reader.Next();
    if (!r) {
      if (base::Is(r.error(), trace::ErrEOF)) break;
      out.err = r.error();
      // Size and digest always cover the whole file.
      std::vector<char> buf(64 << 10);
      for (;;) {
        auto n = source(buf);
        if (!n) {
          read_err = base::Fail(n.error());
          break;
        }
        if (*n == 0) break;
      }
      break;
    }
    if (r->Meta) {
      // The first meta record counts, while of several end records the last one does.
      if (!out.meta) out.meta = std::move(r->Meta);
    } else if (r->Journey) {
      out.journeys.push_back(std::move(*r));
    } else if (r->Step) {
      out.steps.push_back(std::move(*r));
    } else if (r->Attribution) {
      out.attributions.push_back(std::move(*r));
    } else if (r->End) {
      out.end = std::move(r->End);
    }
  }
  out.sha = h.HexSum();
  // A fault that could be read past is not an error here; a failed drain or close is, and then no
  // result is returned.
  TRY_STATUS(joinClosed(std::move(read_err), file.Close()));
  return out;
}

// Stops at the first id seen before: with the ids a, b, a it returns true at the third record.
// Each record passed in must hold a Step.
bool repeatsAStep(const std::deque<trace::Record>& steps) {
  std::unordered_set<std::string> ids;
  for (const trace::Record& r : steps) {
    if (!ids.insert(stepTraceID(*r.Step)).second) return true;
  }
  return false;
}

// Every record in file order; bad lines kept as messages.
base::Status readTolerant(const std::string& path, const std::optional<base::Error>& first_err,
                          readTraceResult& out, bool& have_meta) {
  auto fl = TRY(trace::Follow(path));
  auto take = [&](trace::Record r) {
    // The meta and the end are copied, not moved, because the record itself goes into the list
    // whole. The strict read differs here: it passes on only journeys, steps and attributions.
    if (r.Meta && !have_meta) {
      out.meta = *r.Meta;
      have_meta = true;
    }
    if (r.End) out.end = *r.End;
    out.records.push_back(std::move(r));
  };
  auto read = [&]() -> base::Status {
    for (;;) {
      auto r = fl->Next();
      if (r) {
        take(std::move(*r));
        continue;
      }
      if (base::Is(r.error(), trace::ErrEOF)) break;
      // An errno means that reading the file failed, which ends the pass; any other error is noted
      // as a message and reading goes on with the next record.
      if (base::As<base::Errno>(r.error()) != nullptr) return base::Fail(r.error());
      out.bad.push_back(r.error().Message());
    }
    // Asked for once the end of the file is reached, and taken like any other record. Of its
    // errors only a second meta leaves a message.
    auto last = fl->Last();
    if (last) {
      take(std::move(*last));
    } else if (base::Is(last.error(), trace::ErrSecondMeta)) {
      out.bad.push_back(last.error().Message());
    }
    // The first read's fault explains the missing meta best, so both are wrapped. Without such a
    // fault readTrace reports the missing meta with the path.
    if (!have_meta && first_err) return base::Fail(base::Errorf("%w: %w", ErrNoMeta, *first_err));
    return base::Ok();
  }();
  return joinClosed(std::move(read), fl->Close());
}

Outcome runOnce(const base::Context& ctx, store::Store& st, const std::string& dir,
                const Options& opt) {
  const std::string trace_path = paths::Join(dir, trace::kTraceFileName);
  auto read = readTrace(trace_path);
  if (!read) return {Result{}, base::Fail(read.error())};
  // Must come before beginRun, which is given this meta to begin the run with.
  if (!opt.RunID.empty()) read->meta.Run = opt.RunID;

  // Its result is the one returned while there is no session, on a failed begin or a run already
  // done; afterwards the session's own result is.
  known k;
  auto begun_or = beginRun(ctx, st, dir, read->meta, read->size, read->sha, opt, k);
  if (!begun_or) return {std::move(k.result), base::Fail(begun_or.error())};
  if (begun_or->done) return {std::move(k.result), base::Ok()};
  Session& s = *begun_or->session;

  s.setReadSHA(read->sha);
  // A session transaction is one connection: its batches cannot be committed beside the reads.
  s.setOverlap(!st.InSessionTransaction(ctx));
  s.cursor().Trace = {read->size, read->sha};
  for (const std::string& bad : read->bad) s.addBad(bad);
  // TRY_STATUS returns from the enclosing function. Inside this lambda it leaves only the lambda,
  // so the session is closed below even when a record fails.
  base::Status err = [&]() -> base::Status {
    for (const trace::Record& r : read->records) TRY_STATUS(s.apply(ctx, r));
    return s.finish(ctx, trace_path, read->end);
  }();
  err = joinClosed(std::move(err), s.close());
  return {std::move(s.result()), std::move(err)};
}

}  // namespace

base::Status checkPlainFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return base::Fail(base::PathErrno("lstat", path, errno));
  if (!S_ISREG(st.st_mode)) return base::Fail(base::Errorf("ingest: %s is not a plain file", path));
  return base::Ok();
}

base::Result<readTraceResult> readTrace(const std::string& path) {
  TRY_STATUS(checkPlainFile(path));
  firstRead first = TRY(readAndHashTrace(path));
  readTraceResult out;
  out.size = first.size;
  out.sha = first.sha;
  out.end = first.end;
  bool have_meta = first.meta.has_value();
  if (have_meta) out.meta = *first.meta;
  if (first.err || repeatsAStep(first.steps)) {
    // The tolerant read finds its own meta and end, so those of the first read are set aside; size
    // and digest stay those of the first read.
    out.end.reset();
    have_meta = false;
    TRY_STATUS(readTolerant(path, first.err, out, have_meta));
  } else {
    // Applied by kind, whatever the order in the file: a trace with step, attribution, journey is
    // applied as journey, step, attribution.
    for (auto* group : {&first.journeys, &first.steps, &first.attributions}) {
      for (trace::Record& r : *group) out.records.push_back(std::move(r));
    }
  }
  if (!have_meta) return base::Fail(base::Errorf("%w: %s", ErrNoMeta, path));
  return out;
}

Outcome retryMoved(const base::Context& ctx, const std::function<Outcome()>& attempt) {
  Outcome out = attempt();
  for (int k = 1; k <= kMaxRetries && !out.Err && base::Is(out.Err.error(), store::ErrIngestMoved);
       ++k) {
    // The waits are 20, 40, 60 ms and so on, reach 500 ms at the 25th retry and stay there; all 40
    // together come to 14 seconds.
    if (auto s = base::Sleep(ctx, std::chrono::milliseconds(20) * std::min(k, 25)); !s) {
      // The last attempt's result is kept, but the context's error takes the place of
      // ErrIngestMoved.
      return {std::move(out.Result), std::move(s)};
    }
    out = attempt();
  }
  return out;
}

Outcome RunWith(const base::Context& ctx, store::Store& st, std::string_view run_dir,
                const Options& opt) {
  const std::string dir(run_dir);
  return retryMoved(ctx, [&] { return runOnce(ctx, st, dir, opt); });
}

Outcome Run(const base::Context& ctx, store::Store& st, std::string_view run_dir) {
  return RunWith(ctx, st, run_dir, Options{});
}

// Only the pointer goes into the options, so the cache remains the caller's and has to outlive the
// runs that use it.
Options BulkOptions(ingest::Cache* cache) {
  Options opt;
  opt.KeepSource = true;
  opt.DeferDerive = true;
  opt.Cache = cache;
  opt.BatchSteps = 512;
  opt.BatchAttributions = 200000;
  return opt;
}

}  // namespace tandrel::ingest
