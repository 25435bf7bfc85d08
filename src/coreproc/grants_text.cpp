// The grants listing, one grant's text and the revoke outcome.
#include "coreproc/grants_text.h"

#include <fmt/format.h>

#include "base/format.h"
#include "base/json_codec.h"
#include "coreproc/display.h"
#include "text/unicode.h"

namespace tandrel::coreproc {

// Builds the outcomes of the grants and revoke commands from a TrustStore without printing
// anything itself. coreGrants lists the store's records and either joins printGrant's texts or
// fills a GrantsDocument, while coreRevoke changes the store and words the result. Both return a
// CommandOutcome whose status stays 0 unless the store reports an error.
TANDREL_JSON_DEFINE(GrantsDocument, (Schema, "schema"), (Grants, "grants", kEmptyAsArray))

namespace {

// Stored values and typed keys pass through here, so a newline in one shows as a backslash and n
// instead of breaking the listing's line.
std::string line(std::string_view s) { return escapeForDisplay(s, false); }

}  // namespace

std::string printGrant(const Grant& g) {
  // Revocation is tested first, so a revoked grant whose key also mismatches its request reads as
  // revoked.
  std::string state = !g.InForce()        ? "revoked " + g.RevokedAt
                      : g.KeyMatches()    ? std::string("in force")
                                          : std::string("ignored: its key does not match its request");
  std::string out = fmt::format("{}  {}, {}\n", line(g.Key), line(g.Request.Gate), line(state));
  // Labels are padded to ten columns, the length of "rig sha256", so values line up. An empty
  // value drops its whole line.
  auto detail = [&](std::string_view label, const std::string& value) {
    if (!value.empty()) out += fmt::format("  {:<10} {}\n", label, value);
  };
  const Request& r = g.Request;
  if (r.Core) {
    detail("core", line(text::TrimSpace(r.Core->ID + " " + r.Core->Version)));
    detail("sha256", line(r.Core->SHA256));
  }
  if (r.Rig) {
    detail("rig", line(r.Rig->ID));
    detail("rig sha256", line(r.Rig->SHA256));
  }
  detail("project", line(r.Project));
  if (!r.Argv.empty()) detail("command", DisplayArgv(r.Argv));
  detail("cwd", line(r.Cwd));
  detail("agent", line(r.Agent));
  detail("granted", line(g.GrantedBy.empty() ? g.GrantedAt : g.GrantedAt + ", from " + g.GrantedBy));
  return out;
}

CommandOutcome coreGrants(const TrustStore& store, bool json, std::optional<GrantsDocument>* document) {
  CommandOutcome o;
  base::Result<std::vector<Grant>> grants = store.List();
  if (!grants) {
    o.status = 1;
    o.err = "tandrel grants: " + escapeForDisplay(grants.error().Message(), true) + "\n";
    return o;
  }
  // Stands before the empty check, so a store without grants still yields a document, with an
  // empty array.
  if (json) {
    GrantsDocument doc;
    doc.Grants = std::move(*grants);
    for (Grant& g : doc.Grants) g.Request.ProjectFingerprint.clear();
    if (document) *document = std::move(doc);
    return o;
  }
  if (grants->empty()) {
    o.out = "No grants in " + line(store.Path()) + ".\n";
    return o;
  }
  for (size_t i = 0; i < grants->size(); ++i) {
    if (i > 0) o.out += "\n";
    o.out += printGrant((*grants)[i]);
  }
  return o;
}

CommandOutcome coreRevoke(const TrustStore& store, std::string_view key) {
  CommandOutcome o;
  base::Status s = store.Revoke(key);
  if (!s) {
    o.status = 1;
    // Only this error gets wording that names the key; other failures carry the store's message.
    // Both give status 1.
    if (base::Is(s.error(), ErrNoGrantInForce)) {
      o.err = "tandrel revoke: no grant in force has the key " + line(key) + ". tandrel grants lists them.\n";
    } else {
      o.err = "tandrel revoke: " + escapeForDisplay(s.error().Message(), true) + "\n";
    }
    return o;
  }
  o.out = "Revoked " + line(key) + ". Tandrel asks again before it would need it.\n";
  return o;
}

}  // namespace tandrel::coreproc
