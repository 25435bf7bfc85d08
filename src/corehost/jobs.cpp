// Level-2 job starts: the start request and its races, notifications routed
// to their jobs (held while a start is in flight), and cancellation.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json_codec.h"
#include "corehost/process.h"
#include "corejob/keys.h"
#include "trace/parse.h"

namespace tandrel::corehost {

namespace {

// A scan for the text of one top-level string member of a JSON object,
// without building the document: found, absent, or unsure when an escape, a
// repeated name or a malformed text needs the full parser.
enum class scanned { found, absent, unsure };

// A cursor over s that callers share by reading and moving i. Each method either leaves i just
// past what it took or returns false, after which the scan is given up, so i is not put back on
// failure. plainString hands out a view into s, so it lives only as long as the scanned text.
struct memberScan {
  std::string_view s;
  size_t i = 0;

  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) i++;
  }
  // A string without escapes at i; false for any other.
  bool plainString(std::string_view* out) {
    if (i >= s.size() || s[i] != '"') return false;
    size_t end = i + 1;
    while (end < s.size() && s[end] != '"' && s[end] != '\\') ++end;
    if (end >= s.size() || s[end] != '"') return false;
    *out = s.substr(i + 1, end - i - 1);
    i = end + 1;
    return true;
  }
  // Skips one value; the full parser judges whether it is well formed.
  bool skipValue() {
    // Counts open brackets of both kinds without matching them. From the [ in [1,{"b":2}],"x" the
    // depth goes 1, 2, 1, 0 and i stops on the comma after the closing bracket. A number, word or
    // string at depth 0 runs on to the comma or bracket that ends it.
    int depth = 0;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '"') {
        // Brackets and commas inside a string must not count, and the character after a backslash
        // is stepped over, so an escaped quote does not end the string.
        for (++i; i < s.size() && s[i] != '"'; ++i) {
          if (s[i] == '\\') ++i;
        }
        if (i >= s.size()) return false;
      } else if (c == '{' || c == '[') {
        depth++;
      } else if (c == '}' || c == ']') {
        // This bracket closes the object around the value, so i stays on it for the caller to see.
        if (depth == 0) return true;
        if (--depth == 0) {
          ++i;
          return true;
        }
      } else if (depth == 0 && c == ',') {
        return true;
      }
    }
    return depth == 0;
  }
};

// Walks the members in order and does not stop at the first match, since a later repeat of the
// name makes the answer unsure. out may already be written when the result is unsure, so a caller
// must not use it then.
scanned topLevelString(std::string_view text, std::string_view name, std::string* out) {
  memberScan m{text};
  m.blanks();
  if (m.i >= text.size() || text[m.i] != '{') return scanned::unsure;
  m.i++;
  scanned result = scanned::absent;
  m.blanks();
  if (m.i < text.size() && text[m.i] == '}') return result;
  for (;;) {
    m.blanks();
    std::string_view key;
    // An escaped name could spell the one looked for, so it cannot be passed over as a different
    // member. A trailing comma ends here too, as no name follows it.
    if (!m.plainString(&key)) return scanned::unsure;
    m.blanks();
    if (m.i >= text.size() || text[m.i] != ':') return scanned::unsure;
    m.i++;
    m.blanks();
    if (key == name) {
      if (result != scanned::absent) return scanned::unsure;
      std::string_view value;
      if (m.i < text.size() && text[m.i] == '"') {
        if (!m.plainString(&value)) return scanned::unsure;
        *out = std::string(value);
        result = scanned::found;
      } else {
        if (!m.skipValue()) return scanned::unsure;
        result = scanned::unsure;  // not a string: the full parser decides
      }
    } else if (!m.skipValue()) {
      return scanned::unsure;
    }
    m.blanks();
    if (m.i >= text.size()) return scanned::unsure;
    // Text after the closing brace is not looked at and skipped values are not checked, so found
    // and absent mean something only for text another parser has accepted.
    if (text[m.i] == '}') return result;
    if (text[m.i] != ',') return scanned::unsure;
    m.i++;
  }
}

}  // namespace

// Gives an empty id when there is none, when it is not a string, or when the text is not JSON; the
// callers then match by verb. With valid_json false the scan is skipped, but the full parser may
// still find an id, as params can be good JSON and yet a bad record.
std::string noteJobID(std::string_view params, bool valid_json) {
  std::string id;
  if (valid_json && topLevelString(params, "jobId", &id) != scanned::unsure) return id;
  // A repeated jobId leaves the first value here before the scan turns unsure.
  id.clear();
  // Parses without exceptions: bad text gives a discarded value, which is no object, and the id
  // stays empty.
  nlohmann::json doc = nlohmann::json::parse(params, nullptr, false);
  if (doc.is_object() && doc.contains("jobId") && doc["jobId"].is_string()) id = doc["jobId"];
  return id;
}

std::chrono::milliseconds Session::pollInterval() const { return sup_->options().Poll; }

corejob::Graces Session::graces() const {
  const Grace& g = sup_->options().Grace;
  return corejob::Graces{g.Interrupt, g.Terminate, g.Kill};
}

// The entry goes only if it holds this very job. A job that was refused for a duplicate id, or
// still has its placeholder id, must not remove another job's entry.
void Session::leaveJob(const corejob::Job& job) {
  std::lock_guard lock(mu_);
  cmd_jobs_.erase(&job);
  auto it = jobs_.find(job.ID());
  if (it != jobs_.end() && it->second.job.get() == &job) jobs_.erase(it);
}

// The caller holds mu_. A given id decides alone: an unknown one, or one that belongs to another
// process, gives null without a try by verb. The verb serves only notes without an id, and only
// when exactly one job of that verb runs on p; with two captures running, a capture note without
// an id matches neither.
std::shared_ptr<corejob::Job> Session::findJobLocked(coreProcess* p, const std::string& job_id,
                                                    const std::string& verb) {
  std::shared_ptr<corejob::Job> found;
  if (!job_id.empty()) {
    auto it = jobs_.find(job_id);
    if (it != jobs_.end() && it->second.proc == p) found = it->second.job;
  } else if (!verb.empty()) {
    int n = 0;
    for (auto& [id, r] : jobs_) {
      if (r.proc == p && r.job->Verb() == verb) {
        found = r.job;
        n++;
      }
    }
    if (n != 1) found.reset();
  }
  return found;
}

std::shared_ptr<corejob::Job> Session::routedJob(coreProcess* p, const std::string& job_id, const std::string& verb) {
  // The routing lock too: a start that registers its job hands over the
  // notes it held under it, and they go before any note routed after.
  std::lock_guard route_lock(route_mu_);
  std::lock_guard lock(mu_);
  return findJobLocked(p, job_id, verb);
}

template <class Deliver>
void Session::route(coreProcess* p, const std::string& job_id, const std::string& verb, int64_t weight,
                    Deliver&& deliver) {
  std::shared_ptr<corejob::Job> found;
  {
    // route_mu_ is taken before mu_, the order finishJobStart uses too. Both are let go before the
    // post below, which can wait for room in a full lane while other threads need them.
    std::lock_guard route_lock(route_mu_);
    std::lock_guard lock(mu_);
    found = findJobLocked(p, job_id, verb);
    if (!found) {
      // Only a start in flight can explain a note without a job, so otherwise it is dropped. It is
      // also dropped once either limit on held notes is reached; those already held stay.
      if (job_starts_ > 0 && buffered_.size() < kHeldNotes && buffered_bytes_ + weight <= kHeldBytes) {
        buffered_.push_back(heldNote{p, job_id, verb, weight, std::forward<Deliver>(deliver)});
        buffered_bytes_ += weight;
      }
      return;
    }
  }
  // In its place among the step notes on the lane.
  p->lane->post([found = std::move(found), deliver = std::forward<Deliver>(deliver)]() mutable { deliver(found); });
}

void Session::logOnLane(coreProcess* p, std::string text) {
  // Beside the lane's own lines, in the order the lines were read.
  p->lane->post([this, text = std::move(text)] { logLine(text); });
}

// Runs on the lane's thread with at most kGroupSteps notes, which is what the arrays have room
// for. Good records are gathered and handed over together; a bad one splits the group. For A, B,
// bad, C the job gets A and B, then the bad-stream note, then C. The params are views into the
// lane's slots, good only until this returns.
void Session::deliverSteps(coreProcess* p, corejob::Job& job, std::span<const deliveryLane::stepNote> notes) {
  std::shared_ptr<const trace::Record> recs[deliveryLane::kGroupSteps];
  int64_t weights[deliveryLane::kGroupSteps];
  size_t n = 0;
  for (const deliveryLane::stepNote& note : notes) {
    // Parsed straight into the block the job shares: the record is never moved.
    std::shared_ptr<trace::Record> rec = corejob::newRecord(*p->records);
    const base::Status parsed = trace::ParseLineInto(note.params, *rec);
    if (!parsed) {
      // The records before it go first.
      job.addStreamRecords(std::span(recs, n), std::span(weights, n));
      n = 0;
      const char* method = note.attribute ? "attribute/step" : "capture/step";
      logLine(base::Sprintf("bad %s from the core: %v", method, parsed.error()));
      job.noteBadStream(base::Sprintf("%v, in: %s", parsed.error(), sampleOf(note.params)));
      continue;
    }
    recs[n] = std::move(rec);
    weights[n++] = note.weight;
  }
  job.addStreamRecords(std::span(recs, n), std::span(weights, n));  // each delivered once
}

void Session::onNotification(coreProcess* p, coreproto::Wire& note) {
  const std::string& method = note.Method;
  const base::RawJson& params = note.Params;
  // Measured before routing, because postStep swaps the text away. The same byte count is the
  // note's share of the held budget and the weight given to the job.
  const int64_t weight = static_cast<int64_t>(params.text.size());
  if (method == "job/log") {
    base::Result<coreproto::JobLog> l = coreproto::Bind<coreproto::JobLog>(params);
    if (!l) return;
    // The empty verb means that a log note without an id matches no running job. While a start is
    // in flight it is held, and goes to the first job registered from the same process.
    route(p, l->JobID, "", weight, [l = *l, weight](const auto& job) { job->emitLog(l, weight); });
  } else if (method == "job/progress") {
    base::Result<coreproto::JobProgress> pr = coreproto::Bind<coreproto::JobProgress>(params);
    if (!pr) return;
    route(p, pr->JobID, "", weight, [pr = *pr, weight](const auto& job) { job->emitProgress(pr, weight); });
  } else if (method == "job/finished") {
    base::Result<coreproto::JobFinished> f = coreproto::Bind<coreproto::JobFinished>(params);
    if (!f) return;
    // Goes through the lane, so the finish comes after the steps read before it. finishedByCore
    // then runs as a task and does not hold up the notes behind it.
    route(p, f->JobID, "", weight, [this, f = *f](const std::shared_ptr<corejob::Job>& job) {
      if (!job->takeFinishing()) return;
      tasks_.go([job, f] { job->finishedByCore(f.JobID, f.Status, f.RunDir, f.Error); });
    });
  } else if (method == "capture/step" || method == "attribute/step") {
    const bool attribute = method == "attribute/step";
    const std::string verb = attribute ? "attribute" : "capture";
    // The envelope's reader usually saw the job id already: a note for a
    // running job is then parsed on the lane, its params taken, not copied.
    if (note.ParamsJobID) {
      // A start can register the job between this lookup and the one in route. That one looks
      // again under both locks, so the note is then delivered and not held.
      if (std::shared_ptr<corejob::Job> job = routedJob(p, *note.ParamsJobID, verb)) {
        p->lane->postStep(std::move(job), note.Params.text, weight, attribute);
        return;
      }
    }
    // Held, dropped, or its job id in doubt: parsed here, as the id may need it.
    std::shared_ptr<trace::Record> rec = corejob::newRecord(*p->records);
    const base::Status parsed = trace::ParseLineInto(params.text, *rec);
    const std::string job_id = note.ParamsJobID ? *note.ParamsJobID : noteJobID(params.text, parsed.has_value());
    if (!parsed) {
      std::string sample = sampleOf(params.text);
      std::string text = base::Sprintf("%v, in: %s", parsed.error(), sample);
      logOnLane(p, base::Sprintf("bad %s from the core: %v", method, parsed.error()));
      route(p, job_id, verb, weight, [text](const auto& job) { job->noteBadStream(text); });
      return;
    }
    route(p, job_id, verb, weight,
          [rec = std::shared_ptr<const trace::Record>(std::move(rec)), weight](const auto& job) mutable {
            job->addStreamRecord(std::move(rec), weight);  // delivered once
          });
  }
}

base::Result<std::shared_ptr<corejob::Job>> Session::StartJob(const base::Context& ctx, std::string_view verb,
                                                              coreproto::JobParams params,
                                                              corejob::Subscriber subscriber) {
  if (!isJobVerb(verb)) return base::Fail(base::Errorf("coreproc: %q is not a job verb", verb));
  {
    std::lock_guard lock(mu_);
    if (stopped_) return base::Fail(ErrShutDown);
  }
  base::RawJson raw;
  raw.text = TRY(base::ToJson(params));
  if (base::Status s = checkGates(ctx, verb, raw); !s) {
    stopIfTrustLost(s.error());
    return base::Fail(s.error());
  }
  TRY_STATUS(waitPredecessor(ctx));
  const int64_t level = core_.Manifest->Level;
  if (level != 0 && level != 1 && level != 2) return base::Fail(MakeUnsupported(core_.Manifest->ID, std::string(verb)));
  // Remembers that the directory's name was made here: a failed start removes only such a
  // directory, never one the caller named.
  bool chosen = params.OutDir.empty();
  if (chosen) params.OutDir = (std::filesystem::path(outDir()) / corejob::jobKey()).string();
  params.OutDir = std::filesystem::absolute(params.OutDir).string();
  std::error_code ec;
  std::filesystem::create_directories(params.OutDir, ec);
  if (ec) return base::Fail(base::Errorf("mkdir %s: %s", params.OutDir, ec.message()));
  if (level != 2) {
    base::Result<std::shared_ptr<corejob::Job>> job = startJobCommand(ctx, verb, params, std::move(subscriber));
    if (!job && chosen) std::filesystem::remove(params.OutDir, ec);  // only when empty
    return job;
  }
  // The subscriber can be dropped: a job registered late has nobody waiting for it.
  struct held {
    // Held while the subscriber runs, so once drop returns no call is under way and none follows.
    // The job keeps its forwarder, which then does nothing.
    std::mutex mu;
    corejob::Subscriber fn;
  };
  auto sub = std::make_shared<held>();
  sub->fn = std::move(subscriber);
  corejob::Subscriber forward = [sub](const corejob::Event& ev) {
    std::lock_guard lock(sub->mu);
    if (sub->fn) sub->fn(ev);
  };
  auto job = std::make_shared<corejob::Job>(*this, corejob::JobSpec{std::string(verb), params, forward, true});
  job->setID("pending");
  auto drop = [sub] {
    std::lock_guard lock(sub->mu);
    sub->fn = nullptr;
  };
  if (base::Status s = startJobLevel2(ctx, job, drop); !s) {
    if (chosen) std::filesystem::remove(params.OutDir, ec);  // only when empty
    return base::Fail(s.error());
  }
  return job;
}

// Sends the request from a task, so that the caller can give up while the answer is still taken.
// Once the request is sent, finishJobStart runs once for the answer, here or in the late task; it
// lowers job_starts_ and settles who calls release.
base::Status Session::startJobLevel2(const base::Context& ctx, const std::shared_ptr<corejob::Job>& job,
                                     std::function<void()> drop_subscriber) {
  const std::string& id = core_.Manifest->ID;
  std::shared_ptr<coreProcess> p = TRY(ensure(ctx, true));
  if (!p->caps.Has(job->Verb())) return base::Fail(MakeUnsupported(id, job->Verb()));
  std::function<void()> release = p->group->busy();
  {
    std::lock_guard lock(mu_);
    // Raised before the request goes out: the core may send notes for the job before its answer is
    // handled, and route holds them only while this is above zero.
    job_starts_++;
  }
  // The start outlives its caller by InitTimeout at most, and never the session.
  auto [start_ctx, stop_start] = base::WithCancel(shutdown_ctx_);
  base::RawJson raw;
  raw.text = TRY(base::ToJson(job->Params()));
  using answer = std::pair<std::string, std::optional<base::Error>>;
  // Room for one answer lets the sending task finish even when nobody is receiving any more.
  base::Chan<answer> q(1);
  tasks_.go([this, p, q, start_ctx = start_ctx, stop_start = stop_start, verb = job->Verb(), raw] {
    base::Result<base::RawJson> got = callRPC(start_ctx, p, verb, raw);
    stop_start();
    answer a;
    if (!got) {
      a.second = got.error();
    } else {
      coreproto::JobResult r;
      if (!got->text.empty()) {
        if (base::Status s = base::FromJson(got->text, r); !s) {
          a.second = base::Errorf("bad answer to %s: %w", verb, s.error());
        }
      }
      a.first = r.JobID;
    }
    q.TrySend(std::move(a));
  });
  std::optional<answer> got;
  if (base::Select({q.RecvCase(&got), ctx.Case()}) == 0 && got) {
    return finishJobStart(p, job, release, got->first, got->second, false, drop_subscriber);
  }
  // Both can be ready at once. An answer that is already here is used, so a job that did start is
  // not treated as late.
  if ((got = q.TryRecv())) return finishJobStart(p, job, release, got->first, got->second, false, drop_subscriber);
  const Duration extra = sup_->options().InitTimeout;
  tasks_.go([this, p, job, release, q, stop_start = stop_start, extra, drop_subscriber] {
    std::optional<answer> late;
    if (base::Select({q.RecvCase(&late)}, Clock::now() + extra) != 0 || !late) {
      // Ending the call's context makes callRPC return, and its task then sends an answer, most
      // likely an error, which the Recv takes.
      stop_start();
      late = q.Recv();
    }
    if (late) (void)finishJobStart(p, job, release, late->first, late->second, true, drop_subscriber);
  });
  return base::Fail(base::Errorf("core %s: %s: %w", id, job->Verb(), ctx.Err().error()));
}

base::Status Session::finishJobStart(const std::shared_ptr<coreProcess>& p, const std::shared_ptr<corejob::Job>& job,
                                     std::function<void()> release, const std::string& job_id,
                                     const std::optional<base::Error>& err, bool late,
                                     const std::function<void()>& drop_subscriber) {
  const std::string& id = core_.Manifest->ID;
  bool registered = false, duplicate = false, same = false;
  std::vector<heldNote> mine;
  {
    // Held through the deliveries below, so a note read meanwhile waits in route and cannot
    // overtake the held ones.
    std::lock_guard route_lock(route_mu_);
    {
      std::lock_guard lock(mu_);
      job_starts_--;
      same = proc_ == p;
      duplicate = !err && !job_id.empty() && jobs_.contains(job_id);
      registered = !err && !job_id.empty() && !duplicate;
      if (registered) {
        if (late) drop_subscriber();
        job->setID(job_id);
        job->setUntrack(release);
        jobs_[job_id] = runningJob{job, p.get()};
      } else {
        // No job will run, so the process's busy mark ends now. A registered job was given release
        // through setUntrack instead.
        release();
      }
      // Sorts the held notes after job_starts_ went down. With two starts in flight and capture
      // answering j1, notes for j1 and capture notes without an id go to the job, while one for j2
      // stays. When the last start finishes, whatever is left is dropped and the byte count is
      // back at 0.
      std::deque<heldNote> kept;
      buffered_bytes_ = 0;
      for (heldNote& n : buffered_) {
        bool ours = registered && n.proc == p.get() &&
                    (n.jobId == job_id || (n.jobId.empty() && (n.verb == job->Verb() || n.verb.empty())));
        if (ours) {
          mine.push_back(std::move(n));
        } else if (job_starts_ > 0 && proc_ && n.proc == proc_.get()) {
          buffered_bytes_ += n.weight;
          kept.push_back(std::move(n));
        }
      }
      buffered_.swap(kept);
    }
    if (registered) {
      // mu_ is free again here, so job code that reaches leaveJob can take it.
      job->begin();
      for (heldNote& n : mine) n.deliver(job);
    }
  }
  if (registered && late) {
    logLine(base::Sprintf("%s answered with job %s after its caller gave up; cancelling it", job->Verb(), job_id));
    // A task, because Cancel waits for the job to end.
    tasks_.go([this, job] { (void)Cancel(shutdown_ctx_, job); });
  }
  if (err) {
    base::Error d = describeCallError(*err);
    return base::Fail(base::Errorf("core %s: %s: %w%s", id, job->Verb(), d, crashNote(*p, d)));
  }
  if (job_id.empty()) return base::Fail(base::Errorf("core %s: %s answered with no jobId", id, job->Verb()));
  if (duplicate) {
    return base::Fail(base::Errorf(
        "core %s: %s answered with job id %q, which another running job already has. Give each running job an id of "
        "its own",
        id, job->Verb(), job_id));
  }
  // Only a registered job gets this far.
  if (!same) {
    // The process ended while the start was in flight: its watcher did not see this job.
    tasks_.go([p, job] {
      p->gone.Wait();
      corejob::exitInfo ex = p->group->exitStatus();
      job->processGone(ex.Code, ex.Signal, p->group->expectedExit(), p->group->signalsSent());
    });
  }
  return base::Ok();
}

// Waits for the job's outcome in every case but an already finished one. The core is asked only if
// the job is registered and its process is still the current one; otherwise the job is just marked
// and waited for.
base::Result<corejob::JobOutcome> Session::Cancel(const base::Context& ctx, const std::shared_ptr<corejob::Job>& job) {
  if (job->Done().Raised()) return job->Outcome();
  std::shared_ptr<coreProcess> p;
  bool command = false;
  {
    std::lock_guard lock(mu_);
    command = cmd_jobs_.contains(job.get());
    auto it = jobs_.find(job->ID());
    if (it != jobs_.end() && it->second.job == job && proc_ && proc_.get() == it->second.proc) p = proc_;
  }
  // A command job has a group of its own, which the job escalates.
  if (command) return job->Cancel(ctx);
  job->requestCancel();
  if (p) {
    // One CancelWait covers both the call and the wait for the job to end, so a slow answer leaves
    // less time for the stop.
    auto [cctx, cancel] = base::WithTimeout(ctx, sup_->options().CancelWait);
    base::RawJson raw;
    raw.text = TRY(base::ToJson(coreproto::JobCancelParams{job->ID()}));
    base::Result<base::RawJson> asked = callRPC(cctx, p, "job/cancel", raw);
    if (!asked && !base::As<coreproto::RPCError>(asked.error()) && cctx.Err()) {
      logLine(base::Sprintf("job/cancel: %v", asked.error()));
    }
    // Signals only when CancelWait ran out and the caller's own context is still live. The process
    // is stopped as a whole, along with other jobs running on it.
    if (base::Select({job->Done().Case(), cctx.Case()}) != 0 && ctx.Err()) {
      logLine(base::Sprintf("job %s did not stop on job/cancel; signalling group %d", job->ID(), p->pid));
      stopProcess(p);
    }
    cancel();
  }
  return job->Wait(ctx);
}

}  // namespace tandrel::corehost
