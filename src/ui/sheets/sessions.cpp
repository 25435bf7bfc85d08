// The share, join and session sheets.
#include "ui/sheets/sessions.h"

#include "base/format.h"
#include "ui/sheets/words.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/painted.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::sheets {
namespace {

// The copy pill's click also puts text on the clipboard.
void copying(fw::Node& pill, const CopyFn& copy, std::string text) {
  // The captures are built before the assignment, so the pill's earlier handler moves into the new
  // one instead of being lost. The text is held by value because the click comes after the drawing
  // call has returned.
  pill.on_click = [mark = std::move(pill.on_click), copy, text = std::move(text)] {
    if (mark) mark();
    if (copy) copy(text);
  };
}

// A typed link, then the name, are checked; the first refusal goes to err.
// On success the sheet closes and the link is dropped before sending: it
// carries a key (the server's publish key, the room key) that is not kept.
template <class Parse, class Send>
void submitLink(bool& open, std::string& link, const std::string& typed_name, std::string& err, const Parse& parse,
                const Send& send) {
  // The link is checked before the name, so when both are bad the person reads about the link
  // first. Either refusal returns with open and link untouched, leaving the typed text there to
  // correct.
  auto parsed = parse(link);
  if (!parsed) {
    err = parsed.error().Message();
    return;
  }
  auto [name, ok] = rooms::people::CleanName(typed_name);
  if (!ok) {
    err = NameRule();
    return;
  }
  // The sheet's state is settled before send runs, so a callback that reopens the sheet or sets an
  // error isn't overwritten afterwards. The typed name stays as it was; send gets the cleaned one.
  open = false;
  err.clear();
  link.clear();
  send(*parsed, name);
}

// Cancel (prefix+"-cancel") and the default button (prefix+"-go"), which is
// off while the link is blank.
void linkFooter(fw::Ui& ui, const std::string& prefix, std::string_view label, bool* open, const std::string& link,
                const std::function<void()>& go) {
  fw::Node& cancel = theme::FooterPill(ui, "Cancel", 0, false);
  cancel.key = prefix + "-cancel";
  // The handler keeps the pointer itself, so the sheet that owns the bool must outlive this
  // footer.
  cancel.on_click = [open] { *open = false; };
  const bool off = blank(link);
  fw::Node& b = theme::FooterPill(ui, label, 1, off);
  b.key = prefix + "-go";
  // Only the click is withheld. The text rows get go as well, so Return with a blank link still
  // reaches submitLink and shows the parser's refusal.
  if (!off) b.on_click = go;
}

}  // namespace

const std::string& NameRule() {
  // Formatted once, on the first call, so callers may hold on to the reference.
  static const std::string rule = base::Sprintf("Pick a name of up to %d characters, in plain text.", kNameLimit);
  return rule;
}

// --- Share -----------------------------------------------------------------------

void ShareSheet::submit(const ShareActions& a) {
  submitLink(
      Open, Server, Name, Err, [](const std::string& l) { return rooms::links::ParseEndpoint(l); },
      [&](const rooms::links::Endpoint& ep, const std::string& name) {
        if (a.Share) a.Share(ep, name);
      });
}

void ShareSheet::recovery(fw::Ui& ui, const ShareActions& a) {
  panel(
      ui, "share-project-recovery", &Open,
      [&] {
        head(ui, "Project shared", "The server saved your project. Keep the private owner link so you can return as owner.");
        statusLine(ui, "share-open-error", 2, "Tandrel couldn't open the session.", Err);
      },
      [&] {
        fw::Node& close = theme::FooterPill(ui, "Close", 0, false);
        close.key = "share-recovery-close";
        close.on_click = [this] { Open = false; };
        fw::Node& copy = theme::FooterPill(ui, "Copy Owner Link", 0, false);
        copy.key = "share-recovery-copy";
        // Copies the function and the link's text, so the click depends on neither the actions
        // passed to this call nor a later change of Published.
        copy.on_click = [fn = a.Copy, link = Published.String()] {
          if (fn) fn(link);
        };
        fw::Node& retry = theme::FooterPill(ui, "Try Again", 1, false);
        retry.key = "share-recovery-retry";
        retry.on_click = [this, fn = a.Retry] {
          // Closes first, so that Retry may open the sheet again if it fails at once. Published is
          // not cleared here.
          Open = false;
          if (fn) fn(Published);
        };
      },
      480);
}

void ShareSheet::View(fw::Ui& ui, const ShareActions& a) {
  if (!Open) return;
  // A room in Published means the server already holds the project, so the recovery page takes the
  // form's place. Nothing in this sheet clears Published: each later opening shows recovery again
  // until the caller empties it.
  if (!Published.Room.empty()) {
    recovery(ui, a);
    return;
  }
  // The handlers keep go after this call returns, so it copies the actions instead of referring to
  // them. It also holds this, so the sheet must stay where it is while its nodes live.
  auto go = [this, a] { submit(a); };
  panel(
      ui, "share-project-sheet", &Open,
      [&] {
        head(ui, "Share Project", "");
        group(ui, "share-server", "", [&](card& c) {
          textRow(ui, c, "share-server", "Server link", &Server, go, "tandrel://server/…", true);
          textRow(ui, c, "share-name", "Your name", &Name, go);
        });
        fw::Node& up = theme::Muted(ui, "Uploads captured screens, execution traces, and comments to this server.");
        up.key = "share-uploads";
        up.text_style.max_lines = 3;
        // Leaves only the body; the footer below is still drawn.
        if (Err.empty()) return;
        Body updates;
        // The offer hangs on the words "Update Tandrel" inside the message, so rewording that
        // message elsewhere would remove the pill. In other cases updates stays empty and the
        // error stands alone.
        if (a.CheckUpdates && Err.find("Update Tandrel") != std::string::npos)
          updates = [&] {
            fw::Node& b = rowPill(ui, "share-check-updates", "Check for Updates…");
            // fn needs no null test, since the pill is built only when CheckUpdates is set.
            b.on_click = [this, fn = a.CheckUpdates] {
              Open = false;
              fn();
            };
          };
        statusLine(ui, "share-error", 3, Err, "", updates);
      },
      [&] { linkFooter(ui, "share-project", "Share", &Open, Server, go); },
      480);
}

// --- Join ------------------------------------------------------------------------

void JoinSheet::submit(const JoinFn& join) {
  submitLink(
      Open, Invite, Name, Err, [](const std::string& l) { return rooms::links::ParseInvite(l); },
      [&](const rooms::links::Invite& inv, const std::string& name) {
        if (join) join(inv, name);
      });
}

void JoinSheet::View(fw::Ui& ui, const JoinFn& join) {
  if (!Open) return;
  // Copies join because the button's handler runs after this call has returned.
  auto go = [this, join] { submit(join); };
  panel(
      ui, "join-sheet", &Open,
      [&] {
        head(ui, "Join Session", "");
        group(ui, "join-invite", "", [&](card& c) {
          textRow(ui, c, "join-invite", "Invite link", &Invite, go, "tandrel://join/…", true);
          textRow(ui, c, "join-name", "Your name", &Name, go);
        });
        if (!Err.empty()) statusLine(ui, "join-error", 3, Err, "");
      },
      [&] { linkFooter(ui, "join", "Join", &Open, Invite, go); },
      480);
}

// --- Session ---------------------------------------------------------------------

void sessionPeople(fw::Ui& ui, const SessionView& s) {
  if (s.People.empty()) return;
  const theme::Tokens& t = theme::For(ui);
  group(ui, "session-people", base::Sprintf("Here now · %d", static_cast<int>(s.People.size())), [&](card& c) {
    for (const rooms::people::Person& p : s.People) {
      c.next(ui, c.padX);
      fw::Style rs;
      rs.axis = fw::Axis::Row;
      rs.Gap(10);
      rs.align_items = fw::Align::Center;
      rs.padding.top = rs.padding.bottom = 6;
      rs.padding.left = rs.padding.right = c.padX;
      // Keyed by ID and not by name, so two people called "Ann" still get separate rows.
      ui.Row("person-" + p.ID, rs, [&] {
        const std::string name = p.Name;
        theme::face(ui, name, name, false, false, t.PersonColor(p.Color));
        fw::TextStyle ts;
        ts.size = 13;
        ts.color = t.Text;
        ts.max_lines = 1;
        ts.wrap = false;
        fw::Style ns;
        // The name takes the width the face leaves and may shrink, so a long one stays on its
        // single line.
        ns.grow = 1;
        ns.shrink = 1;
        ns.min_width = 0;
        // The match is on ID, so a namesake isn't marked as you. The face above gets the plain
        // name, without the suffix.
        ui.Text({}, p.ID == s.Me ? name + " (you)" : name, ts, ns);
      });
    }
  });
}

void SessionSheet::links(fw::Ui& ui, const CopyFn& copy, const SessionView& s) {
  group(ui, "session-sharing", "", [&](card& c) {
    row(
        ui, c, "session-invite-link", "person.2", 1, [&] { theme::Strong(ui, "Collaborators"); },
        [&] {
          fw::Node& pill = copyPill(ui, "session-copy-invite", "Copy Invite Link", 1, &invitedAt);
          // Must follow copyPill, whose handler it wraps: a click first marks invitedAt, then
          // copies. The owner pill has its own ownedAt, so one pill's "Copied" says nothing about
          // the other.
          copying(pill, copy, s.Invite.String());
        });
  });
  theme::Disclosure(ui, "session-owner-toggle", "Owner link", ownerOpen);
  // While folded, the owner pill isn't built at all, so the owner link can't be copied by a stray
  // click.
  if (!ownerOpen) return;
  fw::Style ps;
  ps.Gap(16);
  ps.padding.top = 4;
  ui.Column("session-owner-panel", ps, [&] {
    group(ui, "session-owner", "", [&](card& c) {
      row(
          ui, c, "session-owner-link", "lock", 4,
          [&] {
            statusLine(ui, "session-owner-details", 2, "Keep this link private — it grants owner access to the session.", "");
          },
          [&] {
            fw::Node& pill = copyPill(ui, "session-copy-owner", "Copy Owner Link", 0, &ownedAt);
            copying(pill, copy, s.OwnerLink.String());
          });
    });
  });
}

void SessionSheet::View(fw::Ui& ui, const CopyFn& copy, const std::function<void()>& leave, const SessionView& s) {
  if (!Open) return;
  // An empty room in Invite means this program can't invite; both link groups are then left out.
  const bool holds = !s.Invite.Room.empty();
  panel(
      ui, "session-sheet", &Open,
      [&] {
        head(ui, "Session · " + s.Name, "");
        if (holds) links(ui, copy, s);
        sessionPeople(ui, s);
        if (!s.Ended.empty())
          statusLine(ui, "session-ended", 2, s.Ended, "The copy stays readable until you close it.");
      },
      [&] {
        fw::Node& bye = theme::FooterPill(ui, "Leave", 0, false);
        bye.key = "session-leave";
        bye.on_click = [this, leave] {
          Open = false;
          if (leave) leave();
        };
        // The accent (1) goes to one button. With an invite, "Copy Invite Link" has it and Done
        // gets 0; without one, Done gets 1.
        fw::Node& done = theme::FooterPill(ui, "Done", holds ? 0 : 1, false);
        done.key = "session-done";
        done.on_click = [this] { Open = false; };
      },
      480);
}

}  // namespace tandrel::ui::sheets
