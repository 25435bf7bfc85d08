// Shared sessions: the share refusals, sharing (publish, then join as the
// owner), joining an invite as the joined project, the session view,
// presence and the local-only answer.
#include <filesystem>
#include <vector>

#include "app/capture/capturing.h"
#include "app/code/code_views.h"
#include "app/open/compose.h"
#include "app/open/session.h"
#include "app/open/sharing.h"

#include "app/code/components_page.h"
#include "app/map/devices.h"
#include "app/map/map_ops.h"
#include "app/review/comments_ops.h"
#include "app/root/app.h"
#include "app/root/pending.h"
#include "app/root/project.h"
#include "base/format.h"
#include "base/log.h"
#include "paths/paths.h"
#include "rooms/dial/dial.h"
#include "rooms/edit_queue/edit_queue.h"
#include "rooms/guest/guest.h"
#include "rooms/intents/intents.h"
#include "rooms/publish/publish.h"
#include "store/collab/boards.h"
#include "store/collab/comments.h"
#include "store/store.h"

namespace tandrel::app {

using namespace std::chrono_literals;

std::string ShareWhy(const App& a) {
  const auto& p = a.Project();
  if (!p) return "Open a project first";
  if (p->Demo) return "The demo can't be shared";
  if (Joined(*p)) return "This project is already shared";
  if (p->capturing().Capture.Running) return "Wait for the capture to finish";
  if (!a.Opening.empty()) return "A session is opening";
  return "";
}

bool CanShareProject(const App& a) { return ShareWhy(a).empty(); }

namespace {

// A limit as a person reads it: "20 s", or "300 ms" below whole seconds.
std::string limitWords(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return base::Sprintf("%d s", limit.count() / 1000);
  return base::Sprintf("%d ms", limit.count());
}

// What a join of the same room takes, at the hand-over, from the session it
// closes: the replies and notes shown waiting (its queue still holds them),
// the panes the person had, and the words the session ended with.
struct handedOver {
  std::atomic<bool> handed = false;
  Comments::WaitingReplies waiting;
  std::vector<WaitingNote> notes;
  std::string panes;
  std::string ended;
};

// The joined project of the room keeps what the earlier session showed; one
// opened again after a failed join reads as ended.
void keepSession(Project& p, handedOver& kept) {
  if (!kept.handed) return;
  if (!kept.waiting.empty()) p.comments().keepWaiting(std::move(kept.waiting));
  p.map().keepWaitingNotes(std::move(kept.notes));
  if (!kept.panes.empty()) p.SetPanes(kept.panes);
  if (!p.guest->done().Raised()) return;
  p.sessionEnded = kept.ended.empty() ? std::string(rooms::guest::kLost) : kept.ended;
}

// The board notes the copy's queue holds: with no session handing them over
// (the program started again since), the queue is all that knows of them, so
// they are drawn waiting from it until the copy holds them.
std::vector<WaitingNote> queuedNotes(const base::Context& ctx, const rooms::guest::Guest& g) {
  std::vector<WaitingNote> out;
  if (g.TempCopy()) return out;
  auto edits = rooms::edit_queue::QueuedEdits(ctx, (std::filesystem::path(g.CopyDir()) / "edits.db").string());
  if (!edits) {
    base::Log("app", "read the notes waiting to be sent: %v", edits.error());
    return out;
  }
  using Add = rooms::intents::op::AddBoardItems;
  for (const rooms::edit_queue::Queued& e : *edits) {
    if (e.op != Add::kName) continue;
    auto args = rooms::intents::DecodeArgs<Add>(e.args);
    if (!args) continue;
    const auto& [board, items] = *args;
    for (const store::BoardItem& it : items) {
      if (it.Kind == store::kItemNote) out.push_back(WaitingNote{board, it.Text, it.X, it.Y});
    }
  }
  return out;
}

// Raises its signal when the last copy goes: a posted closure's, whether it
// ran or was dropped with the model.
struct raiseAtEnd {
  base::Signal s;
  ~raiseAtEnd() { s.Raise(); }
};

// A join's and a share's limits as a whole.
constexpr auto kJoinLimit = 15min;
constexpr auto kShareLimit = 10min;

// What a failure's words name: what the person gave, what it was to do, and
// how long it may take.
struct attempt {
  std::string_view link;    // "invite", "server link"
  std::string_view before;  // "before the session opened"
  std::string_view limit;   // "The session didn't open within 15 min"
  bool copy = false;        // into the saved copy of a session
};
constexpr attempt kJoining{"invite", "before the session opened", "The session didn't open within 15 min", true};
constexpr attempt kSharing{"server link", "before the project was shared", "The project wasn't shared within 10 min"};

// The log keeps the dial's own words.
std::string sessionWords(const base::Error& err, const attempt& what) {
  if (const auto* u = base::As<rooms::dial::Unreached>(err))
    return base::Sprintf("Tandrel couldn't reach the server at %s.", u->addr);
  if (const auto* u = base::As<rooms::dial::Unanswered>(err))
    return base::Sprintf("The server at %s took the connection but didn't answer within %s.", u->addr,
                         limitWords(u->limit));
  if (base::Is(err, rooms::dial::ErrNotPinned))
    return base::Sprintf("The server's certificate isn't the one the %s names.", what.link);
  if (const auto* l = base::As<rooms::guest::Lost>(err))
    return base::Sprintf("The connection to the server at %s was lost while the project was opening.", l->addr);
  if (const auto* d = base::As<rooms::dial::Dropped>(err))
    return base::Sprintf("The connection to the server at %s closed %s.", d->addr, what.before);
  if (base::Is(err, base::ErrDeadlineExceeded)) return base::Sprintf("%s, so Tandrel stopped.", what.limit);
  // The next open of that copy sets it aside and makes it again.
  if (what.copy && store::Damaged(err, "")) return std::string(kCopyDamaged);
  return err.Message();
}

}  // namespace

std::string joinWords(const base::Error& err) { return sessionWords(err, kJoining); }
std::string shareWords(const base::Error& err) {
  // Nothing of the project changes until a share is made.
  return sessionWords(err, kSharing) + " " + std::string(kStaysLocal);
}

rooms::links::Invite ShareInvite(const Project& p) {
  if (!p.guest) return {};
  return p.guest->ShareInvite().value_or(rooms::links::Invite{});
}

std::shared_ptr<rooms::guest::Guest> roomGuestOf(const Project* p, const rooms::links::Invite& invite) {
  if (!p || !p->guest) return nullptr;
  const rooms::links::Invite& was = p->guest->Joined();
  if (was.Fingerprint != invite.Fingerprint || was.Room != invite.Room) return nullptr;
  return p->guest;
}

bool SameRoom(const Project& a, const Project& b) { return b.guest && roomGuestOf(&a, b.guest->Joined()); }

bool EditsWaiting(const Project& p) {
  if (!p.guest) return false;
  auto held = p.guest->EditsWaiting(p.context());
  return held && *held;
}

void leaveSession(Project& p) {
  if (p.guest) p.guest->Leave();
}

std::pair<app::Session, bool> Sharing::Session() const {
  if (!p_.guest) return {app::Session{}, false};
  app::Session s;
  s.Name = p_.guest->Session();
  s.Me = p_.guest->Me();
  // The people before the end's words: the guest keeps its words before it
  // empties the list, so an emptied list never shows without them (the
  // posted end may not have run yet).
  auto people = p_.guest->People();
  s.Ended = p_.sessionEnded.empty() ? p_.guest->EndedWords() : p_.sessionEnded;
  if (s.Ended.empty() && people) s.People = *people;
  if (auto invite = p_.guest->ShareInvite()) s.Invite = *invite;
  if (auto owner = p_.guest->OwnerInvite()) s.OwnerLink = *owner;
  return {std::move(s), true};
}

void Sharing::SetPresence(const rooms::people::Presence& presence) {
  if (!p_.guest || !p_.sessionEnded.empty()) return;
  p_.guest->SetPresence(presence);
}

void Sharing::peopleMoved() {
  bool idle = false;
  if (!p_.peopleAsked.compare_exchange_strong(idle, true)) return;  // a redraw is queued already
  // The window redraws after every posted closure; this one only lets the
  // next change ask again.
  std::weak_ptr<Project> self = p_.weak_from_this();
  p_.app_->postUI([self] {
    if (auto p = self.lock()) p->peopleAsked = false;
  });
}

namespace {

// The joined project's own notice, when its guest's queue is not the one its
// earlier edits wait in: they wait in a saved copy in use, or their file
// couldn't be read and was set aside.
void sayWhereEditsWait(Project& p) {
  if (p.guest->EditsWaitElsewhere()) p.Err = std::string(rooms::guest::kEditsWaitElsewhere);
  if (!p.guest->EditsSetAside().empty()) {
    p.Err = base::Sprintf(std::string(rooms::guest::kEditsUnreadable), p.guest->EditsSetAside());
  }
}

}  // namespace

base::Result<std::shared_ptr<Project>> openJoined(const base::Context& ctx, App* app, std::string name,
                                                  rooms::links::Invite invite, std::vector<Recent> recents,
                                                  std::function<base::Status(const base::Context&)> before_copy) {
  // 1. The project, before the guest: the guest's callbacks name it.
  std::shared_ptr<Project> p = newProject(app);
  std::weak_ptr<Project> weak = p;

  // 2. Join; every callback only posts (and flips peopleAsked).
  rooms::guest::JoinConfig cfg;
  cfg.Invite = std::move(invite);
  cfg.Name = std::move(name);
  cfg.Dir = paths::Join(paths::CacheDir(), "joined");
  cfg.KeyDir = paths::DataDir();
  cfg.Changed = [weak] {
    if (auto sp = weak.lock()) sp->sharing().peopleMoved();
  };
  cfg.Ended = [app, weak](std::string_view words) {
    app->postUI([weak, words = std::string(words)] {
      if (auto sp = weak.lock()) sp->sessionEnded = words;
    });
  };
  cfg.EditRefused = [app, weak](std::string_view words) {
    app->postUI([weak, words = std::string(words)] {
      if (auto sp = weak.lock(); sp && !sp->Closed()) sp->Err = words;
    });
  };
  cfg.BeforeCopy = std::move(before_copy);
  auto joined = rooms::guest::Join(ctx, std::move(cfg));
  if (!joined) {
    p->closed_ = true;
    return base::Fail(joined.error());
  }
  p->guest = std::shared_ptr<rooms::guest::Guest>(std::move(*joined));
  TRY_STATUS(loadJoined(ctx, *p, recents));
  sayWhereEditsWait(*p);
  return p;
}

base::Result<std::shared_ptr<Project>> reopenJoined(const base::Context& ctx, App* app,
                                                    const rooms::guest::Guest& ended, const std::vector<Recent>& recents) {
  std::shared_ptr<Project> p = newProject(app);
  auto again = rooms::guest::Reopen(ctx, ended);
  if (!again) {
    p->closed_ = true;
    return base::Fail(again.error());
  }
  p->guest = std::shared_ptr<rooms::guest::Guest>(std::move(*again));
  TRY_STATUS(loadJoined(ctx, *p, recents));
  sayWhereEditsWait(*p);
  return p;
}

base::Status loadJoined(const base::Context& ctx, Project& p_in, const std::vector<Recent>& recents) {
  Project* p = &p_in;
  // 3. The copy is the store.
  p->st_ = p->guest->Store();
  p->RootCommit = p->guest->RootCommit();
  p->Name = p->guest->Project();

  // 4. The folder of a recent project of the same root commit, if any.
  for (const Recent& r : recents) {
    if (!r.RootCommit.empty() && r.RootCommit == p->RootCommit) {
      p->Root = r.Path;
      break;
    }
  }

  // 5. The git reader and a context of the project's own.
  p->files_ = gitx::NewReader(p->Root);
  auto [pctx, stop] = base::WithCancel(base::Background());
  p->ctx_ = pctx;
  p->stop_ = stop;

  // 6, 7. The first snapshot, with the default map choices.
  auto snap = p->load(ctx, "", app::choices(*p));
  if (!snap) {
    p->stop_();
    p->guest->Leave();
    std::vector<base::Error> errs{base::Errorf("load the copy: %w", snap.error())};
    if (auto s = p->files_->Close(); !s) errs.push_back(s.error());
    p->closed_ = true;
    return base::Fail(base::Join(std::move(errs)));
  }
  // 8.
  p->snap_ = std::move(*snap);
  p->Version = 1;
  return base::Ok();
}

void App::JoinSession(const rooms::links::Invite& invite, std::string_view name_in,
                      std::function<void(base::Status)> done) {
  assertUI();
  // 1.
  if (!Opening.empty()) {
    Err = std::string(kAlreadyOpening);
    ErrDetail.clear();
    ErrFix.clear();
    if (done) done(base::Fail(base::Errorf("%s", kAlreadyOpening)));
    return;
  }
  // 2.
  Opening = "the shared project from " + invite.Addr;
  Err.clear();
  ErrDetail.clear();
  ErrFix.clear();
  ErrStays = false;
  // 3.
  std::string name(name_in);
  if (name.empty()) name = Person();
  // A session of the same room, ended or still joining again, hands its copy
  // over once the room has welcomed this join: it holds the saved copy's
  // lease and queue, which the join must open to send what waits there. Until
  // then it stays open, so a join that fails before leaves it as it was; one
  // that fails after opens it again from that copy.
  std::shared_ptr<rooms::guest::Guest> earlier = roomGuestOf(project_.get(), invite);
  auto kept = std::make_shared<handedOver>();
  std::function<base::Status(const base::Context&)> hand_over;
  if (earlier) {
    hand_over = [this, earlier, kept](const base::Context& ctx) -> base::Status {
      auto closed = std::make_shared<raiseAtEnd>();
      const base::Signal shut = closed->s;
      postUI([this, earlier, kept, closed = std::move(closed)] {
        if (project_ && project_->guest == earlier) {
          kept->waiting = project_->comments().takeWaiting();
          kept->notes = project_->map().takeWaitingNotes();
          kept->panes = project_->settings.Panes.text;
          kept->ended = project_->sessionEnded;
          kept->handed = true;
          CloseProject();
        }
      });
      if (base::Select({shut.Case(), ctx.Case()}) != 0) return ctx.Err();
      // The close leaves the session on a worker of its own; this waits for it.
      earlier->Leave();
      return base::Ok();
    };
  }
  // 4. The worker; the one before has posted its result already.
  if (opener_.joinable()) opener_.join();
  // Named, not bound: clang refuses to capture a structured binding.
  std::pair<base::Context, base::CancelFunc> limited = base::WithTimeout(base::Background(), kJoinLimit);
  base::Context ctx = limited.first;
  base::CancelFunc cancel = limited.second;
  joinStop_ = cancel;
  opener_ = std::jthread([this, ctx, cancel, invite, name, earlier, kept, hand_over = std::move(hand_over),
                          recents = recents_, done = std::move(done)]() mutable {
    auto got = openJoined(ctx, this, name, invite, recents, std::move(hand_over));
    std::shared_ptr<app::Project> p = got ? *got : nullptr;
    std::vector<WaitingNote> queued;
    if (p && !kept->handed) queued = queuedNotes(ctx, *p->guest);
    std::optional<base::Error> err;
    if (!got) err = got.error();
    // The session this join closed comes back over the copy it let go of.
    std::shared_ptr<app::Project> back;
    if (err && kept->handed) {
      // Its own context: the join's may be what ended, at its limit.
      auto [back_ctx, back_cancel] = base::WithTimeout(base::Background(), 1min);
      auto again = reopenJoined(back_ctx, this, *earlier, recents);
      back_cancel();
      if (again) {
        back = *again;
      } else {
        base::Log("app", "join %s: open the ended session again: %v", invite.Addr, again.error());
      }
    }
    cancel();
    postUI([this, invite, p, err, earlier, kept, back, queued = std::move(queued),
            done = std::move(done)]() mutable {
      // 5.
      Opening.clear();
      if (err) {
        Err = "Couldn't join the session: " + joinWords(*err);
        if (back && !project_) {
          project_ = back;
          keepSession(*back, *kept);
          back->start();
        } else if (back) {
          back->close();
        }
        // The session it would have replaced is open: its edits wait on.
        const bool again = back && project_ == back;
        bool held = !kept->waiting.empty() && kept->handed && !again;
        if (project_ && project_->guest && (project_->guest == earlier || again)) {
          auto waiting = project_->guest->EditsWaiting(project_->context());
          held = waiting && *waiting;
        }
        if (held) {
          Err += " " + std::string(kEditsKept);
          ErrStays = true;
        }
        base::Log("app", "join %s: %v", invite.Addr, *err);
        if (done) done(base::Fail(*err));
        return;
      }
      // A joined project is never a recent one.
      CloseProject();
      project_ = p;
      keepSession(*p, *kept);
      p->map().keepWaitingNotes(std::move(queued));
      p->start();
      if (done) done(base::Ok());
    });
  });
}

void App::ShareProject(const rooms::links::Endpoint& server, std::string_view name_in,
                       std::function<void(rooms::links::Invite, base::Status)> done) {
  assertUI();
  // 1.
  if (!ShareWhy(*this).empty()) return;
  // 2.
  Opening = "a multiplayer session";
  Err.clear();
  ErrDetail.clear();
  ErrFix.clear();
  ErrStays = false;
  std::shared_ptr<app::Project> p = project_;
  std::string name(name_in);
  // 3. On a worker, under the project's context: its component rows, so the
  // guests see every frame read into parts with the own names kept, then the publish.
  if (opener_.joinable()) opener_.join();
  opener_ = std::jthread([this, server, name, done = std::move(done), st = p->st_, pctx = p->ctx_, person = Person(),
                          project_name = p->Name, root_commit = p->RootCommit, weak = std::weak_ptr(p),
                          look = p->settings.LooksOf.Map]() mutable {
    {
      auto [ctx, cancel] = base::WithTimeout(pctx, 900s);
      if (auto p = weak.lock()) {
        if (auto kept = p->code().keepPartRows(ctx, look.Platform, look.Device, nullptr); !kept) {
          base::Log("app", "share %s: its components: %v", project_name, kept.error());
        }
        // Replies written here before a reply carried the person's mark get
        // it now, so they read as a person's in the room too.
        if (auto marked = store::MarkPersonReplies(ctx, *st, person); !marked) {
          base::Log("app", "share %s: mark the person's replies: %v", project_name, marked.error());
        }
        // The last hold of a project closed meanwhile must end on the UI thread.
        postUI([p = std::move(p)] {});
      }
      cancel();
    }
    auto [ctx, cancel] = base::WithTimeout(pctx, kShareLimit);
    auto invite = rooms::publish::Publish(ctx, server, *st, project_name, root_commit);
    cancel();
    postUI([this, server, name, weak, invite = std::move(invite), done = std::move(done)]() mutable {
      // 4.
      Opening.clear();
      auto p = weak.lock();
      const bool same = p && p == project_ && !p->Closed();
      if (!invite) {
        // Done hears of the failure too, or a share sheet would wait forever.
        if (same) Err = "Couldn't share the project: " + shareWords(invite.error());
        base::Log("app", "share %s: %v", server.Addr, invite.error());
        if (done) done(rooms::links::Invite{}, base::Fail(invite.error()));
        return;
      }
      rooms::links::Invite owner = *invite;
      if (!same) {
        if (done) done(owner, base::Fail(base::Errorf("%s", kClosedBeforeSession)));
        return;
      }
      JoinSession(owner, name, [owner, done = std::move(done)](base::Status st) {
        if (done) done(owner, std::move(st));
      });
    });
  });
}

void Sharing::ending() { leaveSession(p_); }

}  // namespace tandrel::app
