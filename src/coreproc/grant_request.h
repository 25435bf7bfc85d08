// Grant requests: what the person is asked to allow under one of four gates,
// the canonical key that names a grant, the builders the gates use, the
// project fingerprint, and the error of a missing grant.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "coreproc/discovery.h"
#include "coreproc/manifest.h"

namespace tandrel::coreproc {

// "install-core", "install-rig", "run-project" or "start-agent".
using Gate = std::string;

struct CoreSubject {
  std::string ID;
  std::string Version;
  std::string Publisher;
  std::string Source;
  std::string SHA256;
  bool operator==(const CoreSubject&) const = default;
};
TANDREL_JSON_DECLARE(CoreSubject);

struct RigSubject {
  std::string ID;
  std::string Source;
  std::string SHA256;
  bool operator==(const RigSubject&) const = default;
};
TANDREL_JSON_DECLARE(RigSubject);

struct Request {
  coreproc::Gate Gate;
  std::optional<CoreSubject> Core;
  std::optional<RigSubject> Rig;
  std::string Project;
  std::string ProjectFingerprint;
  std::string Agent;
  std::vector<std::string> Argv;
  std::string Cwd;
  std::string PermissionMode;
  std::optional<DeclaredPermissions> Declared;

  // 64 lower-case hex digits, computed afresh every time.
  std::string Key() const;
  // The compact JSON array the key hashes.
  std::string keyText() const;
  base::Status validate() const;
  bool operator==(const Request&) const = default;
};
TANDREL_JSON_DECLARE(Request);

// The error of a missing grant: holds the request that would grant it.
struct NotTrustedError {
  Request request;
  std::string Error() const;
};
// Every NotTrustedError counts as this error (base::Is).
extern const base::Error ErrNotTrusted;
base::Error MakeNotTrusted(Request request);

// The core folder's digest, made by the first request of one check that needs
// it and reused by the others, so that a check hashes the folder once.
struct CoreDigest {
  std::optional<std::string> sum;
};
base::Result<Request> installRequest(const base::Context& ctx, const Core& core, std::string_view source,
                                     CoreDigest* digest = nullptr);
base::Result<Request> projectRequest(const base::Context& ctx, const Core& core, std::string_view root,
                                     std::vector<std::string> argv, std::string_view cwd,
                                     CoreDigest* digest = nullptr);
base::Result<Request> rigInstallRequest(const base::Context& ctx, std::string_view rig_id,
                                        std::string_view rig_folder);
Request AgentStartRequest(std::string_view root, std::string_view agent, std::vector<std::string> argv);

// SHA-256 over one line per build-tool file of the project (links met, a
// path out, absence, or size and hash of its first 64 MiB).
std::string projectFingerprint(std::string_view root);
// SHA-256 of at most `limit` bytes from the file's start (links followed).
base::Result<std::string> hashStart(std::string_view path, int64_t limit);

}  // namespace tandrel::coreproc
