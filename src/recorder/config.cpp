// Reading, checking and finding capture.json and CAPTURE.md, and the host rules.
#include "recorder/config.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <re2/re2.h>

#include <set>

#include "base/format.h"
#include "base/json_codec.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "recorder/page_text.h"
#include "text/unicode.h"

namespace tandrel::recorder {

// clang-format off
TANDREL_JSON_DEFINE(ProjectConfig,
                    (Schema, "schema"),
                    (Kind, "kind", kOmitEmpty),
                    (Name, "name", kOmitEmpty),
                    (Command, "command"),
                    (WorkDir, "workDir", kOmitEmpty),
                    (DiffScoped, "diffScoped", kOmitEmpty),
                    (AllowedHosts, "allowedHosts", kOmitEmpty),
                    (RunInCopy, "runInCopy", kOmitEmpty),
                    (TimeoutSeconds, "timeoutSeconds", kOmitEmpty))
// clang-format on

namespace {

// Must list the same keys as the TANDREL_JSON_DEFINE table above; a key added only there would
// still be refused by ParseConfig as an unknown field.
constexpr std::string_view kConfigKeys[] = {"schema",       "kind",      "name",
                                            "command",      "workDir",   "diffScoped",
                                            "allowedHosts", "runInCopy", "timeoutSeconds"};

const RE2& hostPattern() {
  // Static, so the expression is compiled once, on first use. A label is one character, or a first
  // and last alphanumeric around at most 61 others, which makes 63 the longest. The closing +
  // demands at least one dot, so "localhost" fails. Capitals fail too, so callers lower-case
  // first.
  static const RE2 pattern(
      "^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?(?:\\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)+$");
  return pattern;
}

// The decoder matches keys regardless of letter case, so a key counts as
// known on the same terms.
bool knownKey(std::string_view key) {
  for (std::string_view k : kConfigKeys) {
    if (EqualFoldASCII(k, key)) return true;
  }
  return false;
}

// The end of the first JSON value of data, so what follows it is never read;
// the whole text when the value does not close.
size_t firstValueEnd(std::string_view data) {
  size_t i = 0;
  while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r')) ++i;
  // Only objects and arrays are measured; with a bare scalar the whole text goes to the decoder.
  if (i == data.size() || (data[i] != '{' && data[i] != '[')) return data.size();
  // Braces and brackets share one counter, so mismatched pairs are left for the decoder to judge.
  // For {"a":[1]} x the depth runs 1, 2, 1, 0 and the result is 9, which drops the trailing x.
  int depth = 0;
  bool in_string = false;
  for (; i < data.size(); ++i) {
    char c = data[i];
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so \" does not end the string. A backslash as the last
        // byte pushes i past the end, which the loop condition handles.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return data.size();
}

bool isIPAddress(const std::string& host) {
  // Sixteen bytes hold an IPv6 address, the larger of the two forms; the parsed bytes themselves
  // are discarded.
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

struct Candidate {
  std::string dir;
  ConfigLocation location;
  std::string boundary;  // a link must not lead out of this folder
};

// The order is the precedence: both Discover and ReadPlaybook take the first folder that serves.
// An empty root or key drops its folder, and with both empty the callers find nothing.
std::vector<Candidate> candidates(std::string_view repo_root, std::string_view project_key) {
  std::vector<Candidate> out;
  if (!repo_root.empty()) {
    out.push_back({RepoCaptureDir(repo_root), std::string(kLocationRepo), std::string(repo_root)});
  }
  if (!project_key.empty()) {
    out.push_back({SidecarDir(project_key), std::string(kLocationSidecar), paths::ProjectDir(project_key)});
  }
  return out;
}

// A regular file (links followed) that stays inside the candidate's boundary.
bool containedRegularFile(const std::string& path, const std::string& boundary) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && paths::Under(path, boundary);
}

}  // namespace

std::string RepoCaptureDir(std::string_view repo_root) { return paths::Join(repo_root, ".tandrel"); }

std::string SidecarDir(std::string_view project_key) {
  return paths::Join(paths::ProjectDir(project_key), "capture");
}

base::Status ProjectConfig::Validate() {
  if (Schema != kCaptureSchema) {
    return base::Fail(base::Errorf("unsupported schema %q, want %q", Schema, kCaptureSchema));
  }
  // Filled in before the comparison below, so an omitted kind passes and later readers see "web".
  if (Kind.empty()) Kind = "web";
  if (Kind != "web" && Kind != "native" && Kind != "mobile" && Kind != "trace") {
    return base::Fail(base::Errorf("unsupported kind %q (want web, native, mobile, or trace)", Kind));
  }
  // The emptiness test must come first, as it guards Command[0]. Only the program name has to be
  // non-blank; later arguments may be empty.
  if (Command.empty() || text::TrimSpace(Command[0]).empty()) {
    return base::Fail(base::Errorf("command must name a program to run"));
  }
  for (size_t i = 0; i < Command.size(); ++i) {
    if (Command[i].find('\0') != std::string::npos) {
      return base::Fail(base::Errorf("command[%d] contains a null byte", static_cast<int64_t>(i)));
    }
  }
  if (!WorkDir.empty()) {
    // Cleaned before the locality test, so the test judges the final form. WorkDir is replaced
    // only afterwards, which lets the error quote what was written.
    std::string cleaned = paths::Clean(WorkDir);
    if (!paths::IsLocal(cleaned)) return base::Fail(base::Errorf("workDir %q must stay inside the project", WorkDir));
    WorkDir = cleaned;
  }
  // Both ends are accepted; 21600 seconds is six hours. The message spells the limit out, so it
  // has to change together with kMaxTimeoutSeconds.
  if (TimeoutSeconds < 0 || TimeoutSeconds > kMaxTimeoutSeconds) {
    return base::Fail(base::Errorf("timeoutSeconds %d must be between 0 and 21600", TimeoutSeconds));
  }
  // Counts entries before duplicates are removed, so one host listed 65 times is refused.
  if (AllowedHosts.size() > kMaxAllowedHosts) {
    return base::Fail(base::Errorf("allowedHosts may list at most 64 hosts"));
  }
  std::vector<std::string> hosts;
  std::set<std::string> seen;
  for (const std::string& h : AllowedHosts) {
    auto n = NormalizeHost(h);
    if (!n) return base::Fail(base::Errorf("allowedHosts: %w", n.error()));
    // Duplicates are judged after normalizing and the first position wins: "A.com", "b.org",
    // "a.com." becomes "a.com", "b.org".
    if (seen.insert(*n).second) hosts.push_back(*n);
  }
  AllowedHosts = std::move(hosts);
  return base::Ok();
}

// The configured hosts are compared as they stand, so Validate must have run first: a raw "A.com"
// would be reported even with "a.com" approved. Approved entries that do not normalize are
// skipped.
std::vector<std::string> ProjectConfig::UnapprovedHosts(const std::vector<std::string>& approved) const {
  std::set<std::string> ok;
  for (const std::string& h : approved) {
    if (auto n = NormalizeHost(h)) ok.insert(*n);
  }
  std::vector<std::string> out;
  for (const std::string& h : AllowedHosts) {
    if (!ok.contains(h)) out.push_back(h);
  }
  return out;
}

base::Result<ProjectConfig> ParseConfig(std::string_view data) {
  if (static_cast<int64_t>(data.size()) > kMaxConfigBytes) {
    return base::Fail(base::Errorf("capture.json exceeds 256 KiB"));
  }
  std::string_view value = data.substr(0, firstValueEnd(data));
  base::JsonValue doc;
  // Decoded twice from the same slice: first as a generic document, to inspect the top-level key
  // names, then into the record.
  TRY_STATUS(base::FromJson(value, doc));
  if (doc.is_object()) {
    for (const auto& item : doc.items()) {
      if (!knownKey(item.key())) return base::Fail(base::Errorf("json: unknown field %q", item.key()));
    }
  }
  ProjectConfig cfg;
  TRY_STATUS(base::FromJson(value, cfg));
  TRY_STATUS(cfg.Validate());
  return cfg;
}

base::Result<ProjectConfig> LoadConfig(std::string_view path) {
  auto data = paths::ReadRegularFile(path, kMaxConfigBytes);
  // Wrapping with %w keeps the cause reachable, which Discover needs to tell a missing file from a
  // broken one.
  if (!data) return base::Fail(base::Errorf("read %s: %w", path, data.error()));
  auto cfg = ParseConfig(*data);
  if (!cfg) return base::Fail(base::Errorf("parse %s: %w", path, cfg.error()));
  return cfg;
}

base::Result<std::optional<DiscoveredConfig>> Discover(std::string_view repo_root,
                                                       std::string_view project_key) {
  for (const Candidate& c : candidates(repo_root, project_key)) {
    std::string path = paths::Join(c.dir, "capture.json");
    if (!paths::Under(path, c.boundary)) {
      return base::Fail(base::Errorf("read %s: %w", path, base::Errorf("it leads outside %s", c.boundary)));
    }
    auto cfg = LoadConfig(path);
    if (!cfg) {
      // Only a missing file moves the search on to the next folder; other failures end it.
      if (base::Is(cfg.error(), base::ErrNotExist)) continue;
      return base::Fail(cfg.error());
    }
    DiscoveredConfig found;
    found.Config = std::move(*cfg);
    found.Dir = c.dir;
    found.Path = path;
    found.Location = c.location;
    std::string playbook = paths::Join(c.dir, "CAPTURE.md");
    // A missing or unsuitable playbook is no error here; the field just stays empty.
    if (containedRegularFile(playbook, c.boundary)) found.Playbook = playbook;
    return std::optional<DiscoveredConfig>(std::move(found));
  }
  return std::optional<DiscoveredConfig>();
}

std::pair<std::string, std::string> ReadPlaybook(std::string_view repo_root, std::string_view project_key) {
  for (const Candidate& c : candidates(repo_root, project_key)) {
    std::string path = paths::Join(c.dir, "CAPTURE.md");
    // Unlike Discover, failures here fall through to the next folder, so the playbook may come
    // from the sidecar while the configuration came from the repository.
    if (!paths::Under(path, c.boundary)) continue;
    auto read = paths::ReadRegularFileUpTo(path, kMaxPlaybookBytes);
    if (read) return {std::move(read->bytes), path};
  }
  return {};
}

base::Result<std::string> NormalizeHost(std::string_view host) {
  std::string h = LowerASCII(text::TrimSpace(host));
  // Removes a single dot, after trimming: " Example.COM. " gives "example.com", while "a.com.."
  // keeps one dot and fails the pattern.
  if (!h.empty() && h.back() == '.') h.pop_back();
  if (h.empty() || h.size() >= 254) return base::Fail(base::Errorf("invalid host %q", host));
  if (h.find_first_of(":/\\*@? \t\r\n") != std::string::npos) {
    return base::Fail(base::Errorf("host %q must be a bare DNS name without scheme, port or wildcard", host));
  }
  if (isIPAddress(h)) return base::Fail(base::Errorf("host %q must be a DNS name, not an IP address", host));
  if (!RE2::FullMatch(h, hostPattern())) return base::Fail(base::Errorf("host %q is not a valid DNS hostname", host));
  return h;
}

base::Result<std::vector<std::string>> FilterAllowedHosts(const std::vector<std::string>& requested,
                                                          const std::vector<std::string>& approved) {
  std::vector<std::string> approved_list;
  std::set<std::string> approved_set;
  for (const std::string& h : approved) {
    // A malformed approved entry is dropped silently, whereas a malformed requested one below
    // fails the whole call.
    auto n = NormalizeHost(h);
    if (n && approved_set.insert(*n).second) approved_list.push_back(*n);
  }
  if (requested.empty()) return approved_list;
  std::vector<std::string> out;
  std::set<std::string> added;
  for (const std::string& h : requested) {
    auto n = NormalizeHost(h);
    if (!n) return base::Fail(base::Errorf("invalid allowed host %q: %w", h, n.error()));
    if (!approved_set.contains(*n)) {
      return base::Fail(base::Errorf("host %q is not in Tandrel's approved allowed hosts", h));
    }
    // Results keep the requested order, without repeats: with "b.org" and "a.com" approved, a
    // request for "A.com", "a.com." yields just "a.com".
    if (added.insert(*n).second) out.push_back(*n);
  }
  return out;
}

}  // namespace tandrel::recorder
