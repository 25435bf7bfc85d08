/*
 * Shows desktop notifications over the session bus and reports clicks on them. Show asks the
 * service for its capabilities, sends the notification and stores the returned id in shown_ under
 * the caller's identifier. The click handler searches that map in the other direction, from id to
 * identifier. Both take mu_ for the map alone, not during bus calls or the click callback.
 */
#include "platform/desktop/notify.h"

#include <algorithm>

#include "base/error.h"
#include "platform/desktop/bus/bus.h"

namespace tandrel::platform::desktop {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

}  // namespace

std::string EscapedBody(const std::string& body) {
  std::string out;
  out.reserve(body.size());
  for (char c : body) {
    // Each character is handled once, so an ampersand added by an escape isn't escaped again:
    // "a<b" becomes "a&lt;b".
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

Notifier::Notifier(bus::Connection* session, std::function<void(const std::string&)> on_click)
    : session_(session), on_click_(std::move(on_click)) {
  // Without a session the object still works: CanShow gives false and Show returns an error.
  if (!session_) return;
  (void)session_->OnSignal({kPath, kService, "ActionInvoked"}, [this](const std::vector<bus::Value>& v) {
    if (v.size() < 2 || !std::holds_alternative<int64_t>(v[0]) || !std::holds_alternative<std::string>(v[1])) return;
    if (std::get<std::string>(v[1]) != "default") return;
    const auto id = static_cast<uint32_t>(std::get<int64_t>(v[0]));
    std::string identifier;
    {
      std::lock_guard lock(mu_);
      for (const auto& [key, shown] : shown_)
        if (shown == id) identifier = key;
    }
    // Called after the lock is released, so the callback can itself call Show. An id not found in
    // shown_ leaves identifier empty and is ignored.
    if (!identifier.empty() && on_click_) on_click_(identifier);
  });
}

// Three outcomes: no value when no service answers properly, else whether it reads markup in
// bodies.
std::optional<bool> Notifier::markup() {
  if (!session_) return std::nullopt;
  auto caps = session_->Call(kService, kPath, kService, "GetCapabilities", {});
  if (!caps || caps->empty() || !std::holds_alternative<bus::Strings>(caps->front())) return std::nullopt;
  const auto& list = std::get<bus::Strings>(caps->front());
  return std::find(list.begin(), list.end(), "body-markup") != list.end();
}

bool Notifier::CanShow() { return markup().has_value(); }

base::Status Notifier::Show(const std::string& identifier, const std::string& title, const std::string& body) {
  const std::optional<bool> reads_markup = markup();
  if (!reads_markup) return base::Fail(base::Error("no notification service"));
  // Zero asks for a new notification; a stored id makes the service replace the one shown earlier
  // for this identifier.
  uint32_t replaces = 0;
  {
    std::lock_guard lock(mu_);
    if (auto it = shown_.find(identifier); it != shown_.end()) replaces = it->second;
  }
  // Actions go as key and label pairs; "default" is the key the click handler waits for. The final
  // -1 leaves the expiry time to the service.
  auto id = session_->Call(kService, kPath, kService, "Notify",
                           {std::string("Tandrel"), replaces, std::string(), title,
                            *reads_markup ? EscapedBody(body) : body, bus::Strings{"default", "Show"},
                            bus::StringDict{}, int32_t{-1}});
  if (!id) return base::Fail(id.error());
  if (id->empty() || !std::holds_alternative<int64_t>(id->front()))
    return base::Fail(base::Error("the notification service gave no id"));
  std::lock_guard lock(mu_);
  shown_[identifier] = static_cast<uint32_t>(std::get<int64_t>(id->front()));
  return {};
}

}  // namespace tandrel::platform::desktop
