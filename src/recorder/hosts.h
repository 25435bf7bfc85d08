// Host names a recording session may reach outside the machine, as people
// type them: normalised to bare lower-case DNS names, or refused.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tandrel::recorder {

// Trimmed, lower-cased and without one trailing dot; refused when empty, too
// long, holding a scheme, port, path or wildcard, an IP address, or not two
// or more DNS labels. Messages quote the host as given.
base::Result<std::string> NormalizeHost(std::string_view host);

}  // namespace tandrel::recorder
