/*
 * Keeps the state of a window's panes, replaces it when the project changes and answers which
 * panes can be seen. A reset first closes what is still running, then puts fresh files, tiles,
 * canvases and notices in place, carrying over a few view choices. Memory the old files held may
 * then be handed back by a background thread. Errors left on the project or the controller are
 * moved into the window's notice.
 */
#include "ui/shell/window/workspace.h"

#include <cxxabi.h>
#include <malloc.h>
#include <stop_token>
#include <thread>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "app/capture/capturing.h"
#include "app/review/comments_ops.h"
#include "app/root/app.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "app/root/window.h"
#include "base/error.h"
#include "base/result.h"
#include "text/ascii.h"
#include "ui/canvas/canvas.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/capture_face.h"
#include "ui/shell/window/pane_cards.h"
#include "ui/shell/window/plan_face.h"
#include "ui/shell/window/review_face.h"

namespace tandrel::ui::shell {

base::Result<std::string> paneFiles::photo(std::string_view name) const {
  auto p = project();
  if (!p) return std::unexpected(base::Error("no project is open"));
  return p->comments().Photo(name);
}

base::Result<std::string> paneFiles::screenPicture(std::string_view name, int64_t max_bytes) const {
  auto p = project();
  if (!p) return std::unexpected(base::Error("no project is open"));
  return p->capturing().FlowPicture(name, 350, max_bytes);
}

// Cancelling first means at most one release thread exists, and a new start begins the delays
// afresh. Without a release function of its own it uses malloc_trim, which gives free heap memory
// back to the system.
void memoryRelease::start() {
  cancel();
  auto release = this->release ? this->release : [] { ::malloc_trim(0); };
  // The function is copied into the thread, so the loop does not reach back into this object.
  thread_ = std::jthread([release](std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any cv;
    auto begun = std::chrono::steady_clock::now();
    for (auto d : kReleaseDelays) {
      std::unique_lock lock(mu);
      // Each delay counts from the start, not from the previous release: delays of 1 s and 5 s
      // would release at 1 s and 5 s, not at 1 s and 6 s.
      if (cv.wait_until(lock, stop, begun + d, [] { return false; })) return;
      // The wait returns false both when the time is up and when a stop is requested, so the token
      // has to tell them apart.
      if (stop.stop_requested()) return;
      release();
    }
  });
}

// A stop request wakes a waiting thread at once, but a release already under way is waited for.
void memoryRelease::cancel() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
  thread_ = {};
}

namespace {
std::vector<std::string> panes_of(const shownTile* s) { return shell::panes(s); }
}  // namespace

workspace::workspace(App& owner, MountMaker mounts) : a(owner), cards_(std::make_unique<paneCards>(*this)) {
  mounts(*this);
  capture().wireLive();
  capture().captureSeams();
  mapFace().taskSeams();
}

workspace::~workspace() { releaser.cancel(); }

std::shared_ptr<app::Project> workspace::project() const { return a.ctl().Project(); }

// Does nothing without a project. The local pointer keeps the project alive until f returns, even
// if f makes the controller let go of it.
void workspace::withProject(const std::function<void(app::Project&)>& f) {
  if (auto p = project()) f(*p);
}

// The sidebar's picture cache: a few cards' worth of screens, at the size
// the card shows them.
namespace {
std::unique_ptr<theme::Thumbs> newScreenPictures(App& a, const std::shared_ptr<paneFiles>& from) {
  auto t = std::make_unique<theme::Thumbs>();
  t->Pixels = 352;
  t->Keep = 12;
  // The cache holds the files weakly, so it does not keep those of a closed project alive. A read
  // that comes after they are gone gets an error.
  std::weak_ptr<paneFiles> weak = from;
  t->Read = [weak](std::string_view name, int64_t most) -> base::Result<std::string> {
    auto f = weak.lock();
    if (!f) return std::unexpected(base::Error("no project is open"));
    return f->screenPicture(name, most);
  };
  t->Redraw = [&a] { a.redraw(); };
  return t;
}
}  // namespace

void workspace::reset() {
  ++resets;
  a.previewSeen.clear();
  int mode = minimapNamed(a.window.Minimap);
  // Live, the preview and the decodes must end before the state they use is replaced below.
  close();
  mapFace().forgetComponents();
  if (files && files->swapOut()) releaser.start();
  // The side tab and the inspector's details are saved here and put back below, so they outlast
  // the steps in between.
  std::string tab = sideTab;
  bool details = inspDetails;
  files = std::make_shared<paneFiles>();
  // Made after the new files, because the cache is bound to the object passed here.
  screenPictures = newScreenPictures(a, files);
  realRoot.clear();
  lead.clear();
  tiles = defaultTiling();
  panes.clear();
  shownTiles.reset();
  geo = {};
  cards_->reset();
  tileEdges.clear();
  keysTo.clear();
  selected.clear();
  lastJourney.clear();
  inspectorOpen = true;
  capture().resetCapture();
  settled = false;
  notice.clear();
  noticeIn.clear();
  noticeAt = {};
  noticeHelp.clear();
  noticeAct.reset();
  noticeStays = false;
  menuOpen_.clear();
  sideTab = tab;
  inspDetails = details;
  // The plan side belongs to the project that went.
  plan().dropPlan();
  mapCanvas = std::make_shared<paneCanvas>(paneCanvas{"map"});
  // Both pointers share one canvas, so the current canvas starts out as the map's.
  canvas = mapCanvas;
  minimap = mode;
  mapFace().resetMap();
  review().resetReview();
  // The Tasks pane's side, the board rename, the ticket, the questions and
  // the session panes.
  plan().resetPlan();
  ticket.clear();
  settings().resetAsks();
  // A failed Live start belongs to the project that went.
  mapFace().forgetLiveFailure();
  // Undoes the mark close() set above, now that the new state is complete.
  closed_ = false;
}

void workspace::close() {
  // Live and the preview end with the window or the project.
  capture().leavePreview();
  capture().leaveLive();
  // Decodes finishing after this are dropped; the canvases go at the reset.
  if (mapCanvas && mapCanvas->cv) mapCanvas->cv->Close();
  for (auto& [id, st] : panes)
    if (st.canvas && st.canvas->cv) st.canvas->cv->Close();
  closed_ = true;
}

// Hidden panels override everything else and leave just the lead pane. The inspector needs both a
// selection and its open flag. An id whose type is not found counts as visible.
bool workspace::visible(const std::string& id) const {
  if (a.panelsHidden) return id == leadShown();
  if (id == "inspector") return !selected.empty() && inspectorOpen;
  const paneType* t = typeOf(id);
  return !t || t->visible(id);
}

paneType* workspace::typeOf(const std::string& id) const {
  auto [s, ok] = tiles.spec(id);
  return ok ? paneKinds.find(s.Kind) : nullptr;
}

// Falls back in order when the lead is no longer tiled: the first map, then the focused tile.
std::string workspace::leadShown() const {
  std::string l = leadID();
  if (tiles.has(l)) return l;
  if (auto m = tiles.firstMap(); !m.empty()) return m;
  return tiles.Focus;
}

bool workspace::paneOnShow(const std::string& id) const {
  if (!tiles.has(id)) return false;
  // Being tiled is not enough: the tiling is filtered through visible(), and the id must be among
  // the panes that remain.
  auto s = tiles.shown([this](const std::string& p) { return visible(p); });
  auto ids = panes_of(s.get());
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

int workspace::panesOnShow() const {
  int n = 0;
  for (const auto& id : shell::panes(tiles.Root.get()))
    if (visible(id)) ++n;
  return n;
}

// Each error is cleared once it is said, so the next call does not repeat it.
void workspace::errorsToNotices(app::Project& p) {
  if (!p.Err.empty()) {
    // The text goes in as an argument, so a percent sign in an error is not read as a format.
    say("%s", app::PlainError(base::Error(p.Err)));
    p.Err.clear();
  }
  auto& c = a.ctl();
  if (!c.Err.empty()) {
    std::string words = c.ErrDetail.empty() ? app::PlainError(base::Error(c.Err)) : c.Err;
    auto nl = words.find('\n');
    // The first line becomes the notice and the rest its help: "Cannot open\n disk full " gives
    // "Cannot open" and "disk full". Without a line break the whole text is the notice.
    std::string first(text::TrimASCIISpace(std::string_view(words).substr(0, nl)));
    std::string rest = nl == std::string::npos ? "" : std::string(text::TrimASCIISpace(std::string_view(words).substr(nl + 1)));
    if (c.ErrStays) {
      sayKept(first);
    } else {
      say("%s", first);
    }
    // A detail from the controller takes the place of the message's further lines.
    noticeHelp = c.ErrDetail.empty() ? rest : c.ErrDetail;
    c.Err.clear();
    c.ErrDetail.clear();
    c.ErrStays = false;
  }
}

}  // namespace tandrel::ui::shell
