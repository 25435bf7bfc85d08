// Small readings of what cores report and are told: the option map for a
// device, one server event line of a step, and identifiers turned into words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "coreproto/messages.h"
#include "devices/devices.h"

namespace tandrel::coreproto {

// "viewportWidth", "viewportHeight", "deviceScaleFactor", and "touch" and
// "foldState" when the profile has them.
StringMap DeviceOptions(const devices::Device& profile);

// One parsed "server: ..." line of a step's server events; never encoded.
struct ServerEvent {
  bool Saw = false;
  std::string Method{};
  int64_t Status = 0;
  std::string Controller{};
  std::string Action{};
  std::vector<std::string> Operations{};
  std::string IDHeader{};  // "X-Request-Id" when the line carries a request id
  std::string RequestID{};
  bool operator==(const ServerEvent&) const = default;
};

// The event a line starts with; false (and the empty record) when it does not match.
std::pair<ServerEvent, bool> ParseServerEvent(std::string_view line);

// "jobId" → "Job id", "XMLParser" → "XML parser", "api_URL" → "Api URL".
std::string Sentence(std::string_view identifier);
// At least two characters, the first two upper case.
bool IsAcronym(std::string_view word);

}  // namespace tandrel::coreproto
