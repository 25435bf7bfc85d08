// The per-project settings file app.json: every record in its stored form,
// declared once, and the guard on project keys that every per-project file
// passes first.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "devices/devices.h"

namespace tandrel::app {

// The last capture that mapped only part of the app.
struct MapPartial {
  std::string Walk;
  std::string Commit;
  std::string Outcome;
  std::string Err;
  int64_t Runs = 0;
  int64_t Steps = 0;
  std::string Ended;  // RFC 3339, up to nine fraction digits, with its zone offset
  bool operator==(const MapPartial&) const = default;
};

struct CrawlBudget {
  int64_t Depth = 0;
  int64_t Steps = 0;
  bool operator==(const CrawlBudget&) const = default;
};

struct BrowserSettings {
  int64_t Width = 0;
  int64_t Height = 0;
  double Scale = 0;
  std::string Scheme;
  bool Touch = false;
  bool operator==(const BrowserSettings&) const = default;
};

struct CaptureSettings {
  bool Latest = false;
  CrawlBudget Crawl;
  BrowserSettings Browser;
  std::vector<std::string> Devices;
  int64_t Shards = 0;
  bool operator==(const CaptureSettings&) const = default;

  // The normalised form every reader uses (see capture_settings.cpp).
  CaptureSettings held() const;
  bool Equal(const CaptureSettings& other) const;
  // The preset devices named, each once, sorted by size then id.
  std::vector<devices::Device> Drawn() const;
  // The first id naming a preset, in list order; empty when none.
  std::string MainDevice() const;
  // What a core declaring these settings is told, from the held form.
  std::map<std::string, std::string> options(const std::vector<std::string>& declared) const;
};

// A chosen look: a platform and a device.
struct Look {
  std::string Platform;
  std::string Device;
  bool operator==(const Look&) const = default;
  // Defined in looks.cpp.
  bool IsZero() const { return Platform.empty() && Device.empty(); }
  std::string Name() const;
};

struct Looks {
  Look Map;
  std::map<std::string, Look> Screens;                        // screen id to look
  std::map<std::string, std::map<std::string, Look>> Boards;  // board id, item id, look
  bool operator==(const Looks&) const = default;
  bool IsZero() const { return Map.IsZero() && Screens.empty() && Boards.empty(); }
};

// The looks chosen, the map's device and whether the stack core takes devices.
struct MapChoices {
  app::Looks Looks;
  std::string Device;
  bool TakesDevices = false;
  std::vector<std::string> WalkedByHand;  // the settings' runs walked by hand, sorted
  bool operator==(const MapChoices&) const = default;
};

struct SetupForm {
  std::string Services;
  std::string SignIn;
  std::string Hard;
  std::string Journeys;
  std::string Never;
  std::string WrittenTo;
  bool operator==(const SetupForm&) const = default;
};

struct SetupCheck {
  bool Passed = false;
  int64_t Journeys = 0;
  int64_t Walked = 0;
  int64_t States = 0;
  std::vector<std::string> Failures;
  std::string At;
  bool operator==(const SetupCheck&) const = default;
  // The test in one line, and its runs line (setup.cpp).
  std::string Words() const;
  std::string JourneyWords() const;
};

// The capture set-up record; Step is "", "brief", "agent", "check" or "ready".
struct Setup {
  std::string Step;
  SetupForm Form;
  std::string Brief;
  std::string Agent;
  std::string Folder;
  std::string Branch;
  std::string Started;
  std::string Stopped;
  std::optional<SetupCheck> Check;
  std::string Words;
  bool Skipped = false;
  bool operator==(const Setup&) const = default;
};

// app.json.
struct Settings {
  std::string MapCommit;
  std::string CaptureCommit;
  std::optional<MapPartial> MapPartialOf;  // key "mapPartial"
  bool TasksAgreed = false;
  std::map<std::string, std::string> TasksActed;
  base::RawJson Panes;
  std::string CaptureWalk;
  CaptureSettings Capture;
  Looks LooksOf;  // key "looks"
  Setup SetupOf;  // key "setup"
  std::vector<std::string> AllowedHosts;
  // Why a reopened comment's done result could not be kept, by comment id:
  // the words outlast a restart while its done task file stays.
  std::map<std::string, std::string> TasksNotKept;
  // Runs walked by hand: a walk is no capture, so a map with no commit
  // chosen never moves to a walk's commit of its own accord.
  std::vector<std::string> WalkedByHand;
  bool operator==(const Settings&) const = default;
};

TANDREL_JSON_DECLARE(MapPartial);
TANDREL_JSON_DECLARE(CrawlBudget);
TANDREL_JSON_DECLARE(BrowserSettings);
TANDREL_JSON_DECLARE(CaptureSettings);
TANDREL_JSON_DECLARE(Look);
TANDREL_JSON_DECLARE(Looks);
TANDREL_JSON_DECLARE(SetupForm);
TANDREL_JSON_DECLARE(SetupCheck);
TANDREL_JSON_DECLARE(Setup);
TANDREL_JSON_DECLARE(Settings);
// Nested records are left out when all their fields are zero.
bool IsEmptyJson(const CrawlBudget& v);
bool IsEmptyJson(const BrowserSettings& v);
bool IsEmptyJson(const CaptureSettings& v);
bool IsEmptyJson(const Look& v);
bool IsEmptyJson(const Looks& v);
bool IsEmptyJson(const SetupForm& v);
bool IsEmptyJson(const Setup& v);

// Usable as one folder name: not empty, not "." or "..", no "/" or "\".
bool validProjectKey(std::string_view key);
// app.json in the project folder of the key.
std::string settingsFile(std::string_view key);
// walks.json in the project folder of the key: the folders walks need.
std::string walksFile(std::string_view key);
// The settings through the saver; empty for an invalid key or no content;
// decoded leniently (a wrong-typed value is skipped, the rest kept).
Settings loadSettings(std::string_view key);
// Hands the record to the saver, for a valid key.
void saveSettingsOf(std::string_view key, const Settings& s);

}  // namespace tandrel::app
