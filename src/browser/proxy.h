// The recording browser's forward proxy on a loopback port: it admits only the
// run's origins (and, when asked, loopback hosts), refuses the rest with 403 and
// reports each refusal, tunnels CONNECT and forwards plain requests.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace tandrel::browser {

class Proxy;
namespace detail {
// For tests: fn runs inside Close once new work is refused and before any
// connection is closed, so requests sent from it meet a closing proxy.
void SetClosingHook(Proxy& p, std::function<void()> fn);
}  // namespace detail

// Told of each refused request: its method and the target admission looked at.
// Runs on the request's thread, so it must be safe to call from several at once.
using RefusedFunc = std::function<void(std::string_view method, std::string_view target)>;

class Proxy {
 public:
  struct State;
  explicit Proxy(std::shared_ptr<State> state);
  ~Proxy();
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;

  // "http://127.0.0.1:<port>".
  const std::string& URL() const;
  // The browser switches that send all of its traffic here.
  std::vector<std::string> Args() const;
  void SetOnRefused(RefusedFunc fn);
  void SetAllowLoopback(bool on);
  // The errors met while running, joined; Ok when there were none.
  base::Status Err() const;
  // Shuts the proxy down once and returns Err; a call during another call's
  // shutdown waits for it.
  base::Status Close();

 private:
  friend void detail::SetClosingHook(Proxy& p, std::function<void()> fn);
  std::shared_ptr<State> state_;
};

// Validates the origins and aliases (host:port to a relay host:port on this
// machine), listens on 127.0.0.1 and starts serving. Cancelling ctx closes it.
base::Result<std::unique_ptr<Proxy>> NewProxy(const base::Context& ctx,
                                              const std::vector<std::string>& origins,
                                              const std::map<std::string, std::string>& aliases);

}  // namespace tandrel::browser
