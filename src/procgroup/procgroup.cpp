// Groups: one platform process group per started command, and the wait that
// ends it in two steps when the context ends first.
#include "procgroup/procgroup.h"

#include <thread>

#include "base/format.h"
#include "base/sync.h"
#include "platform/process/process_group.h"
#include "platform/process/spawn.h"

namespace tandrel::procgroup {

Group::Group() = default;

Group::~Group() { Close(); }

base::Status Group::Start(Cmd& cmd, TerminalMode /*mode*/) {
  std::lock_guard lock(mu_);
  if (job_) return base::Fail(base::Errorf("procgroup: the group already holds a command"));
  auto job = std::make_unique<platform::ProcessGroup>();
  if (auto s = cmd.start(job.get()); !s) {
    // Joining the new group is the step a Windows job calls attaching.
    const auto* f = base::As<platform::SpawnFailure>(s.error());
    if (f != nullptr && f->step == platform::SpawnStep::kSetpgid) {
      return base::Fail(base::Errorf("attach process to job: %w", s.error()));
    }
    return s;
  }
  job_ = std::move(job);
  return base::Ok();
}

base::Status Group::WaitContext(const base::Context& ctx, Cmd& cmd,
                                std::chrono::nanoseconds grace) {
  using namespace std::chrono_literals;
  base::Signal done;
  base::Status waited;
  std::jthread waiter([&] {
    waited = cmd.Wait();
    done.Raise();
  });

  base::Signal ended;
  std::jthread watcher([&] {
    cmd.AwaitExit();
    ended.Raise();
  });
  if (grace <= 0ns) grace = 3s;
  const auto graceTime = std::chrono::duration_cast<base::Clock::duration>(grace);
  // Ends every member: signal 15, up to the grace, then 9.
  auto endMembers = [&] {
    (void)Signal(kSignalTerminate);
    if (!done.WaitFor(graceTime)) {
      (void)Signal(kSignalKill);
      done.Wait();
    }
  };

  base::Status result;
  int which = base::Select({done.Case(), ctx.Case(), ended.Case()});
  // The command has ended, but what it left behind may hold its output open,
  // which its Wait reads to the end: those get the grace to end on their own
  // and are then ended, as they would be on the way out anyway.
  if (which == 2) which = base::Select({done.Case(), ctx.Case()}, base::Clock::now() + graceTime);
  if (which == 0) {
    result = waited;
  } else if (which == 1) {
    endMembers();
    auto e = ctx.Err();
    result = base::Fail(e ? base::ErrCanceled : e.error());
  } else {
    endMembers();
    result = waited;
  }
  waiter.join();
  watcher.join();
  // Even a normal end kills what the command left behind: Close kills every
  // member (as signal 9 does) before it lets go of the group.
  Close();
  return result;
}

base::Status Group::Signal(int sig) {
  if (sig != kSignalTerminate && sig != kSignalKill) return base::Fail(ErrUnsupported);
  std::lock_guard lock(mu_);
  if (!job_) return base::Fail(ErrProcessDone);
  return job_->Signal(sig);
}

base::Status Group::Probe() {
  auto members = TRY(Processes());
  if (members.empty()) return base::Fail(ErrProcessDone);
  return base::Ok();
}

void Group::Close() {
  std::lock_guard lock(mu_);
  if (!job_) return;
  job_->Close();
  job_.reset();
}

base::Result<std::vector<uint64_t>> Group::Processes() {
  std::lock_guard lock(mu_);
  std::vector<uint64_t> out;
  if (!job_) return out;
  auto members = TRY(job_->Members());
  for (const auto& m : members) out.push_back(static_cast<uint64_t>(m.pid));
  return out;
}

std::vector<std::string> Group::LeftGroup() {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  if (!job_) return out;
  for (const auto& e : job_->Escapees()) out.push_back(base::Sprintf("pid %d (%s)", e.pid, e.name));
  return out;
}

int64_t Group::Id() {
  std::lock_guard lock(mu_);
  return job_ ? job_->Id() : 0;
}

}  // namespace tandrel::procgroup
