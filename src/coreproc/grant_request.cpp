// Grant requests, their keys, builders and the project fingerprint.
#include "coreproc/grant_request.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/format.h"
#include "base/json_codec.h"
#include "base/sha256.h"
#include "coreproc/contained.h"
#include "coreproc/tree_hash.h"
#include "paths/files.h"
#include "paths/paths.h"

namespace tandrel::coreproc {

// Builds the requests for the four gates, checks them, and reduces each to a key that is a hash of
// its identifying fields. The builders hash the core or rig folder and resolve the project path,
// so the key follows the content as well as the names. Gate decides which other fields matter, and
// keyText, validate and the error text each branch on it. The project fingerprint goes into the
// key of a run-project request, so a change it notices leads to a different key.
TANDREL_JSON_DEFINE(CoreSubject, (ID, "id"), (Version, "version"), (Publisher, "publisher", kOmitEmpty),
                    (Source, "source", kOmitEmpty), (SHA256, "sha256"))
TANDREL_JSON_DEFINE(RigSubject, (ID, "id"), (Source, "source", kOmitEmpty), (SHA256, "sha256"))
TANDREL_JSON_DEFINE(Request, (Gate, "gate"), (Core, "core", kOmitEmpty), (Rig, "rig", kOmitEmpty),
                    (Project, "project", kOmitEmpty),
                    (ProjectFingerprint, "projectFingerprint", kOmitEmpty), (Agent, "agent", kOmitEmpty),
                    (Argv, "argv", kOmitEmpty), (Cwd, "cwd", kOmitEmpty),
                    (PermissionMode, "permissionMode", kOmitEmpty), (Declared, "declared", kOmitEmpty))

std::string Request::keyText() const {
  // An absent core or rig becomes one with empty strings, so the text can be built even for a
  // request that validate would refuse.
  const CoreSubject core = Core.value_or(CoreSubject{});
  const RigSubject rig = Rig.value_or(RigSubject{});
  std::string out;
  base::JsonWriter w(out);
  // A JSON array keeps the borders between fields, which plain joining would lose. An install of
  // web 1.0 with hash h gives ["install-core","web","1.0","h"]. The order and choice of fields
  // define the key, so changing either changes the keys of existing requests.
  w.BeginArray();
  w.String(Gate);
  if (Gate == "install-core") {
    w.String(core.ID), w.String(core.Version), w.String(core.SHA256);
  } else if (Gate == "install-rig") {
    w.String(rig.ID), w.String(rig.SHA256);
  } else if (Gate == "run-project") {
    w.String(Project), w.String(ProjectFingerprint), w.String(core.ID), w.String(core.SHA256);
    base::WriteJson(w, Argv);
    // Two more elements follow when a rig is set; without one the array ends at the arguments.
    if (Rig) w.String(rig.ID), w.String(rig.SHA256);
  } else if (Gate == "start-agent") {
    w.String(Project);
    base::WriteJson(w, Argv);
  }
  w.EndArray();
  return out;
}

std::string Request::Key() const {
  base::Sha256 sum;
  sum.Update(keyText());
  return sum.HexSum();
}

base::Status Request::validate() const {
  if (Gate == "install-core") {
    if (!Core || Core->ID.empty() || Core->SHA256.empty()) {
      return base::Fail(base::Errorf("trust: an install grant needs a core and its hash"));
    }
  } else if (Gate == "install-rig") {
    if (!Rig || Rig->ID.empty() || Rig->SHA256.empty()) {
      return base::Fail(base::Errorf("trust: a rig's install grant needs a rig and its hash"));
    }
  } else if (Gate == "run-project") {
    if (!Core || Core->SHA256.empty() || Project.empty() || Argv.empty()) {
      return base::Fail(base::Errorf("trust: a project grant needs a project, a core and the exact command"));
    }
  } else if (Gate == "start-agent") {
    if (Project.empty() || Argv.empty()) {
      return base::Fail(base::Errorf("trust: an agent grant needs a project and the exact command"));
    }
  } else {
    return base::Fail(base::Errorf("trust: unknown gate %q", Gate));
  }
  return base::Ok();
}

// --- the missing-grant error ---

namespace {

std::string spaced(const std::vector<std::string>& argv) {
  std::string out;
  // No quoting: the arguments "run" and "a b" read as run a b. The result serves error messages,
  // while the key writes Argv as its own JSON array.
  for (size_t i = 0; i < argv.size(); ++i) out += (i ? " " : "") + argv[i];
  return out;
}

bool isNotTrusted(const base::Error& e) { return e.Payload<NotTrustedError>() != nullptr; }

}  // namespace

// Matches by the payload's type, not by the text, which differs by gate and request.
const base::Error ErrNotTrusted = base::SentinelMatching("not trusted", isNotTrusted);

std::string NotTrustedError::Error() const {
  const Request& r = request;
  const CoreSubject core = r.Core.value_or(CoreSubject{});
  if (r.Gate == "install-core") {
    return base::Sprintf("core %s %s has no install grant for this code", core.ID, core.Version);
  }
  if (r.Gate == "install-rig") {
    return base::Sprintf("rig %s has no install grant for these files", r.Rig.value_or(RigSubject{}).ID);
  }
  if (r.Gate == "run-project") return base::Sprintf("running %s in %s has no project grant", spaced(r.Argv), r.Project);
  if (r.Gate == "start-agent") return base::Sprintf("starting %s in %s has no agent grant", spaced(r.Argv), r.Project);
  return "not trusted";
}

base::Error MakeNotTrusted(Request request) {
  NotTrustedError e{std::move(request)};
  // The text has to be made first, since the next line moves the request away.
  std::string text = e.Error();
  return base::WithPayload(std::move(text), std::move(e));
}

// --- builders ---

namespace {

base::Result<CoreSubject> subjectOf(const base::Context& ctx, const Core& core, std::string_view source,
                                    CoreDigest* digest) {
  std::optional<std::string> own;
  // With a digest given, sum names the caller's slot, so a hash made here is there for the next
  // request. Nothing ties the slot to a folder: one CoreDigest must serve one core only. A failed
  // hash leaves it empty, and the next call tries again.
  std::optional<std::string>& sum = digest != nullptr ? digest->sum : own;
  if (!sum) {
    base::Result<std::string> made = hashCoreContext(ctx, core.Dir);
    if (!made) return base::Fail(base::Errorf("trust: hash %s: %w", core.Dir, made.error()));
    sum = std::move(*made);
  }
  return CoreSubject{core.Manifest->ID, core.Manifest->Version, core.Manifest->Publisher,
                     std::string(source), *sum};
}

}  // namespace

base::Result<Request> installRequest(const base::Context& ctx, const Core& core, std::string_view source,
                                     CoreDigest* digest) {
  Request r;
  r.Gate = "install-core";
  r.Core = TRY(subjectOf(ctx, core, source, digest));
  r.Declared = core.Manifest->Permissions;
  return r;
}

base::Result<Request> projectRequest(const base::Context& ctx, const Core& core, std::string_view root,
                                     std::vector<std::string> argv, std::string_view cwd,
                                     CoreDigest* digest) {
  Request r;
  r.Gate = "run-project";
  // The core's own folder stands as the source here, where installRequest takes it from the
  // caller.
  r.Core = TRY(subjectOf(ctx, core, core.Dir, digest));
  r.Project = paths::Resolve(root);
  // Needs Project set first: the fingerprint is taken from the resolved root, the same path the
  // key holds.
  r.ProjectFingerprint = projectFingerprint(r.Project);
  r.Argv = std::move(argv);
  r.Cwd = cwd;
  r.Declared = core.Manifest->Permissions;
  return r;
}

base::Result<Request> rigInstallRequest(const base::Context& ctx, std::string_view rig_id,
                                        std::string_view rig_folder) {
  // A rig has no digest to share, so each call hashes the folder again.
  base::Result<std::string> sum = hashCoreContext(ctx, rig_folder);
  if (!sum) return base::Fail(base::Errorf("trust: hash %s: %w", rig_folder, sum.error()));
  Request r;
  r.Gate = "install-rig";
  r.Rig = RigSubject{std::string(rig_id), std::string(rig_folder), *sum};
  return r;
}

Request AgentStartRequest(std::string_view root, std::string_view agent, std::vector<std::string> argv) {
  Request r;
  r.Gate = "start-agent";
  r.Project = paths::Resolve(root);
  r.Agent = agent;
  r.Argv = std::move(argv);
  return r;
}

// --- the project fingerprint ---

base::Result<std::string> hashStart(std::string_view path, int64_t limit) {
  // An open failure returns at once. A limit of zero or less skips the loop and gives the hash of
  // empty input.
  RegularFile f = TRY(openRegularFollowing(path));
  base::Sha256 sum;
  std::vector<char> buf(1 << 20);
  int64_t left = limit;
  base::Status failed;
  while (left > 0) {
    // Asks for no more than what is left of the limit: with a limit of 1.5 MiB and full reads, the
    // first takes 1 MiB and the second 0.5 MiB. A short read just means another round.
    ssize_t n = ::read(f.fd.Get(), buf.data(), static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buf.size()))));
    if (n < 0) {
      // A signal interrupted the read before it gave data; left is unchanged, so the same read is
      // tried again.
      if (errno == EINTR) continue;
      failed = base::Fail(base::PathErrno("read", path, errno));
      break;
    }
    if (n == 0) break;
    sum.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
    left -= n;
  }
  // Release hands over the descriptor so that f won't close it a second time. Closing by hand lets
  // a close error be returned, joined with a read error if there was one.
  if (::close(f.fd.Release()) != 0) {
    base::Error closing = base::PathErrno("close", path, errno);
    return base::Fail(failed ? closing : base::Join({failed.error(), closing}));
  }
  TRY_STATUS(failed);
  return sum.HexSum();
}

std::string projectFingerprint(std::string_view root) {
  constexpr int64_t kLimit = 64 << 20;
  std::string text;
  for (std::string_view f : {".tandrel/project.toml", "gradle/wrapper/gradle-wrapper.jar",
                             "gradle/wrapper/gradle-wrapper.properties"}) {
    insideAnswer in = followInside(root, f);
    // Each link met adds its path and target to the text, so pointing a link elsewhere changes the
    // fingerprint even when the content is the same.
    for (const linkHop& hop : in.hops) text += base::Sprintf("%s link %q %q\n", f, hop.path, hop.target);
    if (!in.inside) text += base::Sprintf("%s leaves the project\n", f);
    const std::string path = paths::Join(root, f);
    struct stat st;
    // stat follows links, so a linked regular file counts as present. A folder or other special
    // file under this name is written as absent, like a missing one.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      text += base::Sprintf("%s absent\n", f);
      continue;
    }
    base::Result<std::string> h = hashStart(path, kLimit);
    // A failed hash becomes a line of text instead of an error, so the caller gets a fingerprint
    // in this case too, and it changes once the file can be read.
    if (!h) {
      text += base::Sprintf("%s unreadable\n", f);
    } else {
      // The size is that of the whole file, so growth past the hashed 64 MiB still changes the
      // line.
      text += base::Sprintf("%s %d %s\n", f, static_cast<int64_t>(st.st_size), *h);
    }
  }
  base::Sha256 sum;
  sum.Update(text);
  return sum.HexSum();
}

}  // namespace tandrel::coreproc
