// The review folder's pane states in the workspace: the comment pins'
// saved notice, anchors and area links, the threads' last moves, the
// pending deletion and the composer's photo cache.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/root/project.h"
#include "ui/shell/window/mount.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/thumbs.h"

namespace tandrel::ui::shell {

class ReviewPanes final : public Mount {
 public:
  // Links, comment pins, threads and deletions (links.cpp, pin_drop.cpp,
  // pin_box.cpp, photos.cpp, areas.cpp, threads.cpp, delete.cpp).
  std::optional<workspace::savedNotice> saved;
  std::map<std::string, std::vector<model::Anchor>> anchors;
  std::map<std::string, app::AreaLinks> areaLinks;
  theme::Thumbs* photoThumbs = nullptr;  // the composer's photo cache, when made
  // Threads.
  std::map<std::string, workspace::statusMove> lastMoves;
  std::map<std::string, std::shared_ptr<workspace::moveAsk>> movesAsked;
  std::deque<std::shared_ptr<workspace::moveAsk>> movesWaiting;
  int movesReading = 0;
  bool movesRead = false;
  bool checkAsked = false;
  int64_t threadsRefreshed = 0;  // thread panels build their items again when it moves
  // Deletions: one confirmation at a time.
  std::optional<workspace::deleteAsk> deleting;
  // The ticket's thread panel (ticket.cpp), made with the first ticket, and
  // the comment, project version, task files and refreshes its items were
  // built for.
  struct ticketThread {
    std::string opened;
    std::unique_ptr<comments::Panel> thread;
    int64_t itemsVersion = -1, itemsFiles = -1, itemsRefreshed = -1;
  };
  ticketThread ticketSide;

  // The composer's photo cache (photos.cpp): made with the first composer,
  // kept for the window's life, and reading through the files of whichever
  // project is open at the time.
  std::shared_ptr<workspace::photoSource> photoFrom = std::make_shared<workspace::photoSource>();
  std::unique_ptr<theme::Thumbs> photoCache;
};

inline ReviewPanes& workspace::reviewPanes() const { return static_cast<ReviewPanes&>(*reviewPanes_); }

}  // namespace tandrel::ui::shell
