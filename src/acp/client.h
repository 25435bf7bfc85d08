// The client of one coding-agent program: it starts the program in its own
// process group, runs the line connection over its standard streams,
// negotiates the protocol, opens sessions, routes the agent's updates and
// permission requests to them, refuses every other agent request, and turns
// any failure into one error with the exit status and last stderr lines.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acp/conn.h"
#include "acp/process.h"
#include "acp/records.h"
#include "acp/session.h"
#include "base/context.h"
#include "base/result.h"
#include "base/sync.h"

namespace tandrel::acp {

// The error of a failed connection, kept as the payload of the base::Error
// that wraps Cause (base::As<ConnError>).
struct ConnError {
  base::Error Cause;
  std::string Exit;  // how the program ended; empty while it runs
  std::string Tail;  // the error tail's text
  // The cause, " (EXIT)" when it ended, ": " and the tail's last lines.
  std::string Error() const;
};

// An agent that speaks another protocol version (base::As<VersionError>).
struct VersionError {
  int64_t Got = 0;
  std::string Error() const;
};

// The last n lines of text (of its last max bytes), joined by " | ".
std::string lastLines(std::string_view text, size_t n = 8, size_t max = 1024);

inline const base::Error ErrClosed = base::Sentinel("the agent connection is closed");

class Client {
 public:
  // Starts argv (this program's environment plus env) in dir. When ctx ends
  // the client closes itself.
  static base::Result<std::unique_ptr<Client>> Start(const base::Context& ctx,
                                                     const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& env,
                                                     const std::string& dir, Grace grace);
  // Closes the client.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  base::Result<AgentInfo> Initialize(const base::Context& ctx, const Implementation& impl);
  base::Status Authenticate(const base::Context& ctx, std::string_view method_id);
  base::Result<std::shared_ptr<Session>> NewSession(const base::Context& ctx,
                                                    const std::string& cwd,
                                                    const std::vector<MCPServer>& servers);

  // Ends the client; returns when the program is gone and the reading,
  // writing and stderr threads have ended. Not from the client's own threads.
  void Close();

  const base::Signal& Done() const { return conn_->done(); }
  base::Status Err() const { return conn_->Err(); }
  std::string StderrTail() const { return tail_.String(); }
  uint64_t Noise() const { return conn_->noiseCount(); }
  int64_t Pgid() const { return proc_->pgid(); }
  std::string ExitStatus() const { return proc_->exitStatus(); }

 private:
  friend class Session;
  friend class PermissionRequest;
  Client() = default;

  void read();
  void write();
  void drainStderr();
  void watch(base::Context ctx);
  void failed(base::Error err);
  base::Error explain(const base::Error& err);
  void stop();

  base::Status onRequest(const std::string& id, const std::string& method,
                         const std::string& params);
  void onNotify(const std::string& method, const std::string& params);
  base::Status onPermission(const std::string& id, const std::string& params);
  base::Result<std::shared_ptr<Session>> openSession(const std::string& result);
  std::shared_ptr<Session> session(const std::string& id);
  void closeSessions();

  std::unique_ptr<process> proc_;
  tail tail_;
  std::unique_ptr<conn> conn_;
  Grace grace_;
  base::Signal stderrDone_, quit_, halt_;
  std::atomic<bool> closing_{false};
  std::once_flag quitOnce_, stopOnce_, stopperOnce_;

  std::mutex mu_;
  std::optional<AgentInfo> info_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;

  std::jthread read_, write_, drainStderr_;
  std::jthread watch_, stopper_;
};

}  // namespace tandrel::acp
