// The review mount: comment pins on the canvases and their saved notice,
// the composer's photos, the thread panes and the ticket, the comment rows
// of the menus, and the one pending deletion. The workspace holds it; the
// window reaches it through `ReviewFace`, the folders after review through
// `ws.reviewPanes()`.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/review/comment_ties.h"
#include "app/review/delete.h"
#include "app/root/project.h"
#include "ui/canvas/canvas.h"
#include "ui/comments/panel.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/review_face.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/thumbs.h"

namespace tandrel::ui::shell {

// A thread pane's state, held in its paneState: its panel, the comment it
// opened last, the project version, task files and refreshes its items were
// built for, and whether it opened its subject once.
struct threadPane {
  std::shared_ptr<comments::Panel> panel;
  std::string openComment;
  int64_t version = -1, tasks = -1, refreshed = -1, waiting = -1;
  bool opened = false;
};

class ReviewPanes final : public ReviewFace {
 public:
  explicit ReviewPanes(workspace& w) : ws(w), a(w.a) { addPaneKinds(); }
  // Registers the thread and ticket kinds (review_kinds.cpp).
  void addPaneKinds();

  workspace& ws;
  App& a;

  // What the window asks each frame (ReviewFace).
  void showSaved(app::Project& p) override;
  void followCheck(app::Project& p) override;
  void resetReview() override;
  // The panes its kinds draw (review_kinds.cpp): a thread pane by its id,
  // and the ticket; a thread pane's comments: the one open in its panel now
  // (none before the panel is made), and the one it opened last, kept as
  // its subject (empty when none).
  void threadPaneView(fw::Ui& ui, app::Project& p, const std::string& id);
  void ticketView(fw::Ui& ui, app::Project& p);
  std::optional<std::string> threadOpen(const std::string& pane) const;
  std::string threadKept(const std::string& pane) const;
  std::string shownThread() const override;
  std::string threadOnShow() const override;
  bool showComment(const std::string& id) override;

  // Comment pins (pin_drop.cpp, pin_box.cpp): a comment drawn on a canvas
  // and saved, a pin's popover, its menu, opening and editing it.
  void wirePins(canvas::Options& o, const std::string& pane) override;
  canvas::PinBoxes pinBoxes() override;
  void pinMenu(app::Project& p, fw::Menu& m, const std::string& pane, canvas::Canvas& cv,
               const std::string& id) override;
  void dropPin(const std::string& pane, const canvas::PinDrop& d);
  void openPinOn(canvas::Canvas& cv, const std::string& id);
  void editPinOn(canvas::Canvas& cv, const std::string& id);
  std::pair<canvas::PinBox, bool> pinBoxContent(const std::string& id);
  void editComment(const std::string& id, const std::string& from, const std::string& text);
  // The one comment whose saved notice waits for the reload that holds it.
  struct savedNotice {
    std::string id;
    std::function<std::string(int64_t number)> words;
  };

  // The composer's photos (photos.cpp). The cache is made with the first
  // composer, kept for the window's life, and reads through the files of
  // whichever project is open at the time.
  canvas::ComposerPhotos composerPhotos(const std::string& pane) override;
  void attachPhotos(const std::string& pane, const std::vector<model::Photo>& photos, const base::Status& err);
  struct photoSource {
    std::atomic<std::shared_ptr<paneFiles>> files;
  };
  theme::Thumbs* makePhotoThumbs();

  // A comment's code anchors and area links, once, for its thread
  // (areas.cpp, ticket.cpp).
  void loadAnchors(app::Project& p, const std::string& id);
  void loadAreaLinks(app::Project& p, const std::string& id);
  void tookAreaLinks(app::Project& p, const std::string& id, const app::AreaLinks& got);

  // Threads (threads.cpp): opening one with its frame, the panels' items
  // with the closing moves read lazily, the link check.
  struct statusMove {
    std::string To, By, At;
  };
  struct moveAsk {
    std::string id, status;
  };
  // Thread panels build their items again after it.
  void refreshThreads();
  void openThreadOn(canvas::Canvas& cv, const std::string& id);
  std::string pinFrameOn(app::Project& p, canvas::Canvas& cv, const std::string& id);
  std::vector<comments::Item> threadItems(app::Project& p);
  comments::Move lastMove(app::Project& p, const std::string& id, const std::string& status);
  void readMoves(app::Project& p);
  std::string boxTakesReplies() const;
  bool threadShows() const;
  void CheckAtHead() override;
  // Shows a comment as the ticket, or reveals the thread pane that shows it.
  void ticketOf(const std::string& id);

  // The ticket and the thread panes (ticket.cpp).
  void openTicket(app::Project& p, const std::string& id) override;
  void closeTicket();
  // The actions of every comment thread panel; close is the panel's Close.
  comments::Actions threadActions(std::function<void()> close);
  // A thread pane: its panel kept in step with the project, the comment it
  // opens last kept as its subject.
  void followThreadPane(app::Project& p, const std::string& id);
  void ensureTicketPane(app::Project& p);
  std::string threadShownIn(const std::string& id) const;
  void followTicket(app::Project& p);

  // The rows that act on one comment (comment_rows.cpp).
  std::vector<Command> commentCommands(std::string_view reason, std::function<std::string()> id,
                                       const MenuState& m) override;
  Command dismissCommand(std::string_view reason, std::function<std::string()> id, const MenuState& m) override;
  Command commentTypeCommand(std::string_view reason, std::function<std::string()> id, const MenuState& m) override;
  Command giveToCommand(std::string_view reason, std::function<std::string()> id, const MenuState& m) override;
  void writeTaskOf(const std::string& id);
  // Gives the one comment to the agent; a refusal becomes the notice.
  void giveOf(const std::string& id, const std::string& agent);
  void setStatusOf(const std::string& id, std::string_view status);
  void deleteOf(const std::string& id);

  // Deletions (delete.cpp): one confirmation at a time.
  struct deleteAsk {
    std::string project;
    std::vector<std::string> ids, journeys;
    std::string what;
    std::vector<std::string> boards;
    std::string epic, column;
    bool focused = false;  // Delete has taken the keyboard once
  };
  void setDeleting(deleteAsk d);
  void askDelete(const std::vector<std::string>& ids);
  void askDeleteEpic(app::Project& p, const std::string& id);
  void askDeleteColumn(app::Project& p, const std::string& id);
  void askDeleteBoard(app::Project& p, const std::string& id) override;
  // The sidebar's picked sections and journeys, with the journeys that go
  // on from them; the notice says why when journeys can't be deleted now.
  void askDeleteJourneys(app::Project& p, const sidebar::JourneyPick& pick) override;
  // What the pending confirmation asks now: (title, body, the deletion);
  // none when it was dropped. It shrinks as its items go.
  struct deleteQuestion {
    std::string title, body;
    std::function<void()> run;
  };
  std::optional<deleteQuestion> deleteNow(app::Project& p);
  void deleted(const app::CommentsDeleted& got, const base::Status& err);
  void journeysDeleted(const app::JourneysDeleted& got, const base::Status& err);

  // Pins, threads and deletions: what they keep between frames.
  std::optional<savedNotice> saved;
  std::map<std::string, std::vector<model::Anchor>> anchors;
  std::map<std::string, app::AreaLinks> areaLinks;
  theme::Thumbs* photoThumbs = nullptr;  // the composer's photo cache, when made
  std::map<std::string, statusMove> lastMoves;
  std::map<std::string, std::shared_ptr<moveAsk>> movesAsked;
  std::deque<std::shared_ptr<moveAsk>> movesWaiting;
  int movesReading = 0;
  bool movesRead = false;
  bool checkAsked = false;
  int64_t threadsRefreshed = 0;  // thread panels build their items again when it moves
  std::optional<deleteAsk> deleting;
  // The ticket's thread panel, made with the first ticket, and the comment,
  // project version, task files and refreshes its items were built for.
  struct ticketThread {
    std::string opened;
    std::unique_ptr<comments::Panel> thread;
    int64_t itemsVersion = -1, itemsFiles = -1, itemsRefreshed = -1, itemsWaiting = -1;
  };
  ticketThread ticketSide;
  std::shared_ptr<photoSource> photoFrom = std::make_shared<photoSource>();
  std::unique_ptr<theme::Thumbs> photoCache;
};

inline ReviewPanes& workspace::reviewPanes() const { return static_cast<ReviewPanes&>(*reviewPanes_); }

}  // namespace tandrel::ui::shell
