// The web recording driver: one tab of a headless Chromium behind the run's
// origin-filtering proxy, with secrets masked in screenshots, the page's UI
// tree, buffered network and console events, settling and script coverage.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "browser/launch.h"
#include "browser/proxy.h"
#include "recorder/driver.h"

namespace tandrel::recorder {

struct CDPDriverOptions {
  std::string BaseURL;
  int64_t Width = 0;   // 0 or less: 1280
  int64_t Height = 0;  // 0 or less: 800
  double Scale = 0;    // 0 or less: 2
  bool Mobile = false;
  bool Touch = false;
  std::string Fold;
  std::string Locale;
  std::string Timezone;
  std::string ColorScheme;
  std::vector<std::string> AllowedHosts;
  std::string BrowserPath;
  std::string CEFHost;  // carried along; unused here
  std::string BrowserDir;
  std::string ProfileRoot;
};

class CDPDriver;

base::Result<std::shared_ptr<CDPDriver>> OpenCDPDriver(const base::Context& ctx, CDPDriverOptions opts);

// The proxy's origins for a base URL and the approved outside hosts.
base::Result<std::vector<std::string>> proxyOriginsFor(std::string_view base_url,
                                                       const std::vector<std::string>& allowed_hosts);

// An inline source map's bytes, or the address a script's last
// "sourceMappingURL=" names; neither when there is none or it does not decode.
struct InlineMap {
  std::optional<std::string> bytes;
  std::string address;
};
InlineMap InlineSourceMap(std::string_view source);

// V8 gives coverage offsets in UTF-16 code units; ByteRange counts bytes of
// the UTF-8 source. A unit inside a surrogate pair maps to its character's start.
void rangesToBytes(const std::string& source, std::vector<ByteRange>& ranges);

class CDPDriver : public Driver, public CookieCleaner, public HoverDriver {
 public:
  ~CDPDriver() override;

  // Driver (driver.h).
  base::Status Back(const base::Context& ctx) override;
  base::Status Click(const base::Context& ctx, const browser::Selector& sel) override;
  base::Status Close() override;
  base::Result<std::vector<browser::Element>> Elements(const base::Context& ctx) override;
  base::Result<std::optional<model::UITree>> ExtractTree(const base::Context& ctx) override;
  base::Status Fill(const base::Context& ctx, const browser::Selector& sel, const std::string& text) override;
  base::Status Key(const base::Context& ctx, const std::string& key) override;
  base::Result<int64_t> Navigate(const base::Context& ctx, const std::string& url) override;
  base::Status RegisterSecret(const base::Context& ctx, const std::string& text) override;
  base::Result<std::vector<uint8_t>> Screenshot(const base::Context& ctx) override;
  base::Status Scroll(const base::Context& ctx, double dx, double dy) override;
  base::Status Select(const base::Context& ctx, const browser::Selector& sel,
                      const std::string& value) override;
  base::Status SetCookie(const base::Context& ctx, const CookieSpec& cookie) override;
  base::Status SetExtraHeaders(const base::Context& ctx,
                               const std::map<std::string, std::string>& headers) override;
  base::Result<std::vector<ScriptCoverage>> TakeCoverage(const base::Context& ctx) override;
  DriverEvents TakeEvents() override;
  base::Result<std::string> Title(const base::Context& ctx) override;
  base::Result<std::string> URL(const base::Context& ctx) override;
  base::Status Upload(const base::Context& ctx, const browser::Selector& sel,
                      const std::vector<std::string>& files) override;
  base::Status WaitSettled(const base::Context& ctx, std::chrono::milliseconds longest) override;
  base::Status ClearCookies(const base::Context& ctx) override;
  base::Status Hover(const base::Context& ctx, const browser::Selector& sel) override;

  // The page, for tests that look at it beside the driver.
  const browser::Page& Page() const { return tab_; }

 private:
  friend base::Result<std::shared_ptr<CDPDriver>> OpenCDPDriver(const base::Context& ctx, CDPDriverOptions opts);
  CDPDriver() = default;

  struct scriptMeta {
    std::string url;
    std::string sourceMapURL;
  };
  // A context on the tab with the caller's deadline or the default, ended
  // with the caller's context.
  struct Derived;

  std::unique_ptr<Derived> derive(const base::Context& ctx, std::chrono::milliseconds timeout);
  base::Status initCDP(const base::Context& ctx);
  void startListeners();
  base::Result<std::string> call(const base::Context& ctx, std::chrono::milliseconds timeout, std::string_view method,
                                 std::string_view params);
  std::string scriptSource(const base::Context& ctx, const std::string& id);
  std::string sourceMapFor(const base::Context& ctx, const std::string& id, const std::string& url,
                           const std::string& source);

  base::Context life_;
  base::CancelFunc lifeCancel_;
  browser::Page tab_;
  browser::CloseFunc closeTab_;
  std::unique_ptr<browser::Proxy> proxy_;
  base::Context events_;
  base::CancelFunc eventCancel_;
  std::vector<std::thread> listeners_;

  std::mutex mu_;  // guards everything below
  std::map<std::string, std::string> inflight_;
  std::map<std::string, std::string> reqMethods_;
  std::map<std::string, std::string> reqURLs_;
  std::vector<NetworkEvent> netEvents_;
  std::vector<ConsoleEvent> console_;
  // The proxy's refusals, each its host:port and its text. At the drain only
  // those of hosts the page's frames and workers asked for are the app's; the
  // rest are the browser's own traffic.
  std::vector<std::pair<std::string, std::string>> refused_;
  std::set<std::string> pageHosts_;  // host:port of every request the page's targets sent
  bool pageHostsFull_ = false;       // past the cap every refusal counts as the app's
  int64_t dialogs_ = 0;              // opened since the last drain
  std::map<std::string, scriptMeta> scripts_;
  std::map<std::string, std::string> sourceCache_;
  std::map<std::string, std::string> mapCache_;
  std::vector<std::string> secrets_;
  bool closed_ = false;
};

}  // namespace tandrel::recorder
