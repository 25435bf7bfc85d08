// The journey map of an open project: its view, layout, looks, device stacks, board maps and
// pictures.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/map/boards.h"
#include "app/map/devices.h"
#include "app/map/looks.h"
#include "app/map/map.h"
#include "app/map/map_view.h"
#include "app/root/clock.h"
#include "app/root/project.h"
#include "app/root/topic.h"
#include "base/result.h"
#include "base/sync.h"
#include "lod/generator.h"
#include "store/capture/frame_scenes.h"
#include "store/capture/impact.h"

namespace tandrel::app {

// Screenshots (screenshots.cpp): a local project's picture files for a load
// (each blob once, none of hidden runs, none for a guest).
std::map<std::string, std::string> localScreenshots(const base::Context& ctx, const Project& p,
                                                    const store::ProjectView& view,
                                                    const std::unordered_set<std::string>& hidden);
// Thumbnails asked for the map's frames, and
// one picture's thumbnails (once per blob; nothing without blob, path or
// generator); the picture paths a guest's reloaded map keeps.
void askThumbnails(Project& p);
void askThumbs(Project& p, const std::string& blob, const std::string& path);
void keepGuestShots(const Snapshot& previous, Snapshot& next);

class MapOps final : public Topic {
 public:
  explicit MapOps(Project& p) : p_(p) {}
  void stop() override;
  // The thumbnail generator starts with the project and closes with it; a
  // load's snapshot keeps a guest's pictures, prunes the looks and asks for
  // thumbnails (screenshots.cpp).
  void started() override;
  void reloading(MapChoices& choices) override;
  void installing(const Snapshot& previous, Snapshot& next) override;
  void loaded(bool again, const MapChoices& asked) override;
  void closed() override;

  // The map's view (map_view.cpp). UI thread.
  app::MapView MapView() const;
  void SetMapView(const app::MapView& v);
  void SearchMap(std::string_view text);
  void ShowScreen(std::string_view screen);
  // The server-calls map (on) or the journey map (off).
  void ShowCore(bool on);
  void ShowSeed(std::string_view seed);
  void ShowRole(std::string_view role);
  void FitMapTo(double width, double height);
  bool MapLaying() const;
  void KeepMapCurrent();
  void relayout();
  void MapOf(std::function<void(std::shared_ptr<const app::Map>)> done, const app::MapView& v);
  void LoadFrameScene(std::string_view frame_id,
                      std::function<void(std::optional<store::FrameScene>, base::Status)> done);
  void AskSceneThumbs(const store::FrameScene* scene);
  // The device stack of a screen (devices.cpp). UI thread.
  std::optional<DeviceStack> DevicesOf(std::string_view screen, std::string_view frame_id) const;
  bool StackHas(std::string_view frame_id) const;
  void AskStackThumbs(const DeviceStack& stack);
  mapState maps;
  std::string ranAsked;  // the code query being answered
  // Code queries (map_view.cpp): asks the store what ran the query's code
  // and shows the answer in the chosen view while it is still the latest
  // question. UI thread.
  void askRan(std::string_view text, const store::CodeQuery& q);

  // Looks (looks.cpp). UI thread. Changes go through setLooks (undo, save,
  // count, relayout) unless they are the same looks again.
  const app::Looks& Looks() const { return p_.settings.LooksOf; }
  const app::Look& MapLook() const { return p_.settings.LooksOf.Map; }
  int64_t LooksSeen() const { return looksSeen; }
  bool CanUndoLooks() const { return !lookUndo.empty(); }
  void SetMapLook(const app::Look& look);
  void ApplyLookToAll(const app::Look& look);
  void SetScreenLook(const std::string& screen, const app::Look& look);
  void UseMapLook(const std::string& screen) { SetScreenLook(screen, app::Look{}); }
  void SetItemLook(const std::string& board, const std::string& item, const app::Look& look);
  void ApplyLookToBoard(const std::string& board, const app::Look& look);
  void setLooks(const app::Looks& next);
  void applyLooks(app::Looks next);
  bool UndoLooks();
  std::vector<OfferedLook> LooksOffered() const;
  bool CoreDraws(std::string_view platform) const;
  std::vector<app::Looks> lookUndo;  // oldest first, at most kLookUndo
  int64_t looksSeen = 0;

  // Boards as the snapshot holds them (boards.cpp). UI thread.
  std::vector<BoardPage> Boards() const;
  std::pair<BoardPage, bool> BoardByID(std::string_view id) const;
  // The notes waiting to be sent that the board maps draw (boards.cpp). UI
  // thread: each change asks for a reload, whose maps draw it. A join of the
  // same room takes them from the session it ends to the one it opens.
  void WaitNote(const WaitingNote& n);
  void NoteAnswered(const WaitingNote& n);
  std::vector<WaitingNote> takeWaitingNotes();
  void keepWaitingNotes(std::vector<WaitingNote> kept);
  // Forgets the waiting notes the snapshot's boards hold: once landed, a
  // note removed later must not come back as waiting.
  void forgetLandedNotes();

  std::unordered_set<std::string> thumbsAsked;  // pictures handed to the generator
  // Screenshots on demand in a joined project (screenshots.cpp). UI thread.
  // Tiers 0 to 2 are previews 135, 270 and 540 wide, 3 the original.
  void RequestScreenshot(std::string_view hash, int tier);
  std::array<std::string, 4> ScreenshotPaths(std::string_view hash) const;
  struct screenshotQueue {
    // Every request; the zero time: never again, else the earliest retry.
    std::map<std::pair<std::string, int>, WallTime> asked;
    std::array<std::deque<std::string>, 4> waiting;  // oldest first
    std::map<std::string, std::array<std::string, 4>, std::less<>> files;
    int active = 0;  // at most 4
  };
  screenshotQueue screenshots;
  int64_t ThumbsReady = 0;

 private:
  friend void askThumbs(Project& p, const std::string& blob, const std::string& path);
  friend void askThumbnails(Project& p);
  void startShots();
  void shotArrived(const std::string& hash, int tier, base::Result<std::string> got);

  Project& p_;
  std::shared_ptr<const std::vector<WaitingNote>> waitingNotes_;
  std::unique_ptr<lod::Generator> thumbs_;
  // The single relayout.
  MapInput mapInputNow(const app::MapView& v, int64_t version) const;
  std::jthread layouter_;
  // Picture fetches run on at most four threads kept while the project is
  // open: a thread started per fetch cost a tenth of a guest's picture time.
  // The queue hands out no more fetches than threads, so a send never waits.
  base::Chan<std::function<void()>> shotJobs_{4};
  std::vector<std::jthread> shotWorkers_;
  void runShot(std::function<void()> fetch);
};

inline MapOps& Project::map() const { return static_cast<MapOps&>(*map_); }

}  // namespace tandrel::app
