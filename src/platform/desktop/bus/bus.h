// The one D-Bus helper (sd-bus): a connection to the session bus with a
// thread of its own that delivers signals, method calls with basic
// arguments, and the desktop portal's settings on top. Linux desktops answer
// the questions other systems ask their native settings (dark appearance,
// notifications) on this bus.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace tandrel::platform::bus {

// A list of strings, D-Bus type "as".
using Strings = std::vector<std::string>;
// A value read from a message: a basic one (every integer type widens to
// int64_t) or a list of strings; variants are unwrapped to what they hold.
using Value = std::variant<bool, int64_t, double, std::string, Strings>;
// A dictionary of string variants, D-Bus type "a{sv}" (notification hints,
// portal options).
using StringDict = std::vector<std::pair<std::string, std::string>>;
// A method argument; its C++ type picks the D-Bus type: s, b, i, u, x, d, as,
// a{sv}.
using Arg = std::variant<std::string, bool, int32_t, uint32_t, int64_t, double, Strings, StringDict>;

struct Signal {
  std::string path, interface, member;  // the signals to deliver (none empty)
};

struct PortalFileRequest;

class Connection {
 public:
  // A bus client at `address` (a D-Bus address such as
  // "unix:path=/run/user/1000/bus"); empty: the user's session bus, as
  // DBUS_SESSION_BUS_ADDRESS or XDG_RUNTIME_DIR names it. Fails when there is
  // none to reach.
  static base::Result<std::unique_ptr<Connection>> Open(const std::string& address = {});
  // Stops and joins the signal thread, then closes.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Calls a method and waits for its reply's values. Any thread; calls are
  // made one at a time. On a D-Bus error its name goes to *error_name
  // ("org.freedesktop.DBus.Error.UnknownMethod"), when given.
  base::Result<std::vector<Value>> Call(const std::string& destination, const std::string& path,
                                        const std::string& interface, const std::string& member,
                                        const std::vector<Arg>& args,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(2),
                                        std::string* error_name = nullptr);
  // fn runs on the connection's thread with each matching signal's values
  // (a value it cannot read ends the list), for as long as the connection
  // lives. fn must not call back into the connection.
  base::Status OnSignal(const Signal& which, std::function<void(const std::vector<Value>&)> fn);

  struct Impl;

 private:
  friend base::Result<Strings> PortalChooseFiles(Connection&, const PortalFileRequest&, std::chrono::milliseconds);
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The desktop portal's settings (org.freedesktop.portal.Settings).
inline constexpr std::string_view kAppearance = "org.freedesktop.appearance";
inline constexpr std::string_view kColorScheme = "color-scheme";  // 0 no preference, 1 dark, 2 light

// One setting; portals before ReadOne answer Read with the value in a second variant.
base::Result<Value> ReadPortalSetting(Connection& bus, std::string_view ns, std::string_view key);
// fn runs on the connection's thread with the new value each time the portal
// says that setting changed.
base::Status WatchPortalSetting(Connection& bus, std::string ns, std::string key,
                                std::function<void(const Value&)> fn);

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser).
struct PortalFileRequest {
  std::string title, accept_label;
  bool directory = false, multiple = false;
  std::string filter_name;              // empty: no filter
  std::vector<std::string> mime_types;  // the filter's media types
};
// Opens the chooser and waits, up to `wait`, for the person's answer: the
// chosen files' URIs, none when they cancelled. Fails at once when no portal
// answers on the bus.
base::Result<Strings> PortalChooseFiles(Connection& bus, const PortalFileRequest& request,
                                        std::chrono::milliseconds wait = std::chrono::hours(1));

}  // namespace tandrel::platform::bus
