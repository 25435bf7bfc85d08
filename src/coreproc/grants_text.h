// What `tandrel grants` and `tandrel revoke` print and return, apart from
// their option parsing: the usage texts, one grant as text, the listing, the
// JSON document and the revoke outcome.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coreproc/trust_store.h"

namespace tandrel::coreproc {

inline constexpr std::string_view kGrantsUsage =
    "usage: tandrel grants [--json]\n"
    "\n"
    "Lists every grant in the app's data folder: running a project's capture script and launching an\n"
    "agent, which an earlier Tandrel asked about. A revoked grant is listed with when it was revoked,\n"
    "and grants nothing. tandrel revoke takes a grant's key.\n"
    "\n"
    "  --json   print the grant records as JSON\n"
    "\n"
    "Exit status: 0 when listed, 1 when the grants can't be read, 2 on a usage mistake.\n";

inline constexpr std::string_view kRevokeUsage =
    "usage: tandrel revoke <key>\n"
    "\n"
    "Withdraws the grant with this key, as tandrel grants lists it. Its record stays, marked\n"
    "revoked, and the app asks again the next time it would need it.\n"
    "\n"
    "Exit status: 0 when revoked, 1 when no grant in force has this key, 2 on a usage mistake.\n";

// The document `grants --json` writes: every grant, fingerprints blanked.
struct GrantsDocument {
  std::string Schema = "tandrel.core-grants/1";
  std::vector<Grant> Grants;
};
TANDREL_JSON_DECLARE(GrantsDocument);

// One grant: the head line (key, gate, and "in force", "revoked <time>" or,
// for a grant whose key is not its request's, "ignored: ...") and its details.
std::string printGrant(const Grant& g);

// What a command prints on its two outputs and its exit status.
struct CommandOutcome {
  int status = 0;
  std::string out;
  std::string err;
};

// `grants` after its options: the text listing, or (json) the document to
// write with the command line's JSON writer in `document`.
CommandOutcome coreGrants(const TrustStore& store, bool json,
                          std::optional<GrantsDocument>* document = nullptr);
// `revoke KEY` after its argument check.
CommandOutcome coreRevoke(const TrustStore& store, std::string_view key);

}  // namespace tandrel::coreproc
