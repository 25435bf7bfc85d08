// The person's appearance and motion preferences as the desktop gives them,
// and change notification. Views read them from `Ui` each frame; the host
// rebuilds its windows when they change. Tests inject their own source.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tandrel::ui::fw {

struct Preferences {
  bool dark = false;
  bool high_contrast = false;
  bool reduce_motion = false;
  friend bool operator==(const Preferences&, const Preferences&) = default;
};

// Dark only when the portal's colour scheme asks for it (1); no preference
// (0), light (2), another value or no portal at all give light.
bool DarkFromColorScheme(std::optional<int64_t> scheme);
// A switch variable is on only when it is exactly "1".
bool SwitchOn(const char* value);

// Where the preferences come from. Current() from any thread; the change
// callback may run on any thread, after Current() gives the new value.
class PreferenceSource {
 public:
  virtual ~PreferenceSource() = default;
  virtual Preferences Current() const = 0;
  // One callback at a time; nullptr removes it.
  void OnChange(std::function<void()> fn);

 protected:
  void Changed();

 private:
  std::mutex mu_;
  std::function<void()> on_change_;
};

// Preferences held in memory: a test's, or a program's own override.
class FixedPreferences final : public PreferenceSource {
 public:
  explicit FixedPreferences(Preferences p = {}) : p_(p) {}
  Preferences Current() const override;
  // Notifies when the value differs.
  void Set(Preferences p);

 private:
  mutable std::mutex mu_;
  Preferences p_;
};

struct SystemPreferenceOptions {
  // The session bus to ask ("unix:path=..."); empty: the user's own.
  std::string bus_address;
  bool use_bus = true;
  // The environment; null means getenv.
  std::function<const char*(const char*)> getenv;
};

// The desktop's preferences: dark follows the desktop portal's
// "color-scheme" over D-Bus, and its changes, where the session bus has a
// portal, else light; high contrast and reduce motion are on only with
// TANDREL_HIGH_CONTRAST=1 / TANDREL_REDUCE_MOTION=1.
std::unique_ptr<PreferenceSource> SystemPreferences(const SystemPreferenceOptions& options = {});

}  // namespace tandrel::ui::fw
