// Choosing the session's driver.
#include "recorder/open_driver.h"

#include "base/format.h"
#include "paths/paths.h"
#include "recorder/cdp_driver.h"
#include "recorder/quillon.h"

namespace tandrel::recorder {

// A driver already set in the config wins, whatever the platform, and no options are built.
// Otherwise exactly "ios" opens the Quillon driver, and every other platform value, an empty one
// included, falls through to the CDP browser.
base::Result<std::shared_ptr<Driver>> openSessionDriver(const base::Context& ctx, const DriverChoice& choice) {
  const SessionConfig& cfg = choice.cfg;
  if (cfg.Driver) return cfg.Driver;
  if (choice.platform == "ios") {
    QuillonDriverOptions ios;
    ios.RepoRoot = cfg.RepoRoot;
    ios.WorkDir = cfg.IOSWorkDir;
    ios.CacheDir = cfg.CacheDir;
    ios.RunID = choice.run_id;
    ios.Device = cfg.IOSDevice;
    ios.UDID = cfg.IOSUDID;
    ios.DeviceSet = cfg.IOSDeviceSet;
    ios.NoBuild = cfg.IOSNoBuild;
    ios.Attach = cfg.IOSAttach;
    ios.FullScreenshot = cfg.IOSFullScreenshot;
    return OpenQuillonDriver(ctx, std::move(ios));
  }
  CDPDriverOptions opts;
  opts.BaseURL = cfg.BaseURL;
  opts.Width = cfg.Width;
  opts.Height = cfg.Height;
  opts.Scale = cfg.Scale;
  // Without a preset, Mobile and Touch are false and Fold is empty. With one, every class but
  // "desktop" counts as mobile, while Touch follows the preset's own flag.
  opts.Mobile = choice.preset && choice.preset->Class != "desktop";
  opts.Touch = choice.preset && choice.preset->Touch;
  opts.Fold = choice.preset ? choice.preset->Fold : "";
  opts.Locale = cfg.Locale;
  opts.Timezone = cfg.Timezone;
  opts.ColorScheme = cfg.ColorScheme;
  opts.AllowedHosts = cfg.AllowedHosts;
  opts.BrowserPath = cfg.BrowserPath;
  opts.CEFHost = cfg.CEFHost;
  // The browser and its profiles get separate folders under the same cache directory.
  opts.BrowserDir = paths::Join(cfg.CacheDir, "browser");
  opts.ProfileRoot = paths::Join(cfg.CacheDir, "browser-profiles");
  return OpenCDPDriver(ctx, std::move(opts));
}

}  // namespace tandrel::recorder
