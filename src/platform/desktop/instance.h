// One running program per data folder. The first start listens on a Unix
// socket that only its own user can reach; a later start hands its links to
// it, one line a connection, and ends.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/unixsock/unixsock.h"

namespace tandrel::platform::desktop {

inline constexpr size_t kMaxInstanceLine = 8192;

// The socket's path for a data folder: in "$XDG_RUNTIME_DIR/tandrel-HASH/",
// else in "CACHE/instance-HASH/", the folder made with mode 0700 and refused
// when it is a link or another user's.
base::Result<std::string> InstanceSocket(const std::string& data_dir, const std::string& cache_dir);

class Instance {
 public:
  using Credentials = std::function<base::Result<unixsock::PeerCred>(const unixsock::Conn&)>;
  struct Options {
    std::string socket;
    std::function<void(std::string)> on_link;  // on the instance's thread, with each line received
    std::function<void(std::string)> log;      // why a peer was refused
    Credentials credentials;                   // empty: SO_PEERCRED
    std::chrono::milliseconds read_limit = std::chrono::seconds(2);
  };
  // Listens at the socket, replacing a stale one nobody answers on. Fails when
  // another process listens there already (see HandOver).
  static base::Result<std::unique_ptr<Instance>> Listen(Options options);
  // Stops listening and joins the thread.
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

 private:
  explicit Instance(Options options, unixsock::Listener listener);
  void serve(unixsock::Conn conn);
  Options options_;
  unixsock::Listener listener_;
  std::jthread thread_;
};

// Hands the links to the program listening at the socket: false when none
// listens there (no socket, or nobody answers on it; nothing is sent then),
// true once each link went over. Any other failure, a link that is not one
// line of under 8 KiB among them, is an error: a program does listen, and a
// second one must not start beside it.
base::Result<bool> HandOver(const std::string& socket, const std::vector<std::string>& links);

}  // namespace tandrel::platform::desktop
