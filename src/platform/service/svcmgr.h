// The service-manager stand-in: a registry folder holding one JSON entry per
// service and a run folder holding each service's status file, which the
// service's own runtime (service/runtime.h) writes. The states and the error
// codes are the Windows service control manager's, so callers written against
// its answers hold unchanged.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "base/error.h"
#include "base/result.h"

namespace tandrel::platform::svcmgr {

enum State : int { kStopped = 1, kStartPending = 2, kStopPending = 3, kRunning = 4 };

// The Win32 codes the manager answers with (base::As<Code>).
struct Code {
  int value;
};
inline constexpr int kServiceDoesNotExist = 1060;
inline constexpr int kServiceAlreadyRunning = 1056;
inline constexpr int kServiceNotActive = 1062;
inline constexpr int kServiceExists = 1073;
inline constexpr int kCannotConnect = 1063;
inline constexpr int kProcessAborted = 1067;
// An error carrying the code, worded as the platform words it.
base::Error CodeError(int code);
// The code an error carries, 0 when none.
int CodeOf(const base::Error& err);

// The folders of one manager: the entry is ENTRY_DIR/NAME.json, the status
// RUN_DIR/NAME.status.
struct Layout {
  std::string entry_dir;
  std::string run_dir;
  std::string EntryPath(std::string_view name) const;
  std::string StatusPath(std::string_view name) const;
};

struct Entry {
  std::string name;
  std::string display_name;
  std::string description;
  std::string binary_path;  // the command line: one quoted path, no arguments
  std::string service_type = "own process";
  std::string start_type = "automatic";
  std::string error_control = "ignore";
  std::string account = "LocalSystem";
};

struct Status {
  int state = kStopped;
  int pid = 0;
  // The process's start time in clock ticks since boot (/proc/PID/stat), so a
  // reused pid is never taken for the service.
  int64_t start_time = 0;
  int exit_code = 0;
};

// The environment variable a manager's start sets to the service's name; the
// runtime refuses to run without it.
inline constexpr const char* kStartMarker = "TANDREL_SVCMGR_START";

// The start time of a live process, 0 when there is none.
int64_t ProcessStartTime(pid_t pid);

// Reads a status file as a trusting reader must: the file and its folder are
// root's and writable by no one else, else "service status PATH is not
// trusted". A missing file reads as stopped; a recorded process no longer
// running reads as stopped with 1067.
base::Result<Status> ReadStatus(const std::string& path);
base::Status WriteStatus(const std::string& path, const Status& status);
// WriteStatus under the lock the manager's Start takes, as the runtime reports.
base::Status ReportStatus(const std::string& path, const Status& status);

// A handle on one service's entry.
class Service {
 public:
  Service(Layout layout, Entry entry) : layout_(std::move(layout)), entry_(std::move(entry)) {}
  const Entry& Config() const { return entry_; }
  base::Result<Status> Query() const;
  // Starts the entry's program detached, with the start marker; 1056 when it
  // runs already.
  base::Status Start() const;
  // Sends SIGTERM; 1062 when it is not running.
  base::Status Stop() const;
  // Removes the entry; a running service keeps running.
  base::Status Delete() const;

 private:
  Layout layout_;
  Entry entry_;
};

class Manager {
 public:
  // Only root manages services: anyone else fails with "connect to the
  // service manager: permission denied".
  static base::Result<Manager> Connect(Layout layout);
  // 1060 when no entry exists; a damaged entry is an error of its own.
  base::Result<Service> Open(std::string_view name) const;
  // 1073 when one exists.
  base::Result<Service> Create(const Entry& entry) const;
  const Layout& Folders() const { return layout_; }

 private:
  explicit Manager(Layout layout) : layout_(std::move(layout)) {}
  Layout layout_;
};

// The program path in an entry's command line (its quotes taken away).
std::string UnquoteCommand(std::string_view command);

}  // namespace tandrel::platform::svcmgr
