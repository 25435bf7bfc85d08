// Approving a capture question, starting and ending the capture's driver,
// cancelling it with a staged stop of the core's job, and the wait at quit.
#include "app/capture/capture.h"

#include <cmath>
#include <ctime>
#include <optional>

#include "app/capture/capture_log.h"
#include "app/capture/capture_setup.h"
#include "app/capture/capturing.h"
#include "app/map/journey_index.h"
#include "app/map/map.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/json.h"
#include "base/log.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

// samePlan returns this one when the core can't be asked for its capabilities or doesn't offer
// capture/plan, and kPlanChanged when the plan it gives now differs from the one read.
const Problem kPlanUnchecked{
    "The core can't say what this walk runs now, so it didn't start. Open Capture to choose it again.", "", ""};
const Problem kPlanChanged{
    "What this walk runs changed after you read it, so it didn't start. Open Capture to read it again.", "", ""};

int64_t unixNanos(WallTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

bool isCancel(const base::Error& e) { return base::Is(e, base::ErrCanceled) || base::Is(e, base::ErrDeadlineExceeded); }

// The stored form "YYYY-MM-DDTHH:MM:SS[.fraction]Z" read without the C
// library's locale-aware parser, which costs more than the rest of a board
// card; none for any other form.
std::optional<WallTime> utcStamp(std::string_view s) {
  // Doesn't check the length of s itself, so the size test in the condition below has to come
  // before the first call.
  auto digits = [&](size_t at, size_t n, int& out) {
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y, mo, d, h, mi, sec;
  // Twenty characters is the shortest full form: nineteen up to the seconds, then the Z. A second
  // of 60 is refused here, so such a stamp goes on to the strptime path of parseStamp.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
      !digits(0, 4, y) || !digits(5, 2, mo) || !digits(8, 2, d) || !digits(11, 2, h) || !digits(14, 2, mi) ||
      !digits(17, 2, sec) || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59)
    return std::nullopt;
  int64_t nanos = 0;
  size_t i = 19;
  if (s[i] == '.') {
    // The first fraction digit is worth 100000000 ns, so ".25" gives 200000000 + 50000000. After
    // nine digits scale is 0 and further digits are read but add nothing.
    int64_t scale = 100000000;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      nanos += (s[i] - '0') * scale;
      scale /= 10;
    }
  }
  // Exactly one character may be left. The size comparison also keeps s[i] within bounds when the
  // text ends inside the fraction.
  if (i + 1 != s.size() || (s[i] != 'Z' && s[i] != 'z')) return std::nullopt;
  const auto day = std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(unsigned(mo)) /
                                         std::chrono::day(unsigned(d)));
  const auto t = day + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(sec) +
                 std::chrono::nanoseconds(nanos);
  return WallTime(std::chrono::duration_cast<WallTime::duration>(t.time_since_epoch()));
}

}  // namespace

// Keeps whole seconds only, so a time that goes through stampOf and parseStamp loses its fraction.
std::string stampOf(WallTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  return localStamp(secs);
}

// Tries the fast UTC form first and falls back to strptime for stamps with an offset, such as
// those stampOf writes. An unreadable stamp gives the zero time, which loaded() takes as no ended
// capture.
WallTime parseStamp(std::string_view s) {
  if (auto fast = utcStamp(s)) return *fast;
  std::tm tm{};
  // strptime needs a terminated string. rest and tail point into this copy, so it has to outlive
  // them.
  std::string text(s);
  const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  if (!rest) return WallTime{};
  std::string_view tail(rest);
  int64_t nanos = 0;
  if (tail.starts_with('.')) {
    size_t i = 1;
    int64_t scale = 100000000;
    for (; i < tail.size() && std::isdigit(static_cast<unsigned char>(tail[i])); ++i) {
      nanos += (tail[i] - '0') * scale;
      scale /= 10;
    }
    tail.remove_prefix(i);
  }
  int64_t offset = 0;
  if (tail == "Z" || tail == "z") {
  } else if (tail.size() == 6 && (tail[0] == '+' || tail[0] == '-') && tail[3] == ':') {
    int h = std::atoi(std::string(tail.substr(1, 2)).c_str()), m = std::atoi(std::string(tail.substr(4, 2)).c_str());
    // The offset is subtracted from the UTC reading of the fields: 12:00:00+02:00 has an offset of
    // 7200 s and becomes 10:00:00 UTC.
    offset = (h * 3600 + m * 60) * (tail[0] == '-' ? -1 : 1);
  } else {
    return WallTime{};
  }
  const int64_t secs = static_cast<int64_t>(timegm(&tm)) - offset;
  return WallTime{std::chrono::duration_cast<WallTime::duration>(std::chrono::seconds(secs) +
                                                                 std::chrono::nanoseconds(nanos))};
}

// Rebuilds a status from the settings entry that the driver's closing update saves after a partial
// capture. Ended comes back in whole seconds, because it was stored with stampOf.
CaptureState partialStatus(const MapPartial& mp) {
  CaptureState s;
  s.Partial = true;
  s.Walk = mp.Walk;
  s.Commit = mp.Commit;
  s.Outcome = mp.Outcome;
  s.Err = mp.Err;
  s.Runs = mp.Runs;
  s.Steps = mp.Steps;
  s.Ended = parseStamp(mp.Ended);
  return s;
}

// stopper_ is the last member, so it is destroyed and joined first, while the clock reference,
// heard and cancelJob that stop() uses through a raw this still exist. Keep it last. The join can
// take as long as the staged stop does.
captureRun::~captureRun() = default;

void captureRun::hear() { heard.store(unixNanos(clock_.Now())); }

// Repeated calls do nothing. The lock covers only the copy of the job pointer, so neither the
// stopper's start nor cancelFn runs with mu held. Without a job, cancelling the context is the
// whole stop.
void captureRun::cancel() {
  cancelOnce.Do([&] {
    std::shared_ptr<corejob::Job> j;
    {
      std::lock_guard lock(mu);
      j = job;
    }
    if (j) stopJob(j);
    if (cancelFn) cancelFn();
  });
}

void captureRun::stopJob(std::shared_ptr<corejob::Job> j) {
  stopOnce.Do([&] { stopper_ = std::jthread([this, j] { stop(j); }); });
}

// Hearing first starts the silence at the request to stop. Otherwise heard could still be 0 or an
// old time, and the first check would already count as too quiet.
void captureRun::stop(const std::shared_ptr<corejob::Job>& j) {
  // 1, 2.
  hear();
  if (cancelJob) {
    // Uses the background context because cancel() ends the run's own context right after starting
    // this thread. The result is ignored: the loop below watches the job itself, whether or not
    // the request got through.
    auto [ctx, end] = base::WithTimeout(base::Background(), 500ms);
    (void)cancelJob(ctx, j);
    end();
  }
  // 3. Every event the job still delivers refreshes heard.
  Duration silence{0};
  // Leaves when the job is done or when the silence is longer than Quiet. With the default times,
  // a core last heard 59 s ago gets another check, and one heard 61 s ago is given up on. A core
  // that keeps sending events is waited for without limit.
  for (;;) {
    base::Signal tick = clock_.After(times_.Check);
    ++quietChecks;
    // Done is asked again because the tick may be the case that was picked when both are ready.
    if (base::Select({j->Done().Case(), tick.Case()}) == 0 || j->Done().Raised()) return;
    silence = std::chrono::nanoseconds(unixNanos(clock_.Now()) - heard.load());
    if (silence > times_.Quiet) break;
  }
  // 4, 5.
  base::Log("app", "the core said nothing for %s after it was asked to stop; signalling it",
            tookWords(std::chrono::seconds(std::llround(std::chrono::duration<double>(silence).count()))));
  if (cancelJob) {
    // The same cancelJob call as before, now with up to 60 s to finish instead of 500 ms, and with
    // its failure logged.
    auto [ctx, end] = base::WithTimeout(base::Background(), 60s);
    if (auto st = cancelJob(ctx, j); !st) base::Log("app", "signal the core: %v", st.error());
    end();
  }
}

// With no core or no manifest, the core fields of s keep the values they had.
void Capturing::stampCapture(CaptureState& s, const coreproc::Core* core) const {
  s.App = versionText();
  if (core && core->Manifest) {
    s.Core = core->Manifest->ID;
    s.CoreVersion = core->Manifest->Version;
    s.CoreDir = core->Dir;
  }
}

namespace {

// Starts from a default state, so nothing of the capture shown before is left beside the error.
CaptureState failedStatus(std::string err, std::string commit) {
  CaptureState s;
  s.Err = std::move(err);
  s.Outcome = "failed";
  s.Commit = std::move(commit);
  return s;
}

// The pointer goes into q.Walks and is valid only as long as q is. Null means that no walk has the
// chosen ID.
const CaptureWalk* walkOf(const CaptureQuestion& q) {
  for (const CaptureWalk& w : q.Walks) {
    if (w.ID == q.Walk) return &w;
  }
  return nullptr;
}

}  // namespace

// The gate before a capture starts. A refusal replaces Capture with a failed status and returns
// false, so callers just return. Both busy checks come before the trust loop, so a capture refused
// by them records no trust.
bool Capturing::admitCapture(const CaptureQuestion& q) {
  p_.app_->assertUI();
  auto refuse = [&](std::string err) {
    Capture = failedStatus(std::move(err), q.Commit);
    stampCapture(Capture, q.core);
    return false;
  };
  // 1.
  if (live.walking()) return refuse("A walk by hand is running. Capture once it ends");
  // 2.
  if (p_.capturing().deletingJourneys()) return refuse("Journeys are being deleted. Capture once that ends");
  // 3.
  std::vector<coreproc::Request> requests = q.Needed;
  if (const app::CaptureWalk* w = walkOf(q); w && !q.lookWithWay) {
    requests.insert(requests.end(), w->Grants.begin(), w->Grants.end());
  }
  const std::string by = "person:" + p_.app_->Person();
  for (const coreproc::Request& r : requests) {
    // Stops at the first request that can't be recorded. Requests allowed before it are not taken
    // back.
    if (auto g = p_.app_->trust()->Allow(r, by); !g) return refuse("Couldn't record your trust: " + g.error().Message());
  }
  return true;
}

// Each kind of capture leaves by its own path. Readiness is checked before admitCapture, so no
// trust is recorded for a walk or target that can't run, and the commit is saved only once the
// capture is admitted.
void Capturing::ApproveCapture(std::shared_ptr<const CaptureQuestion> q) {
  p_.app_->assertUI();
  // 1.
  if (!q || Capture.Running) return;
  // 2.
  if (q->ProjectCapture) {
    if (!admitCapture(*q)) return;
    if (!q->UnapprovedHosts.empty()) ApproveHosts(q->UnapprovedHosts);
    p_.settings.CaptureCommit = q->Commit;
    p_.saveSettings();
    return startProjectCapture(q->ProjectCapture, q->Commit, q->Walk == "project-diff");
  }
  // 3.
  if (q->WalksWay()) return approveWay(*q);
  // 4.
  const app::CaptureWalk* walk = walkOf(*q);
  auto fail = [&](std::string err) {
    Capture = failedStatus(std::move(err), q->Commit);
    stampCapture(Capture, q->core);
  };
  if (walk && !walk->Ready) return fail(walk->Name + " can't be captured here: " + walk->Missing);
  // 5.
  const CaptureTarget* target = nullptr;
  for (const CaptureTarget& t : q->Targets) {
    if (t.ID == q->Target) target = &t;
  }
  if (target && !target->Ready) return fail(target->Words + " can't be captured here: " + target->Missing);
  if (target && target->Mirror) return live.walk(q);  // a walk by hand
  // 6, 7.
  if (!admitCapture(*q)) return;
  p_.settings.CaptureCommit = q->Commit;
  p_.saveSettings();
  // 8.
  captureSpec wanted;
  wanted.Target = q->Target;
  // Devices are set from the general to the particular: the core's devices, then the walk's own
  // list, then the single device of a look. The later assignment wins, so this order matters.
  if (q->core) wanted.Devices = devicesFor(*q->core);
  if (walk) {
    wanted.Journey = walk->Journey;
    wanted.Options = walk->captureOptions();
    wanted.Walk = walk->Name;
    wanted.Whole = walk->Whole;
    wanted.Devices = walk->Devices;
    // Carries the plan that was read before trust, with the parameters to ask for it again, so
    // that samePlan can compare the two.
    if (walk->planBeforeTrust && walk->Plan) {
      wanted.Read = walk->Plan;
      wanted.ReadParams.Target = walk->Target;
      wanted.ReadParams.Journey = walk->Journey;
      wanted.ReadParams.Options = walk->options().value_or(OptionMap{});
    }
  }
  if (q->look) wanted.Devices = {q->look->Device};
  // 9.
  startCaptureOn(q->core, q->Commit, std::move(wanted));
}

void Capturing::startCaptureOn(const coreproc::Core* core, std::string commit, captureSpec wanted) {
  p_.app_->assertUI();
  // 1.
  const int64_t devices = static_cast<int64_t>(wanted.Devices.size());
  CaptureState fresh;
  fresh.Running = true;
  fresh.Commit = commit;
  fresh.Walk = wanted.Walk;
  // Journeys are counted once per device: 4 journeys on 3 devices give 12, while no device or one
  // device gives 4.
  fresh.Journeys = wanted.Journeys * (devices >= 2 ? devices : 1);
  fresh.Started = p_.app_->clock().Now();
  // 2.
  if (live.previewing()) {
    Capture = fresh;
    stampCapture(Capture, core);
    std::weak_ptr<Project> self = p_.weak_from_this();
    live.preemptPreview([self, core, commit, wanted] {
      if (auto p = self.lock()) p->capturing().startCaptureOn(core, commit, wanted);
    });
    return;
  }
  // 3.
  auto [ctx, cancel] = base::WithCancel(p_.ctx_);
  auto run = std::make_shared<captureRun>(p_.app_->clock(), cancel, StopTimes{});
  std::weak_ptr<corehost::Supervisor> sup = p_.app_->supervisor();
  const corehost::Project sp = sessionProject(core);
  // Looks the session up at each call and holds the supervisor weakly, so a run that is still
  // stopping doesn't keep it alive.
  run->cancelJob = [sup, core, sp](const base::Context& c, const std::shared_ptr<corejob::Job>& job) -> base::Status {
    auto s = sup.lock();
    if (!s || !core) return base::Fail(base::Error("no core session"));
    auto session = TRY(s->Session(*core, sp));
    TRY(session->Cancel(c, job));
    return base::Ok();
  };
  // The run and its status are in place before the driver thread starts, so whatever the driver
  // posts finds them.
  capture = run;
  Capture = std::move(fresh);
  stampCapture(Capture, core);
  Capture.hear("start", "Starting the core", Capture.Started);
  // 4. The driver.
  captureDrivers_.emplace_back([this, run, ctx, core, commit, wanted] {
    auto [outcome, err] = runDevices(ctx, *run, core, commit, wanted);
    p_.postCapture([run, outcome, err](Project& p) {
      // 1-3.
      if (p.capturing().capture == run) p.capturing().capture.reset();
      CaptureState& s = p.capturing().Capture;
      s.Running = false;
      s.Stopping = false;
      s.Ended = p.app_->clock().Now();
      s.Outcome = outcome;
      s.FailLog = run->failLog;
      {
        std::lock_guard lock(run->mu);
        // Takes the run's list only when it is longer than the one already shown.
        if (run->failedRuns.size() > s.FailedRuns.size()) s.FailedRuns = run->failedRuns;
      }
      // 4.
      if (!err && !isCancel(err.error())) {
        s.Err = err.error().Message();
        base::Log("app", "capture at %s: %v", shortCommit(s.Commit), err.error());
      }
      // 5.
      if (run->mapRoutes) {
        s.Partial = run->mapRoutes->Partial;
        if (s.Partial) {
          p.settings.MapPartialOf =
              MapPartial{s.Walk, s.Commit, s.Outcome, s.Err, s.Runs, s.Steps, stampOf(s.Ended)};
        } else {
          p.settings.MapPartialOf.reset();
        }
        p.saveSettings();
      }
      p.captureSetup().captureEnded(outcome == "passed" && s.Runs >= 1);
      // 6.
      if (run->discovery && !run->discovery->Flows.empty()) {
        p.capturing().Found = run->discovery;
        ++p.capturing().FoundCount;
      }
      // 7.
      p.reload();
    });
    run->cancelFn();
    // Raised last, for waitCapture. By then the closing update is posted, but it may not have run
    // yet.
    run->done.Raise();
  });
}

// Only asks. Running stays true until the driver's closing update arrives, and a second call
// repeats the message but not the stop.
void Capturing::CancelCapture() {
  p_.app_->assertUI();
  if (!capture) return;
  if (Capture.Running) {
    Capture.Stopping = true;
    Capture.hear("", "asking the core to stop", p_.app_->clock().Now());
  }
  capture->cancel();
}

void cancelCapture(Project& p) {
  if (p.capturing().capture) p.capturing().capture->cancel();
}

// Waits without asking anything to stop, so cancelCapture has to come first. With a job it waits
// for the job's end, otherwise for the driver's.
void waitCapture(const base::Context& ctx, Project& p) {
  std::shared_ptr<captureRun> run = p.capturing().capture;
  if (!run) return;
  std::shared_ptr<corejob::Job> job;
  {
    std::lock_guard lock(run->mu);
    job = run->job;
  }
  if (job) {
    std::vector<base::SelectCase> cases{job->Done().Case(), ctx.Case()};
    std::optional<base::Signal> early;
    if (auto deadline = ctx.Deadline()) {
      // Gives up one second before the deadline, to leave time for the rest of the quit: with 10 s
      // left, the wait ends after 9 s.
      early = p.app().clock().After(std::chrono::duration_cast<Duration>(*deadline - base::Clock::now()) - 1s);
      cases.push_back(early->Case());
    }
    if (base::Select(std::move(cases)) != 0) {
      base::Log("app", "quitting while the capture's core still gives back what its walk made");
    }
    return;
  }
  if (base::Select({run->done.Case(), ctx.Case()}) != 0) {
    base::Log("app", "quitting while the project capture script is still stopping");
  }
}

base::Status Capturing::samePlan(const base::Context& ctx, corehost::Session& session, const captureSpec& wanted) {
  // 1.
  if (!wanted.Read) return base::Ok();
  // 2.
  auto [limited, cancel] = base::WithTimeout(ctx, 60s);
  auto caps = session.Capabilities(limited);
  if (!caps) {
    cancel();
    base::Log("app", "the plan of %s was read before trust, and the core can't be asked it now: %v", wanted.Walk,
              caps.error());
    return base::Fail(kPlanUnchecked.Err());
  }
  if (!caps->Has("capture/plan")) {
    cancel();
    base::Log("app", "the plan of %s was read before trust, and the core doesn't offer %s now", wanted.Walk,
              "capture/plan");
    return base::Fail(kPlanUnchecked.Err());
  }
  // 3.
  auto params = base::ToJson(wanted.ReadParams);
  base::Result<base::RawJson> raw =
      params ? session.Call(limited, "capture/plan", base::RawJson{*params}) : base::Fail(params.error());
  cancel();
  if (!raw) return base::Fail(base::Errorf("couldn't check what the walk runs before it started: %w", raw.error()));
  coreproto::CapturePlan now;
  if (auto st = base::FromJson(raw->text, now); !st) {
    return base::Fail(base::Errorf("couldn't check what the walk runs before it started: %w", st.error()));
  }
  // 4.
  auto a = base::ToJson(now);
  auto b = base::ToJson(*wanted.Read);
  if (!a || !b || *a != *b) {
    base::Log("app", "the plan of %s changed after it was read before trust", wanted.Walk);
    return base::Fail(kPlanChanged.Err());
  }
  return base::Ok();
}

bool Capturing::holdsReload() const { return Capture.Running; }

void Capturing::loaded(bool, const MapChoices&) {
  // Reloads wait while a capture runs, so the first load after its end
  // holds what it landed.
  if (Capture.Running || Capture.Ended == WallTime{} || Capture.MapJourneys) return;
  if (auto snap = p_.Snapshot(); snap.Map && snap.Map->Index)
    Capture.MapJourneys = static_cast<int64_t>(snap.Map->Index->Journeys.size());
}

// Returns without waiting, since the staged stop has its own thread; quitting() does the waiting.
void Capturing::closing() { cancelCapture(p_); }

void Capturing::quitting(const base::Context& ctx) { waitCapture(ctx, p_); }

}  // namespace tandrel::app
