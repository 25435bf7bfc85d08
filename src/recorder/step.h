// One recorded step: what the caller asks for and what the step answers, and
// the texts a step builds for its failures and where an "open" goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "browser/selector.h"
#include "recorder/driver.h"
#include "recorder/inspect.h"
#include "weburl/url.h"

namespace tandrel::recorder {

struct StepInput {
  std::string Kind;
  std::string Label;
  std::string URL;
  std::optional<browser::Selector> Selector;
  std::string Text;
  bool Private = false;  // the text is a secret for the rest of the session
  std::string Key;
  double ScrollDX = 0;
  double ScrollDY = 0;
  std::vector<std::string> Files;
  int64_t WaitMs = 0;
  std::optional<CookieSpec> Cookie;
  std::string Screen;
  std::string Route;
  std::string Surface;
  int64_t SettleMs = 0;   // 0 or less: 5000
  int64_t TimeoutMs = 0;  // the action's own limit, at most 30000; 0 or less: none
  std::optional<bool> IncludeElements;  // absent means yes
};
TANDREL_JSON_DECLARE(StepInput);

struct StepResult {
  std::string RunID;
  std::string StepID;
  std::string JourneyID;
  int64_t Seq = 0;
  std::string Status;
  std::string Error;
  std::string URL;
  std::string Route;
  std::string Title;
  std::string Screen;
  int64_t HTTPStatus = 0;
  std::string ScreenshotPath;
  std::string TreePath;
  int64_t AttributionsCount = 0;
  std::vector<ElementSummary> Elements;
  std::vector<NetworkEvent> NetworkErrors;
  std::vector<ConsoleEvent> ConsoleErrors;
  std::vector<std::string> ProxyRefused;
};
TANDREL_JSON_DECLARE(StepResult);

// The failure text of an action: the selector described and the visible
// elements hinted at.
std::string formatStepFailure(const base::Error& err, const std::vector<ElementSummary>& elements,
                              const StepInput& in);

// Where a web "open" goes: the base URL, a path on it, or an http(s) URL whose
// host is loopback or one of the allowed hosts.
base::Result<std::string> resolveURL(std::string_view text, const std::optional<weburl::URL>& base_url,
                                     const std::vector<std::string>& allowed_hosts);

}  // namespace tandrel::recorder
