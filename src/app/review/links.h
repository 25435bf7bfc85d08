// The project's code links: the anchoring engine (with the outline helper
// started once per project), the anchor blob folder, link checks at a
// commit and the commit the links last followed (links.json).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "anchors/engine.h"
#include "app/root/clock.h"
#include "base/error.h"
#include "model/collab.h"

namespace tandrel::symbols {
class Client;
}

namespace tandrel::app {

class Project;

// The outcome of the latest link check, for the interface.
struct LinkCheck {
  bool Running = false;
  std::string Commit;  // as asked; the full commit id once resolved
  std::string Why;     // "person" or "map"
  int64_t Checked = 0;
  std::map<std::string, int64_t> States;
  int64_t Failed = 0;
  int64_t Links = 0;
  std::vector<std::string> Comments;
  std::map<std::string, std::string> Updated;  // anchor id to its new state
  std::string Err;
  std::string Ended;  // stored time; empty when the check ended early
};

// The statuses whose comments take part in a check.
bool openForLinks(std::string_view status);

// The engine's file contents under git blob ids, in the project's
// anchor-blobs folder: one file per id, written once (0600).
class anchorBlobs final : public anchors::BlobStore {
 public:
  explicit anchorBlobs(std::string dir) : dir_(std::move(dir)) {}
  base::Result<std::optional<std::string>> GetBlob(std::string_view id) override;
  base::Status PutBlob(std::string_view id, std::string_view bytes) override;
  // "anchors: %q is not a blob id" unless 40 or 64 lower-case hex digits.
  base::Result<std::string> path(std::string_view id) const;

 private:
  std::string dir_;
};

// The engine in use: closing the links waits until every use has ended.
struct engineUse {
  std::shared_ptr<anchors::Engine> eng;
  std::shared_lock<std::shared_mutex> held;
};

// The project's link keeper. mu guards the making and closing; run is held
// for a whole check; use is held shared while the engine is used.
struct linkKeeper {
  std::mutex mu;
  bool made = false;
  std::shared_ptr<anchors::Engine> eng;
  std::shared_ptr<symbols::Client> client;
  std::optional<base::Error> err;
  bool closed = false;
  std::mutex run;
  std::shared_mutex use;
};

// Whether an anchor's place moved: none before, another state, path (after
// unquoting) or line range.
bool linkMoved(const std::optional<model::AnchorCurrent>& before, const model::AnchorCurrent& now);
std::string linkStateFile(std::string_view root_commit);
// The commit the links last followed; empty when none or unreadable.
std::string loadLinkState(std::string_view root_commit);
void saveLinkState(std::string_view root_commit, std::string_view commit);
// The map commit moved: checks the links there (UI thread).
void followMap(Project& p);
// Closes the engine and stops the outline helper; later ties fail.
void closeLinks(Project& p);

}  // namespace tandrel::app
