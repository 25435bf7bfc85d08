// Server and invite links ("tandrel://server/..." and "tandrel://join/..."),
// read with every check and its words, and the package's two text makers:
// random tokens and certificate fingerprints.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandrel::rooms::links {

// A room server to publish to.
struct Endpoint {
  std::string Addr;         // host:port, an IPv6 host in brackets
  std::string Fingerprint;  // SHA-256 of the server's leaf certificate (DER), 64 lower-case hex
  std::string Key;          // the publish key, 36 lower-case hex
  std::string String() const;
  bool operator==(const Endpoint&) const = default;
};

// One room on a server.
struct Invite {
  std::string Addr;
  std::string Fingerprint;
  std::string Room;  // the room id, 36 lower-case hex
  std::string Code;  // the room key (for guests) or the owner key
  std::string String() const;
  bool operator==(const Invite&) const = default;
};

base::Result<Endpoint> ParseEndpoint(std::string_view text);
base::Result<Invite> ParseInvite(std::string_view text);

// Query values as a URL query holds them: every value of a key, in order.
using QueryValues = std::map<std::string, std::vector<std::string>>;

// The common writer of both links; it checks nothing.
std::string serverURL(std::string_view kind, std::string_view addr, const QueryValues& query);

// The common reader of both links: the query, and the address with the
// lower-cased fingerprint (Key left empty).
struct ServerLink {
  QueryValues query;
  Endpoint endpoint;
};
base::Result<ServerLink> parseServerURL(std::string_view text, std::string_view kind);

// A host and a port that a connection may go to: "Use a reachable server
// address with a port." otherwise. The host is not resolved here.
base::Status ValidateEndpointAddress(std::string_view addr);

// 18 fresh random bytes as 36 lower-case hex digits.
std::string randomToken();

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string fingerprint(std::span<const uint8_t> bytes);
std::string fingerprint(std::string_view bytes);

// The token form: exactly 36 of "0123456789abcdef".
bool IsToken(std::string_view s);

}  // namespace tandrel::rooms::links
