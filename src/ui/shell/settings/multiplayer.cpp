#include "ui/shell/settings/multiplayer.h"

#include <algorithm>

#include "app/open/sharing.h"
#include "app/root/project.h"
#include "app/root/window.h"
#include "base/format.h"
#include "rooms/links/links.h"
#include "ui/fw/controls/buttons.h"
#include "ui/shell/map/map_panes.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/welcome.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/painted.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/words.h"

namespace tandrel::ui::shell {

std::vector<std::string> absent(const peopleNames& a, const peopleNames& b) {
  std::vector<std::string> out;
  for (const auto& [id, name] : a)
    if (!b.contains(id)) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

std::string peopleWords(const std::vector<std::string>& names, std::string_view verb) {
  switch (names.size()) {
    case 0: return "";
    case 1: return base::Sprintf("%s %s", theme::ShowHidden(names[0]), verb);
    case 2: return base::Sprintf("%s and %s %s", theme::ShowHidden(names[0]), theme::ShowHidden(names[1]), verb);
    default: return base::Sprintf("%d people %s", static_cast<int64_t>(names.size()), verb);
  }
}

std::string sessionCountWords(const app::Session& s) {
  if (!s.Ended.empty()) return "Ended";
  if (s.People.size() == 1) return "Just you";
  return base::Sprintf("%d here", static_cast<int64_t>(s.People.size()));
}

std::string faceTip(const app::Session& s, const rooms::people::Person& p, bool followed) {
  if (p.ID == s.Me) return "You";
  const std::string name = theme::ShowHidden(p.Name);
  return followed ? "Stop following " + name : "Follow " + name;
}

std::string faceLabel(const rooms::people::Person& p) {
  std::string name = theme::ShowHidden(p.Name);
  return p.Owner ? name + ", owner" : name;
}

canvas::Color peerColor(const theme::Tokens& t, int number) { return t.PersonColor(number); }

bool holdsView(const rooms::people::Person& p, std::string_view me) {
  return p.Here.Following == me && me < std::string_view(p.ID);
}

void fillPersons(std::vector<canvas::Person>& out, const app::Session& s, const theme::Tokens& t) {
  size_t n = 0;
  for (const auto& person : s.People) {
    if (person.ID == s.Me) continue;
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
  out.resize(n);
}

bool rosterKept(const roster& r, const app::Session& s) {
  size_t k = 0;
  for (const auto& person : s.People) {
    if (person.ID == s.Me) continue;
    if (k >= r.order.size() || r.order[k].first != person.ID || r.order[k].second != person.Name) return false;
    ++k;
  }
  return k == r.order.size();
}

// --- Commands and sheets ---------------------------------------------------------

void App::ShareProject() {
  if (SheetShowing() || !app::CanShareProject(*ctl_)) return;
  shareSheet = {};
  shareSheet.Open = true;
  shareSheet.Name = sessionName();
}

void App::JoinSession() {
  if (SheetShowing()) return;
  joinSheet = {};
  joinSheet.Open = true;
  joinSheet.Name = sessionName();
}

void App::OpenSession() {
  if (SheetShowing()) return;
  const auto& p = ctl_->Project();
  if (!p || !app::Joined(*p)) return;
  sessionSheet.Open = true;
}

void App::LeaveSession() {
  const auto& p = ctl_->Project();
  if (!p || !app::Joined(*p)) return;
  CloseProject();
}

std::string App::sessionName() const { return window.Name.empty() ? ctl_->Person() : window.Name; }

void App::keepSessionName(const std::string& name) {
  std::string stored = name == ctl_->Person() ? "" : name;
  if (stored == window.Name) return;
  window.Name = std::move(stored);
  app::SaveWindowSettings(window);
}

void App::inviteArrived(std::string_view link) {
  start().link = {};
  auto invite = rooms::links::ParseInvite(link);
  if (!invite) {
    ctl_->Err = invite.error().Message();
    ctl_->ErrDetail.clear();
    ctl_->ErrFix.clear();
    return;
  }
  // The invite waits in the join sheet for the person's Join.
  if (SheetShowing() && !joinSheet.Open) {
    logf("shell: an invite link arrived while a sheet was open; it was not followed");
    return;
  }
  joinSheet = {};
  joinSheet.Open = true;
  joinSheet.Invite = std::string(link);
  joinSheet.Name = sessionName();
}

void App::finishShare(const rooms::links::Invite& invite, const base::Status& err) {
  if (!err) {
    if (invite.Room.empty()) {
      // The publish failed. The model's error line shows only on the start
      // page, so with the project still open its words go to the notice line.
      if (ctl_->Project()) {
        ws_->say("%s", ctl_->Err.empty() ? "Couldn't share the project: " + app::PlainError(err.error()) : ctl_->Err);
        ctl_->Err.clear();
      }
      return;
    }
    shareSheet = {};
    shareSheet.Open = true;
    shareSheet.Published = invite;
    shareSheet.Err = app::PlainError(err.error());
    return;
  }
  shareSheet = {};
  OpenSession();
}

bool App::sheetBesidesShare() {
  const bool was = shareSheet.Open;
  shareSheet.Open = false;
  const bool other = SheetShowing();
  shareSheet.Open = was;
  return other;
}

void App::sessionSheetsView(fw::Ui& ui) {
  if (sessionSheet.Open) {
    const auto& p = ctl_->Project();
    auto [s, joined] = p ? p->sharing().Session() : std::pair<app::Session, bool>{};
    if (joined) {
      sheets::SessionView v{s.Name, s.People, s.Me, s.Invite, s.OwnerLink, s.Ended};
      sessionSheet.View(
          ui, [this](const std::string& text) { writeClipboard(text); }, [this] { LeaveSession(); }, v);
    } else {
      // Its session went with its project; an open flag would hold every command back.
      sessionSheet.Open = false;
    }
  }
  if (shareSheet.Open && !sheetBesidesShare()) {
    sheets::ShareActions act;
    act.Share = [this](const rooms::links::Endpoint& at, const std::string& name) {
      keepSessionName(name);
      ctl_->ShareProject(at, name, [this](rooms::links::Invite invite, base::Status st) { finishShare(invite, st); });
    };
    act.Retry = [this](const rooms::links::Invite& invite) {
      ctl_->JoinSession(invite, window.Name, [this, invite](base::Status st) { finishShare(invite, st); });
    };
    act.Copy = [this](const std::string& text) { writeClipboard(text); };
    if (opts_.Updater) act.CheckUpdates = [this] { OpenUpdateSheet(); };
    shareSheet.View(ui, act);
  }
  joinSheet.View(ui, [this](const rooms::links::Invite& invite, const std::string& name) {
    keepSessionName(name);
    ctl_->JoinSession(invite, name, nullptr);
  });
}

// --- The capsule -------------------------------------------------------------------

void workspace::sessionCapsule(fw::Ui& ui, app::Project& p) {
  auto [s, joined] = p.sharing().Session();
  if (joined) capsuleOf(ui, s);
}

void workspace::capsuleOf(fw::Ui& ui, const app::Session& s) {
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
    for (size_t i = 0; i < n; ++i) personFace(ui, !followed.empty() && s.People[i].ID == followed, s, s.People[i]);
    sessionCount(ui, s);
  });
}

void workspace::personFace(fw::Ui& ui, bool followed, const app::Session& s, const rooms::people::Person& person) {
  const theme::Tokens& t = theme::For(ui);
  const bool me = person.ID == s.Me;
  fw::Style st;
  st.radius = 11;
  st.padding = 1;
  st.shrink = 0;
  fw::ButtonOptions o;
  o.label = faceLabel(person);
  o.tooltip = faceTip(s, person, followed);
  o.on_click = [this, me, followed, person] {
    if (me) {
      a.OpenSession();
    } else if (followed) {
      if (canvas::Canvas* cv = currentCanvas()) cv->StopFollowing();
      a.redraw();
    } else {
      follow(person);
    }
  };
  const std::string name = theme::ShowHidden(person.Name);
  auto b = fw::BareButton(ui, "session-face-" + person.ID, st, o, [&] {
    theme::face(ui, name, o.label, person.Owner, followed, peerColor(t, person.Color)).a11y_hidden = true;
  });
  if (!me) {
    b.node.role = fw::Role::Toggle;
    b.node.checked = followed;
  }
  theme::HoverTint(ui, b.node, true);
}

void workspace::sessionCount(fw::Ui& ui, const app::Session& s) {
  const theme::Tokens& t = theme::For(ui);
  const std::string words = sessionCountWords(s);
  fw::Style st;
  st.padding = fw::Edges(2, 8, 2, 4);
  st.radius = 999;
  st.shrink = 0;
  fw::ButtonOptions o;
  o.label = "Session " + theme::ShowHidden(s.Name) + ", " + words;
  o.tooltip = s.Ended.empty() ? std::string("Session details") : s.Ended;
  o.on_click = [this] { a.OpenSession(); };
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

canvas::Canvas* workspace::currentCanvas() const {
  auto pc = target();
  return pc && pc->cv ? pc->cv.get() : nullptr;
}

std::string workspace::followedNow() const {
  canvas::Canvas* cv = currentCanvas();
  return cv ? cv->Followed() : "";
}

void workspace::follow(const rooms::people::Person& person) {
  const std::string& place = person.Here.Frame.empty() ? person.Here.Over : person.Here.Frame;
  const bool card = place.starts_with("cmp:");
  canvas::Canvas* cv = currentCanvas();
  if (!place.empty()) {
    const std::string& vf = person.Here.View.Frame;
    const bool camera = cv && !vf.empty() && cv->FrameOnScreen(vf).first;
    if (card || !camera) flyToWhere(place);
  }
  if (cv) cv->FollowPerson(person.ID);
  a.redraw();
  if (card) return;
  const std::string l = leadID();
  if (paneOnShow(l)) {
    choosePane(l);
    keysTo = l;
  }
}

void workspace::flyToWhere(const std::string& place) {
  if (place.starts_with("cmp:")) {
    auto p = project();
    if (!p || p->Demo) return;
    mapPanes().components.followOntoCard(place);
    return;
  }
  if (canvas::Canvas* cv = currentCanvas()) cv->FlyToFrame(place);
}

// --- The people sync ---------------------------------------------------------------

void workspace::announce(app::Project& p, const app::Session& s) {
  const bool same = settingsSheets().seen.project.lock().get() == &p;
  // Most frames nobody came or went: nothing to build.
  if (same && rosterKept(settingsSheets().seen, s)) return;
  peopleNames now;
  for (const auto& person : s.People)
    if (person.ID != s.Me) now.emplace(person.ID, person.Name);
  peopleNames before = std::exchange(settingsSheets().seen.names, std::move(now));
  settingsSheets().seen.order.clear();
  for (const auto& person : s.People)
    if (person.ID != s.Me) settingsSheets().seen.order.emplace_back(person.ID, person.Name);
  settingsSheets().seen.project = p.weak_from_this();
  if (!same || !s.Ended.empty()) return;
  if (auto came = absent(settingsSheets().seen.names, before); !came.empty()) say("%s", peopleWords(came, "joined"));
  if (auto went = absent(before, settingsSheets().seen.names); !went.empty()) say("%s", peopleWords(went, "left"));
}

canvas::Canvas::PointerAt workspace::pointed() {
  canvas::Canvas::PointerAt got;
  std::string from;
  if (shownTiles) {
    for (const auto& id : shell::panes(shownTiles.get())) {
      canvas::Canvas* cv = canvasNamed(id);
      if (!cv) continue;
      auto at = cv->Pointer();
      if (!at.found) continue;
      if (from.empty() || from == settingsSheets().pointedOn) {
        got = std::move(at);
        from = id;
        if (from != settingsSheets().pointedOn) break;
      }
    }
  }
  settingsSheets().pointedOn = from;
  return got;
}

void workspace::syncPeople(fw::Ui& ui, app::Project& p) {
  auto [s, joined] = p.sharing().Session();
  if (!joined) return;
  announce(p, s);

  fillPersons(settingsSheets().people, s, theme::For(ui));
  if (mapCanvas && mapCanvas->cv) mapCanvas->cv->SetPeople(settingsSheets().people);
  for (const auto& [id, st] : panes)
    if (st.canvas && st.canvas->cv && st.canvas != mapCanvas) st.canvas->cv->SetPeople(settingsSheets().people);
  if (mapPanes().comp.cv) mapPanes().comp.cv->SetPeople(settingsSheets().people);

  rooms::people::Presence next;
  next.Frame = selected;
  // The chosen card is the view while the Components pane has the focus.
  if (tiles.Focus == "components" && !mapPanes().comp.chosen.empty()) next.Frame = mapPanes().comp.chosen;
  auto at = pointed();
  if (at.found) {
    next.Over = std::move(at.frame);
    next.X = at.fx;
    next.Y = at.fy;
  }
  if (canvas::Canvas* cv = currentCanvas()) {
    if (auto [view, ok] = cv->Showing(); ok && paneOnShow(leadID())) {
      next.View = {view.Frame, view.X, view.Y, view.W, view.H};
      next.Following = cv->Followed();
    }
  }
  if (next == settingsSheets().here) return;
  settingsSheets().here = std::move(next);
  if (s.Ended.empty()) p.sharing().SetPresence(settingsSheets().here);
}

}  // namespace tandrel::ui::shell
