// Signals as the plan shows them: the one-line attribution, the Inbox of
// signals filed into no epic (newest first, with the captured screen each
// names and the epic that works near it), and one epic's evidence.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plan/table.h"
#include "store/collab/plan.h"

namespace tandrel::plan {

struct Signal : store::Signal {
  MapScreen On;      // the captured screen it names; all empty when none
  std::string Near;  // the id of an epic that works on that screen, or empty

  // Who brought it and from where: "support mail, added by Ann", "Found by an agent".
  std::string From() const;
  bool operator==(const Signal&) const = default;
};

// The signals filed into no epic, newest first.
std::vector<Signal> Inbox(const Input& in);

// Inside the package.

class Reader;
// The epic's signals, included or not, oldest first; Near stays empty.
std::vector<Signal> evidence(std::string_view epic_id, const Reader& reader);

}  // namespace tandrel::plan
