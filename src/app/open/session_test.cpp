// Sharing the open project through the in-process test room server, joining
// it back as its owner, the session view and presence, and the failures
// that must still reach the caller.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "app/map/map_ops.h"
#include "app/open/session.h"
#include "app/open/sharing.h"
#include "app/review/board_ops.h"
#include "app/review/comments_ops.h"
#include "app/root/guest.h"
#include "app/root/app.h"
#include "app/root/project_settings.h"
#include "app/root/saves.h"
#include "app/testing/fixtures.h"
#include "base/testing/golden.h"
#include "base/testing/programs.h"
#include "gitx/testing/test_repo.h"
#include "rooms/dial/dial.h"
#include "rooms/dial/testing/room_server.h"
#include "rooms/edit_queue/edit_queue.h"
#include "rooms/guest/guest.h"
#include "rooms/proto/session.pb.h"
#include "roomserver/intent_handler.h"
#include "roomserver/room_server.h"
#include "store/collab/anchors.h"
#include "store/collab/boards.h"
#include "store/collab/comments.h"
#include "store/engine/sqlite.h"

namespace tandrel::app {
namespace {

using testing::ModelTest;

// A server that takes each connection and closes it at once, on a thread of
// its own until it goes.
struct Closing {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string at;
  std::jthread t;
  Closing() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    at = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    t = std::jthread([this] {
      for (int c; (c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) ::close(c);
    });
  }
  ~Closing() {
    ::shutdown(fd, SHUT_RDWR);
    t.join();
    ::close(fd);
  }
};

class SessionTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    auto s = roomtest::RoomServer::Start({tmp_ / "rooms", cert_.cert_pem, cert_.key_pem, ""});
    ASSERT_TRUE(s) << s.error().Message();
    server_ = std::move(*s);
    server_->HandleIntents(roomtest::IntentCallHandler(roomtest::ApplyIntent));
  }
  void TearDown() override {
    ModelTest::TearDown();
    server_.reset();
  }

  // Opens a new shop repository as this app's local project.
  auto openShop() {
    std::string repo = tmp_ / "shop";
    testing::MakeRepo(repo);
    NewApp();
    OpenAndWait(repo);
    return app_->Project();
  }

  struct Shared {
    bool done = false;
    rooms::links::Invite invite;
    std::optional<base::Error> err;
  };
  // Shares the open project with the endpoint and runs the loop until done.
  Shared share(const rooms::links::Endpoint& at) {
    Shared got;
    app_->ShareProject(at, "Ada", [&](rooms::links::Invite invite, base::Status st) {
      got.done = true;
      got.invite = std::move(invite);
      if (!st) got.err = st.error();
    });
    EXPECT_TRUE(loop_.RunUntil([&] { return got.done; }, "the share to end", std::chrono::seconds(60)));
    return got;
  }

  // Shares the open project into the test room; p is the joined copy.
  void shareAndJoin(std::shared_ptr<Project>& p) {
    auto at = rooms::links::ParseEndpoint(server_->Link());
    ASSERT_TRUE(at);
    Shared got = share(*at);
    ASSERT_FALSE(got.err) << got.err->Message();
    p = app_->Project();
    ASSERT_TRUE(p && Joined(*p));
  }

  // The shop shared and joined, with one comment on its first frame: the
  // session, the comment and the copy whose queue holds its waiting edits.
  struct Commented {
    std::shared_ptr<Project> p;
    std::string id;
    std::string copy;
    rooms::links::Invite owner;
  };
  void joinWithAComment(Commented& s) {
    ASSERT_NO_FATAL_FAILURE(landAndOpen());
    const std::string frame = app_->Project()->Snapshot().Map->Frames.front().FrameID;
    ASSERT_NO_FATAL_FAILURE(shareAndJoin(s.p));
    CommentDraft d;
    d.FrameID = frame;
    d.X = d.Y = 0.5;
    d.Text = "Lamp is off";
    std::string id;
    s.p->comments().AddComment(d, [&](base::Status st, model::Comment c) {
      EXPECT_TRUE(st) << st.error().Message();
      id = c.ID.empty() ? "-" : c.ID;
    });
    ASSERT_TRUE(loop_.RunUntil([&] { return !id.empty(); }, "the comment", std::chrono::seconds(60)));
    s.id = id;
    s.copy = s.p->guest->CopyDir();
    s.owner = s.p->guest->Joined();
  }

  // How many of the comment's replies in's thread shows waiting to be sent.
  size_t waitingOf(Project& in, const std::string& id) {
    auto c = store::GetComment(base::Background(), *in.guest->Store(), id);
    return c ? in.comments().Waiting(*c).size() : size_t{0};
  }

  // The comment's thread as the room holds it.
  std::vector<std::string> roomThread(const std::string& id) {
    std::vector<std::string> out;
    auto rooms = server_->Rooms();
    if (rooms.empty()) return out;
    if (auto c = store::GetComment(base::Background(), *rooms[0].store, id))
      for (const auto& e : c->Thread) out.push_back(e.Text);
    return out;
  }

  // The shop with two landed runs of real pictures, open.
  void landAndOpen() {
    std::string repo = tmp_ / "shop";
    testing::MakeRepo(repo);
    std::string head = gitx::testing::ShOut(repo, "git rev-parse HEAD");
    auto q = base::testing::ShellQuote;
    auto made = base::testing::Run("python3 " + q(TANDREL_MAP_RUNS) + " " + q(tmp_ / "runs") + " " + head + " && " +
                                   TANDREL_PROGRAM " ingest --project " + q(repo) + " " + q(tmp_ / "runs/and1") +
                                   " " + q(tmp_ / "runs/web1") + " >/dev/null 2>&1 && echo landed");
    ASSERT_EQ(made.Stdout, "landed\n");
    NewApp();
    OpenAndWait(repo);
    ASSERT_NE(app_->Project(), nullptr) << app_->Err;
  }

  rooms::testing::TestCert cert_ = rooms::testing::MakeCert("room.test");
  std::unique_ptr<roomtest::RoomServer> server_;
};

TEST_F(SessionTest, ShareJoinsTheOwnSessionAndShowsBothInvites) {
  auto local = openShop();
  ASSERT_NE(local, nullptr);
  App& app = *app_;
  auto [none, joined_before] = local->sharing().Session();
  EXPECT_FALSE(joined_before);

  auto at = rooms::links::ParseEndpoint(server_->Link());
  ASSERT_TRUE(at) << at.error().Message();
  Shared got = share(*at);
  ASSERT_FALSE(got.err) << got.err->Message();
  EXPECT_FALSE(got.invite.Room.empty());
  EXPECT_TRUE(app.Opening.empty());

  auto p = app.Project();
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, local);
  EXPECT_TRUE(local->Closed());
  EXPECT_TRUE(Joined(*p));
  EXPECT_EQ(LocalProjectOnly(*p), kLocalOnly);
  EXPECT_EQ(ShareWhy(app), "This project is already shared");
  EXPECT_EQ(p->RootCommit, local->RootCommit);
  EXPECT_EQ(p->Root, local->Root);  // a recent project of that root commit
  auto [s, joined] = p->sharing().Session();
  ASSERT_TRUE(joined);
  EXPECT_EQ(s.OwnerLink, got.invite);
  EXPECT_EQ(s.Invite.Room, got.invite.Room);
  EXPECT_FALSE(s.Invite.Code.empty());
  EXPECT_NE(s.Invite.Code, got.invite.Code);
  EXPECT_TRUE(s.Ended.empty());
  // Joined projects are not recent ones: the list still names the local folder once.
  int named = 0;
  for (const Recent& r : app.Recents()) named += r.RootCommit == p->RootCommit;
  EXPECT_EQ(named, 1);

  // Presence after the end is not sent; the people list empties.
  p->sessionEnded = "The owner ended the session.";
  p->sharing().SetPresence(rooms::people::Presence{"f1", "", 1, 2, {}, ""});
  auto [ended, still] = p->sharing().Session();
  EXPECT_TRUE(still);
  EXPECT_TRUE(ended.People.empty());
  EXPECT_EQ(ended.Ended, "The owner ended the session.");
}

TEST_F(SessionTest, FailedSharesReachDoneAndLeaveTheProjectLocal) {
  auto local = openShop();
  ASSERT_NE(local, nullptr);
  App& app = *app_;
  auto good = rooms::links::ParseEndpoint(server_->Link());
  ASSERT_TRUE(good);

  // Sharing words its failures as joining does.
  struct Case {
    std::string name;
    rooms::links::Endpoint at;
    std::string want;  // empty: the server's own words after the prefix
  };
  rooms::links::Endpoint refused = *good, wrong_print = *good, nobody = *good, closed = *good;
  refused.Key = std::string(36, '0');
  wrong_print.Fingerprint = std::string(64, 'a');
  nobody.Addr = "127.0.0.1:1";
  Closing closing;
  closed.Addr = closing.at;
  for (const Case& c :
       {Case{"a key the server refuses", refused, ""},
        Case{"another fingerprint", wrong_print,
             "Couldn't share the project: The server's certificate isn't the one the server link names. " +
                 std::string(kStaysLocal)},
        Case{"no server there", nobody,
             "Couldn't share the project: Tandrel couldn't reach the server at 127.0.0.1:1. " +
                 std::string(kStaysLocal)},
        Case{"a server that closes the connection", closed,
             "Couldn't share the project: The connection to the server at " + closing.at +
                 " closed before the project was shared. " + std::string(kStaysLocal)}}) {
    SCOPED_TRACE(c.name);
    Shared got = share(c.at);
    ASSERT_TRUE(got.err);
    EXPECT_TRUE(got.invite.Room.empty());
    EXPECT_TRUE(app.Err.starts_with("Couldn't share the project: ")) << app.Err;
    if (!c.want.empty()) {
      EXPECT_EQ(app.Err, c.want);
    }
    EXPECT_TRUE(app.Opening.empty());
    EXPECT_EQ(app.Project(), local);
    EXPECT_FALSE(Joined(*local));
  }
}

// A join that fails says why in words a person reads, after the opening,
// and leaves the open project as it was.
TEST_F(SessionTest, AFailedJoinSaysWhyInPlainWords) {
  auto local = openShop();
  ASSERT_NE(local, nullptr);
  App& app = *app_;
  auto at = rooms::links::ParseEndpoint(server_->Link());
  ASSERT_TRUE(at);
  struct Case {
    std::string name;
    rooms::links::Invite invite;
    std::string want;
  };
  Closing closing;
  const Case cases[] = {
      {"a server that is down", {"127.0.0.1:1", at->Fingerprint, rooms::links::randomToken(), "x"},
       "Couldn't join the session: Tandrel couldn't reach the server at 127.0.0.1:1."},
      {"a server that closes the connection", {closing.at, at->Fingerprint, rooms::links::randomToken(), "x"},
       "Couldn't join the session: The connection to the server at " + closing.at + " closed before the session "
       "opened."},
      {"a room the server does not know", {at->Addr, at->Fingerprint, rooms::links::randomToken(), "x"},
       "Couldn't join the session: This room does not take that key. Ask the project owner for a new link."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<base::Status> got;
    app.JoinSession(c.invite, "Bo", [&](base::Status st) { got = std::move(st); });
    ASSERT_TRUE(loop_.RunUntil([&] { return got.has_value(); }, "the join to end", std::chrono::seconds(60)));
    EXPECT_FALSE(*got);
    EXPECT_EQ(app.Err, c.want);
    EXPECT_TRUE(app.Opening.empty());
    EXPECT_EQ(app.Project(), local);
  }
}

TEST_F(SessionTest, PeopleChangesQueueOneRedrawAtATime) {
  auto p = openShop();
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) p->sharing().peopleMoved();
  EXPECT_TRUE(p->peopleAsked.load());
  ASSERT_TRUE(loop_.RunUntil([&] { return !p->peopleAsked.load(); }, "the redraw"));
  // Only one closure was queued: the next change asks again at once.
  p->sharing().peopleMoved();
  EXPECT_TRUE(p->peopleAsked.load());
}

TEST_F(SessionTest, AJoinWhileOpeningIsRefused) {
  App& app = NewApp();
  app.Opening = "somewhere";
  std::optional<base::Status> got;
  app.JoinSession(rooms::links::Invite{"127.0.0.1:1", std::string(64, 'a'), std::string(36, '1'), "x"}, "",
                  [&](base::Status st) { got = std::move(st); });
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().Message(), kAlreadyOpening);
  EXPECT_EQ(app.Err, kAlreadyOpening);
  app.Opening.clear();
}

TEST_F(SessionTest, AJoinedProjectFetchesPicturesOnDemandOriginalsFirstFourAtATime) {
  landAndOpen();
  auto local = app_->Project();
  // The local project has its files from the store and asks nothing.
  std::vector<std::string> pictures;
  for (const MapFrame& f : local->Snapshot().Map->Frames) {
    if (!f.Image.empty() && std::find(pictures.begin(), pictures.end(), f.Image) == pictures.end()) {
      pictures.push_back(f.Image);
    }
  }
  ASSERT_GE(pictures.size(), 2u);
  local->map().RequestScreenshot(pictures[0], 3);
  EXPECT_EQ(local->map().screenshots.active, 0);
  EXPECT_TRUE(local->map().screenshots.asked.empty());

  std::shared_ptr<Project> p;
  ASSERT_NO_FATAL_FAILURE(shareAndJoin(p));
  for (const MapFrame& f : p->Snapshot().Map->Frames) EXPECT_TRUE(f.Path.empty()) << f.ID;

  // Tiers outside 0 to 3 and empty hashes ask nothing; a repeat starts no second fetch.
  p->map().RequestScreenshot(pictures[0], 4);
  p->map().RequestScreenshot(pictures[0], -1);
  p->map().RequestScreenshot("", 3);
  EXPECT_TRUE(p->map().screenshots.asked.empty());
  const std::string a = pictures[0], b = pictures[1];
  p->map().RequestScreenshot(a, 0);
  p->map().RequestScreenshot(a, 0);
  EXPECT_EQ(p->map().screenshots.active, 1);
  // Five more: four run at once, the rest wait with originals taken first.
  p->map().RequestScreenshot(b, 0);
  p->map().RequestScreenshot(a, 1);
  p->map().RequestScreenshot(b, 1);
  p->map().RequestScreenshot(b, 3);
  p->map().RequestScreenshot(a, 3);
  EXPECT_EQ(p->map().screenshots.active, 4);
  EXPECT_EQ(p->map().screenshots.waiting[3], (std::deque<std::string>{b, a}));
  for (int tier : {0, 1, 2}) EXPECT_TRUE(p->map().screenshots.waiting[tier].empty()) << tier;
  int64_t ready = p->map().ThumbsReady;
  ASSERT_TRUE(loop_.RunUntil([&] { return p->map().screenshots.active == 0; }, "the fetches", std::chrono::seconds(60)));
  for (const std::string& h : {a, b}) {
    SCOPED_TRACE(h);
    auto files = p->map().ScreenshotPaths(h);
    for (int tier : {0, 1, 3}) {
      EXPECT_FALSE(files[tier].empty()) << tier;
      EXPECT_TRUE(std::filesystem::is_regular_file(files[tier])) << tier;
    }
    EXPECT_TRUE(files[2].empty());
    EXPECT_EQ(p->Snapshot().ScreenshotPath(h), files[3]);
  }
  EXPECT_GE(p->map().ThumbsReady, ready + 6);
  for (const MapFrame& f : p->Snapshot().Map->Frames) {
    if (f.Image == a || f.Image == b) {
      EXPECT_EQ(f.Path, p->map().ScreenshotPaths(f.Image)[3]) << f.ID;
    }
  }
  // An arrived picture is never asked again.
  p->map().RequestScreenshot(a, 3);
  EXPECT_EQ(p->map().screenshots.active, 0);
}

TEST_F(SessionTest, AGuestsCommentAndBoardLandInTheHostedStoreWithoutAnchors) {
  landAndOpen();
  const std::string frame = app_->Project()->Snapshot().Map->Frames.front().FrameID;
  std::shared_ptr<Project> p;
  ASSERT_NO_FATAL_FAILURE(shareAndJoin(p));

  CommentDraft d;
  d.FrameID = frame;
  d.X = d.Y = 0.5;
  d.Text = "Seen from afar";
  bool done = false;
  std::string id;
  p->comments().AddComment(d, [&](base::Status s, model::Comment c) {
    EXPECT_TRUE(s) << s.error().Message();
    id = c.ID;
    done = true;
  });
  ASSERT_TRUE(loop_.RunUntil([&] { return done; }, "the guest's comment", std::chrono::seconds(60)));
  done = false;
  std::string board;
  p->boardEdits().NewBoard("From the guest", {{frame, {}}}, [&](std::string b, base::Status s) {
    EXPECT_TRUE(s) << s.error().Message();
    board = b;
    done = true;
  });
  ASSERT_TRUE(loop_.RunUntil([&] { return done; }, "the guest's board", std::chrono::seconds(60)));

  auto rooms = server_->Rooms();
  ASSERT_EQ(rooms.size(), 1u);
  store::Store& hosted = *rooms[0].store;
  const base::Context bg = base::Background();
  auto stored = store::GetComment(bg, hosted, id);
  ASSERT_TRUE(stored) << stored.error().Message();
  EXPECT_EQ(stored->Text, "Seen from afar");
  auto anchors = store::ListAnchors(bg, hosted, id);
  ASSERT_TRUE(anchors) << anchors.error().Message();
  EXPECT_TRUE(anchors->empty()) << "a guest's comment is not tied to code";
  auto boards = store::ListBoards(bg, hosted);
  ASSERT_TRUE(boards);
  ASSERT_EQ(boards->size(), 1u);
  EXPECT_EQ((*boards)[0].ID, board);
  EXPECT_EQ(store::GetBoard(bg, hosted, board)->Items.size(), 1u);
}

// A reply written in a shared session is a person's: it reaches the room and
// the joined copy marked as by a collaborator, under the name joined.
TEST_F(SessionTest, AReplyInASharedSessionIsMarkedAPersonsUnderTheNameJoined) {
  landAndOpen();
  const std::string frame = app_->Project()->Snapshot().Map->Frames.front().FrameID;
  std::shared_ptr<Project> p;
  ASSERT_NO_FATAL_FAILURE(shareAndJoin(p));
  CommentDraft d;
  d.FrameID = frame;
  d.X = d.Y = 0.5;
  d.Text = "Lamp is off";
  std::string id;
  p->comments().AddComment(d, [&](base::Status s, model::Comment c) {
    EXPECT_TRUE(s) << s.error().Message();
    id = c.ID.empty() ? "-" : c.ID;
  });
  ASSERT_TRUE(loop_.RunUntil([&] { return !id.empty(); }, "the comment", std::chrono::seconds(60)));
  p->comments().AddReply(id, "On it");

  auto rooms = server_->Rooms();
  ASSERT_EQ(rooms.size(), 1u);
  const base::Context bg = base::Background();
  auto threadOf = [&](store::Store& s) {
    auto c = store::GetComment(bg, s, id);
    return c ? c->Thread : std::vector<model::ThreadEntry>{};
  };
  ASSERT_TRUE(loop_.RunUntil([&] { return !threadOf(*p->guest->Store()).empty(); }, "the reply in the copy",
                             std::chrono::seconds(60)));
  for (auto* s : {rooms[0].store.get(), p->guest->Store().get()}) {
    auto thread = threadOf(*s);
    ASSERT_EQ(thread.size(), 1u);
    EXPECT_EQ(thread[0].Text, "On it");
    EXPECT_EQ(thread[0].Author, "Ada");
    EXPECT_TRUE(thread[0].ByCollaborator);
  }
}

// Replies the person wrote in the window before the share, with the person's
// mark or from before there was one, carry it into the room and every copy;
// the agent's reply does not.
TEST_F(SessionTest, RepliesWrittenHereBeforeTheShareReadAsThePersonsInTheRoom) {
  landAndOpen();
  auto local = app_->Project();
  const base::Context bg = base::Background();
  model::Comment c;
  c.FrameID = local->Snapshot().Map->Frames.front().FrameID;
  c.Pin = {0.5, 0.5};
  c.Text = "The cart icon overlaps";
  c.Author = "Cy";
  auto made = store::AddComment(bg, local->store(), c);
  ASSERT_TRUE(made) << made.error().Message();
  const std::string id = made->ID;
  ASSERT_TRUE(store::AddThreadEntry(bg, local->store(), id, {"claude-code", "Looking into it", "", false, ""}));
  ASSERT_TRUE(store::AddThreadEntry(bg, local->store(), id, {app_->Person(), "An older note", "", false, ""}));
  local->comments().AddReply(id, "Local note before sharing");
  ASSERT_TRUE(loop_.RunUntil(
      [&] {
        auto got = store::GetComment(bg, local->store(), id);
        return got && got->Thread.size() == 3;
      },
      "the local reply", std::chrono::seconds(30)));

  std::shared_ptr<Project> p;
  ASSERT_NO_FATAL_FAILURE(shareAndJoin(p));
  auto rooms = server_->Rooms();
  ASSERT_EQ(rooms.size(), 1u);
  for (auto* s : {rooms[0].store.get(), p->guest->Store().get()}) {
    auto got = store::GetComment(bg, *s, id);
    ASSERT_TRUE(got) << got.error().Message();
    ASSERT_EQ(got->Thread.size(), 3u);
    for (const model::ThreadEntry& e : got->Thread) {
      SCOPED_TRACE(e.Text);
      EXPECT_EQ(e.ByPerson, e.Author != "claude-code");
    }
  }
}

// A join of the room from its ended session takes the session's saved copy
// over: the reply that waited in its queue, shown as waiting meanwhile, goes
// out before a newer one, each once, with no second join.
TEST_F(SessionTest, AJoinFromAnEndedSessionTakesItsCopyAndSendsTheKeptReplyFirst) {
  Commented s;
  ASSERT_NO_FATAL_FAILURE(joinWithAComment(s));
  const std::shared_ptr<Project> p = s.p;
  const std::string id = s.id, copy = s.copy;
  const rooms::links::Invite owner = s.owner;
  const base::Context bg = base::Background();
  auto waiting = [&](Project& in) { return waitingOf(in, id); };

  server_->StopAnswering(true);
  p->comments().AddReply(id, "Kept while away");
  EXPECT_EQ(waiting(*p), 1u);
  ASSERT_TRUE(loop_.RunUntil(
      [&] {
        auto held = rooms::edit_queue::HoldsEdits(bg, copy + "/edits.db");
        return held && *held;
      },
      "the reply queued", std::chrono::seconds(30)));
  server_->End("The room closed for a moment.");
  ASSERT_TRUE(loop_.RunUntil([&] { return p->Err == rooms::edit_queue::ErrSaved.Message(); }, "the saved words",
                             std::chrono::seconds(30)));
  EXPECT_FALSE(p->sessionEnded.empty());
  EXPECT_EQ(waiting(*p), 1u);
  server_->StopAnswering(false);

  // A join of the room that reaches no server leaves the ended session open,
  // its reply still waiting and queued, and says that it waits.
  std::optional<base::Status> joined;
  rooms::links::Invite away = owner;
  away.Addr = "127.0.0.1:1";
  app_->JoinSession(away, "Ada", [&](base::Status st) { joined = st; });
  ASSERT_TRUE(loop_.RunUntil([&] { return joined.has_value(); }, "the failed join", std::chrono::seconds(60)));
  EXPECT_FALSE(*joined);
  EXPECT_EQ(app_->Project(), p);
  EXPECT_FALSE(p->Closed());
  EXPECT_EQ(waiting(*p), 1u);
  EXPECT_EQ(app_->Err, "Couldn't join the session: Tandrel couldn't reach the server at 127.0.0.1:1. " +
                           std::string(kEditsKept));
  auto held = rooms::edit_queue::HoldsEdits(bg, copy + "/edits.db");
  EXPECT_TRUE(held && *held);

  // The room holds its answers until the new session has shown what waits.
  struct opened {
    base::Signal gate;
    ~opened() { gate.Raise(); }
  } held_back;
  server_->HandleIntents(roomtest::IntentCallHandler([gate = held_back.gate](const roomtest::IntentCall& call) {
    gate.Wait();
    return roomtest::ApplyIntent(call);
  }));
  joined.reset();
  app_->JoinSession(owner, "Ada", [&](base::Status st) { joined = st; });
  ASSERT_TRUE(loop_.RunUntil([&] { return joined.has_value(); }, "the join", std::chrono::seconds(60)));
  ASSERT_TRUE(*joined) << joined->error().Message();
  auto q = app_->Project();
  ASSERT_TRUE(q && q != p && Joined(*q));
  EXPECT_FALSE(q->guest->TempCopy());
  EXPECT_EQ(q->guest->CopyDir(), copy);
  EXPECT_TRUE(q->Err.empty()) << q->Err;
  // The kept reply shows waiting in the new session until its copy holds it.
  EXPECT_EQ(waiting(*q), 1u);
  held_back.gate.Raise();
  q->comments().AddReply(id, "Newer");

  ASSERT_EQ(server_->Rooms().size(), 1u);
  auto texts = [&] { return roomThread(id); };
  ASSERT_TRUE(loop_.RunUntil([&] { return texts().size() >= 2; }, "both replies in the room",
                             std::chrono::seconds(60)));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Kept while away", "Newer"}));
  EXPECT_TRUE(loop_.RunUntil([&] { return waiting(*q) == 0; }, "nothing waiting", std::chrono::seconds(30)));
}

// A join of the room that fails once the room welcomed it, after the ended
// session let its copy go: the ended session opens again over that copy with
// its reply waiting and the panes it had, the words say the edits are kept
// (and stay), the queue still holds the reply, and the next join sends it once.
TEST_F(SessionTest, AJoinThatFailsAfterTheHandOverOpensTheEndedSessionAgain) {
  Commented s;
  ASSERT_NO_FATAL_FAILURE(joinWithAComment(s));
  const std::shared_ptr<Project> p = s.p;
  const std::string id = s.id, copy = s.copy;
  const rooms::links::Invite owner = s.owner;
  const base::Context bg = base::Background();
  auto waiting = [&](Project& in) { return waitingOf(in, id); };
  auto queued = [&] {
    auto held = rooms::edit_queue::HoldsEdits(bg, copy + "/edits.db");
    return held && *held;
  };
  const std::string panes = R"({"layout":"the thread beside the map"})";
  p->SetPanes(panes);
  server_->StopAnswering(true);
  p->comments().AddReply(id, "Kept while away");
  ASSERT_TRUE(loop_.RunUntil(queued, "the reply queued", std::chrono::seconds(30)));
  server_->End("The room closed for a moment.");
  ASSERT_TRUE(loop_.RunUntil([&] { return !p->sessionEnded.empty(); }, "the end", std::chrono::seconds(30)));
  server_->StopAnswering(false);

  // The room ends the join's stream while its project loads.
  std::atomic<bool> cut = false;
  server_->DuringSnapshots([&](const roomtest::HalfWay& at) {
    if (cut.exchange(true)) return;
    mp::v1::ServerMsg ended;
    ended.mutable_ended()->set_words("The room closed again.");
    at.send(ended);
    at.withhold();
  });
  std::optional<base::Status> joined;
  app_->JoinSession(owner, "Ada", [&](base::Status st) { joined = st; });
  ASSERT_TRUE(loop_.RunUntil([&] { return joined.has_value(); }, "the failed join", std::chrono::seconds(60)));
  EXPECT_FALSE(*joined);
  EXPECT_TRUE(cut);
  EXPECT_TRUE(p->Closed());
  auto back = app_->Project();
  ASSERT_TRUE(back && back != p && Joined(*back));
  EXPECT_FALSE(back->sessionEnded.empty());
  EXPECT_EQ(back->guest->CopyDir(), copy);
  EXPECT_EQ(waiting(*back), 1u);
  EXPECT_EQ(back->Panes(), panes);
  EXPECT_EQ(app_->Err, "Couldn't join the session: The room closed again. " + std::string(kEditsKept));
  EXPECT_TRUE(app_->ErrStays);
  EXPECT_TRUE(queued());

  // The next join takes the copy from the session opened again.
  server_->DuringSnapshots(nullptr);
  joined.reset();
  app_->JoinSession(owner, "Ada", [&](base::Status st) { joined = st; });
  ASSERT_TRUE(loop_.RunUntil([&] { return joined.has_value(); }, "the join", std::chrono::seconds(60)));
  ASSERT_TRUE(*joined) << joined->error().Message();
  auto q = app_->Project();
  ASSERT_TRUE(q && q != back && Joined(*q));
  EXPECT_TRUE(q->sessionEnded.empty());
  EXPECT_EQ(q->guest->CopyDir(), copy);
  EXPECT_EQ(q->Panes(), panes);
  ASSERT_EQ(server_->Rooms().size(), 1u);
  auto texts = [&] { return roomThread(id); };
  ASSERT_TRUE(loop_.RunUntil([&] { return !queued() && waiting(*q) == 0; }, "the reply sent",
                             std::chrono::seconds(60)));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Kept while away"}));
}

// A join that fails after the hand-over while the saved copy is cut short
// under it: the ended session opens again over a copy made afresh (the cut
// one set aside, kept) with the same queue, the words say the edits are kept,
// and the next join sends the reply once. Twice.
TEST_F(SessionTest, AJoinThatFailsOverACutCopyKeepsTheReplyAndTheNextJoinSendsIt) {
  Commented s;
  ASSERT_NO_FATAL_FAILURE(joinWithAComment(s));
  std::shared_ptr<Project> p = s.p;
  const std::string copy = s.copy;
  auto queued = [&] {
    auto held = rooms::edit_queue::HoldsEdits(base::Background(), copy + "/edits.db");
    return held && *held;
  };
  auto asides = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(copy)) {
      const std::string name = e.path().filename().string();
      n += name.starts_with("copy.db.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm");
    }
    return n;
  };
  for (size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const std::string kept = "Kept " + std::to_string(round);
    server_->StopAnswering(true);
    p->comments().AddReply(s.id, kept);
    ASSERT_TRUE(loop_.RunUntil(queued, "the reply queued", std::chrono::seconds(30)));
    server_->End("The room closed for a moment.");
    ASSERT_TRUE(loop_.RunUntil([&] { return !p->sessionEnded.empty(); }, "the end", std::chrono::seconds(30)));
    server_->StopAnswering(false);

    // The copy is cut short while the join loads it, and the room ends the join.
    std::atomic<bool> cut = false;
    server_->DuringSnapshots([&](const roomtest::HalfWay& at) {
      if (cut.exchange(true)) return;
      std::filesystem::resize_file(copy + "/copy.db", 3000);
      mp::v1::ServerMsg ended;
      ended.mutable_ended()->set_words("The room closed again.");
      at.send(ended);
      at.withhold();
    });
    std::optional<base::Status> joined;
    app_->JoinSession(s.owner, "Ada", [&](base::Status st) { joined = st; });
    ASSERT_TRUE(loop_.RunUntil([&] { return joined.has_value(); }, "the failed join", std::chrono::seconds(60)));
    EXPECT_FALSE(*joined);
    ASSERT_TRUE(cut);
    auto back = app_->Project();
    ASSERT_TRUE(back && back != p && Joined(*back));
    EXPECT_FALSE(back->guest->TempCopy());
    EXPECT_EQ(back->guest->CopyDir(), copy);
    // The room's end, or the load that met the cut copy first, in plain words.
    const std::set<std::string> said = {
        "Couldn't join the session: The room closed again. " + std::string(kEditsKept),
        "Couldn't join the session: " + std::string(kCopyDamaged) + " " + std::string(kEditsKept)};
    EXPECT_TRUE(said.contains(app_->Err)) << app_->Err;
    EXPECT_TRUE(queued());
    EXPECT_EQ(asides(), round);

    server_->DuringSnapshots(nullptr);
    joined.reset();
    app_->JoinSession(s.owner, "Ada", [&](base::Status st) { joined = st; });
    ASSERT_TRUE(loop_.RunUntil([&] { return joined.has_value(); }, "the join", std::chrono::seconds(60)));
    ASSERT_TRUE(*joined) << joined->error().Message();
    p = app_->Project();
    ASSERT_TRUE(p && p != back && Joined(*p));
    EXPECT_EQ(p->guest->CopyDir(), copy);
    ASSERT_TRUE(loop_.RunUntil([&] { return !queued(); }, "the reply sent", std::chrono::seconds(60)));
    const auto thread = roomThread(s.id);
    EXPECT_EQ(std::count(thread.begin(), thread.end(), kept), 1) << ::testing::PrintToString(thread);
  }
}

// A join whose saved copy's queue can't be read (its start overwritten
// while the person was away) is made: the queue is set aside, and the joined
// project says in plain words that the edits can't be sent and where their
// file is kept. Twice, each aside kept.
TEST_F(SessionTest, AJoinOverAQueueThatCantBeReadSaysSoAndOpens) {
  Commented s;
  ASSERT_NO_FATAL_FAILURE(joinWithAComment(s));
  std::shared_ptr<Project> p = s.p;
  const std::string copy = s.copy;
  std::set<std::string> asides;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    server_->StopAnswering(true);
    p->comments().AddReply(s.id, "Damaged Q");
    ASSERT_TRUE(loop_.RunUntil(
        [&] {
          auto held = rooms::edit_queue::HoldsEdits(base::Background(), copy + "/edits.db");
          return held && *held;
        },
        "the reply queued", std::chrono::seconds(30)));
    server_->StopAnswering(false);
    app_->CloseProject();
    {
      std::fstream f(copy + "/edits.db", std::ios::in | std::ios::out | std::ios::binary);
      f << std::string(100, 'x');
    }
    std::optional<base::Status> joined;
    app_->JoinSession(s.owner, "Ada", [&](base::Status st) { joined = st; });
    ASSERT_TRUE(loop_.RunUntil([&] { return joined.has_value(); }, "the join", std::chrono::seconds(60)));
    ASSERT_TRUE(*joined) << joined->error().Message();
    p = app_->Project();
    ASSERT_TRUE(p && Joined(*p));
    EXPECT_FALSE(p->guest->TempCopy());
    const std::string aside = p->guest->EditsSetAside();
    EXPECT_TRUE(aside.starts_with(copy + "/edits.db.unreadable-")) << aside;
    EXPECT_TRUE(std::filesystem::exists(aside));
    asides.insert(aside);
    EXPECT_EQ(p->Err, "Edits you made earlier in this room couldn't be read, so they can't be sent. Their file is "
                      "kept aside as " + aside + ".");
  }
  EXPECT_EQ(asides.size(), 2u);
}

// A join of the room while its session is still joining again takes the
// session's copy over as a join from an ended one does: the open session
// ends first, once the room welcomed the join.
TEST_F(SessionTest, AJoinWhileTheSessionStillRunsTakesItsCopy) {
  landAndOpen();
  std::shared_ptr<Project> p;
  ASSERT_NO_FATAL_FAILURE(shareAndJoin(p));
  ASSERT_TRUE(p->sessionEnded.empty());
  const std::string copy = p->guest->CopyDir();
  std::optional<base::Status> joined;
  app_->JoinSession(p->guest->Joined(), "Ada", [&](base::Status st) { joined = st; });
  // Until the room answers, the session is still the open project.
  EXPECT_EQ(app_->Project(), p);
  ASSERT_TRUE(loop_.RunUntil([&] { return joined.has_value(); }, "the join", std::chrono::seconds(60)));
  ASSERT_TRUE(*joined) << joined->error().Message();
  auto q = app_->Project();
  ASSERT_TRUE(q && q != p && Joined(*q));
  EXPECT_TRUE(p->Closed());
  EXPECT_FALSE(q->guest->TempCopy());
  EXPECT_EQ(q->guest->CopyDir(), copy);
  EXPECT_TRUE(q->Err.empty()) << q->Err;
}

// A failed join names a server no connection reached, one that took the
// connection but never answered, another certificate and a connection lost
// while the project opened in plain words; others by their message.
TEST(JoinWords, PlainWordsForAServerThatIsNotThereOrSilent) {
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(silent, 8), 0);  // the kernel takes connections; nothing answers
  socklen_t len = sizeof a;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string at = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  auto tls = rooms::dial::pinned(std::string(64, 'a'));
  ASSERT_TRUE(tls);
  auto dialed =
      rooms::dial::Dial(base::Background(), at, *tls, rooms::dial::Use::kJoin, std::chrono::milliseconds(300));
  ::close(silent);
  ASSERT_FALSE(dialed);
  auto refused = rooms::dial::Dial(base::Background(), "127.0.0.1:1", *tls, rooms::dial::Use::kJoin);
  ASSERT_FALSE(refused);

  struct Case {
    std::string_view name;
    base::Error err;
    std::string want;
  };
  const Case cases[] = {
      {"a silent server", dialed.error(),
       "The server at " + at + " took the connection but didn't answer within 300 ms."},
      {"at the dial's own limit",
       base::WithPayload("tls 10.0.0.9:4443: context deadline exceeded (no answer within 20s)",
                         rooms::dial::Unanswered{"10.0.0.9:4443", rooms::dial::kDialTimeout}),
       "The server at 10.0.0.9:4443 took the connection but didn't answer within 20 s."},
      {"no server there", refused.error(), "Tandrel couldn't reach the server at 127.0.0.1:1."},
      {"another certificate", base::Errorf("join: %w", rooms::dial::ErrNotPinned),
       "The server's certificate isn't the one the invite names."},
      {"lost while the project opened",
       base::WithPayload("the connection dropped while the project loaded: CANCELLED",
                         rooms::guest::Lost{"127.0.0.1:4443"}),
       "The connection to the server at 127.0.0.1:4443 was lost while the project was opening."},
      {"a refusal", base::Error("This room does not take that key."), "This room does not take that key."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joinWords(c.err), c.want);
  }
}

// A join or a share dropped at each step before the session opened, or run
// out of its time, is said in plain words, a share's with what it keeps; the
// raw words stay for the log.
TEST(JoinWords, ADropBeforeTheSessionOpenedOrAJoinOutOfTimeInPlainWords) {
  Closing closing;
  auto tls = rooms::dial::pinned(std::string(64, 'a'));
  ASSERT_TRUE(tls);
  // Twice each: every connection closes alike.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto dialed = rooms::dial::Dial(base::Background(), closing.at, *tls, rooms::dial::Use::kJoin);
    ASSERT_FALSE(dialed);
    EXPECT_NE(dialed.error().Message().find("tls " + closing.at + ": "), std::string::npos) << dialed.error().Message();
    struct Case {
      std::string_view name;
      base::Error err;
      std::string join, share;
    };
    const std::string dropped = "The connection to the server at " + closing.at + " closed ";
    const Case cases[] = {
        {"during the handshake", dialed.error(), dropped + "before the session opened.",
         dropped + "before the project was shared. " + std::string(kStaysLocal)},
        {"before the welcome",
         base::WithPayload("the connection dropped before the room's welcome: rpc error: code = Unavailable desc = "
                           "Socket closed",
                           rooms::dial::Dropped{closing.at}),
         dropped + "before the session opened.",
         dropped + "before the project was shared. " + std::string(kStaysLocal)},
        {"out of time", base::ErrDeadlineExceeded, "The session didn't open within 15 min, so Tandrel stopped.",
         "The project wasn't shared within 10 min, so Tandrel stopped. " + std::string(kStaysLocal)},
        {"a damaged copy",
         base::Errorf("load the project: %w", store::MakeSqliteError(11, "database disk image is malformed")),
         std::string(kCopyDamaged),
         "load the project: sqlite: database disk image is malformed (code 11) " + std::string(kStaysLocal)},
        {"a refusal", base::Error("This server does not take that key."), "This server does not take that key.",
         "This server does not take that key. " + std::string(kStaysLocal)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(joinWords(c.err), c.join);
      EXPECT_EQ(shareWords(c.err), c.share);
    }
  }
}

// A joined copy shares the project's root commit, so its settings file: the
// session's pane layout and capture settings stay in memory and the
// project's own file is kept as it was.
TEST_F(SessionTest, AJoinedProjectWritesNoSettings) {
  auto local = openShop();
  ASSERT_NE(local, nullptr);
  const std::string own = R"({"layout":"five panes"})";
  local->SetPanes(own);
  waitSaves(base::Background());
  const std::string file = settingsFile(local->RootCommit);
  std::shared_ptr<Project> p;
  ASSERT_NO_FATAL_FAILURE(shareAndJoin(p));
  ASSERT_EQ(p->RootCommit, local->RootCommit);
  p->SetPanes(R"({"layout":"the session's"})");
  EXPECT_EQ(p->Panes(), R"({"layout":"the session's"})");
  waitSaves(base::Background());
  EXPECT_EQ(loadSettings(local->RootCommit).Panes.text, own);

  // Every writer keeps the rule: capture settings and the capture commit
  // edited by the project's key change the session's, never app.json.
  const std::string before = base::testing::ReadFile(file);
  CaptureSettings deeper = app_->CaptureSettings(p->RootCommit);
  deeper.Crawl.Depth = 7;
  app_->SetCaptureSettings(p->RootCommit, deeper);
  ASSERT_TRUE(app_->SetCaptureCommit(p->RootCommit, "c0ffee12"));
  EXPECT_EQ(app_->CaptureSettings(p->RootCommit).Crawl.Depth, 7);
  EXPECT_EQ(app_->CaptureCommit(p->RootCommit), "c0ffee12");
  waitSaves(base::Background());
  EXPECT_EQ(base::testing::ReadFile(file), before);

  app_->CloseProject();
  waitSaves(base::Background());
  EXPECT_EQ(loadSettings(local->RootCommit).Panes.text, own) << file;
  EXPECT_EQ(base::testing::ReadFile(file), before);
}

TEST_F(SessionTest, ABusyRoomLetsAnOriginalBeAskedAgainAfterThreeSeconds) {
  landAndOpen();
  const std::string picture = app_->Project()->Snapshot().Map->Frames.front().Image;
  ASSERT_FALSE(picture.empty());
  std::shared_ptr<Project> p;
  ASSERT_NO_FATAL_FAILURE(shareAndJoin(p));

  // Five busy answers outlast the guest's own four retries.
  server_->ExhaustBlobs(5);
  p->map().RequestScreenshot(picture, 3);
  ASSERT_TRUE(loop_.RunUntil([&] { return p->map().screenshots.active == 0; }, "the fetch", std::chrono::seconds(60)));
  EXPECT_TRUE(p->map().ScreenshotPaths(picture)[3].empty());
  p->map().RequestScreenshot(picture, 3);
  EXPECT_EQ(p->map().screenshots.active, 0) << "asked again within its three seconds";

  clock_->Advance(std::chrono::seconds(3));
  p->map().RequestScreenshot(picture, 3);
  EXPECT_EQ(p->map().screenshots.active, 1);
  ASSERT_TRUE(loop_.RunUntil([&] { return p->map().screenshots.active == 0; }, "the second fetch", std::chrono::seconds(60)));
  EXPECT_FALSE(p->map().ScreenshotPaths(picture)[3].empty());
}

// Deleting and photos on a joined project: comments go through the room and
// nothing local is touched; journeys and photos are refused at once.
TEST_F(SessionTest, AGuestDeletesCommentsThroughTheRoomOnly) {
  landAndOpen();
  const std::string frame = app_->Project()->Snapshot().Map->Frames.front().FrameID;
  std::shared_ptr<Project> p;
  ASSERT_NO_FATAL_FAILURE(shareAndJoin(p));
  CommentDraft d;
  d.FrameID = frame;
  d.Text = "Gone soon";
  bool done = false;
  std::string id;
  p->comments().AddComment(d, [&](base::Status s, model::Comment c) {
    EXPECT_TRUE(s) << s.error().Message();
    id = c.ID;
    done = true;
  });
  ASSERT_TRUE(loop_.RunUntil([&] { return done; }, "the guest's comment", std::chrono::seconds(60)));

  EXPECT_EQ(p->comments().DeleteWaits(), kLocalOnly);
  bool refused = false;
  p->comments().DeleteJourneys({"j1"}, [&](JourneysDeleted, base::Status st) {
    refused = !st && st.error().Message() == kLocalOnly;
  });
  EXPECT_TRUE(refused);
  refused = false;
  p->comments().StorePhotos({tmp_ / "any.png"}, [&](std::vector<model::Photo> photos, base::Status st) {
    refused = photos.empty() && !st && st.error().Message() == kLocalOnly;
  });
  EXPECT_TRUE(refused);

  done = false;
  int removed = 0;
  CommentsDeleted out;
  p->comments().DeleteComments(
      {id},
      [&](std::string_view) {
        ++removed;
        return base::Ok();
      },
      [&](CommentsDeleted got, base::Status st) {
        EXPECT_TRUE(st) << st.error().Message();
        out = got;
        done = true;
      });
  ASSERT_TRUE(loop_.RunUntil([&] { return done; }, "the guest's deletion", std::chrono::seconds(60)));
  EXPECT_EQ(out, (CommentsDeleted{1, 0, {}}));
  EXPECT_EQ(removed, 0);
  auto rooms = server_->Rooms();
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_TRUE(base::Is(store::GetComment(base::Background(), *rooms[0].store, id).error(), store::ErrNotFound));
}

}  // namespace
}  // namespace tandrel::app
