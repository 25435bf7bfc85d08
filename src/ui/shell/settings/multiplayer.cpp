/*
 * Runs the shell's side of a shared session. Sheet actions go through the callbacks in
 * sessionSheetsView to the controller, and finishShare turns the outcome of a share or a retry
 * into a sheet or a notice. The capsule draws the session's people, and a click on a face starts
 * or stops following through the current canvas. Once a session is joined, syncPeople passes the
 * people to the canvases and sends one's own presence out when it changed. The roster in seen, the
 * last pointed pane and the last sent presence carry over between calls, so each sync compares
 * with the one before.
 */
#include "ui/shell/settings/multiplayer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/open/session.h"
#include "app/open/sharing.h"
#include "app/root/app.h"
#include "app/root/guest.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "app/root/window.h"
#include "base/error.h"
#include "base/format.h"
#include "base/result.h"
#include "rooms/links/links.h"
#include "rooms/people/people.h"
#include "store/capture/impact.h"
#include "ui/canvas/canvas.h"
#include "ui/fw/controls/buttons.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/sheets/kit.h"
#include "ui/sheets/sessions.h"
#include "ui/shell/map/components_pane.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/links.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/pane_state.h"
#include "ui/shell/window/tiling.h"
#include "ui/shell/window/welcome.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/painted.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

// Compares ids, not names, so someone who was renamed counts as neither come nor gone. With a =
// {1: Ada L., 2: Bo} and b = {1: Ada} the result is just Bo.
std::vector<std::string> absent(const peopleNames& a, const peopleNames& b) {
  std::vector<std::string> out;
  for (const auto& [id, name] : a)
    if (!b.contains(id)) out.push_back(name);
  // The map walks in id order; the sort puts the names in the order the notice reads them.
  std::sort(out.begin(), out.end());
  return out;
}

std::string peopleWords(const std::vector<std::string>& names, std::string_view verb) {
  switch (names.size()) {
    case 0: return "";
    case 1: return base::Sprintf("%s %s", names[0], verb);
    case 2: return base::Sprintf("%s and %s %s", names[0], names[1], verb);
    default: return base::Sprintf("%d people %s", static_cast<int64_t>(names.size()), verb);
  }
}

std::string sessionCountWords(const app::Session& s) {
  // Checked before the head count, so an ended session with one person left reads "Ended" and not
  // "Just you".
  if (!s.Ended.empty()) return "Ended";
  if (s.People.size() == 1) return "Just you";
  return base::Sprintf("%d here", static_cast<int64_t>(s.People.size()));
}

std::string faceTip(const app::Session& s, const rooms::people::Person& p, bool followed) {
  if (p.ID == s.Me) return "You";
  const std::string name = p.Name;
  return followed ? "Stop following " + name : "Follow " + name;
}

std::string faceLabel(const rooms::people::Person& p) {
  std::string name = p.Name;
  return p.Owner ? name + ", owner" : name;
}

canvas::Color peerColor(const theme::Tokens& t, int number) { return t.PersonColor(number); }

bool holdsView(const rooms::people::Person& p, std::string_view me) {
  // Breaks the loop when two people follow each other. With ids "a1" and "b2", a1's window finds
  // "a1" < "b2" and holds its view, while b2's window finds the reverse and goes on following.
  return p.Here.Following == me && me < std::string_view(p.ID);
}

void fillPersons(std::vector<canvas::Person>& out, const app::Session& s, const theme::Tokens& t) {
  size_t n = 0;
  for (const auto& person : s.People) {
    if (person.ID == s.Me) continue;
    // n counts the entries written so far, and the list grows only when it runs short. A reused
    // entry may still hold another person's values, so a field left unset below would show theirs.
    if (out.size() <= n) out.emplace_back();
    canvas::Person& cp = out[n++];
    cp.ID = person.ID;
    cp.Name = person.Name;  // the canvas makes hidden characters visible
    cp.Color = peerColor(t, person.Color);
    cp.Owner = person.Owner;
    cp.Frame = person.Here.Frame;
    cp.Over = person.Here.Over;
    cp.X = person.Here.X;
    cp.Y = person.Here.Y;
    const auto& v = person.Here.View;
    cp.View.Frame = v.Frame;
    cp.View.X = v.X;
    cp.View.Y = v.Y;
    cp.View.W = v.W;
    cp.View.H = v.H;
    cp.Holds = holdsView(person, s.Me);
  }
  // Drops the entries of people who have left when the list was longer last time.
  out.resize(n);
}

bool rosterKept(const roster& r, const app::Session& s) {
  size_t k = 0;
  for (const auto& person : s.People) {
    if (person.ID == s.Me) continue;
    if (k >= r.order.size() || r.order[k].first != person.ID || r.order[k].second != person.Name) return false;
    ++k;
  }
  // Catches people missing from the end: with a roster of Bo and Cy and a session of me and Bo,
  // the loop passes with k at 1, but the roster has 2.
  return k == r.order.size();
}

// --- Commands and sheets ---------------------------------------------------------

void SettingsSheets::ShareProject() {
  if (a.SheetShowing() || !app::CanShareProject(a.ctl())) return;
  shareSheet = {};
  shareSheet.Open = true;
  shareSheet.Name = sessionName();
}

void SettingsSheets::JoinSession() {
  if (a.SheetShowing()) return;
  forgetInviteErr();
  joinSheet = {};
  joinSheet.Open = true;
  joinSheet.Name = sessionName();
}

void SettingsSheets::OpenSession() {
  if (a.SheetShowing()) return;
  const auto& p = a.ctl().Project();
  if (!p || !app::Joined(*p)) return;
  sessionSheet.Open = true;
}

void SettingsSheets::LeaveSession() {
  const auto& p = a.ctl().Project();
  if (!p || !app::Joined(*p)) return;
  // What waits unsent stays in the room's saved copy; the person hears so as
  // the session closes.
  const bool kept = app::EditsWaiting(*p);
  // EditsWaiting asks about the open project, so its answer is taken before this call closes it.
  a.CloseProject();
  if (!kept) return;
  auto& c = a.ctl();
  c.Err = std::string(app::kLeftKept);
  c.ErrDetail.clear();
  c.ErrFix.clear();
  c.ErrStays = true;
}

std::string SettingsSheets::sessionName() const { return a.window.Name.empty() ? a.ctl().Person() : a.window.Name; }

void SettingsSheets::keepSessionName(const std::string& name) {
  // A name equal to the controller's own is stored as empty, so sessionName keeps falling back to
  // Person() even if that changes later. With Person() "Ada", "Ada" stores "" and "Ada L." stores
  // itself.
  std::string stored = name == a.ctl().Person() ? "" : name;
  if (stored == a.window.Name) return;
  a.window.Name = std::move(stored);
  app::SaveWindowSettings(a.window);
}

void SettingsSheets::inviteArrived(std::string_view link) {
  // Cleared ahead of every return, so a link that is refused or ignored does not stay behind.
  a.start().link = {};
  auto invite = rooms::links::ParseInvite(link);
  if (!invite) {
    // The second copy lets forgetInviteErr recognise these words later and leave any other error
    // alone.
    a.ctl().Err = inviteErr = invite.error().Message();
    a.ctl().ErrDetail.clear();
    a.ctl().ErrFix.clear();
    return;
  }
  // The invite waits in the join sheet for the person's Join.
  if (a.SheetShowing() && !joinSheet.Open) {
    a.logf("shell: an invite link arrived while a sheet was open; it was not followed");
    return;
  }
  // Also reached with the join sheet already open: the newer link then replaces whatever that
  // sheet held.
  forgetInviteErr();
  joinSheet = {};
  joinSheet.Open = true;
  joinSheet.Invite = std::string(link);
  joinSheet.Name = sessionName();
}

void SettingsSheets::forgetInviteErr() {
  // Only the words an earlier link or join left; anything said since stays.
  if (!inviteErr.empty() && a.ctl().Err == inviteErr) a.ctl().Err.clear();
  inviteErr.clear();
}

// Takes the outcome of both Share and Retry. An error without a room means nothing was published;
// an error with a room means the join failed after publishing. Retry passes its own invite back
// in, so a failed retry returns to the sheet with the same room.
void SettingsSheets::finishShare(const rooms::links::Invite& invite, const base::Status& err) {
  if (!err) {
    if (invite.Room.empty()) {
      // The publish failed. The model's error line shows only on the start
      // page, so with the project still open its words go to the notice line.
      if (a.ctl().Project()) {
        // The controller's words win, and the status is put into words only when there are none.
        // They go through "%s" so a percent sign in them is not read as a format.
        ws.say("%s", a.ctl().Err.empty() ? "Couldn't share the project: " + app::shareWords(err.error()) : a.ctl().Err);
        a.ctl().Err.clear();
      }
      return;
    }
    // The room already exists, so the sheet comes back with its invite, and Retry can join that
    // without sharing the project a second time.
    shareSheet = {};
    shareSheet.Open = true;
    shareSheet.Published = invite;
    shareSheet.Err = app::PlainError(base::Error(app::joinWords(err.error())));
    return;
  }
  // Has to come before OpenSession, which does nothing while a sheet is showing, this one
  // included.
  shareSheet = {};
  OpenSession();
}

// SheetShowing counts the share sheet too, so its flag is lowered for the question and then put
// back. A return added between the two would leave the sheet closed.
bool SettingsSheets::sheetBesidesShare() {
  const bool was = shareSheet.Open;
  shareSheet.Open = false;
  const bool other = a.SheetShowing();
  shareSheet.Open = was;
  return other;
}

void SettingsSheets::sessionSheetsView(fw::Ui& ui) {
  if (sessionSheet.Open) {
    const auto& p = a.ctl().Project();
    auto [s, joined] = p ? p->sharing().Session() : std::pair<app::Session, bool>{};
    if (joined) {
      sheets::SessionView v{s.Name, s.People, s.Me, s.Invite, s.OwnerLink, s.Ended};
      sessionSheet.View(
          ui, [this](const std::string& text) { a.writeClipboard(text); }, [this] { LeaveSession(); }, v);
    } else {
      // Its session went with its project; an open flag would hold every command back.
      sessionSheet.Open = false;
    }
  }
  // While another sheet shows, this one is only held back. Its flag and contents stay, so it is
  // drawn again once the other closes.
  if (shareSheet.Open && !sheetBesidesShare()) {
    sheets::ShareActions act;
    act.Share = [this](const rooms::links::Endpoint& at, const std::string& name) {
      // Kept before the request starts, so the name survives a share that fails.
      keepSessionName(name);
      a.ctl().ShareProject(at, name, [this](rooms::links::Invite invite, base::Status st) { finishShare(invite, st); });
    };
    act.Retry = [this](const rooms::links::Invite& invite) {
      a.ctl().JoinSession(invite, a.window.Name, [this, invite](base::Status st) { finishShare(invite, st); });
    };
    act.Copy = [this](const std::string& text) { a.writeClipboard(text); };
    if (a.opts().Updater) act.CheckUpdates = [this] { OpenUpdateSheet(); };
    shareSheet.View(ui, act);
  }
  joinSheet.View(ui, [this](const rooms::links::Invite& invite, const std::string& name) {
    keepSessionName(name);
    a.ctl().JoinSession(invite, name, [this](base::Status st) {
      // The controller's error is copied so that the next link or join attempt can clear it.
      if (!st) inviteErr = a.ctl().Err;
    });
  });
}

// --- The capsule -------------------------------------------------------------------

void SettingsSheets::sessionCapsule(fw::Ui& ui, app::Project& p) {
  auto [s, joined] = p.sharing().Session();
  if (joined) capsuleOf(ui, s);
}

void SettingsSheets::capsuleOf(fw::Ui& ui, const app::Session& s) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.Gap(2);
  row.align_items = fw::Align::Center;
  row.align_self = fw::Align::Start;
  row.padding = fw::Edges(2, 0, 2, 2);
  row.radius = 999;
  row.border_width = 0.5f;
  row.border_color = t.Hairline;
  row.shrink = 0;
  ui.Row("session-people", row, [&] {
    const std::string followed = followedNow();
    const size_t n = std::min(s.People.size(), kFacesShown);
    // An empty id means nobody is followed, so it must not be compared with the people's ids.
    for (size_t i = 0; i < n; ++i) personFace(ui, !followed.empty() && s.People[i].ID == followed, s, s.People[i]);
    sessionCount(ui, s);
  });
}

void SettingsSheets::personFace(fw::Ui& ui, bool followed, const app::Session& s, const rooms::people::Person& person) {
  const theme::Tokens& t = theme::For(ui);
  const bool me = person.ID == s.Me;
  fw::Style st;
  st.radius = 11;
  st.padding = 1;
  st.shrink = 0;
  fw::ButtonOptions o;
  o.label = faceLabel(person);
  o.tooltip = faceTip(s, person, followed);
  // The person is captured by value because the click can come after the session snapshot this
  // face was drawn from is gone.
  o.on_click = [this, me, followed, person] {
    if (me) {
      OpenSession();
    } else if (followed) {
      // The canvas is looked up at the click, since the target pane may have changed since the
      // face was drawn.
      if (canvas::Canvas* cv = currentCanvas()) cv->StopFollowing();
      a.redraw();
    } else {
      follow(person);
    }
  };
  const std::string name = person.Name;
  auto b = fw::BareButton(ui, "session-face-" + person.ID, st, o, [&] {
    // The button already carries the label, so the drawn face is hidden from accessibility and not
    // announced twice.
    theme::face(ui, name, o.label, person.Owner, followed, peerColor(t, person.Color)).a11y_hidden = true;
  });
  // One's own face only opens the session sheet, so it stays a plain button; the others are
  // toggles that show whether they are followed.
  if (!me) {
    b.node.role = fw::Role::Toggle;
    b.node.checked = followed;
  }
  theme::HoverTint(ui, b.node, true);
}

void SettingsSheets::sessionCount(fw::Ui& ui, const app::Session& s) {
  const theme::Tokens& t = theme::For(ui);
  const std::string words = sessionCountWords(s);
  fw::Style st;
  st.padding = fw::Edges(2, 8, 2, 4);
  st.radius = 999;
  st.shrink = 0;
  fw::ButtonOptions o;
  o.label = "Session " + s.Name + ", " + words;
  // The capsule itself only reads "Ended"; the tooltip gives the session's own words for it.
  o.tooltip = s.Ended.empty() ? std::string("Session details") : s.Ended;
  o.on_click = [this] { OpenSession(); };
  auto b = fw::BareButton(ui, "session-capsule", st, o, [&] {
    fw::TextStyle ts;
    ts.size = 11;
    ts.max_lines = 1;
    ts.wrap = false;
    ts.color = s.Ended.empty() ? t.TextBody : t.TextFaint;
    ui.Text("session-count", words, ts).a11y_hidden = true;
  });
  theme::HoverTint(ui, b.node, true);
}

// --- Following ---------------------------------------------------------------------

canvas::Canvas* SettingsSheets::currentCanvas() const {
  auto pc = ws.target();
  // Null when there is no target pane or it has no canvas; callers check for that.
  return pc && pc->cv ? pc->cv.get() : nullptr;
}

std::string SettingsSheets::followedNow() const {
  canvas::Canvas* cv = currentCanvas();
  return cv ? cv->Followed() : "";
}

void SettingsSheets::follow(const rooms::people::Person& person) {
  // The frame they have chosen comes first, and what they point at stands in when there is none.
  const std::string& place = person.Here.Frame.empty() ? person.Here.Over : person.Here.Frame;
  const bool card = place.starts_with("cmp:");
  canvas::Canvas* cv = currentCanvas();
  if (!place.empty()) {
    const std::string& vf = person.Here.View.Frame;
    const bool camera = cv && !vf.empty() && cv->FrameOnScreen(vf).first;
    // A flight is needed only when their view can't lead the way: they are on a component card, or
    // their view's frame is not on screen here. With neither a frame nor a pointed place, there is
    // nowhere to fly.
    if (card || !camera) flyToWhere(place);
  }
  if (cv) cv->FollowPerson(person.ID);
  a.redraw();
  // A card is shown in the Components pane, so the lead pane must not take the keys from it.
  if (card) return;
  const std::string l = ws.leadID();
  if (ws.paneOnShow(l)) {
    ws.choosePane(l);
    ws.keysTo = l;
  }
}

void SettingsSheets::flyToWhere(const std::string& place) {
  if (place.starts_with("cmp:")) {
    auto p = ws.project();
    // Without a project, or in the demo, a card place is ignored.
    if (!p || p->Demo) return;
    ws.mapPanes().components.followOntoCard(place);
    return;
  }
  if (canvas::Canvas* cv = currentCanvas()) cv->FlyToFrame(place);
}

// --- The people sync ---------------------------------------------------------------

void SettingsSheets::announce(app::Project& p, const app::Session& s) {
  // An expired weak pointer locks to null, so a new project at an old one's address is not taken
  // for it.
  const bool same = seen.project.lock().get() == &p;
  const bool ended = !s.Ended.empty(), was_ended = same && seen.ended;
  // Most frames nobody came or went: nothing to build.
  if (same && rosterKept(seen, s) && ended == was_ended) return;
  seen.ended = ended;
  peopleNames now;
  for (const auto& person : s.People)
    if (person.ID != s.Me) now.emplace(person.ID, person.Name);
  // Installs the new roster and hands back the old one, which the came and went lists below still
  // need.
  peopleNames before = std::exchange(seen.names, std::move(now));
  seen.order.clear();
  for (const auto& person : s.People)
    if (person.ID != s.Me) seen.order.emplace_back(person.ID, person.Name);
  seen.project = p.weak_from_this();
  // The first look at a project only records who is there: entering a room with three others does
  // not say "3 people joined". Changes after the end go unsaid too.
  if (!same || was_ended) return;
  // The end is said in its own words, once; the people it took with it
  // did not leave.
  if (ended) {
    ws.say("%s", s.Ended);
    return;
  }
  if (auto came = absent(seen.names, before); !came.empty()) ws.say("%s", peopleWords(came, "joined"));
  if (auto went = absent(before, seen.names); !went.empty()) ws.say("%s", peopleWords(went, "left"));
}

canvas::Canvas::PointerAt SettingsSheets::pointed() {
  canvas::Canvas::PointerAt got;
  std::string from;
  if (ws.shownTiles) {
    for (const auto& id : shell::panes(ws.shownTiles.get())) {
      canvas::Canvas* cv = ws.canvasNamed(id);
      if (!cv) continue;
      auto at = cv->Pointer();
      if (!at.found) continue;
      // A pane other than last call's wins. If A was last and both A and B report a pointer, A is
      // taken first, then B replaces it and the loop stops. A is kept only when no other pane
      // reports one.
      if (from.empty() || from == pointedOn) {
        got = std::move(at);
        from = id;
        if (from != pointedOn) break;
      }
    }
  }
  // Empty when no pane has the pointer, so the next call starts without a previous pane.
  pointedOn = from;
  return got;
}

void SettingsSheets::syncPeople(fw::Ui& ui, app::Project& p) {
  auto [s, joined] = p.sharing().Session();
  if (!joined) return;
  announce(p, s);

  fillPersons(people, s, theme::For(ui));
  if (ws.mapCanvas && ws.mapCanvas->cv) ws.mapCanvas->cv->SetPeople(people);
  // The map's canvas was served above and may also be listed among the panes, so it is skipped
  // here.
  for (const auto& [id, st] : ws.panes)
    if (st.canvas && st.canvas->cv && st.canvas != ws.mapCanvas) st.canvas->cv->SetPeople(people);
  if (ws.mapPanes().comp.cv) ws.mapPanes().comp.cv->SetPeople(people);

  // Built from scratch each time, so a pointer or view that is gone is sent as empty and does not
  // linger for the others.
  rooms::people::Presence next;
  next.Frame = ws.selected;
  // The chosen card is the view while the Components pane has the focus.
  if (ws.tiles.Focus == "components" && !ws.mapPanes().comp.chosen.empty()) next.Frame = ws.mapPanes().comp.chosen;
  auto at = pointed();
  if (at.found) {
    next.Over = std::move(at.frame);
    next.X = at.fx;
    next.Y = at.fy;
  }
  if (canvas::Canvas* cv = currentCanvas()) {
    // View and Following go out together, and only while the lead pane is on show. Otherwise both
    // stay empty, and to the others this person follows nobody.
    if (auto [view, ok] = cv->Showing(); ok && ws.paneOnShow(ws.leadID())) {
      next.View = {view.Frame, view.X, view.Y, view.W, view.H};
      next.Following = cv->Followed();
    }
  }
  // Nothing is sent while the presence equals the last one recorded.
  if (next == here) return;
  here = std::move(next);
  // An ended session gets no presence, though the new one is still recorded above.
  if (s.Ended.empty()) p.sharing().SetPresence(here);
}

}  // namespace tandrel::ui::shell
