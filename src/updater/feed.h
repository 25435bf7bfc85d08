// The update feed: its manifest, fetched over HTTPS and checked, the version
// rules, the release notes cleaned for display, and the time text both the
// manifest and updater.json carry.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"

namespace tandrel::updater {

struct Client;

inline constexpr int64_t kManifestLimit = 1048576;       // 1 MiB
inline constexpr int64_t kInstallerLimit = 1073741824;   // 1 GiB
inline constexpr size_t kVersionLimit = 64;
inline constexpr size_t kNotesLimit = 65536;
inline constexpr int kMaxRequests = 5;  // the first request and four redirects

struct SignedDownload {
  std::string URL;
  int64_t Size = 0;
  std::string Signature;
};
TANDREL_JSON_DECLARE(SignedDownload);

struct Delta {
  std::string From;
  std::string URL;
  int64_t Size = 0;
  std::string Signature;
};
TANDREL_JSON_DECLARE(Delta);

struct Archive {
  std::string Version;
  std::string URL;
  int64_t Size = 0;
  std::string Signature;
};
TANDREL_JSON_DECLARE(Archive);

struct Manifest {
  std::string Version;
  std::string Notes;
  std::string Date;
  std::string URL;
  int64_t Size = 0;
  std::string Signature;
  std::vector<Delta> Deltas;
  std::vector<Archive> Previous;
  std::optional<SignedDownload> Installer;
};
TANDREL_JSON_DECLARE(Manifest);

enum NoteKind : int { NoteText = 0, NoteHeading = 1, NoteBullet = 2 };

struct NoteLine {
  NoteKind Kind = NoteText;
  std::string Text;
  bool operator==(const NoteLine&) const = default;
};

// Fetches and parses the feed's manifest; a client of none means the
// defaults (the system's certificates, 30 s to the response headers).
base::Result<Manifest> FetchManifest(const base::Context& ctx, const Client* client, std::string_view url);
// Reads the first JSON value of data as a manifest and checks it.
base::Result<Manifest> ParseManifest(std::string_view data);

bool ValidVersion(std::string_view v);
// -1, 0 or 1: a older than, equal to or newer than b.
int CompareVersions(std::string_view a, std::string_view b);
// HTTPS anywhere, plain HTTP only to this machine.
base::Status ValidateURL(std::string_view u);
std::string SanitizeNotes(std::string_view s);
std::vector<NoteLine> ParseNotes(std::string_view s);

// UTC time with nanoseconds; the zero time ("0001-01-01T00:00:00Z") is none.
using Time = std::chrono::sys_time<std::chrono::nanoseconds>;
// RFC 3339 with an offset and an optional fraction; none when it does not parse.
std::optional<Time> ParseTime(std::string_view text);
// RFC 3339 in UTC, the fraction's trailing zeros dropped.
std::string FormatTime(const std::optional<Time>& t);

namespace detail {
bool isLoopbackHost(std::string_view host);
int compareFields(std::string_view x, std::string_view y);
std::string stripInlineMarkdown(std::string_view t);
// The length of the first JSON value in data (leading space included), or the
// whole length when it cannot tell; the decoder judges what it gets.
size_t firstValueLength(std::string_view data);
}  // namespace detail

}  // namespace tandrel::updater
