// The start page: the ways in, the recent cards, the notices and the tools
// at its foot. Rebuilt from the model on every frame; it touches no file or
// store while drawing (the looks behind the cards run in the background).
#include "ui/shell/window/welcome.h"

#include "app/root/words.h"
#include "text/unicode.h"
#include "ui/fw/controls/buttons.h"
#include "ui/fw/controls/scroll.h"
#include "ui/sheets/about.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/kit.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

// Compares the whole modifier set, not just Ctrl, so Ctrl+Shift+O is no match. Only the event's
// key is folded to lower case, so `key` has to be passed in lower case. Releases, repeats of a
// held key and keys named by more than one byte don't match either.
bool ctrlKey(const fw::KeyEvent& e, char key) {
  if (!e.down || e.repeat || e.key.size() != 1) return false;
  char k = e.key[0];
  if (k >= 'A' && k <= 'Z') k = char(k - 'A' + 'a');
  return k == key && (e.mods & (fw::kCtrl | fw::kAlt | fw::kShift | fw::kSuper)) == fw::kCtrl;
}

// The last element of a folder path (trailing "/" ignored).
std::string lastElement(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Text without a slash is returned whole, so "the Tandrel demo" stays as it is, while
  // "/srv/shop/" gives "shop". The loop above keeps a lone "/", and the cut after it then leaves
  // an empty string.
  size_t at = path.rfind('/');
  return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

}  // namespace

// The first rule that applies wins: a gone folder, then a glance with a commit, then the time of
// opening. A glance without a commit falls through to the opening time, and an opening time that
// doesn't parse gives no words, which the card draws as no line at all.
std::string recentWords(std::string_view, std::string_view, std::string_view, std::string_view opened_at,
                        const app::Glance* glance, bool gone, wallTime now) {
  if (gone) return "Folder not found";
  if (glance && !glance->Commit.empty()) {
    std::string out = "Captured";
    // A default time point means the glance carries no time. Without this check its age would be
    // counted from the clock's epoch.
    if (glance->At != wallTime{}) out += " " + theme::AgoWords(now, glance->At);
    return out + " · " + app::ShortCommit(glance->Commit);
  }
  if (auto t = app::parseRFC3339(opened_at)) return "Opened " + theme::AgoWords(now, *t);
  return "";
}

// Strips every trailing slash, unlike lastElement, so "/" ends up empty. "/srv/code/shop/" gives
// "/srv/code"; in "/repo" the only slash is at 0, and the parent is then "/" rather than an empty
// string. A path without a slash is given back as its own parent.
std::string parentFolder(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t at = path.rfind('/');
  std::string_view up = path;
  if (at != std::string_view::npos) up = at > 0 ? path.substr(0, at) : std::string_view("/");
  return app::TildePath(up);
}

// Trims before it looks for the break, so a leading line break can't leave the first line empty
// and a trailing one can't count as a rest. Line breaks inside the rest are kept.
std::pair<std::string, std::string> errorLine(std::string_view text) {
  text = text::TrimSpace(text);
  size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return {std::string(text), ""};
  return {std::string(text::TrimSpace(text.substr(0, nl))), std::string(text::TrimSpace(text.substr(nl + 1)))};
}

startState& App::start() { return start_->state(); }

// Draws one button of the ways in. The icon and both texts are hidden from accessibility because
// the button itself carries the label; otherwise the same words would be there twice.
void startPage::way(fw::Ui& ui, std::string_view key, std::string_view icon, std::string_view label,
              std::string_view hint, bool accent, bool disabled, std::function<void()> click) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.height = 36;
  s.padding = fw::Edges(0, 12);
  s.radius = 8;
  s.Gap(10);
  s.align_items = fw::Align::Center;
  fw::ButtonOptions o;
  o.label = std::string(label);
  o.disabled = disabled;
  o.on_click = std::move(click);
  theme::PillColors pill = theme::PillOf(t, 1, ui.Active());
  fw::Color ink = accent ? pill.Text : t.TextMuted;
  fw::Color text = accent ? pill.Text : t.Text;
  auto b = fw::BareButton(ui, fw::Key(key), s, o, [&] {
    theme::Icon(ui, icon, 14, ink).a11y_hidden = true;
    fw::Style grows;
    grows.grow = 1;
    // A minimum of 0 lets the label give way when room is short; the hint, which doesn't shrink,
    // keeps its width.
    grows.min_width = 0;
    ui.Text("label", label, theme::TextOf(13, 500, text, true), grows).a11y_hidden = true;
    if (!hint.empty()) {
      fw::Style fixed;
      fixed.shrink = 0;
      ui.Text("hint", hint, theme::TextOf(12, 400, ink, true), fixed).a11y_hidden = true;
    }
  });
  // The colours depend on whether the button is hovered or pressed, which is known only once
  // BareButton has returned, so they are set on its node afterwards.
  fw::Node& n = b.node;
  n.style.border_width = 0.5f;
  if (accent) {
    // Disabled, both kinds stop answering the pointer: the accent button falls back to the plain
    // fill, and the other gets no hover tint.
    n.style.background = disabled ? pill.Fill : pill.Face(false, b.pressed, b.hovered);
    n.style.border_color = pill.Border;
  } else {
    n.style.border_color = t.Hairline;
    if (!disabled) theme::HoverTint(ui, n, true);
  }
}

// Opening names what is being opened and is empty when nothing is. While it is set all the buttons
// here are disabled, so no second open can be started from them, and the progress row shows below.
void startPage::ways(fw::Ui& ui) {
  const theme::Tokens& t = theme::For(ui);
  const bool opening = !a.ctl().Opening.empty();
  fw::Style col;
  col.width = 264;
  col.shrink = 0;
  col.Gap(8);
  ui.Column("start-ways", col, [&] {
    // This one also needs a host that gives a folder chooser. Ctrl+O doesn't pass through the
    // button: the key filter in view calls OpenProject itself.
    way(ui, "open-project", "folder", "Open Project…", "Ctrl+O", true, !a.opts().ChooseFolder || opening,
        [this] { a.OpenProject(); });
    if (a.ctl().Demo()) way(ui, "explore-demo", "sparkles", "Explore Demo", "", false, opening, [this] { a.OpenDemo(); });
    way(ui, "join-session", "person.2", "Join Session…", "", false, opening, [this] { a.settings().JoinSession(); });
    if (opening) {
      fw::Style row;
      row.axis = fw::Axis::Row;
      row.Gap(8);
      row.align_items = fw::Align::Center;
      row.padding = fw::Edges(4, 2, 0, 2);
      ui.Row("opening-row", row, [&] {
        fw::Spinner(ui, "opening-spinner", 14).label = "Opening";
        fw::Style shrinking;
        shrinking.min_width = 0;
        // Opening can be a path or plain words. A path is shortened to its last element here and
        // can be read in full in the tooltip; words without a slash come through unchanged.
        std::string words = "Opening " + lastElement(a.ctl().Opening) + "…";
        // Wraps: a server's address read to its end says where it goes.
        ui.Text("opening", words, theme::TextOf(12, 400, t.TextMuted), shrinking)
            .Tooltip(app::TildePath(a.ctl().Opening));
      });
    }
  });
}

// Draws a card from what the last looks left in the state, found by the exact path the model
// stores. The node keys carry the path and not the name, since two projects may share a name. A
// gone folder disables the card and adds the button that removes it from the list.
void startPage::recentCard(fw::Ui& ui, const app::Recent& r, bool duplicate, wallTime now) {
  const theme::Tokens& t = theme::For(ui);
  const auto& looks = state_.looks;
  const std::string& path = r.Path;
  const bool gone = looks.gone.contains(path);
  auto g = looks.glances.find(path);
  // Null while no glance is held for this path; both the words and the comments pill allow for
  // that. It points into the looks' map, so it is used within this frame and not kept by a
  // handler.
  const app::Glance* glance = g == looks.glances.end() ? nullptr : &g->second;
  const std::string name = r.Name;
  const std::string shownPath = path;
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.Gap(4);
  row.align_items = fw::Align::Center;
  fw::Node& rowNode = ui.Row("recent-row-" + path, row, [&] {
    // Read from the row around both the card and the remove button, so that the pointer over
    // either one brings the remove button out of its faint state.
    bool rowHovered = ui.Events(ui.Parent()).hovered;
    fw::Style wrap;
    wrap.grow = 1;
    wrap.min_width = 0;
    fw::Node& wrapper = ui.Box("wrap", wrap, [&] {
      fw::Style s;
      s.axis = fw::Axis::Row;
      s.padding = fw::Edges(10, 14);
      s.radius = 8;
      s.border_width = 0.5f;
      s.border_color = t.Hairline;
      s.Gap(12);
      s.align_items = fw::Align::Center;
      s.grow = 1;
      s.min_width = 0;
      fw::ButtonOptions o;
      o.label = "Open " + name;
      o.disabled = gone;
      o.undimmed = true;
      if (!gone) o.tooltip = shownPath;
      // Captures a copy of the path. `path` is a reference into the model's recents, and the click
      // comes after this frame, when that list may have changed.
      o.on_click = [this, path] { a.ctl().Open(path); };
      auto b = fw::BareButton(ui, fw::Key("recent-" + path), s, o, [&] {
        theme::Icon(ui, "folder", 16, t.TextMuted);
        fw::Style text;
        text.grow = 1;
        text.min_width = 0;
        text.Gap(2);
        ui.Column("text", text, [&] {
          fw::Style line;
          line.axis = fw::Axis::Row;
          line.Gap(8);
          line.align_items = fw::Align::Baseline;
          ui.Row("name-row", line, [&] {
            fw::Style shrinking;
            shrinking.min_width = 0;
            ui.Text("name", name, theme::TextOf(13, 500, t.Text, true), shrinking);
            // The parent folder is shown only when the name alone can't tell two cards apart.
            if (duplicate) {
              fw::Style caption;
              caption.grow = 1;
              caption.min_width = 0;
              ui.Text("parent", theme::CutHead(ui, parentFolder(path), 11, 84),
                      theme::TextOf(11, 400, t.TextMuted, true), caption);
            }
          });
          std::string words = recentWords(path, r.Name, r.RootCommit, r.OpenedAt, glance, gone, now);
          if (!words.empty()) {
            fw::Style shrinking;
            shrinking.min_width = 0;
            ui.Text("words", words, theme::TextOf(12, 400, gone ? t.Tone(4).Text : t.TextMuted, true), shrinking);
          }
        });
        if (glance && glance->Comments > 0)
          ui.Box("recent-comments-" + path, fw::Style{}, [&] { theme::Pill(ui, wording::Count(glance->Comments, "open comment")); });
      });
      if (gone) {
        b.node.style.opacity = 0.5f;
        b.node.description = shownPath;
      } else {
        theme::HoverTint(ui, b.node, true);
      }
    });
    // A gone card's button is disabled and was given no tooltip, so the box around it carries the
    // path instead.
    if (gone) wrapper.tooltip = shownPath;
    if (gone) {
      ui.Box("forget-" + path, fw::Style{}, [&] {
        fw::Node& x = theme::IconButton(ui, "xmark", "Remove " + name, false);
        // The copy matters here too: ForgetRecent takes the entry out of the list that `path`
        // refers to.
        x.Tooltip("Remove from the list").OnClick([this, path] { a.ctl().ForgetRecent(path); });
        if (!rowHovered && !ui.Events(x).hovered) x.style.opacity = 0.45f;
      });
    }
  });
  (void)rowNode;
}

// Counts the names before drawing, so each card knows whether it shares its own. With "/a/shop"
// and "/b/shop" both named "shop" the count is 2, and both cards show their parent folder.
void startPage::recentCards(fw::Ui& ui, wallTime now) {
  const auto& recents = a.ctl().Recents();
  std::map<std::string, int> names;
  for (const auto& r : recents) ++names[r.Name];
  fw::Style col;
  col.width = 520;
  col.min_width = 0;
  col.min_height = 0;
  col.Gap(8);
  ui.Column("recent-projects", col, [&] {
    fw::Style list;
    list.min_height = 0;
    list.Gap(8);
    fw::ScrollView(ui, "recent-list", &state_.recentScroll, list, [&] {
      for (const auto& r : recents) recentCard(ui, r, names[r.Name] > 1, now);
    });
  });
}

// The most specific part of the link chooses the words: a comment before a frame, a frame before a
// component, and the running code when none of them is set.
void startPage::linkNotice(fw::Ui& ui) {
  auto& link = state_.link;
  const theme::Tokens& t = theme::For(ui);
  ui.Box("link-notice", fw::Style{}, [&] {
    fw::Node& box = theme::Notice(ui, 1, [&] {
      std::string words = !link.comment.empty()     ? "Open the project to view this comment."
                          : !link.frame.empty()     ? "Open the project to view this screen from your editor."
                          : !link.component.empty() ? "Open the project to view this component from your editor."
                                           : "Open the project to view the screens that ran this code.";
      fw::Style grows;
      grows.grow = 1;
      grows.min_width = 0;
      ui.Text("last-url", words, theme::TextOf(12, 400, t.Tone(1).Text, false), grows);
      // Assigning an empty link also clears `raw`, the field startNotices tests, so the notice is
      // gone from the next frame.
      theme::GhostButton(ui, "Dismiss", false).OnClick([this] { state_.link = {}; });
    });
    box.style.axis = fw::Axis::Row;
    box.style.align_items = fw::Align::Center;
    box.style.Gap(10);
  }).Tooltip(link.raw);
}

void startPage::startNotices(fw::Ui& ui, const std::vector<toolProblem>& problems, bool recents) {
  auto& st = state_;
  const std::string& err = a.ctl().Err;
  // Forgetting the words once the error is gone lets the same error scroll into view again if it
  // comes back. This has to stay above the early return, which is taken when the error was the
  // only notice.
  if (err.empty()) st.errShown.clear();
  if (st.installNotice.empty() && err.empty() && problems.empty() && st.link.raw.empty()) return;
  const theme::Tokens& t = theme::For(ui);
  fw::Style col;
  // 816 is the width of the body above: 520 for the recent cards, a gap of 32 and 264 for the ways
  // in. A change to one of those has to be made here and in view as well.
  col.width = recents ? 816 : 480;
  col.shrink = 0;
  col.Gap(12);
  ui.Column("welcome-column", col, [&] {
    if (!st.installNotice.empty()) {
      int tone = st.installFailed ? 5 : 3;
      theme::Notice(ui, tone, [&] {
        ui.Text("install-notice", st.installNotice, theme::TextOf(13, 400, t.Tone(tone).Text, false));
      });
    }
    if (!err.empty()) {
      auto [first, rest] = errorLine(err);
      fw::Node& box = theme::Notice(ui, 5, [&] {
        fw::Style grows;
        grows.grow = 1;
        grows.min_width = 0;
        // The first line wraps, so a sentence that ends in its way out (a
        // read-only data folder's) is read whole on a narrow page.
        fw::TextStyle ts = theme::TextOf(13, 400, t.Tone(5).Text);
        ts.max_lines = 4;
        fw::Node& line = ui.Text("open-error", first, ts, grows);
        // The tooltip takes the model's own detail first, then the lines after the first.
        if (!a.ctl().ErrDetail.empty()) line.Tooltip(a.ctl().ErrDetail);
        else if (!rest.empty()) line.Tooltip(rest);
        // A line cut to its room can still be read whole.
        else line.Tooltip(first);
        if (!a.ctl().ErrAside.empty())
          ui.Box("open-error-afresh", fw::Style{}, [&] {
            theme::PillButton(ui, "Start Afresh", 0, false)
                .OnClick([this] {
                  a.ctl().StartAfresh();
                  // The words are said only when the call has cleared ErrAside and left the name
                  // of a kept file; otherwise ErrAside still offers the button.
                  if (a.ctl().ErrAside.empty() && !a.ctl().AsideKept.empty()) {
                    a.ws().say("The damaged file is kept as %s.", a.ctl().AsideKept);
                  }
                })
                .Tooltip(a.ctl().ErrFix);
          });
        // The button hangs on the wording: the whole error is searched, not just the line shown,
        // and an error that doesn't contain exactly these words gets no button.
        if (a.opts().Updater && err.find("Update Tandrel") != std::string::npos)
          ui.Box("open-error-update", fw::Style{}, [&] {
            theme::PillButton(ui, "Check for Updates…", 0, false).OnClick([this] { a.settings().OpenUpdateSheet(); });
          });
      });
      box.style.axis = fw::Axis::Row;
      box.style.align_items = fw::Align::Center;
      box.style.Gap(10);
      // The words of an open the person asked for, and its way out, come
      // into view once: below a long list of recents they would be off the
      // page. Notices nobody asked for never move the page.
      if (st.errShown != err) {
        fw::ScrollIntoView(ui, box);
        // Remembered so that the next frame, which draws the same error again, doesn't scroll and
        // undo the person's own scrolling.
        st.errShown = err;
      }
    }
    if (!problems.empty()) problemBox(ui, problems);
    if (!st.link.raw.empty()) linkNotice(ui);
  });
}

// The time, the doctor's report and the project's tools are read once at the top, so the ages on
// all cards, the notices and the foot agree within a frame.
void startPage::view(fw::Ui& ui) {
  const theme::Tokens& t = theme::For(ui);
  auto& st = state_;
  const wallTime now = a.clock().Now();
  const app::Doctor doctor = a.ctl().Doctor();
  const auto tools = a.ctl().ProjectTools();
  const auto problems = toolProblems(doctor, tools);
  const bool recents = !a.ctl().Recents().empty();
  // Answers true for Ctrl+O, which it handles, and false for every other key.
  ui.FilterKeys([this](const fw::KeyEvent& e) {
    if (!ctrlKey(e, 'o')) return false;
    a.OpenProject();
    return true;
  });
  fw::Style page;
  page.axis = fw::Axis::Row;
  page.grow = 1;
  ui.Row("welcome-page", page, [&] {
    ui.Parent().drag_region = true;
    fw::Style cards;
    cards.axis = fw::Axis::Row;
    cards.grow = 1;
    cards.basis = 0;
    cards.min_width = 0;
    cards.padding = fw::Edges(8);
    ui.Row("start-cards", cards, [&] {
      fw::Node& pane = theme::PaneCard(ui, "start-pane", [&] {
        // Too low a window scrolls the page: its buttons keep their height.
        // The page stands from the top rather than centred: what comes in
        // after the first frame (the tool check's notices, below the ways
        // in) then never moves the buttons from under the pointer.
        fw::Style scroll;
        scroll.grow = 1;
        scroll.basis = 0;
        scroll.min_width = 0;
        // The zero minimum lets the view be lower than its content, which is what makes it scroll.
        // The foot stands outside the view and doesn't shrink.
        scroll.min_height = 0;
        fw::ScrollView(ui, "welcome-scroll", &st.pageScroll, scroll, [&] {
          fw::Style w;
          w.grow = 1;
          w.min_width = 0;
          w.align_items = fw::Align::Center;
          w.Gap(32);
          w.padding = fw::Edges(52, 12, 12, 12);
          ui.Column("welcome", w, [&] {
            fw::Style brand;
            brand.shrink = 0;
            brand.Gap(6);
            brand.align_items = fw::Align::Center;
            ui.Column("welcome-brand", brand, [&] {
              sheets::AppIcon(ui, 56);
              sheets::AppName(ui, t, 30);
            });
            fw::Style body;
            body.axis = fw::Axis::Row;
            body.Gap(32);
            body.min_height = 0;
            if (recents) body.width = 816;
            ui.Row("start-body", body, [&] {
              if (recents) recentCards(ui, now);
              ways(ui);
            });
            startNotices(ui, problems, recents);
          });
        });
        fw::Style foot;
        foot.shrink = 0;
        foot.Gap(6);
        foot.align_items = fw::Align::Center;
        foot.padding = fw::Edges(0, 12, 12, 12);
        ui.Column("start-foot", foot, [&] { toolStatus(ui, doctor, tools, problems); });
      }, t.Pane);
      pane.style.grow = 1;
      pane.style.basis = 0;
      pane.style.min_width = 0;
    });
    fw::Style drag;
    // Absolute, so it takes no room in the row, and added after the cards so that it lies over
    // them.
    drag.absolute = true;
    drag.left = drag.top = drag.right = 0;
    drag.height = 60;
    // Over the page it yields to what lies under it: a card or button scrolled
    // up beneath takes its click, and the page's bare background, itself a
    // drag region, moves the window there.
    fw::Node& strip = ui.Box("welcome-drag", drag);
    strip.drag_region = true;
    strip.pass_through = true;
  });
  // The looks run after the frame, at most every 5 s while the page shows;
  // an idle page asks for the frame the next one is due in, so a folder
  // deleted under it is noticed with no input.
  if (now - st.looks.at > kLookEvery) {
    // Set before the looks start, so the next ask is due 5 s after this one and not after its
    // answer. The time starts at the epoch, so the first frame asks at once.
    st.looks.at = now;
    a.CheckRecents();
  }
  // Right after an ask this is the full 5 s; a frame drawn 1.2 s later gets 3.8 s. It doesn't fall
  // below zero, because an overdue look has just moved `at` to `now`. The extra millisecond
  // carries the frame past the limit, since the test above asks for strictly more than 5 s.
  const auto due = kLookEvery - (now - st.looks.at);
  ui.RebuildAfter(std::chrono::duration<double, std::milli>(due).count() + 1);
}

}  // namespace tandrel::ui::shell
