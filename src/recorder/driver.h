// What a recording session drives the app under test through: the driver's
// operations, its four optional capabilities, and the records that cross it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "browser/selector.h"
#include "model/uitree.h"

namespace tandrel::recorder {

struct CookieSpec {
  std::string Name;
  std::string Value;
  std::string URL;
  std::string Domain;
  std::string Path;
  bool HTTPOnly = false;
  bool Secure = false;
  bool operator==(const CookieSpec&) const = default;
};
TANDREL_JSON_DECLARE(CookieSpec);

struct NetworkEvent {
  std::string URL;
  std::string Method;
  int64_t Status = 0;
  std::string ErrorText;  // why the request failed
  std::string RequestID;  // the driver's id of the request
  bool operator==(const NetworkEvent&) const = default;
};
TANDREL_JSON_DECLARE(NetworkEvent);

struct ConsoleEvent {
  std::string Level;
  std::string Text;
  bool operator==(const ConsoleEvent&) const = default;
};
TANDREL_JSON_DECLARE(ConsoleEvent);

// Byte offsets into a script's source, End exclusive; Count 0 for code that did not run.
struct ByteRange {
  int64_t Start = 0;
  int64_t End = 0;
  int64_t Count = 0;
  bool operator==(const ByteRange&) const = default;
};

// The precise coverage of one page script for one step.
struct ScriptCoverage {
  std::string URL;
  std::string Source;
  std::string SourceMap;     // the map's bytes; empty when none
  std::string SourceMapURL;  // where the map was read from; empty for an inline map
  std::vector<ByteRange> Ranges;
  bool operator==(const ScriptCoverage&) const = default;
};

// The page dialogs (alert, confirm, prompt, leave-page question) a driver
// answers as asked between two drains; later ones it dismisses and stops the
// script that keeps opening them, and the step fails.
inline constexpr int64_t kMaxStepDialogs = 20;

// Everything a driver buffered since it was last asked; a refused request is
// its method and URL.
struct DriverEvents {
  std::vector<NetworkEvent> Network;
  std::vector<ConsoleEvent> Console;
  std::vector<std::string> Refused;
  int64_t Dialogs = 0;  // the dialogs the page opened
};

// What describes the driver in the trace.
struct SessionDriverMeta {
  std::string Platform;
  std::string Renderer;
  std::string DeviceModel;
  std::string DriverName;
  std::string DriverVer;
  bool RedactsShot = false;  // registered secrets are masked in its screenshots
  bool operator==(const SessionDriverMeta&) const = default;
};

// What every recording driver gives. Every operation that takes a context
// gives up when it ends.
class Driver {
 public:
  virtual ~Driver() = default;

  virtual base::Status Back(const base::Context& ctx) = 0;
  virtual base::Status Click(const base::Context& ctx, const browser::Selector& sel) = 0;
  // Releases everything; the session calls it once.
  virtual base::Status Close() = 0;
  virtual base::Result<std::vector<browser::Element>> Elements(const base::Context& ctx) = 0;
  virtual base::Result<std::optional<model::UITree>> ExtractTree(const base::Context& ctx) = 0;
  virtual base::Status Fill(const base::Context& ctx, const browser::Selector& sel,
                            const std::string& text) = 0;
  virtual base::Status Key(const base::Context& ctx, const std::string& key) = 0;
  // The HTTP status of the loaded document, 0 when unknown.
  virtual base::Result<int64_t> Navigate(const base::Context& ctx, const std::string& url) = 0;
  virtual base::Status RegisterSecret(const base::Context& ctx, const std::string& text) = 0;
  // A PNG of the visible screen.
  virtual base::Result<std::vector<uint8_t>> Screenshot(const base::Context& ctx) = 0;
  virtual base::Status Scroll(const base::Context& ctx, double dx, double dy) = 0;
  virtual base::Status Select(const base::Context& ctx, const browser::Selector& sel,
                              const std::string& value) = 0;
  virtual base::Status SetCookie(const base::Context& ctx, const CookieSpec& cookie) = 0;
  // Replaces the headers sent with the app's later requests.
  virtual base::Status SetExtraHeaders(const base::Context& ctx,
                                       const std::map<std::string, std::string>& headers) = 0;
  // The coverage gathered since the previous call, which starts a fresh gathering.
  virtual base::Result<std::vector<ScriptCoverage>> TakeCoverage(const base::Context& ctx) = 0;
  // Empties the driver's buffers.
  virtual DriverEvents TakeEvents() = 0;
  virtual base::Result<std::string> Title(const base::Context& ctx) = 0;
  virtual base::Result<std::string> URL(const base::Context& ctx) = 0;
  virtual base::Status Upload(const base::Context& ctx, const browser::Selector& sel,
                              const std::vector<std::string>& files) = 0;
  // Returns once the app has gone quiet or the longest wait has passed.
  virtual base::Status WaitSettled(const base::Context& ctx, std::chrono::milliseconds longest) = 0;
};

// The optional capabilities, found with dynamic_cast.
class CookieCleaner {
 public:
  virtual ~CookieCleaner() = default;
  virtual base::Status ClearCookies(const base::Context& ctx) = 0;
};

class HoverDriver {
 public:
  virtual ~HoverDriver() = default;
  virtual base::Status Hover(const base::Context& ctx, const browser::Selector& sel) = 0;
};

class ReloadDriver {
 public:
  virtual ~ReloadDriver() = default;
  virtual base::Status Reload(const base::Context& ctx, const std::vector<std::string>& files) = 0;
};

class SessionMetaDriver {
 public:
  virtual ~SessionMetaDriver() = default;
  virtual SessionDriverMeta SessionMeta() = 0;
};

}  // namespace tandrel::recorder
