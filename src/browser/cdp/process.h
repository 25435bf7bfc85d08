// Starting a browser executable for the DevTools protocol: its switch set,
// an explicit environment and a hook over its command; the endpoint it
// announces; one connection to it; and ending the whole process group.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "browser/cdp/conn.h"
#include "procgroup/command.h"

namespace tandrel::browser::cdp {

// Command-line switches as one ordered set keyed by name: a name keeps the
// place of its first setting, and a later setting replaces its value.
class Switches {
 public:
  // --name (value unset) or --name=value.
  void Set(std::string_view name, std::optional<std::string> value = std::nullopt);
  std::optional<std::optional<std::string>> Get(std::string_view name) const;
  std::vector<std::string> Args() const;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> list_;
};

struct StartOptions {
  std::string exec_path;
  Switches switches;
  // The whole environment of the browser, NAME=value entries.
  std::vector<std::string> env;
  // Adjusts the browser's command before it starts.
  std::function<void(procgroup::Cmd&)> modify_cmd;
  // Its user-data folder, where it writes DevToolsActivePort; empty: a
  // throw-away folder in the system's temporary folder, removed at Stop.
  std::string profile_dir;
  // How long the browser may take to announce its endpoint.
  std::chrono::milliseconds endpoint_timeout{std::chrono::seconds(30)};
};

class Browser {
 public:
  struct State;
  explicit Browser(std::unique_ptr<State> state);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Starts the executable in a process group with --remote-debugging-port=0
  // and "about:blank" last, waits for the endpoint and connects. The browser
  // is ended when ctx ends.
  static base::Result<std::unique_ptr<Browser>> Start(const base::Context& ctx, StartOptions opts);

  Conn& Connection();
  const std::string& Endpoint() const;
  pid_t Pid() const;
  // Asks the browser to close (Browser.close) and gives it 5 s, closes the
  // connection, ends every process of the group still running (15, then 9
  // after 3 s) and waits for them; removes a throw-away profile. Runs once.
  void Stop();

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tandrel::browser::cdp
