/*
 * Supplies the dark, high-contrast and reduced-motion preferences and reports changes through one
 * callback. The fixed source changes when it is set. The desktop source reads two environment
 * switches once, then follows the portal's colour scheme over the session bus. Both end in
 * Changed(), which runs the callback on the thread that made the change.
 */
#include "ui/fw/prefs.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "platform/desktop/bus/bus.h"

namespace tandrel::ui::fw {

namespace bus = platform::bus;

// Only 1 means dark: 0, 2 and an absent value all give light.
bool DarkFromColorScheme(std::optional<int64_t> scheme) { return scheme && *scheme == 1; }

bool SwitchOn(const char* value) { return value && std::strcmp(value, "1") == 0; }

void PreferenceSource::OnChange(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  on_change_ = std::move(fn);
}

// The callback must not call OnChange, which would lock mu_ a second time on the same thread.
void PreferenceSource::Changed() {
  // Held while the callback runs, so OnChange(nullptr) returns only after it ended.
  std::lock_guard lock(mu_);
  if (on_change_) on_change_();
}

Preferences FixedPreferences::Current() const {
  std::lock_guard lock(mu_);
  return p_;
}

void FixedPreferences::Set(Preferences p) {
  {
    std::lock_guard lock(mu_);
    // Setting equal preferences returns here, so no callback runs.
    if (p == p_) return;
    p_ = p;
  }
  Changed();
}

namespace {

// A value of another type gives nullopt, which ends up as light.
std::optional<int64_t> SchemeOf(const bus::Value& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  return std::nullopt;
}

class DesktopPreferences final : public PreferenceSource {
 public:
  explicit DesktopPreferences(const SystemPreferenceOptions& o) {
    auto env = o.getenv ? o.getenv : [](const char* name) -> const char* { return std::getenv(name); };
    high_contrast_ = SwitchOn(env("TANDREL_HIGH_CONTRAST"));
    reduce_motion_ = SwitchOn(env("TANDREL_REDUCE_MOTION"));
    if (!o.use_bus) return;
    auto conn = bus::Connection::Open(o.bus_address);
    if (!conn) {
      base::Log("ui", "preferences: no session bus, so light: %s", conn.error().Message());
      return;
    }
    bus_ = std::move(*conn);
    // Watched before the read, so a change between the two is not lost.
    auto watched = bus::WatchPortalSetting(*bus_, std::string(bus::kAppearance), std::string(bus::kColorScheme),
                                           [this](const bus::Value& v) {
                                             const bool dark = DarkFromColorScheme(SchemeOf(v));
                                             // exchange returns the old value, so a repeated
                                             // signal stays quiet: 1 after 1 swaps true for true
                                             // and skips Changed().
                                             if (dark_.exchange(dark) != dark) Changed();
                                           });
    // A failed watch is only logged; the scheme is still read once below.
    if (!watched) base::Log("ui", "preferences: %s", watched.error().Message());
    auto got = bus::ReadPortalSetting(*bus_, bus::kAppearance, bus::kColorScheme);
    if (!got) {
      base::Log("ui", "preferences: no colour scheme from the desktop portal, so light: %s", got.error().Message());
      return;
    }
    dark_ = DarkFromColorScheme(SchemeOf(*got));
  }

  Preferences Current() const override { return {dark_.load(), high_contrast_, reduce_motion_}; }

 private:
  std::atomic<bool> dark_{false};
  bool high_contrast_ = false, reduce_motion_ = false;
  // Last, so its thread (which calls back into this) ends first.
  std::unique_ptr<bus::Connection> bus_;
};

}  // namespace

std::unique_ptr<PreferenceSource> SystemPreferences(const SystemPreferenceOptions& options) {
  return std::make_unique<DesktopPreferences>(options);
}

}  // namespace tandrel::ui::fw
