// A capture's devices one after another, each through one core job, and the
// capture's outcome folded from theirs.
#include "app/capture/capture.h"
#include "app/capture/capturing.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "base/format.h"
#include "coreproto/reports.h"
#include "wording/wording.h"

namespace tandrel::app {

// The device keys are erased before the new ones are set, so a key this device doesn't give, such
// as foldState, isn't inherited from the walk's options. Other options pass through unchanged.
std::map<std::string, std::string> withDevice(const std::optional<std::map<std::string, std::string>>& options,
                                              const devices::Device& device) {
  std::map<std::string, std::string> out = options.value_or(std::map<std::string, std::string>{});
  for (const char* key : {"viewportWidth", "viewportHeight", "deviceScaleFactor", "touch", "foldState"}) out.erase(key);
  for (auto& [k, v] : coreproto::DeviceOptions(device)) out[k] = v;
  return out;
}

// An err that is ok means the job itself ended without an error, so the failed runs are the news:
// 2 failed of 5 is a warning, 5 of 5 an error. In other cases the line names the outcome, or
// "failed" when it is empty, and adds the error. The device's name appears only when there are
// several.
std::pair<std::string, std::string> failedLine(std::string_view outcome, const base::Status& err, const tally& added,
                                               std::string_view device, int64_t devices) {
  const std::string prefix = devices >= 2 ? std::string(device) + ": " : "";
  if (err && added.failed > 0 && added.failed < added.runs) {
    return {"warn", prefix + wording::Number(added.failed) + " of " + wording::Number(added.runs) + " runs failed."};
  }
  if (err && added.failed > 0) {
    std::string n = added.failed == 1 ? "1 run" : wording::Number(added.failed) + " runs";
    return {"error", prefix + n + " failed."};
  }
  std::string text = (devices >= 2 ? std::string(device) : "Capture") + " " +
                     (outcome.empty() ? std::string("failed") : std::string(outcome));
  if (!err) text += ": " + err.error().Message();
  return {"error", text + "."};
}

void Capturing::sayFailed(std::string_view outcome, const base::Status& err, const tally& added,
                          const devices::Device& device, int64_t devices) {
  auto [level, text] = failedLine(outcome, err, added, device.Name, devices);
  p_.postCapture([level, text](Project& p) { p.capturing().Capture.say(p.app_->clock().Now(), "", level, text); });
}

// Counts a device that landed no run as one failed run, so that it shows in the totals. With 3
// runs before and still 3 now, the totals become 4 runs and one more failure; with 4 now, nothing
// changes.
void Capturing::countUnlanded(captureRun& run, const tally& before) {
  int64_t runs = 0, failed = 0;
  {
    std::lock_guard lock(run.mu);
    if (before.runs < run.landed.runs) return;
    runs = ++run.landed.runs;
    failed = ++run.landed.failed;
  }
  // The totals were copied under the lock, because this runs later on the UI thread, when the run
  // may have moved on.
  p_.postCapture([runs, failed](Project& p) {
    p.capturing().Capture.Runs = runs;
    p.capturing().Capture.Failed = failed;
  });
}

std::pair<std::string, base::Status> Capturing::runDevices(const base::Context& ctx, captureRun& run,
                                                           const coreproc::Core* core, const std::string& commit,
                                                           const captureSpec& wanted) {
  // 1.
  if (wanted.Devices.empty()) return runCapture(ctx, run, core, commit, nullptr, wanted);
  // 2.
  struct deviceEnd {
    devices::Device device;
    std::string outcome;
    base::Status err;
  };
  std::vector<deviceEnd> ends;
  const int64_t of = static_cast<int64_t>(wanted.Devices.size());
  auto totals = [&] {
    std::lock_guard lock(run.mu);
    return run.landed;
  };
  // A device that fails doesn't stop the ones after it; only a cancel does.
  for (int64_t at = 1; at <= of; ++at) {
    if (ctx.Ended()) break;
    const devices::Device& device = wanted.Devices[static_cast<size_t>(at - 1)];
    deviceRun dev{device, at, of};
    p_.postCapture([of, at, name = device.Name](Project& p) {
      p.capturing().Capture.Devices = of;
      p.capturing().Capture.DeviceAt = at;
      p.capturing().Capture.Device = name;
    });
    captureSpec own = wanted;
    own.Options = withDevice(wanted.Options, device);
    const tally before = totals();
    auto [outcome, err] = runCapture(ctx, run, core, commit, &dev, own);
    if (outcome == "passed" && err) continue;
    // A cancel ends the whole capture at once, and this device is neither counted nor reported as
    // failed. The device's own error is returned if there is one, otherwise the context's.
    if (outcome == "cancelled" || ctx.Ended()) {
      return {"cancelled", !err ? err : ctx.Err()};
    }
    ends.push_back(deviceEnd{device, outcome, err});
    // Has to come before the second totals(), so that the run counted for a device that landed
    // nothing is part of the difference sayFailed gets.
    countUnlanded(run, before);
    const tally after = totals();
    sayFailed(outcome, err,
              tally{after.runs - before.runs, after.failed - before.failed, after.steps - before.steps,
                    after.journeys - before.journeys},
              device, of);
  }
  // 3.
  if (ctx.Ended()) return {"cancelled", ctx.Err()};
  if (ends.empty()) return {"passed", base::Ok()};
  // Some devices passed and some failed, as with 1 of 3. No error is returned, since each failed
  // device has already said its own line.
  if (static_cast<int64_t>(ends.size()) < of) return {"failed", base::Ok()};
  // Every device failed, so the first one speaks for the capture. Its error gets the device's name
  // in front when there are several.
  const deviceEnd& first = ends.front();
  base::Status err = first.err;
  if (!err && of >= 2) err = base::Fail(base::Errorf("%s: %w", first.device.Name, err.error()));
  return {first.outcome.empty() ? "failed" : first.outcome, err};
}

}  // namespace tandrel::app
