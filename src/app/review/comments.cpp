// Comments through the project's write interface: the save of a drawn
// comment with what lies under its pin, replies, edits, status and type
// moves. Their reload and callback are posted even after the project closed.
#include "app/review/comments.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>

#include "app/review/comments_ops.h"
#include "app/review/task_ops.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/project.h"
#include "areas/areas.h"
#include "base/format.h"
#include "base/log.h"
#include "model/now.h"
#include "rooms/edit_queue/edit_queue.h"
#include "store/capture/frame_scenes.h"
#include "store/capture/runs.h"
#include "store/collab/comment_status.h"
#include "text/unicode.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

base::Error commentsReadOnly() { return base::Error("the project can't be changed from here"); }

}  // namespace

SourceHit Comments::pinHit(const base::Context& ctx, const model::UITree* tree, double x, double y,
                          const model::Frame& frame) {
  if (!frame.Image || frame.Image->W <= 0) return {};
  SourceHit hit;
  hit.FrameID = frame.ID;
  hit.PX = x * static_cast<double>(frame.Image->W);
  hit.PY = y * static_cast<double>(frame.Image->H);
  if (tree) return sourceIn(*tree, frame, std::move(hit));
  auto own = frameTree(ctx, *p_.st_, frame);
  if (!own) {
    base::Log("app", "comment: what's under the pin: %v", own.error());
    return hit;
  }
  return sourceIn(*own, frame, std::move(hit));
}

base::Result<model::Comment> Comments::addComment(const base::Context& ctx, const std::string& author,
                                                 const CommentDraft& d,
                                                 std::shared_ptr<project::WriteInterface> w, bool guest) {
  // 1. Words.
  std::string words(text::TrimSpace(d.Text));
  if (words.empty()) return base::Fail(base::Error(std::string(kNeedsWords)));
  // 2, 3. The frame and the comment as drawn.
  model::Frame frame = TRY(store::GetFrame(ctx, *p_.st_, d.FrameID));
  model::Comment c;
  c.FrameID = frame.ID;
  c.StepID = frame.StepID;
  c.Pin = {clamp01(d.X), clamp01(d.Y)};
  c.Text = words;
  c.Photos = d.Photos;
  c.Author = author;
  c.Type = d.Type;
  c.Intent = std::string(model::kIntentFix);
  // 4. Areas inside the picture; the pin goes to the first one's centre.
  std::vector<model::Rect> cleaned = areas::Clean(d.Areas);
  if (!cleaned.empty()) {
    c.Pin = {cleaned[0].X + cleaned[0].W / 2, cleaned[0].Y + cleaned[0].H / 2};
    c.Areas = std::move(cleaned);
  }
  // 5. A scrolled state: only offsets its scene's layers have, held in reach.
  std::optional<model::UITree> scrolled;
  if (!d.Scroll.empty()) {
    auto scene = TRY(store::GetFrameScene(ctx, *p_.st_, frame.ID));
    if (!scene) return base::Fail(base::Error(std::string(kNoScene)));
    uiscene::State asked(d.Scroll.begin(), d.Scroll.end());
    uiscene::State held = scene->Hold(asked);
    if (!held.empty()) {
      c.Scroll = std::map<std::string, model::Point>(held.begin(), held.end());
      scrolled = scene->Scene.Tree(held);
    }
  }
  // 6, 7. What lies under the pin.
  SourceHit hit = pinHit(ctx, scrolled ? &*scrolled : nullptr, c.Pin.X, c.Pin.Y, frame);
  if (!hit.Name.empty() || hit.Found()) {
    std::string path;
    for (const std::string& p : hit.Path) path += (path.empty() ? "" : " > ") + p;
    c.Element = model::CommentElement{hit.Role, hit.Label, path, hit.CallSite(), true};
  }
  // 8, 9. The write, then the ties to code for a local project.
  if (!w) return base::Fail(commentsReadOnly());
  model::Comment saved = TRY(w->AddComment(ctx, c));
  if (guest) return saved;
  if (auto tied = anchorComment(ctx, saved, frame, hit); !tied) {
    base::Log("app", "anchors for %s: %v", saved.ID, tied.error());
  }
  return saved;
}

void Comments::AddComment(const CommentDraft& draft, std::function<void(base::Status, model::Comment)> done) {
  p_.app_->assertUI();
  std::string author = p_.app_->Person();
  auto w = p_.writes();
  const bool guest = isGuest(p_);
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, author, draft, w, guest, done = std::move(done)] {
    auto [limited, cancel] = base::WithTimeout(ctx, 60s);
    auto got = std::make_shared<base::Result<model::Comment>>(addComment(limited, author, draft, w, guest));
    cancel();
    p_.postAfterClose([got, done, self = p_.weak_from_this()] {
      auto p = self.lock();
      if (*got && p) p->reload();
      if (!done) return;
      if (*got) {
        done(base::Ok(), **got);
      } else {
        done(base::Fail(got->error()), model::Comment{});
      }
    });
  });
}

void Comments::AddReply(std::string_view comment_id, std::string_view text) {
  p_.app_->assertUI();
  std::string words(text::TrimSpace(text));
  if (words.empty()) return;
  // A reply written here is a person's wherever it is read: ByPerson travels
  // with the project, and in a shared session the collaborator mark keeps it
  // from matching anyone by name.
  const bool joined = Joined(p_);
  model::ThreadEntry e{PersonIn(*p_.app_, p_), words, model::Now(), joined, ""};
  e.ByPerson = true;
  auto w = p_.writes();
  std::string id(comment_id);
  // In a session the room answers it; until then the thread shows it waiting.
  if (joined) {
    waiting_[id].push_back(e);
    ++waitingSeen_;
  }
  p_.writeThen(
      [w, id, e](const base::Context& ctx) -> base::Status {
        return w ? w->AddThreadEntry(ctx, id, e) : base::Fail(commentsReadOnly());
      },
      [this, id, e](const base::Status& st) { replied(id, e, st); });
}

void Comments::replied(const std::string& id, const model::ThreadEntry& e, const base::Status& st) {
  // A reply the queue kept goes out later: it waits until the copy holds it.
  if (st || !base::Is(st.error(), rooms::edit_queue::ErrSaved)) {
    if (auto it = waiting_.find(id); it != waiting_.end()) {
      std::erase_if(it->second, [&](const model::ThreadEntry& w) { return w.At == e.At && w.Text == e.Text; });
      if (it->second.empty()) waiting_.erase(it);
      ++waitingSeen_;
    }
  }
  // The agent run holding a blocked comment hears of the reply.
  if (st && onReply) onReply(id, e.Text);
}

void Comments::keepWaiting(WaitingReplies kept) {
  for (auto& [id, entries] : kept) {
    auto& to = waiting_[id];
    to.insert(to.begin(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  ++waitingSeen_;
}

std::vector<model::ThreadEntry> Comments::Waiting(const model::Comment& c) const {
  auto it = waiting_.find(c.ID);
  if (it == waiting_.end()) return {};
  std::vector<model::ThreadEntry> out;
  for (const model::ThreadEntry& e : it->second) {
    const bool landed = std::any_of(c.Thread.begin(), c.Thread.end(), [&](const model::ThreadEntry& t) {
      return t.At == e.At && t.Text == e.Text;
    });
    if (!landed) out.push_back(e);
  }
  return out;
}

void Comments::EditComment(std::string_view comment_id, std::string_view seen, std::string_view words,
                          std::function<void(base::Status)> done) {
  p_.app_->assertUI();
  store::Actor actor{std::string(store::kActorPerson), p_.app_->Person()};
  auto w = p_.writes();
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, ctx, w, actor, id = std::string(comment_id), seen = std::string(seen),
                  next = std::string(text::TrimSpace(words)), done = std::move(done)] {
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    base::Status st = base::Ok();
    if (!w) {
      st = base::Fail(commentsReadOnly());
    } else if (auto edited = w->EditCommentTextFrom(limited, id, seen, next, actor); !edited) {
      st = base::Fail(edited.error());
    }
    cancel();
    p_.postAfterClose([st, done, self = p_.weak_from_this()] {
      if (auto p = self.lock()) p->reload();  // held while it runs
      if (done) done(st);
    });
  });
}

void Comments::SetCommentStatus(std::string_view comment_id, std::string_view status) {
  p_.app_->assertUI();
  // A move gives the comment's done result a new chance to be kept as history.
  p_.tasks().taskState->kept.erase(std::string(comment_id));
  p_.tasks().keptChanged();
  // Reopening a comment whose agent finished keeps the done task as history.
  if (status == model::kCommentOpen) {
    if (std::optional<Task> t = p_.tasks().TaskFor(comment_id); t && t->Done()) {
      p_.tasks().reopen(comment_id, t->Name, store::kActorPerson, p_.app_->Person());
      return;
    }
  }
  store::Actor actor{std::string(store::kActorPerson), p_.app_->Person()};
  auto w = p_.writes();
  p_.write([w, actor, id = std::string(comment_id), to = std::string(status)](const base::Context& ctx) -> base::Status {
    if (!w) return base::Fail(commentsReadOnly());
    return w->SetCommentStatus(ctx, id, to, actor);
  }, {});
}

void Comments::SetCommentType(const std::vector<std::string>& ids, std::string_view type) {
  p_.app_->assertUI();
  store::Actor actor{std::string(store::kActorPerson), p_.app_->Person()};
  auto w = p_.writes();
  p_.write([w, actor, ids, type = std::string(type)](const base::Context& ctx) -> base::Status {
    for (const std::string& id : ids) {
      if (!w) return base::Fail(commentsReadOnly());
      if (auto st = w->SetCommentType(ctx, id, type, actor); !st) {
        return base::Fail(base::Errorf("set the type of comment %s: %w", id, st.error()));
      }
    }
    return base::Ok();
  }, {});
}

void Comments::LastMove(std::string_view comment_id,
                       std::function<void(std::string, std::string, std::string, base::Status)> done) {
  p_.app_->assertUI();
  std::shared_ptr<store::Store> st = p_.st_;
  base::Context ctx = p_.ctx_;
  p_.startMapWorker([this, st, ctx, id = std::string(comment_id), done = std::move(done)] {
    auto [limited, cancel] = base::WithTimeout(ctx, 30s);
    auto history = store::CommentHistory(limited, *st, id);
    cancel();
    std::string to, name, at;
    base::Status err = base::Ok();
    if (!history) {
      err = base::Fail(history.error());
    } else if (!history->empty()) {
      to = history->back().To;
      name = history->back().Actor.Name;
      at = history->back().At;
    }
    p_.postAfterClose([done, to, name, at, err] {
      if (done) done(to, name, at, err);
    });
  });
}

}  // namespace tandrel::app
