// Desktop notifications through the freedesktop.org notification service
// (org.freedesktop.Notifications) on the session bus.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"

namespace tandrel::platform::bus {
class Connection;
}

namespace tandrel::platform::desktop {

class Notifier {
 public:
  // session may be null: then nothing can be shown. on_click runs on the
  // bus's thread with the identifier of a notification the person clicked.
  Notifier(bus::Connection* session, std::function<void(const std::string& identifier)> on_click);

  // Whether a notification service answers on the bus.
  bool CanShow();
  // Shows title and body as the app "Tandrel", replacing the last
  // notification shown under the same identifier. The body is escaped when
  // the service reads markup in bodies.
  base::Status Show(const std::string& identifier, const std::string& title, const std::string& body);

 private:
  std::optional<bool> markup();  // null: no service
  bus::Connection* session_;
  std::function<void(const std::string&)> on_click_;
  std::mutex mu_;
  std::map<std::string, uint32_t> shown_;  // identifier to the service's id
};

// A body as markup-reading services must get it: &, < and > escaped.
std::string EscapedBody(const std::string& body);

}  // namespace tandrel::platform::desktop
