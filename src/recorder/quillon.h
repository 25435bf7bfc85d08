// The iOS recording driver: each operation one short run of the quillon tool
// or of simctl (through xcrun), in the iOS project's folder, with a safe
// environment; an isolated simulator of its own when none is named.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "recorder/driver.h"

namespace tandrel::recorder {

// What one outside command gave back; the outputs also on failure.
struct quillonOutput {
  std::string Stdout;
  std::string Stderr;
  base::Status Err;
};
// Runs program with args in dir with env (NAME=value entries).
using quillonCmdRunner =
    std::function<quillonOutput(const base::Context& ctx, const std::string& dir, const std::vector<std::string>& env,
                                const std::string& program, const std::vector<std::string>& args)>;

struct QuillonDriverOptions {
  std::string RepoRoot;
  std::string WorkDir;  // relative to RepoRoot; empty or "." for the root
  std::string CacheDir;
  std::string RunID;
  bool Device = false;
  std::string UDID;
  std::string DeviceSet;
  bool NoBuild = false;
  bool Attach = false;
  bool FullScreenshot = false;
  quillonCmdRunner cmdRunner;  // unset: execQuillonCommand
};

// A quillon UI element as the tool prints it.
struct quillonElement {
  std::string Label;
  std::string Value;
  std::string Identifier;
  std::vector<std::string> Traits;
  std::vector<double> Frame;  // x, y, width, height in points; used only with four numbers
};

class QuillonDriver final : public Driver, public ReloadDriver, public SessionMetaDriver {
 public:
  // Driver (driver.h).
  base::Status Back(const base::Context& ctx) override;
  base::Status Click(const base::Context& ctx, const browser::Selector& sel) override;
  base::Status Close() override;
  base::Result<std::vector<browser::Element>> Elements(const base::Context& ctx) override;
  base::Result<std::optional<model::UITree>> ExtractTree(const base::Context& ctx) override;
  base::Status Fill(const base::Context& ctx, const browser::Selector& sel, const std::string& text) override;
  base::Status Key(const base::Context& ctx, const std::string& key) override;
  base::Result<int64_t> Navigate(const base::Context& ctx, const std::string& url) override;
  base::Status RegisterSecret(const base::Context& ctx, const std::string& text) override;
  base::Result<std::vector<uint8_t>> Screenshot(const base::Context& ctx) override;
  base::Status Scroll(const base::Context& ctx, double dx, double dy) override;
  base::Status Select(const base::Context& ctx, const browser::Selector& sel,
                      const std::string& value) override;
  base::Status SetCookie(const base::Context& ctx, const CookieSpec& cookie) override;
  base::Status SetExtraHeaders(const base::Context& ctx,
                               const std::map<std::string, std::string>& headers) override;
  base::Result<std::vector<ScriptCoverage>> TakeCoverage(const base::Context& ctx) override;
  DriverEvents TakeEvents() override;
  base::Result<std::string> Title(const base::Context& ctx) override;
  base::Result<std::string> URL(const base::Context& ctx) override;
  base::Status Upload(const base::Context& ctx, const browser::Selector& sel,
                      const std::vector<std::string>& files) override;
  base::Status WaitSettled(const base::Context& ctx, std::chrono::milliseconds longest) override;
  base::Status Reload(const base::Context& ctx, const std::vector<std::string>& files) override;
  SessionDriverMeta SessionMeta() override;

  // The simulator the driver made, while it has one.
  const std::string& ownedSetDir() const { return owned_set_dir_; }
  const std::string& udid() const { return udid_; }
  const std::string& deviceSet() const { return device_set_; }
  const std::string& bundleID() const { return bundle_id_; }

 private:
  friend base::Result<std::shared_ptr<QuillonDriver>> OpenQuillonDriver(const base::Context& ctx,
                                                                        QuillonDriverOptions opts);
  QuillonDriver() = default;

  quillonOutput run(const base::Context& ctx, std::chrono::seconds limit, const std::string& program,
                    const std::vector<std::string>& args) const;
  quillonOutput simctl(const base::Context& ctx, std::chrono::seconds limit, std::vector<std::string> args) const;
  base::Result<std::vector<quillonElement>> fetchUI(const base::Context& ctx);
  base::Status attachExisting(const base::Context& ctx);
  base::Status launchApp(const base::Context& ctx);
  struct createdSimulator {
    std::string set_dir, udid, device_name;
  };
  base::Result<createdSimulator> createHeadlessSimulator(const base::Context& ctx);
  base::Status removeSimulator(const std::string& set_dir, const std::string& udid);
  std::string currentTitle(const base::Context& ctx);

  QuillonDriverOptions opts_;
  std::string work_dir_;
  std::string quillon_bin_;
  std::string xcrun_bin_ = "xcrun";
  std::vector<std::string> env_;
  quillonCmdRunner run_cmd_;
  std::string bundle_id_;
  std::string udid_;
  std::string device_set_;
  std::string device_name_;
  std::string driver_version_;
  std::string owned_set_dir_;

  std::mutex mu_;
  bool closed_ = false;
  std::string last_url_;
  std::string last_title_;
  int64_t last_shot_w_ = 0;
  int64_t last_shot_h_ = 0;
};

// Without a runner, off macOS, fails at once and runs nothing.
base::Result<std::shared_ptr<QuillonDriver>> OpenQuillonDriver(const base::Context& ctx, QuillonDriverOptions opts);

// The built-in runner: the command in a process group of its own, both
// outputs kept, stopped (killed after 3 s) when ctx ends.
quillonOutput execQuillonCommand(const base::Context& ctx, const std::string& dir,
                                 const std::vector<std::string>& env, const std::string& program,
                                 const std::vector<std::string>& args);

base::Result<std::string> resolveIOSWorkDir(std::string_view root, std::string_view work);
// The nearest folder from start up to root holding a regular quillon.json; "" when none.
std::string findQuillonWorkspace(std::string_view start, std::string_view root);
bool isInsideQuillonScreens(std::string_view path, std::string_view work, std::string_view root);
std::string quillonTraitsToRole(const std::vector<std::string>& traits);
std::string quillonNodeName(const std::vector<std::string>& traits);
std::string deriveIOSTitle(const std::vector<quillonElement>& elements);
std::string slugifyIOSScreen(std::string_view title);
int64_t inferIOSScale(int64_t shot_width, const std::vector<quillonElement>& elements);
std::string formatQuillonFailure(const base::Status& err, std::string_view out, std::string_view errout);
std::string lastNonEmptyLine(std::string_view text);

struct iosRuntimeChoice {
  std::string RuntimeID;
  std::string DeviceTypeID;
  std::string DeviceTypeName;
};
base::Result<iosRuntimeChoice> pickNewestIOSRuntime(std::string_view list);
std::vector<int64_t> parseDotVersion(std::string_view text);
int compareVersionSlices(const std::vector<int64_t>& a, const std::vector<int64_t>& b);

}  // namespace tandrel::recorder
