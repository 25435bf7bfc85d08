// Only the copy in the service folder manages the service, so a stray copy
// can never point the service entry at itself.
#include "capturesvc/command.h"

#include <unistd.h>

#include <climits>
#include <thread>

#include "base/format.h"
#include "netfence/folders.h"

namespace tandrel::capturesvc {

namespace svcmgr = platform::svcmgr;

namespace {

// Carries out install, stop and uninstall for the capture service. Command first checks that the
// running executable is the copy in the service folder, then opens or creates the service entry,
// and changes the service's state only if the entry names this executable. Start and stop requests
// are followed by waitForState, which polls until the state is reached or options.wait runs out.
base::Result<std::string> selfPath(const Options& options) {
  if (!options.self_path.empty()) return options.self_path;
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return std::unexpected(base::PathErrno("readlink", "/proc/self/exe", errno));
  // readlink writes no terminating zero, so the length has to come from n.
  return std::string(buf, static_cast<size_t>(n));
}

svcmgr::Entry captureEntry(const std::string& self) {
  svcmgr::Entry e;
  e.name = netfence::kServiceName;
  e.display_name = "Tandrel Capture";
  e.description = "Provides private workspaces and network isolation for Tandrel captures.";
  e.binary_path = quoteCommand(self);
  return e;
}

base::Status stopProcedure(const svcmgr::Service& service, const Options& options) {
  auto sent = service.Stop();
  // A service that is not active counts as stopped here, and the wait below still confirms it.
  if (!sent && svcmgr::CodeOf(sent.error()) != svcmgr::kServiceNotActive) return sent;
  return waitForState(service, svcmgr::kStopped, options);
}

}  // namespace

// "/opt/my app/x" comes back in double quotes, "/opt/app/x" unchanged. The entry is both written
// and compared in this form.
std::string quoteCommand(const std::string& path) {
  if (path.find_first_of(" \t") == std::string::npos) return path;
  return "\"" + path + "\"";
}

base::Status waitForState(const svcmgr::Service& service, int want, const Options& options) {
  auto deadline = std::chrono::steady_clock::now() + options.wait;
  for (;;) {
    svcmgr::Status s = TRY(service.Query());
    if (s.state == want) return base::Ok();
    // While waiting for a start, a stopped service has failed, so its exit code is reported at
    // once instead of a time-out.
    if (want == svcmgr::kRunning && s.state == svcmgr::kStopped) {
      return std::unexpected(base::Errorf("the Tandrel Capture service stopped with status %d", s.exit_code));
    }
    // Checked after the query, so even a zero wait looks at the state once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::unexpected(base::Errorf("wait for the Tandrel Capture service: %w", base::ErrDeadlineExceeded));
    }
    std::this_thread::sleep_for(options.poll);
  }
}

base::Status Command(const std::vector<std::string>& args, const Options& options) {
  if (args.size() != 1 || (args[0] != "install" && args[0] != "stop" && args[0] != "uninstall")) {
    return std::unexpected(base::Error("use install, stop or uninstall"));
  }
  const std::string& verb = args[0];
  // 1-2. Only the installed copy; paths compare exactly (a case-sensitive file system).
  std::string dir = TRY(netfence::ServiceDirectory());
  std::string self = TRY(selfPath(options));
  if (self != dir + "/tandrel-capture") {
    return std::unexpected(base::Errorf("install the capture helper in %s", dir));
  }
  // 3-4.
  auto manager = TRY(svcmgr::Manager::Connect(netfence::ManagerLayout()));
  auto service = manager.Open(netfence::kServiceName);
  if (!service && svcmgr::CodeOf(service.error()) == svcmgr::kServiceDoesNotExist) {
    // With no entry, stop and uninstall have nothing left to do and succeed.
    if (verb != "install") return base::Ok();
    service = manager.Create(captureEntry(self));
  }
  // Catches a failed Create as well as an Open that failed for another reason.
  if (!service) return std::unexpected(service.error());
  // 5.
  if (service->Config().binary_path != quoteCommand(self)) {
    // Applies to all three verbs, so an entry for another executable is not stopped or deleted
    // either.
    return std::unexpected(base::Error("the Tandrel Capture service points to a different executable"));
  }
  // 6.
  if (verb == "install") {
    auto started = service->Start();
    if (!started && svcmgr::CodeOf(started.error()) != svcmgr::kServiceAlreadyRunning) return started;
    return waitForState(*service, svcmgr::kRunning, options);
  }
  // A failed or timed-out stop returns here, so uninstall deletes the entry only once the service
  // has stopped.
  TRY_STATUS(stopProcedure(*service, options));
  if (verb == "uninstall") return service->Delete();
  return base::Ok();
}

}  // namespace tandrel::capturesvc
