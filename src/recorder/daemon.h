// The recording daemon: an HTTP service on 127.0.0.1 guarded by a bearer
// token, through which a capture script opens sessions, drives them and posts
// server attributions, while a server probe reports the code each request ran.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "recorder/driver.h"
#include "recorder/session.h"

namespace tandrel::store {
class Store;
}

namespace tandrel::recorder {

struct DaemonOptions {
  std::string RepoRoot;
  std::shared_ptr<store::Store> Store;
  std::string CacheDir;
  std::vector<std::string> AllowedHosts;  // approved; a session may ask for a subset
  std::string BrowserPath;
  std::string CEFHost;
  std::string Commit;  // the sessions' default
  std::shared_ptr<recorder::Driver> Driver;
};

// One request as the daemon routes it: the server fills it from the wire.
struct DaemonRequest {
  std::string Method;
  std::string Target;  // the path, with any query
  std::string Authorization;
  std::string Body;
  bool BodyTooLarge = false;  // the body passed the cap and was cut
};

struct DaemonReply {
  int Status = 200;
  std::string Body;  // compact JSON and a line feed
};

class Daemon {
 public:
  struct State;
  explicit Daemon(std::shared_ptr<State> state);
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  const std::string& URL() const;
  const std::string& Token() const;
  std::string AttributionURL() const;
  // The finish results of the sessions that ended through the daemon, in order.
  std::vector<FinishResult> Runs() const;
  // Finishes the open sessions as failed and stops the server, within 10 s
  // altogether. Later calls do nothing.
  base::Status Close();

  // Every request goes through here, the token checked first.
  DaemonReply ServeHTTP(const base::Context& ctx, const DaemonRequest& req);

 private:
  std::shared_ptr<State> state_;
};

// Makes the token, listens on 127.0.0.1 and serves on threads of its own.
base::Result<std::unique_ptr<Daemon>> StartDaemon(DaemonOptions opts);

// The largest request body the daemon reads.
inline constexpr size_t kDaemonBodyLimit = 4 << 20;

// The most sessions open at once, those still starting included: each holds
// its trace file and its driver's connections until it is finished, so a
// client that never finishes its sessions would use up the program's
// descriptors. A start past it answers 429.
inline constexpr size_t kDaemonMaxSessions = 32;

}  // namespace tandrel::recorder
