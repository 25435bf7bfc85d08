// Starting a session (defaults, run folder, driver, meta record, follower),
// journeys, finishing, and the server attributions filed beside steps.
#include "recorder/session.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/format.h"
#include "gitx/repo.h"
#include "ingest/follow.h"
#include "model/now.h"
#include "paths/files.h"
#include "paths/paths.h"
#include "recorder/open_driver.h"
#include "recorder/page_text.h"
#include "recorder/run_folder.h"
#include "text/unicode.h"

namespace tandrel::recorder {

namespace {

constexpr auto kFollowInterval = std::chrono::milliseconds(100);
constexpr auto kFollowGrace = std::chrono::seconds(15);

std::optional<devices::Device> resolveSessionViewport(SessionConfig& cfg) {
  std::optional<devices::Device> preset;
  if (!cfg.Device.empty()) {
    auto [dev, found] = devices::ByID(EqualFoldASCII(cfg.Device, "mobile") ? "phone" : cfg.Device);
    if (found) {
      preset = dev;
      if (cfg.Width < 1) cfg.Width = dev.Width;
      if (cfg.Height < 1) cfg.Height = dev.Height;
      if (cfg.Scale <= 0) cfg.Scale = dev.Scale;
    }
  }
  if (cfg.Width < 1) cfg.Width = 1280;
  if (cfg.Height < 1) cfg.Height = 800;
  if (cfg.Scale <= 0) cfg.Scale = 2;
  if (cfg.ColorScheme.empty()) cfg.ColorScheme = "light";
  return preset;
}

// RFC 3339 in UTC with the fraction's trailing zeros dropped.
std::string wallStartText(std::chrono::system_clock::time_point t) {
  std::string s = model::FormatTimestamp(t);  // nine fraction digits and "Z"
  size_t dot = s.find('.');
  if (dot == std::string::npos) return s;
  size_t end = s.size() - 1;
  while (end > dot + 1 && s[end - 1] == '0') --end;
  if (end == dot + 1) end = dot;
  return s.substr(0, end) + "Z";
}

struct Meta {
  trace::Meta record;
  SessionDriverMeta driver;
};

Meta buildSessionMeta(const SessionConfig& cfg, const std::string& platform,
                      const std::optional<devices::Device>& preset, Driver& driver, const std::string& run_id,
                      std::chrono::system_clock::time_point start) {
  std::string viewport = base::Sprintf("viewport-%dx%d@%vx", cfg.Width, cfg.Height, cfg.Scale);
  if (preset && preset->Touch) viewport += "-touch";
  SessionDriverMeta m;
  if (platform == "ios") {
    m = {"ios", "ios-simulator", "ios-phone", "tandrel-ios-quillon", "unknown", false};
  } else {
    m = {platform, "chromium", viewport, "tandrel-web-recorder", "0.24.0", platform == "web"};
  }
  if (auto* meta_driver = dynamic_cast<SessionMetaDriver*>(&driver)) {
    SessionDriverMeta d = meta_driver->SessionMeta();
    for (auto [mine, theirs] : {std::pair{&m.Platform, &d.Platform}, std::pair{&m.Renderer, &d.Renderer},
                                std::pair{&m.DeviceModel, &d.DeviceModel}, std::pair{&m.DriverName, &d.DriverName},
                                std::pair{&m.DriverVer, &d.DriverVer}}) {
      if (!theirs->empty()) *mine = *theirs;
    }
    m.RedactsShot = d.RedactsShot;
  }
  trace::Meta r;
  r.Schema = "tandrel.trace/1";
  r.Run = run_id;
  r.Commit = cfg.Commit;
  r.Dirty = cfg.Dirty;
  r.Source = cfg.Source;
  r.DataSource = cfg.DataSource;
  r.ProofLevel = cfg.ProofLevel;
  r.Core = {"tandrel-recorder", "0.1.0"};
  r.Driver = model::Driver{m.DriverName, m.DriverVer};
  r.Facets.Platform = m.Platform;
  r.Facets.Renderer = m.Renderer;
  r.Facets.DeviceModel = m.DeviceModel;
  r.Facets.Locale = cfg.Locale;
  r.Facets.Theme = cfg.ColorScheme;
  r.Facets.FoldState = preset ? preset->Fold : "";
  r.Facets.Role = cfg.Role;
  r.Facets.Account = cfg.Account;
  r.Facets.Seed = cfg.Seed;
  r.Facets.Input = "native-tap";
  r.Clock.WallStart = wallStartText(start);
  return {std::move(r), m};
}

base::Status makeRunFolder(const std::string& run_dir) {
  TRY_STATUS(paths::EnsurePrivateDir(run_dir));
  std::string artifacts = paths::Join(run_dir, "artifacts");
  if (::mkdir(artifacts.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Fail(base::PathErrno("mkdir", artifacts, errno));
  }
  if (::chmod(artifacts.c_str(), 0700) != 0) return base::Fail(base::PathErrno("chmod", artifacts, errno));
  return base::Ok();
}

}  // namespace

base::Result<std::shared_ptr<Session>> StartSession(const base::Context& ctx, SessionConfig cfg) {
  if (cfg.CacheDir.empty()) cfg.CacheDir = paths::CacheDir();
  if (cfg.Source.empty()) cfg.Source = model::kSourceAgent;
  if (cfg.DataSource.empty()) cfg.DataSource = model::kDataFixture;
  if (cfg.ProofLevel.empty()) cfg.ProofLevel = model::kProofRenderedFixture;
  if (cfg.Commit.empty() && !cfg.RepoRoot.empty()) {
    if (auto head = gitx::Head(ctx, cfg.RepoRoot)) cfg.Commit = *head;
  }
  if (cfg.Commit.empty()) cfg.Commit = "unknown";

  std::string platform = LowerASCII(text::TrimSpace(cfg.Platform));
  if (platform.empty()) platform = "web";
  if (platform != "web" && platform != "ios") {
    return base::Fail(base::Errorf("unsupported recording platform %q (want web or ios)", cfg.Platform));
  }
  std::optional<weburl::URL> base_url;
  if (std::string_view raw = text::TrimSpace(cfg.BaseURL); !raw.empty()) {
    auto parsed = weburl::Parse(raw);
    if (!parsed || parsed->scheme.empty() || parsed->Hostname().empty()) {
      return base::Fail(base::Errorf("invalid base URL %q", cfg.BaseURL));
    }
    base_url = std::move(*parsed);
  }
  std::optional<devices::Device> preset = resolveSessionViewport(cfg);

  std::shared_ptr<Session> s(new Session());
  s->run_id_ = newRunID();
  s->run_dir_ = paths::Join(cfg.CacheDir, "runs", s->run_id_);
  if (auto st = makeRunFolder(s->run_dir_); !st) return base::Fail(base::Errorf("create run folder: %w", st.error()));

  DriverChoice choice{cfg, platform, preset, s->run_id_};
  auto driver = TRY(openSessionDriver(ctx, choice));
  auto writer = trace::Create(paths::Join(s->run_dir_, "trace.ndjson"));
  if (!writer) {
    (void)driver->Close();
    return base::Fail(base::Errorf("create trace file: %w", writer.error()));
  }
  auto start = std::chrono::system_clock::now();
  Meta meta = buildSessionMeta(cfg, platform, preset, *driver, s->run_id_, start);
  if (auto st = (*writer)->Write(meta.record); !st) {
    (void)(*writer)->Close();
    (void)driver->Close();
    return base::Fail(base::Errorf("write trace meta: %w", st.error()));
  }
  s->cfg_ = std::move(cfg);
  s->preset_ = preset;
  s->platform_ = meta.driver.Platform;
  s->redacts_shot_ = meta.driver.RedactsShot;
  s->driver_ = std::move(driver);
  s->base_url_ = std::move(base_url);
  s->writer_ = std::move(*writer);
  s->wall_start_ = start;
  if (s->cfg_.Store) s->startFollower();
  return s;
}

void Session::startFollower() {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  follow_cancel_ = cancel;
  follow_done_.emplace();
  follower_ = std::thread([this, ctx = ctx, store = cfg_.Store, done = *follow_done_] {
    ingest::Options opt;
    opt.KeepSource = true;
    ingest::Outcome out = ingest::Follow(ctx, *store, run_dir_, opt, kFollowInterval, done);
    follow_err_ = out.Err;
    follower_returned_.Raise();
  });
}

Session::~Session() {
  bool finished;
  {
    std::lock_guard lock(mu_);
    finished = closed_;
  }
  if (follower_.joinable()) {
    if (!finished) follow_cancel_();
    follower_.join();
  }
  if (!finished && driver_) (void)driver_->Close();
}

base::Result<std::string> Session::StartJourney(const JourneyInput& in) {
  std::lock_guard lock(mu_);
  if (closed_) return base::Fail(ErrSessionClosed);
  trace::Journey j;
  j.ID = std::string(text::TrimSpace(in.ID));
  if (j.ID.empty()) j.ID = base::Sprintf("journey-%d", journeys_ + 1);
  j.Name = std::string(text::TrimSpace(in.Name));
  if (j.Name.empty()) j.Name = j.ID;
  j.Section = std::string(text::TrimSpace(in.Section));
  j.Intent = std::string(text::TrimSpace(in.Intent));
  j.Role = std::string(text::TrimSpace(in.Role));
  j.ExpectedOutcome = std::string(text::TrimSpace(in.ExpectedOutcome));
  j.Seed = std::string(text::TrimSpace(in.Seed));
  j.SourceRefs = in.SourceRefs;
  if (auto st = writer_->Write(j); !st) return base::Fail(base::Errorf("write journey record: %w", st.error()));
  journey_id_ = j.ID;
  ++journeys_;
  last_shot_.reset();
  return j.ID;
}

FinishOutcome Session::Finish(const base::Context& ctx, std::string_view status,
                                           std::string_view error) {
  std::unique_lock lock(mu_);
  if (closed_) {
    lock.unlock();
    finish_done_.Wait();
    return finish_;
  }
  closed_ = true;
  std::string st = status.empty() ? "passed" : std::string(status);
  std::string err_text(error);
  if (failed_steps_ > 0 && st == "passed") {
    st = "failed";
    if (err_text.empty()) err_text = first_failure_;
  }
  std::vector<base::Error> errs;
  trace::End end;
  end.Status = st;
  end.Error = err_text;
  if (auto w = writer_->Write(end); !w) errs.push_back(w.error());
  if (auto c = writer_->Close(); !c) errs.push_back(c.error());
  FinishResult res{run_id_, run_dir_, st, journeys_, steps_, failed_steps_, first_failure_, frames_, attributions_};
  lock.unlock();

  if (follower_.joinable()) {
    follow_done_->Raise();
    base::Select({follower_returned_.Case(), base::AfterCase(kFollowGrace), ctx.Case()});
    follow_cancel_();
    follower_.join();
    if (!follow_err_) errs.push_back(follow_err_.error());
  }
  if (auto c = driver_->Close(); !c) errs.push_back(c.error());

  finish_.Result = std::move(res);
  if (!errs.empty()) finish_.Err = base::Fail(base::Join(std::move(errs)));
  finish_done_.Raise();
  return finish_;
}

void Session::AttachServerAttribution(const ServerAttribution& a) {
  if (a.RequestID.empty()) return;
  std::lock_guard lock(server_mu_);
  server_attrs_[a.RequestID].push_back(a);
}

std::string Session::ActiveRequestID() const {
  std::lock_guard lock(server_mu_);
  return active_req_id_;
}

}  // namespace tandrel::recorder
