// tandrel-coredrive's job commands: a job following an output folder (and a
// stream file) to its outcome, a program run in a core process group, copy
// leases, run-folder moves and pruning.
#include "jobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/json.h"
#include "base/json_codec.h"
#include "base/sync.h"
#include "copies/pruner.h"
#include "copies/slots.h"
#include "copies/tree.h"
#include "corejob/group.h"
#include "corejob/job.h"
#include "paths/paths.h"
#include "trace/parse.h"

namespace tandrel::corejob::coredrive {

struct EventOut {
  std::string Kind;
  std::string JobID;
  std::string Origin;
  base::RawJson Record;
  std::optional<coreproto::JobProgress> Progress;
  std::optional<coreproto::JobLog> Log;
  std::optional<JobOutcome> Outcome;
};
TANDREL_JSON_DEFINE(EventOut, (Kind, "kind"), (JobID, "jobId"), (Origin, "origin", base::kOmitEmpty),
                    (Record, "record", base::kOmitEmpty), (Progress, "progress", base::kOmitEmpty),
                    (Log, "log", base::kOmitEmpty), (Outcome, "outcome", base::kOmitEmpty))

struct GroupOut {
  std::string Exit;
  std::vector<std::string> Signals;
  std::vector<std::string> Left;
  bool Gone = false;
};
TANDREL_JSON_DEFINE(GroupOut, (Exit, "exit"), (Signals, "signals", base::kEmptyAsArray),
                    (Left, "left", base::kEmptyAsArray), (Gone, "gone"))

struct LeaseOut {
  std::string Dir;
  std::string Commit;
  bool Removable = false;
};
TANDREL_JSON_DEFINE(LeaseOut, (Dir, "dir"), (Commit, "commit"), (Removable, "removable"))

struct MoveOut {
  std::string Dir;
};
TANDREL_JSON_DEFINE(MoveOut, (Dir, "dir"))

namespace {

using namespace std::chrono_literals;

int fail(std::string_view message) {
  std::fprintf(stderr, "tandrel-coredrive: %.*s\n", static_cast<int>(message.size()), message.data());
  return 1;
}

template <class T>
int printLine(const T& v) {
  auto json = base::ToJson(v);
  if (!json) return fail(json.error().Message());
  std::printf("%s\n", json->c_str());
  std::fflush(stdout);
  return 0;
}

// The record as a trace line's JSON.
std::string recordJson(const trace::Record& r) {
  base::Result<std::string> json = std::string("null");
  if (r.Meta) json = base::ToJson(*r.Meta);
  if (r.Journey) json = base::ToJson(*r.Journey);
  if (r.Step) json = base::ToJson(*r.Step);
  if (r.Attribution) json = base::ToJson(*r.Attribution);
  if (r.End) json = base::ToJson(*r.End);
  if (!r.Unknown.empty()) json = base::ToJson(std::map<std::string, std::string>{{"type", r.Unknown}});
  return json ? *json : "null";
}

class driveOwner : public JobOwner {
 public:
  std::chrono::milliseconds pollInterval() const override { return 20ms; }
  Graces graces() const override { return {}; }
  void leaveJob(const Job&) override {}
  void logLine(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
};

// The lines appended to a file since the last look, complete lines only.
class lineTail {
 public:
  explicit lineTail(std::string path) : path_(std::move(path)) {}
  std::vector<std::string> take() {
    std::vector<std::string> lines;
    if (path_.empty()) return lines;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return lines;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += chunk.size();
    partial_ += chunk;
    size_t start = 0;
    for (size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(partial_.substr(start, nl - start));
    }
    partial_.erase(0, start);
    return lines;
  }

 private:
  std::string path_;
  size_t offset_ = 0;
  std::string partial_;
};

bool exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

int follow(const std::vector<std::string>& args) {
  std::string stream, status, when, ready;
  int64_t slow = 0;
  if (args.size() < 2) return -1;
  for (size_t i = 2; i + 1 < args.size(); i += 2) {
    if (args[i] == "--stream") stream = args[i + 1];
    else if (args[i] == "--slow") slow = std::stoll(args[i + 1]);
    else if (args[i] == "--finish") status = args[i + 1];
    else if (args[i] == "--when") when = args[i + 1];
    else if (args[i] == "--ready") ready = args[i + 1];
    else return -1;
  }
  if ((args.size() - 2) % 2 != 0 || status.empty() || when.empty()) return -1;
  auto out_dir = paths::Abs(args[1]);
  if (!out_dir) return fail(out_dir.error().Message());

  std::mutex print_mu;
  std::atomic<bool> slept{false};
  base::Signal fed;
  driveOwner owner;
  JobSpec job_def;
  job_def.verb = "capture";
  job_def.params.OutDir = *out_dir;
  job_def.dedupe = !stream.empty();
  job_def.subscriber = [&](const Event& ev) {
    EventOut o{ev.Kind, ev.JobID, ev.Origin, {}, {}, {}, {}};
    if (ev.Record) o.Record.text = recordJson(*ev.Record);
    if (ev.Progress) o.Progress = *ev.Progress;
    if (ev.Log) o.Log = *ev.Log;
    if (ev.Finished) o.Outcome = *ev.Finished;
    {
      std::lock_guard lock(print_mu);
      (void)printLine(o);
    }
    // A slow subscriber: it holds its first event until the stream has been
    // read to its end, and MS more, while the queue fills.
    if (slow > 0 && !slept.exchange(true)) {
      fed.Wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(slow));
    }
  };
  Job job(owner, std::move(job_def));
  job.setID("drive-1");
  job.ignoreWhatIsThere();
  // A writer waiting for this file writes traces the job takes as new, however
  // late this program started.
  if (!ready.empty() && !std::ofstream(ready)) return fail("cannot make " + ready);
  job.begin();
  lineTail tail(stream);
  auto feed = [&] {
    for (const std::string& line : tail.take()) {
      auto rec = trace::ParseLine(line);
      if (rec) {
        job.addStreamRecord(std::move(*rec), static_cast<int64_t>(line.size()));
      } else {
        job.noteBadStream(line);
      }
    }
  };
  while (!exists(when)) {
    feed();
    std::this_thread::sleep_for(10ms);
  }
  feed();
  fed.Raise();
  // The when file may name the run folder the core reports.
  job.finishedByCore(job.ID(), status, firstLine(when), "");
  auto outcome = job.Wait(base::Background());
  return outcome ? 0 : fail(outcome.error().Message());
}

int group(const std::vector<std::string>& args) {
  size_t i = 1;
  int64_t after = -1;
  if (i + 1 < args.size() && args[i] == "--after") {
    after = std::stoll(args[i + 1]);
    i += 2;
  }
  if (i >= args.size() || args[i] != "--" || i + 1 >= args.size()) return -1;
  const std::vector<std::string> argv(args.begin() + static_cast<long>(i) + 1, args.end());
  auto started = procGroup::startGroup(argv, "", std::nullopt, -1, 1, 2);
  if (!started) return fail(started.error().Message());
  procGroup& g = **started;
  g.started();
  bool gone = false;
  if (after >= 0 && !g.done().WaitFor(std::chrono::milliseconds(after))) {
    gone = g.escalate(Graces{});
  } else {
    g.done().Wait();
    gone = g.settle() || g.escalate(Graces{});
  }
  g.done().Wait();
  g.release();
  return printLine(GroupOut{g.exitStatus().String(), g.signalsSent(), g.leftGroup(), gone});
}

int lease(const std::vector<std::string>& args) {
  std::string root, core;
  int64_t hold = 0;
  std::vector<std::string> rest;
  for (size_t i = 1; i < args.size(); ++i) {
    if (i + 1 < args.size() && args[i] == "--root") root = args[++i];
    else if (i + 1 < args.size() && args[i] == "--core") core = args[++i];
    else if (i + 1 < args.size() && args[i] == "--hold") hold = std::stoll(args[++i]);
    else rest.push_back(args[i]);
  }
  if (root.empty() || core.empty() || rest.empty() || rest.size() > 2) return -1;
  auto l = copies::leaseCaptureCopy(base::Background(), rest[0], root, core, nullptr,
                                    rest.size() == 2 ? rest[1] : "");
  if (!l) return fail(l.error().Message());
  const int rc = printLine(LeaseOut{l->dir, l->commit, l->removable});
  std::this_thread::sleep_for(std::chrono::milliseconds(hold));
  l->release(false);
  return rc;
}

int move(const std::vector<std::string>& args) {
  if (args.size() != 3) return -1;
  auto moved = copies::moveRunFolder(args[1], args[2]);
  if (!moved) return fail(moved.error().Message());
  return printLine(MoveOut{*moved});
}

int prune(const std::vector<std::string>& args) {
  std::string root, core, keep;
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--root") root = args[i + 1];
    else if (args[i] == "--core") core = args[i + 1];
    else if (args[i] == "--keep") keep = args[i + 1];
    else return -1;
  }
  if (args.size() % 2 == 0 || root.empty() || core.empty() || keep.empty()) return -1;
  copies::pruneCommitCopies(base::Background(), root, core, keep, copies::wallClock::now());
  return 0;
}

}  // namespace

int runJobs(const std::vector<std::string>& args) {
  if (args.empty()) return -1;
  const std::string& cmd = args[0];
  if (cmd == "follow") return follow(args);
  if (cmd == "group") return group(args);
  if (cmd == "lease") return lease(args);
  if (cmd == "move") return move(args);
  if (cmd == "prune") return prune(args);
  return -1;
}

}  // namespace tandrel::corejob::coredrive
