// What an inspection of the page reports, and the routes an agent could not reach.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "recorder/driver.h"

namespace tandrel::recorder {

// One visible interactive element.
struct ElementSummary {
  std::string Role;
  std::string Name;
  int64_t Index = 0;  // earlier elements with the same role and name
  bool Disabled = false;
  std::string Href;
  bool operator==(const ElementSummary&) const = default;
};
TANDREL_JSON_DECLARE(ElementSummary);

struct InspectResult {
  std::string URL;
  std::string Route;
  std::string Title;
  std::string ScreenshotPath;
  std::vector<ElementSummary> Elements;
  std::vector<NetworkEvent> NetworkErrors;
  std::vector<ConsoleEvent> ConsoleErrors;
  std::vector<std::string> ProxyRefused;
};
TANDREL_JSON_DECLARE(InspectResult);

struct UnreachedInput {
  std::string Route;
  std::string Reason;
  std::string Note;
  std::vector<std::string> OpenedFrom;
};
TANDREL_JSON_DECLARE(UnreachedInput);

// The element summaries keep only these roles.
bool isInteractiveRole(const std::string& role);

}  // namespace tandrel::recorder
