// The iOS driver's operations over the quillon tool and simctl, and the
// isolated simulator it makes, uses for one recording and removes.
#include "recorder/quillon.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "base/format.h"
#include "base/join.h"
#include "base/json_codec.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "procgroup/command.h"
#include "procgroup/procgroup.h"
#include "recorder/open_driver.h"
#include "recorder/run_folder.h"
#include "recorder/script.h"
#include "text/unicode.h"
#include "toolenv/resolution.h"
#include "toolenv/toolenv.h"
#include "weburl/url.h"

// Read only when the caller supplies its own command runner; otherwise the environment comes from
// toolenv.
extern char** environ;

namespace tandrel::recorder {

TANDREL_JSON_DEFINE(quillonElement, (Label, "label"), (Value, "value"), (Identifier, "identifier"),
                    (Traits, "traits"), (Frame, "frame"))

// Records only read from the tools' output.
struct quillonLaunch {
  std::string UDID;
  std::string BundleID;
  std::string Device;
};
TANDREL_JSON_DEFINE(quillonLaunch, (UDID, "udid"), (BundleID, "bundleID"), (Device, "device"))
struct quillonRunReport {
  quillonLaunch Launch;
};
TANDREL_JSON_DEFINE(quillonRunReport, (Launch, "launch"))
struct quillonReloadReport {
  std::string Status;
  std::vector<std::string> Errors;
  std::string ChangedType;
  std::string Reason;
  std::string RebuildCommand;
};
TANDREL_JSON_DEFINE(quillonReloadReport, (Status, "status"), (Errors, "errors"), (ChangedType, "changedType"),
                    (Reason, "reason"), (RebuildCommand, "rebuildCommand"))
struct quillonSessionFile {
  std::string BundleID;
  std::string UDID;
  std::string DeviceSet;
  std::string DeviceName;
};
TANDREL_JSON_DEFINE(quillonSessionFile, (BundleID, "bundleID"), (UDID, "udid"), (DeviceSet, "deviceSet"),
                    (DeviceName, "deviceName"))

struct simDeviceType {
  std::string Identifier;
  std::string Name;
};
TANDREL_JSON_DEFINE(simDeviceType, (Identifier, "identifier"), (Name, "name"))
struct simRuntime {
  std::string Identifier;
  std::string Version;
  std::string Platform;
  bool IsAvailable = false;
  std::vector<simDeviceType> SupportedDeviceTypes;
};
TANDREL_JSON_DEFINE(simRuntime, (Identifier, "identifier"), (Version, "version"), (Platform, "platform"),
                    (IsAvailable, "isAvailable"), (SupportedDeviceTypes, "supportedDeviceTypes"))
struct simctlRuntimes {
  std::vector<simRuntime> Runtimes;
};
TANDREL_JSON_DEFINE(simctlRuntimes, (Runtimes, "runtimes"))

namespace {

using namespace std::chrono_literals;

// The Homebrew tap the install hint names.
constexpr std::string_view kQuillonTap = "quillon/tap";
// Both limits go to paths::ReadRegularFile, this one for the screenshot file and the next for
// Quillon's session.json.
constexpr int64_t kShotLimit = 64 << 20;
constexpr int64_t kSessionFileLimit = 1 << 20;
// Counts bytes of the message before the ellipsis is added, so a shortened message can end up
// slightly longer.
constexpr size_t kFailureBytes = 600;
constexpr size_t kSlugBytes = 48;

std::string trimmed(std::string_view s) { return std::string(text::TrimSpace(s)); }

struct traitRow {
  const char *trait, *role, *node;
};
// Row order is the priority when an element has several traits: one with both "text" and "button"
// is a button, whichever it lists first.
constexpr traitRow kTraitRows[] = {
    {"button", "button", "UIButton"},  {"link", "link", "UILink"},    {"header", "heading", "UIHeader"},
    {"adjustable", "slider", "UIAdjustable"}, {"image", "img", "UIImage"}, {"text", "text", "UILabel"},
};

// Returns null when no trait is in the table; the role and node name callers then use their
// generic values.
const traitRow* traitRowOf(const std::vector<std::string>& traits) {
  for (const traitRow& row : kTraitRows) {
    if (std::ranges::find(traits, row.trait) != traits.end()) return &row;
  }
  return nullptr;
}

// Frames are read as x, y, width and height. Check this before indexing, since an element may come
// with a frame of another length.
bool hasFrame(const quillonElement& e) { return e.Frame.size() == 4; }

std::string screensDir(const std::string& workspace) { return paths::Join(workspace, ".quillon", "screens"); }

}  // namespace

// --- helpers -------------------------------------------------------------

base::Result<std::string> resolveIOSWorkDir(std::string_view root, std::string_view work) {
  // The work folder is read relative to the repository root. A blank one or "." means the root
  // itself, an absolute one is refused, and one that leaves the root or does not exist is an
  // error.
  std::string_view r = text::TrimSpace(root);
  if (r.empty()) return base::Fail(base::Error("iOS Quillon session requires a repository root"));
  auto abs_root = paths::Abs(r);
  if (!abs_root) return base::Fail(base::Errorf("resolve repository root: %w", abs_root.error()));
  std::string_view w = text::TrimSpace(work);
  if (w.empty() || w == ".") return *abs_root;
  // Cleaned first, so that ".." parts are resolved before the path is joined and compared with the
  // root.
  std::string cleaned = paths::Clean(w);
  if (paths::IsAbs(cleaned)) {
    return base::Fail(base::Errorf("iosWorkDir %q must stay inside the repository", w));
  }
  std::string joined = paths::Join(*abs_root, cleaned);
  if (!paths::Under(joined, *abs_root)) {
    return base::Fail(base::Errorf("iosWorkDir %q must stay inside the repository", w));
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(joined, ec)) {
    return base::Fail(base::Errorf("iosWorkDir %q is not an existing folder", w));
  }
  return joined;
}

// Climbs from start to the nearest folder holding quillon.json and returns an empty string when
// there is none. The climb ends at root, or at start itself when root is empty, so a workspace
// above the repository is not picked up.
std::string findQuillonWorkspace(std::string_view start, std::string_view root) {
  auto stop = paths::Abs(root.empty() ? start : root);
  std::string stop_dir = stop ? *stop : std::string(root.empty() ? start : root);
  std::string dir = paths::Clean(start);
  for (;;) {
    std::error_code ec;
    // Tested before the stop check, so the root folder itself can be the workspace.
    if (std::filesystem::is_regular_file(paths::Join(dir, "quillon.json"), ec)) return dir;
    if (dir == stop_dir) return "";
    std::string parent = paths::Dir(dir);
    // The top of the file system is its own parent; this ends the climb when start does not lie
    // below the stop folder.
    if (parent == dir) return "";
    dir = std::move(parent);
  }
}

// Decides whether Screenshot may delete a file after reading it: only paths below the workspace's
// own screens folder qualify, and the folder itself does not. Without a workspace the answer is
// false.
bool isInsideQuillonScreens(std::string_view path, std::string_view work, std::string_view root) {
  std::string workspace = findQuillonWorkspace(work, root);
  if (workspace.empty()) return false;
  std::string screens = screensDir(workspace);
  std::string cleaned = paths::Clean(path);
  if (!paths::Under(cleaned, screens)) return false;
  std::error_code ec;
  // When both paths exist, the file system is asked whether they are the same entry, which also
  // catches a different spelling of the folder. Otherwise the cleaned text is compared.
  if (std::filesystem::exists(cleaned, ec) && std::filesystem::exists(screens, ec)) {
    return !std::filesystem::equivalent(cleaned, screens, ec);
  }
  return cleaned != screens;
}

std::string quillonTraitsToRole(const std::vector<std::string>& traits) {
  const traitRow* row = traitRowOf(traits);
  return row ? row->role : "generic";
}

std::string quillonNodeName(const std::vector<std::string>& traits) {
  const traitRow* row = traitRowOf(traits);
  return row ? row->node : "UIElement";
}

// Goes over the list twice, so that a header further down wins over an ordinary label nearer the
// top. Only without a labelled header does the first non-blank label serve as title.
std::string deriveIOSTitle(const std::vector<quillonElement>& elements) {
  for (const quillonElement& e : elements) {
    std::string label = trimmed(e.Label);
    if (!label.empty() && std::ranges::find(e.Traits, "header") != e.Traits.end()) return label;
  }
  for (const quillonElement& e : elements) {
    if (std::string label = trimmed(e.Label); !label.empty()) return label;
  }
  return "";
}

// Letters and digits are lowered and kept, and each run of other characters becomes one dash:
// "Order #12" gives "order-12" and "Café Menu" gives "caf-menu". A title with no ASCII letter or
// digit gives "screen".
std::string slugifyIOSScreen(std::string_view title) {
  std::string out;
  for (unsigned char c : std::string(text::TrimSpace(title))) {
    // The limit is applied while building, so a dash can be the last byte kept; the trimming after
    // the loop removes it.
    if (out.size() >= kSlugBytes) break;
    c = static_cast<unsigned char>(std::tolower(c));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else if (c < 0x80 || (c & 0xC0) == 0xC0) {
      // One mark per character: a UTF-8 character's lead byte, never its continuation.
      if (!out.empty() && out.back() != '-') out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  size_t lead = out.find_first_not_of('-');
  out = lead == std::string::npos ? "" : out.substr(lead);
  return out.empty() ? "screen" : out;
}

// Divides the screenshot's width by the rightmost frame edge to find how many pixels one frame
// unit takes. A 1179 pixel shot over elements reaching 393 gives 3, and 750 over 375 gives 2. The
// thresholds lie below the whole numbers, so elements that do not meet the edge exactly still give
// the right step.
int64_t inferIOSScale(int64_t shot_width, const std::vector<quillonElement>& elements) {
  if (shot_width <= 0) return 1;
  double right = 0;
  for (const quillonElement& e : elements) {
    if (hasFrame(e)) right = std::max(right, e.Frame[0] + e.Frame[2]);
  }
  if (right > 0) {
    double ratio = static_cast<double>(shot_width) / right;
    return ratio >= 2.5 ? 3 : ratio >= 1.6 ? 2 : 1;
  }
  // With no usable frame the width alone decides: 1179 gives 3, 750 gives 2 and 320 gives 1.
  return shot_width >= 1000 ? 3 : shot_width >= 640 ? 2 : 1;
}

// Takes the first non-blank text of stderr, stdout and the status's own message. The status
// converts to true on success, so its error is read only when it is false.
std::string formatQuillonFailure(const base::Status& err, std::string_view out, std::string_view errout) {
  std::string text = trimmed(errout);
  if (text.empty()) text = trimmed(out);
  if (text.empty()) text = err ? std::string() : err.error().Message();
  if (text.size() <= kFailureBytes) return text;
  // Steps back over UTF-8 continuation bytes so the cut falls between characters: if a three-byte
  // character starts at byte 599, the text is cut at 599.
  size_t cut = kFailureBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "…";
}

// Used to read a path from output that may have other lines above it; returns an empty string when
// all lines are blank.
std::string lastNonEmptyLine(std::string_view text) {
  std::string last;
  std::string_view rest = text::TrimSpace(text);
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = text::TrimSpace(rest.substr(0, nl));
    if (!line.empty()) last = std::string(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return last;
}

// Reads number fields up to the first that is not entirely a number: "17.5" gives {17, 5}, and
// "18.0-beta" gives {18}, since "0-beta" is dropped whole.
std::vector<int64_t> parseDotVersion(std::string_view text) {
  std::vector<int64_t> out;
  std::string_view rest = text::TrimSpace(text);
  if (rest.empty()) return out;
  for (;;) {
    size_t dot = rest.find('.');
    std::string_view field = rest.substr(0, dot);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
    if (field.empty() || ec != std::errc() || end != field.data() + field.size()) break;
    out.push_back(n);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return out;
}

// Missing fields count as zero, so 17 equals 17.0 and 17.10 is newer than 17.9. The result is
// exactly -1, 0 or 1, and pickNewestIOSRuntime compares it with 1.
int compareVersionSlices(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    int64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

base::Result<iosRuntimeChoice> pickNewestIOSRuntime(std::string_view list) {
  simctlRuntimes parsed;
  if (auto s = base::FromJson(list, parsed); !s) return base::Fail(base::Errorf("parse simctl runtimes: %w", s.error()));
  std::optional<iosRuntimeChoice> best;
  std::vector<int64_t> best_version;
  for (const simRuntime& rt : parsed.Runtimes) {
    if (!rt.IsAvailable) continue;
    // Either sign is enough: the platform field, or an identifier containing ".iOS-" when the
    // platform says something else.
    if (rt.Platform != "iOS" && rt.Identifier.find(".iOS-") == std::string::npos) continue;
    const simDeviceType* chosen = nullptr;
    const simDeviceType* last_iphone = nullptr;
    for (const simDeviceType& dt : rt.SupportedDeviceTypes) {
      if (!dt.Name.starts_with("iPhone")) continue;
      last_iphone = &dt;
      // Takes the first iPhone whose name lacks "SE" and stops there. If all of them have it, the
      // last one listed is used, through last_iphone.
      if (dt.Name.find("SE") == std::string::npos) {
        chosen = &dt;
        break;
      }
    }
    if (chosen == nullptr) chosen = last_iphone;
    if (chosen == nullptr || chosen->Identifier.empty()) continue;
    std::vector<int64_t> version = parseDotVersion(rt.Version);
    int cmp = best ? compareVersionSlices(version, best_version) : 1;
    // A newer version replaces the best so far. On equal versions the shorter runtime identifier
    // wins, and with equal lengths the one listed first stays.
    if (!best || cmp == 1 || (cmp == 0 && rt.Identifier.size() < best->RuntimeID.size())) {
      best = iosRuntimeChoice{rt.Identifier, chosen->Identifier, chosen->Name};
      best_version = std::move(version);
    }
  }
  if (!best) {
    return base::Fail(base::Error("no available iOS simulator runtime with an iPhone device type found in Xcode"));
  }
  return *best;
}

// The default command runner. Both output sinks append to the same result, so they share one
// mutex. Err holds a status, not an error flag: it is true when the command succeeded, which is
// why callers test !out.Err for failure.
quillonOutput execQuillonCommand(const base::Context& ctx, const std::string& dir,
                                 const std::vector<std::string>& env, const std::string& program,
                                 const std::vector<std::string>& args) {
  quillonOutput out;
  std::mutex mu;
  procgroup::Cmd cmd(program, args);
  cmd.dir = dir;
  cmd.env = env;
  cmd.stdout_to = procgroup::Output::Sink([&](std::string_view b) {
    std::lock_guard lock(mu);
    out.Stdout.append(b);
  });
  cmd.stderr_to = procgroup::Output::Sink([&](std::string_view b) {
    std::lock_guard lock(mu);
    out.Stderr.append(b);
  });
  procgroup::Group group;
  // A command that did not start reports its status with no output, so formatQuillonFailure falls
  // through to the status message.
  if (auto s = group.Start(cmd, 0); !s) return {"", "", s};
  out.Err = group.WaitContext(ctx, cmd, 3s);
  std::lock_guard lock(mu);
  return out;
}

// --- opening -------------------------------------------------------------

base::Result<std::shared_ptr<QuillonDriver>> OpenQuillonDriver(const base::Context& ctx, QuillonDriverOptions opts) {
#ifndef __APPLE__
  // A supplied runner may stand in for the real tools, so the platform check applies only without
  // one.
  if (!opts.cmdRunner) return base::Fail(base::Errorf("%s", kIOSUnavailable));
#endif
  std::string work = TRY(resolveIOSWorkDir(opts.RepoRoot, opts.WorkDir));
  // Checked before any command runs or a simulator is made, so a folder without a Quillon project
  // fails early and leaves nothing to clean up.
  if (findQuillonWorkspace(work, opts.RepoRoot).empty()) {
    return base::Fail(base::Errorf("no quillon.json found in %s; run `quillon init --no-agents` in the iOS project first",
                                   work));
  }
  std::shared_ptr<QuillonDriver> d(new QuillonDriver());
  std::vector<std::string> base_env;
  if (opts.cmdRunner) {
    // With a supplied runner the bare name is enough, and no tool is looked up on this machine.
    d->quillon_bin_ = "quillon";
    for (char** e = environ; *e != nullptr; ++e) base_env.emplace_back(*e);
  } else {
    toolenv::Toolenv& tools = toolenv::Toolenv::Default();
    d->quillon_bin_ = tools.ResolveIn("", "quillon").Path;
    // The search of PATH is the second choice, used when toolenv resolves nothing.
    if (d->quillon_bin_.empty()) {
      const char* path = std::getenv("PATH");
      d->quillon_bin_ = toolenv::LookPath("quillon", path ? path : "");
    }
    if (d->quillon_bin_.empty()) {
      return base::Fail(base::Errorf("quillon not found; install with `brew tap %s && brew install quillon`",
                                     kQuillonTap));
    }
    base_env = tools.Env();
  }
  d->env_ = buildSafeScriptEnv(base_env, {});
  d->run_cmd_ = opts.cmdRunner ? opts.cmdRunner : quillonCmdRunner(execQuillonCommand);
  d->udid_ = trimmed(opts.UDID);
  d->device_set_ = trimmed(opts.DeviceSet);
  d->work_dir_ = std::move(work);
  // Moved last, after the runner, UDID and device set have been read from opts; from here on use
  // d->opts_, not opts.
  d->opts_ = std::move(opts);

  // The version only informs the session's metadata, so a failure here does not stop the opening;
  // SessionMeta then reports "unknown".
  if (quillonOutput v = d->run(ctx, 10s, d->quillon_bin_, {"--version"}); v.Err) {
    d->driver_version_ = trimmed(v.Stdout);
  }
  // Attaching neither launches an app nor makes a simulator, so owned_set_dir_ stays empty and
  // Close leaves the running one alone.
  if (d->opts_.Attach) {
    TRY_STATUS(d->attachExisting(ctx));
    return d;
  }
  // An own simulator is made only when the caller named no target at all: no physical device, no
  // UDID and no device set.
  if (!d->opts_.Device && d->udid_.empty() && d->device_set_.empty()) {
    auto sim = TRY(d->createHeadlessSimulator(ctx));
    d->device_set_ = sim.set_dir;
    // Marks the set as ours to remove. It must be set before the launch, because the Close on a
    // failed launch relies on it to find the simulator.
    d->owned_set_dir_ = sim.set_dir;
    d->udid_ = sim.udid;
    d->device_name_ = sim.device_name;
  }
  // Close removes a simulator made above; its own result is dropped so that the caller sees why
  // the launch failed.
  if (auto launched = d->launchApp(ctx); !launched) {
    (void)d->Close();
    return base::Fail(launched.error());
  }
  return d;
}

// Gives each command its own time limit within the caller's context, along with the driver's work
// folder and filtered environment. Steps that must share one limit call run_cmd_ directly.
quillonOutput QuillonDriver::run(const base::Context& ctx, std::chrono::seconds limit, const std::string& program,
                                 const std::vector<std::string>& args) const {
  auto [tctx, cancel] = base::WithTimeout(ctx, limit);
  quillonOutput out = run_cmd_(tctx, work_dir_, env_, program, args);
  cancel();
  return out;
}

quillonOutput QuillonDriver::simctl(const base::Context& ctx, std::chrono::seconds limit,
                                    std::vector<std::string> args) const {
  args.insert(args.begin(), "simctl");
  return run(ctx, limit, xcrun_bin_, args);
}

base::Status QuillonDriver::attachExisting(const base::Context& ctx) {
  if (std::string workspace = findQuillonWorkspace(work_dir_, opts_.RepoRoot); !workspace.empty()) {
    // The session file is optional: if it cannot be read or parsed, attaching goes on with what
    // the caller gave.
    auto bytes = paths::ReadRegularFile(paths::Join(workspace, ".quillon", "session.json"), kSessionFileLimit);
    quillonSessionFile f;
    if (bytes && base::FromJson(*bytes, f)) {
      bundle_id_ = f.BundleID;
      device_name_ = f.DeviceName;
      // A UDID or device set from the caller wins over the file; the file only fills gaps.
      if (udid_.empty()) udid_ = f.UDID;
      if (device_set_.empty()) device_set_ = f.DeviceSet;
    }
  }
  // Reading the screen is the actual test that an app is there to attach to, and it stores the
  // first title as well.
  if (auto ui = fetchUI(ctx); !ui) return base::Fail(base::Errorf("attach to running quillon app: %w", ui.error()));
  return base::Ok();
}

base::Status QuillonDriver::launchApp(const base::Context& ctx) {
  std::vector<std::string> args = {"run", "--json"};
  if (opts_.Device) args.emplace_back("--device");
  if (!udid_.empty()) args.insert(args.end(), {"--udid", udid_});
  // The device set applies to simulators only, so it is left out for a physical device.
  if (!opts_.Device && !device_set_.empty()) args.insert(args.end(), {"--device-set", device_set_});
  if (opts_.NoBuild) args.emplace_back("--no-build");
  quillonOutput out = run(ctx, 600s, quillon_bin_, args);
  if (!out.Err) {
    return base::Fail(base::Errorf("quillon run: %s", formatQuillonFailure(out.Err, out.Stdout, out.Stderr)));
  }
  quillonRunReport report;
  if (auto s = base::FromJson(text::TrimSpace(out.Stdout), report); !s) {
    return base::Fail(base::Errorf("parse quillon run output: %w", s.error()));
  }
  bundle_id_ = report.Launch.BundleID;
  // The report names the device actually used and replaces the earlier values, but an empty field
  // must not wipe a known UDID or name.
  if (!report.Launch.UDID.empty()) udid_ = report.Launch.UDID;
  if (!report.Launch.Device.empty()) device_name_ = report.Launch.Device;
  (void)fetchUI(ctx);
  return base::Ok();
}

// Reads the current screen's elements and, as a side effect, refreshes the cached title that Title
// and URL use. Elements and ExtractTree therefore update it too.
base::Result<std::vector<quillonElement>> QuillonDriver::fetchUI(const base::Context& ctx) {
  quillonOutput out = run(ctx, 30s, quillon_bin_, {"ui", "--json"});
  if (!out.Err) {
    return base::Fail(base::Errorf("quillon ui: %s", formatQuillonFailure(out.Err, out.Stdout, out.Stderr)));
  }
  std::vector<quillonElement> elements;
  if (auto s = base::FromJson(text::TrimSpace(out.Stdout), elements); !s) {
    return base::Fail(base::Errorf("parse quillon ui output: %w", s.error()));
  }
  // Locked only after the command has finished, so other methods do not wait on a running process.
  // Callers must not hold mu_ here.
  std::lock_guard lock(mu_);
  last_title_ = deriveIOSTitle(elements);
  return elements;
}

// --- the isolated simulator ----------------------------------------------

base::Result<QuillonDriver::createdSimulator> QuillonDriver::createHeadlessSimulator(const base::Context& ctx) {
  quillonOutput listed = simctl(ctx, 30s, {"list", "runtimes", "-j"});
  if (!listed.Err) {
    return base::Fail(base::Errorf("list iOS simulator runtimes: %s",
                                   formatQuillonFailure(listed.Err, listed.Stdout, listed.Stderr)));
  }
  iosRuntimeChoice choice = TRY(pickNewestIOSRuntime(listed.Stdout));
  std::string sets = paths::Join(opts_.CacheDir.empty() ? std::filesystem::temp_directory_path().string()
                                                        : opts_.CacheDir,
                                 "ios-sets");
  std::error_code ec;
  std::filesystem::create_directories(sets, ec);
  if (ec) return base::Fail(base::Errorf("create simulator set folder: %s", ec.message()));
  ::chmod(sets.c_str(), 0700);
  // Each simulator gets a fresh device set folder, so removing the whole folder later touches no
  // other simulator.
  auto set_dir = paths::MakeTempDir(sets, "sim-");
  if (!set_dir) return base::Fail(base::Errorf("create isolated simulator set: %w", set_dir.error()));
  // Every failure below must call this before returning: the driver learns of the folder only from
  // the successful result, so Close could not remove it.
  auto remove_set = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(*set_dir, ignored);
  };
  std::string name = "Tandrel-" + (opts_.RunID.empty() ? std::to_string(std::time(nullptr)) : opts_.RunID);
  quillonOutput created =
      simctl(ctx, 30s, {"--set", *set_dir, "create", name, choice.DeviceTypeID, choice.RuntimeID});
  if (!created.Err) {
    remove_set();
    return base::Fail(base::Errorf("create isolated iOS simulator: %s",
                                   formatQuillonFailure(created.Err, created.Stdout, created.Stderr)));
  }
  // simctl create prints the new simulator's UDID on stdout, and all later calls address it by
  // that.
  std::string udid = trimmed(created.Stdout);
  if (udid.empty()) {
    remove_set();
    return base::Fail(base::Error("simctl create returned an empty simulator UDID"));
  }
  // Boot and the wait for it share one limit of 120 seconds: if boot takes 50, bootstatus has 70
  // left. That is why both go through run_cmd_ and not simctl, which would start a new limit for
  // each.
  auto [boot_ctx, boot_cancel] = base::WithTimeout(ctx, 120s);
  quillonOutput booted = run_cmd_(boot_ctx, work_dir_, env_, xcrun_bin_, {"simctl", "--set", *set_dir, "boot", udid});
  if (!booted.Err) {
    boot_cancel();
    (void)simctl(base::Background(), 30s, {"--set", *set_dir, "delete", udid});
    remove_set();
    return base::Fail(base::Errorf("boot isolated iOS simulator: %s",
                                   formatQuillonFailure(booted.Err, booted.Stdout, booted.Stderr)));
  }
  quillonOutput ready =
      run_cmd_(boot_ctx, work_dir_, env_, xcrun_bin_, {"simctl", "--set", *set_dir, "bootstatus", udid, "-b"});
  boot_cancel();
  if (!ready.Err) {
    // Clean-up runs on a background context because the caller's may be the very one that was
    // cancelled or ran out. Shutdown comes before delete, as the simulator may already be running.
    auto [clean_ctx, clean_cancel] = base::WithTimeout(base::Background(), 30s);
    (void)run_cmd_(clean_ctx, work_dir_, env_, xcrun_bin_, {"simctl", "--set", *set_dir, "shutdown", udid});
    (void)run_cmd_(clean_ctx, work_dir_, env_, xcrun_bin_, {"simctl", "--set", *set_dir, "delete", udid});
    clean_cancel();
    remove_set();
    return base::Fail(base::Errorf("wait for isolated iOS simulator boot: %s",
                                   formatQuillonFailure(ready.Err, ready.Stdout, ready.Stderr)));
  }
  return createdSimulator{*set_dir, udid, choice.DeviceTypeName};
}

// Uses a context of its own, so a cancelled recording is still cleaned up. The shutdown result is
// ignored, while a failed delete is recorded and does not stop the folder's removal; the caller
// gets both errors joined.
base::Status QuillonDriver::removeSimulator(const std::string& set_dir, const std::string& udid) {
  auto [ctx, cancel] = base::WithTimeout(base::Background(), 30s);
  std::vector<base::Error> errs;
  if (!udid.empty()) {
    (void)run_cmd_(ctx, work_dir_, env_, xcrun_bin_, {"simctl", "--set", set_dir, "shutdown", udid});
    quillonOutput deleted = run_cmd_(ctx, work_dir_, env_, xcrun_bin_, {"simctl", "--set", set_dir, "delete", udid});
    if (!deleted.Err) {
      errs.push_back(base::Errorf("delete simulator %s: %s", udid, formatQuillonFailure(deleted.Err, "", deleted.Stderr)));
    }
  }
  cancel();
  std::error_code ec;
  std::filesystem::remove_all(set_dir, ec);
  if (ec) errs.push_back(base::Errorf("remove simulator set %s: %s", set_dir, ec.message()));
  if (errs.empty()) return base::Ok();
  return base::Fail(base::Join(std::move(errs)));
}

// --- operations ----------------------------------------------------------

base::Status QuillonDriver::Close() {
  std::string set_dir, udid;
  {
    std::lock_guard lock(mu_);
    // A second call returns success without doing anything, even if the first one failed to remove
    // the simulator. The flag is set under the lock, so of two concurrent calls only one does the
    // removal.
    if (closed_) return base::Ok();
    closed_ = true;
    set_dir = owned_set_dir_;
    udid = udid_;
  }
  // Without an owned set the simulator or device belongs to the caller and is left as it is.
  if (set_dir.empty()) return base::Ok();
  return removeSimulator(set_dir, udid);
}

base::Result<std::vector<browser::Element>> QuillonDriver::Elements(const base::Context& ctx) {
  std::vector<quillonElement> ui = TRY(fetchUI(ctx));
  std::vector<browser::Element> out;
  for (size_t i = 0; i < ui.size(); ++i) {
    const quillonElement& e = ui[i];
    browser::Element el;
    el.Role = quillonTraitsToRole(e.Traits);
    // The first non-blank of label, identifier and value becomes the name; an element with none of
    // them stays in the list unnamed.
    for (const std::string* s : {&e.Label, &e.Identifier, &e.Value}) {
      if (std::string t = trimmed(*s); !t.empty()) {
        el.Name = std::move(t);
        break;
      }
    }
    // The index is the position in this one reading of the screen, so it can point to another
    // element once the screen changes.
    el.Index = static_cast<int64_t>(i);
    el.Disabled = std::ranges::find(e.Traits, "disabled") != e.Traits.end();
    out.push_back(std::move(el));
  }
  return out;
}

base::Result<std::optional<model::UITree>> QuillonDriver::ExtractTree(const base::Context& ctx) {
  std::vector<quillonElement> ui = TRY(fetchUI(ctx));
  int64_t shot_w = 0, shot_h = 0;
  {
    // The size comes from the latest Screenshot call, so take the screenshot first if tree and
    // picture are to match.
    std::lock_guard lock(mu_);
    shot_w = last_shot_w_;
    shot_h = last_shot_h_;
  }
  // Full screenshots are measured in pixels and frames in smaller units, so frames are scaled up
  // to match. With a shot 1179 wide and elements reaching 393 the scale is 3, and a frame of 16,
  // 100, 361, 50 becomes 48, 300, 1083, 150.
  double scale = opts_.FullScreenshot && shot_w > 0 ? static_cast<double>(inferIOSScale(shot_w, ui)) : 1.0;
  int64_t w = shot_w, h = shot_h;
  // Without a known shot size the window is made just large enough to reach the furthest right and
  // bottom edges of the frames.
  if (w < 1 || h < 1) {
    double right = 0, bottom = 0;
    for (const quillonElement& e : ui) {
      if (!hasFrame(e)) continue;
      right = std::max(right, (e.Frame[0] + e.Frame[2]) * scale);
      bottom = std::max(bottom, (e.Frame[1] + e.Frame[3]) * scale);
    }
    w = static_cast<int64_t>(right);
    h = static_cast<int64_t>(bottom);
  }
  model::TreeNode root;
  root.Name = "UIWindow";
  root.Role = "window";
  root.Bounds = model::Rect{0, 0, static_cast<double>(w), static_cast<double>(h)};
  // The tool's list is flat, so every element becomes a direct child of the one window node, in
  // list order.
  for (const quillonElement& e : ui) {
    model::TreeNode node;
    node.Name = quillonNodeName(e.Traits);
    node.Role = quillonTraitsToRole(e.Traits);
    node.Label = trimmed(e.Label);
    if (node.Label.empty()) node.Label = trimmed(e.Value);
    node.ID = trimmed(e.Identifier);
    // An element with no width or height keeps its place in the tree but gets no bounds.
    if (hasFrame(e) && e.Frame[2] > 0 && e.Frame[3] > 0) {
      node.Bounds = model::Rect{e.Frame[0] * scale, e.Frame[1] * scale, e.Frame[2] * scale, e.Frame[3] * scale};
    }
    root.Children.push_back(std::move(node));
  }
  model::UITree tree;
  tree.Schema = std::string(model::kTreeSchema);
  tree.Width = w;
  tree.Height = h;
  tree.Root = std::move(root);
  return std::optional<model::UITree>(std::move(tree));
}

base::Result<std::vector<uint8_t>> QuillonDriver::Screenshot(const base::Context& ctx) {
  std::vector<std::string> args = {"screenshot"};
  if (opts_.FullScreenshot) args.emplace_back("--full");
  quillonOutput out = run(ctx, 30s, quillon_bin_, args);
  if (!out.Err) {
    return base::Fail(base::Errorf("quillon screenshot: %s", formatQuillonFailure(out.Err, out.Stdout, out.Stderr)));
  }
  // The tool reports where it wrote the picture; the last non-blank line of its output is taken as
  // the path.
  std::string path = lastNonEmptyLine(out.Stdout);
  if (path.empty()) return base::Fail(base::Error("quillon screenshot returned no file path"));
  auto bytes = paths::ReadRegularFile(path, kShotLimit);
  if (!bytes) return base::Fail(base::Errorf("read quillon screenshot %s: %w", path, bytes.error()));
  // The file is removed only after it has been read, and only from the workspace's own screens
  // folder; a path anywhere else is left in place. A failed removal does not fail the screenshot.
  if (isInsideQuillonScreens(path, work_dir_, opts_.RepoRoot)) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  std::vector<uint8_t> png(bytes->begin(), bytes->end());
  auto [w, h] = pngSize(png);
  std::lock_guard lock(mu_);
  // Kept for ExtractTree, which derives its scale and window size from them.
  last_shot_w_ = w;
  last_shot_h_ = h;
  return png;
}

base::Status QuillonDriver::Click(const base::Context& ctx, const browser::Selector& sel) {
  std::string target;
  // Takes the first non-blank field in this order, so a test id wins over visible text; the other
  // selector fields play no part.
  for (const std::string* s : {&sel.TestID, &sel.Name, &sel.Label, &sel.Text}) {
    if (target = trimmed(*s); !target.empty()) break;
  }
  if (target.empty()) return base::Fail(base::Error("iOS tap requires selector testId, name, label, or text"));
  // The "--" ends the options, so a target that begins with a dash is still read as text to tap.
  quillonOutput out = run(ctx, 30s, quillon_bin_, {"tap", "--", target});
  if (!out.Err) {
    return base::Fail(base::Errorf("quillon tap %q: %s", target, formatQuillonFailure(out.Err, out.Stdout, out.Stderr)));
  }
  std::lock_guard lock(mu_);
  // A tap may lead to another screen, so both cached values are dropped and the next Title or URL
  // call reads the screen again.
  last_url_.clear();
  last_title_.clear();
  return base::Ok();
}

base::Result<int64_t> QuillonDriver::Navigate(const base::Context& ctx, const std::string& url) {
  std::string link = trimmed(url);
  // Here an empty URL or "/" means the screen already showing: nothing is opened, and the call
  // only checks that the app's UI can be read. The 200 stands for success, as there is no HTTP
  // response.
  if (link.empty() || link == "/") {
    TRY(fetchUI(ctx));
    return int64_t{200};
  }
  auto parsed = weburl::Parse(link);
  if (!parsed || parsed->scheme.empty()) {
    return base::Fail(
        base::Errorf("iOS open expects an empty URL (initial screen) or a deep link with scheme, got %q", url));
  }
  std::string scheme = parsed->scheme;
  // Lowered before the comparison, so that "JavaScript:" is refused like "javascript:".
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme == "javascript" || scheme == "file" || scheme == "data") {
    return base::Fail(base::Errorf("refused unsafe iOS URL scheme %q", scheme));
  }
  if (opts_.Device) {
    return base::Fail(base::Error("deep-link navigation via simctl openurl is only supported on the iOS simulator"));
  }
  if (udid_.empty()) return base::Fail(base::Error("no simulator UDID recorded for deep-link navigation"));
  std::vector<std::string> args;
  // The set option must come before the openurl subcommand, and without it simctl would look for
  // the UDID in the default device set.
  if (!device_set_.empty()) args.insert(args.end(), {"--set", device_set_});
  args.insert(args.end(), {"openurl", udid_, link});
  quillonOutput out = simctl(ctx, 30s, std::move(args));
  if (!out.Err) {
    return base::Fail(base::Errorf("open iOS URL %q: %s", link, formatQuillonFailure(out.Err, out.Stdout, out.Stderr)));
  }
  std::lock_guard lock(mu_);
  // URL returns this link until a later tap clears it.
  last_url_ = link;
  return int64_t{200};
}

// Returns the cached title if there is one and otherwise reads the screen once. The lock is
// released before fetchUI, which takes it itself. If that read fails, the title comes back empty
// and no error is reported.
std::string QuillonDriver::currentTitle(const base::Context& ctx) {
  {
    std::lock_guard lock(mu_);
    if (!last_title_.empty()) return last_title_;
  }
  (void)fetchUI(ctx);
  std::lock_guard lock(mu_);
  return last_title_;
}

base::Result<std::string> QuillonDriver::Title(const base::Context& ctx) { return currentTitle(ctx); }

base::Result<std::string> QuillonDriver::URL(const base::Context& ctx) {
  {
    std::lock_guard lock(mu_);
    if (!last_url_.empty()) return last_url_;
  }
  std::string title = currentTitle(ctx);
  return "ios://" + (bundle_id_.empty() ? std::string("app") : bundle_id_) + "/" + slugifyIOSScreen(title);
}

base::Status QuillonDriver::Reload(const base::Context& ctx, const std::vector<std::string>& files) {
  auto root = paths::Abs(opts_.RepoRoot.empty() ? work_dir_ : opts_.RepoRoot);
  if (!root) return base::Fail(base::Errorf("resolve project root: %w", root.error()));
  std::vector<std::string> args = {"reload", "--no-snapshot", "--json", "--"};
  // Remembers how many arguments are fixed, so that a list of nothing but blank names can be told
  // from one with files.
  size_t fixed = args.size();
  for (const std::string& name : files) {
    std::string_view t = text::TrimSpace(name);
    if (t.empty()) continue;
    std::string path = paths::IsAbs(t) ? paths::Clean(t) : paths::Join(*root, t);
    // Checked after cleaning or joining, so neither an absolute path nor one with ".." can name a
    // file outside the project. One such file rejects the whole call before anything is reloaded.
    if (!paths::Under(path, *root)) return base::Fail(base::Errorf("reload file %q escapes project root", name));
    args.push_back(std::move(path));
  }
  if (args.size() == fixed) return base::Fail(base::Error("reload requires at least one file path"));
  quillonOutput out = run(ctx, 120s, quillon_bin_, args);
  quillonReloadReport report;
  // The report is read before the exit status, because it says more than a failed command does: a
  // compile error or a needed rebuild gets its own message. The exit status decides only when
  // there is no usable report.
  if (base::FromJson(text::TrimSpace(out.Stdout), report) && !report.Status.empty()) {
    if (report.Status == "live") {
      std::lock_guard lock(mu_);
      // New code may have changed the heading, so the title is read again when next asked for.
      last_title_.clear();
      return base::Ok();
    }
    if (report.Status == "compileError") {
      return base::Fail(base::Errorf("swift compile error: %s", base::Join(report.Errors, "; ")));
    }
    if (report.Status == "needsRebuild") {
      return base::Fail(base::Errorf("layout of %s changed (%s); rebuild required (%s)",
                                     report.ChangedType.empty() ? "a type" : report.ChangedType,
                                     report.Reason.empty() ? "stored layout" : report.Reason,
                                     report.RebuildCommand.empty() ? "quillon run" : report.RebuildCommand));
    }
    if (!report.Errors.empty()) {
      return base::Fail(base::Errorf("quillon reload failed: %s", base::Join(report.Errors, "; ")));
    }
    return base::Fail(base::Errorf("quillon reload ended with status %q", report.Status));
  }
  if (!out.Err) {
    return base::Fail(base::Errorf("quillon reload: %s", formatQuillonFailure(out.Err, out.Stdout, out.Stderr)));
  }
  return base::Ok();
}

base::Status QuillonDriver::WaitSettled(const base::Context& ctx, std::chrono::milliseconds longest) {
  if (longest.count() <= 0) return base::Ok();
  // The wait is a fixed pause with no look at the screen, 150 ms at most: a limit of 2000 ms
  // sleeps 150 and one of 80 sleeps 80.
  return base::Sleep(ctx, std::min<std::chrono::milliseconds>(longest, 150ms));
}

SessionDriverMeta QuillonDriver::SessionMeta() {
  return {"ios", opts_.Device ? "ios-device" : "ios-simulator", device_name_.empty() ? "ios-phone" : device_name_,
          "tandrel-ios-quillon", driver_version_.empty() ? "unknown" : driver_version_, false};
}

// This and the operations below that have no counterpart here return an error at once, without
// running a command, so a step that needs them fails visibly.
base::Status QuillonDriver::Back(const base::Context&) {
  return base::Fail(base::Error(
      "iOS Quillon driver does not support generic back navigation; tap the navigation Back button instead"));
}
base::Status QuillonDriver::Fill(const base::Context&, const browser::Selector&, const std::string&) {
  return base::Fail(base::Error(
      "iOS Quillon driver does not support text typing yet; use tap, open (deep link), reload, wait, or snapshot"));
}
base::Status QuillonDriver::Select(const base::Context&, const browser::Selector&, const std::string&) {
  return base::Fail(base::Error("iOS Quillon driver does not support select; use tap instead"));
}
base::Status QuillonDriver::Key(const base::Context&, const std::string&) {
  return base::Fail(base::Error("iOS Quillon driver does not support keyboard chords; use tap instead"));
}
base::Status QuillonDriver::Scroll(const base::Context&, double, double) {
  return base::Fail(base::Error("iOS Quillon driver does not support scroll gestures yet"));
}
base::Status QuillonDriver::Upload(const base::Context&, const browser::Selector&, const std::vector<std::string>&) {
  return base::Fail(base::Error("iOS Quillon driver does not support file upload"));
}
base::Status QuillonDriver::SetCookie(const base::Context&, const CookieSpec&) {
  return base::Fail(base::Error("iOS Quillon driver does not support browser cookies"));
}
// Unlike cookies, extra headers are accepted and ignored, so a session that sets them can still
// run on iOS.
base::Status QuillonDriver::SetExtraHeaders(const base::Context&, const std::map<std::string, std::string>&) {
  return base::Ok();
}
base::Status QuillonDriver::RegisterSecret(const base::Context&, const std::string&) { return base::Ok(); }
// No script coverage is collected on iOS; the empty list lets callers go on as if nothing had been
// covered.
base::Result<std::vector<ScriptCoverage>> QuillonDriver::TakeCoverage(const base::Context&) {
  return std::vector<ScriptCoverage>{};
}
DriverEvents QuillonDriver::TakeEvents() { return {}; }

}  // namespace tandrel::recorder
