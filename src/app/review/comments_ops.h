// Comments on an open project: writing them, their ties to code and the code links, photos, and
// deleting comments and journeys.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/code/source_hit.h"
#include "app/review/comment_ties.h"
#include "app/review/comments.h"
#include "app/review/delete.h"
#include "app/review/links.h"
#include "app/review/photos.h"
#include "app/root/project.h"
#include "app/root/topic.h"
#include "base/context.h"
#include "base/result.h"
#include "model/capture.h"
#include "model/collab.h"
#include "model/uitree.h"
#include "project/write_interface.h"
#include "store/store.h"

namespace tandrel::app {

class Comments final : public Topic {
 public:
  // Made after the capture topic: tells it whether a journey deletion runs.
  explicit Comments(Project& p);
  // The link keeper follows the map commit from the start of a local project
  // and after every load, and closes with the project (links.cpp).
  void startedHere() override;
  void loaded(bool again, const MapChoices& asked) override;
  void closed() override;

  // Deleting comments and journeys (delete.cpp, delete_journeys.cpp). UI
  // thread; done runs on the UI thread, never once the project closed. How
  // many task files go with the comments; the deletion of comments as the
  // person (remove moves one file to the trash); why journeys can't be
  // deleted now (empty when they can); the deletion of journeys.
  int64_t TaskFiles(const std::vector<std::string>& ids) const;
  void DeleteComments(const std::vector<std::string>& ids, removeFunc remove,
                      std::function<void(CommentsDeleted, base::Status)> done);
  std::string DeleteWaits() const;
  void DeleteJourneys(const std::vector<std::string>& ids, std::function<void(JourneysDeleted, base::Status)> done);
  bool deleting = false;  // a journey deletion runs
  // Their workers.
  std::pair<CommentsDeleted, base::Status> deleteComments(const base::Context& ctx, const std::vector<std::string>& ids,
                                                          const removeFunc& remove, bool sweep,
                                                          const store::Actor& actor,
                                                          std::shared_ptr<project::WriteInterface> w, bool guest);
  std::pair<JourneysDeleted, base::Status> deleteJourneys(const base::Context& ctx, const std::vector<std::string>& ids);
  // Comment photos (photos.cpp). UI thread: pictures at paths, in order, or
  // one pasted picture, stored on a worker (60 s) whose done is posted even
  // after the close; storePhotos runs any such step. Photo reads a stored
  // picture's bytes on the calling thread (30 s).
  void StorePhotos(const std::vector<std::string>& paths, photosDone done);
  void StorePastedPhoto(std::string bytes, photosDone done);
  void storePhotos(photosDone done, photosWork work);
  base::Result<std::string> Photo(std::string_view hash) const;

  // Comments and their ties to code (comments.cpp, comment_ties.cpp), and the
  // code links (links.cpp). UI thread unless said; every callback runs on the
  // UI thread and may be empty.
  void AddComment(const CommentDraft& draft, std::function<void(base::Status, model::Comment)> done);
  void AddReply(std::string_view comment_id, std::string_view text);
  // The replies written here in a shared session that the room has not
  // answered yet (a dropped connection keeps them queued), oldest first;
  // one that the copy already holds is left out.
  std::vector<model::ThreadEntry> Waiting(const model::Comment& c) const;
  // The answer of a reply's write, on the UI thread, after its error line
  // and reload.
  void replied(const std::string& id, const model::ThreadEntry& e, const base::Status& st);
  // Counts the changes of what waits, for a view that keeps its items.
  int64_t WaitingSeen() const { return waitingSeen_; }
  // What waits, by comment id, as a join of the same room hands it from the
  // session it ends to the one it opens, whose queue still holds it.
  using WaitingReplies = std::map<std::string, std::vector<model::ThreadEntry>, std::less<>>;
  WaitingReplies takeWaiting() { return std::exchange(waiting_, {}); }
  void keepWaiting(WaitingReplies kept);
  // Told of each saved reply (comment id, words), so an agent run holding a
  // blocked comment hears of it; set by the agent runs when they are made.
  std::function<void(std::string_view, std::string_view)> onReply;
  void EditComment(std::string_view comment_id, std::string_view seen, std::string_view words,
                   std::function<void(base::Status)> done);
  void SetCommentStatus(std::string_view comment_id, std::string_view status);
  void SetCommentType(const std::vector<std::string>& ids, std::string_view type);
  // The latest status move: to, actor name, time; empty texts when none.
  void LastMove(std::string_view comment_id,
                std::function<void(std::string, std::string, std::string, base::Status)> done);
  // Workers: the save of a drawn comment and what lies under its pin.
  base::Result<model::Comment> addComment(const base::Context& ctx, const std::string& author, const CommentDraft& d,
                                          std::shared_ptr<project::WriteInterface> w, bool guest);
  SourceHit pinHit(const base::Context& ctx, const model::UITree* tree, double x, double y, const model::Frame& frame);
  base::Status anchorComment(const base::Context& ctx, const model::Comment& c, const model::Frame& frame,
                             const SourceHit& hit);
  base::Result<std::vector<areas::Site>> areaSites(const base::Context& ctx,
                                                   const std::map<std::string, model::Point>& scroll,
                                                   const std::vector<model::Rect>& marked, const model::Frame& frame);
  base::Result<app::AreaLinks> areaLinks(const base::Context& ctx, std::string_view comment_id);
  void AreaLinks(std::string_view comment_id, std::function<void(app::AreaLinks, base::Status)> done);
  void Anchors(std::string_view comment_id, std::function<void(std::vector<model::Anchor>, base::Status)> done);
  // The link keeper: the engine (any thread), checks at a commit.
  base::Result<engineUse> anchorEngine();
  void CheckLinks(std::string_view ref);
  void startLinkCheck(std::string_view ref, std::string_view why, std::function<void(const app::LinkCheck&)> done);
  base::Status reanchor(const base::Context& ctx, std::string_view ref, app::LinkCheck& out);
  std::shared_ptr<linkKeeper> links = std::make_shared<linkKeeper>();
  app::LinkCheck LinkCheck;

  // One task comment per component of the finding, one at a time, then an
  // epic of them (find_epics.cpp): done(epic id, comments made, error).
  void EpicFromFind(std::shared_ptr<const Components> c, int64_t find,
                    std::function<void(std::string, int64_t, base::Status)> done);

 private:
  friend void followMap(Project& p);
  friend base::Result<std::shared_ptr<Project>> loadProject(const base::Context& ctx, App* app, std::string root,
                                                            std::string root_commit, bool demo);

  Project& p_;
  WaitingReplies waiting_;
  int64_t waitingSeen_ = 0;
  std::string linksFollowed_;  // the commit the comment links last followed
};

inline Comments& Project::comments() const { return static_cast<Comments&>(*comments_); }

}  // namespace tandrel::app
