/*
 * Builds the view of one comment thread: the comment, its task, earlier results, code links and
 * replies inside a scroll view, with the steps and the reply box in a footer below. The panel
 * holds the open comment by ID and looks the item up again on each View, so a new item list cannot
 * leave it with a dangling pointer. An action that is not set takes its control out of the panel.
 * Fold flags, drafts and measured heights are kept between frames under keys made from IDs. View
 * resets its per-frame state first, lets the blocks record focus targets, followed links and
 * sizes, and acts on those records at the end.
 */
#include "ui/comments/panel.h"

#include <algorithm>
#include <utility>

#include "ui/comments/words.h"
#include "ui/fw/controls/scroll.h"
#include "ui/prose/area.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/looks.h"
#include "ui/theme/one_line_text.h"
#include "ui/theme/menus.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"

namespace tandrel::ui::comments {

namespace {

// For text that gives way when a row runs short. The zero minimum width matters as much as the
// shrink: it lets the text go below its natural width.
fw::Style shrinking() {
  fw::Style s;
  s.shrink = 1;
  s.min_width = 0;
  return s;
}

// The counterpart of shrinking(): a time stamp or a button face keeps its width while its
// neighbour in the row gives way.
fw::Style fixed() {
  fw::Style s;
  s.shrink = 0;
  return s;
}

// A changed link row's mark: its fill eases toward the colour over 150 ms
// while marked and back to clear over 600 ms after, from wherever it stood.
struct markTrail {
  bool on = false;
  // The two ends of the present ease and the colour last returned. When the mark flips, shown
  // becomes the new from, which is what keeps a reversed fade from jumping.
  fw::Color from, to, shown;
  // The frame time at which the present ease began, in milliseconds.
  double start = 0;
};

// Works out the row's mark for this frame from state kept on the row node itself. For example, a
// row marked for 75 ms is at k = 75/150 = 0.5, half way to the fill; if it is unmarked then, the
// fade back starts at that half-way colour, and 300 ms later k = 300/600 = 0.5 again, half way
// from there to clear.
fw::Color markFill(fw::Ui& ui, const fw::Node& row, bool marked, fw::Color fill) {
  // Clear is the same colour at zero alpha, so both ends of the ease share one hue.
  fw::Color clear = fill;
  clear.a = 0;
  markTrail& m = ui.Value<markTrail>(row, "mark", {false, clear, clear, clear, 0});
  const double now = ui.FrameTime();
  // Restarts the ease only on a change. Doing this each frame would keep moving start to now, and
  // k would stay at 0.
  if (marked != m.on) {
    m.on = marked;
    m.from = m.shown;
    m.to = marked ? fill : clear;
    m.start = now;
  }
  const double k = std::clamp((now - m.start) / (m.on ? 150.0 : 600.0), 0.0, 1.0);
  m.shown = theme::Mix(m.from, m.to, static_cast<float>(k));
  // Further frames are asked for just while the ease is unfinished; without this the fade would
  // stop wherever the last frame left it.
  if (k < 1) ui.KeepAnimating();
  return m.shown;
}

// A centred row. A minHeight of zero or less leaves the style's own minimum in place rather than
// setting one.
fw::Style rowOf(float gap, float minHeight = 0) {
  fw::Style s;
  s.axis = fw::Axis::Row;
  s.Gap(gap);
  s.align_items = fw::Align::Center;
  if (minHeight > 0) s.min_height = minHeight;
  return s;
}

// Takes up the spare width of a row, which pushes whatever is added after it to the far end.
void spacer(fw::Ui& ui) {
  fw::Style s;
  s.grow = 1;
  ui.Box({}, s);
}

// True for empty text as well, since all_of holds on an empty range. It tests the same four
// characters that trim removes, so text is blank exactly when trim would return nothing.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Returns a copy without the outer white space. For "  ok\n" b stops at 2 and e at 4, which leaves
// "ok". The b < e and e > b tests come before the indexing, so empty or all-blank text ends with b
// == e and no read outside the view.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\n' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\n' || s[e - 1] == '\r')) --e;
  return std::string(s.substr(b, e - b));
}

// The widest the footer row gets before its steps lose their words.
constexpr float kWordsWidth = 300;

}  // namespace

Panel::Panel(Actions actions) : actions_(std::move(actions)) {}

// Replaces the whole list, so a pointer got from find before this call must not be used after it.
void Panel::SetItems(std::vector<Item> items) {
  items_ = std::move(items);
  // Tested against the new list, hence after the move: if the open comment is gone, the panel
  // falls back to its empty state.
  if (!openID_.empty() && !find(openID_)) openID_.clear();
}

// An ID that is not in the list is ignored and the present thread stays open, so SetItems has to
// come before Open for a new comment.
void Panel::Open(const std::string& id) {
  if (find(id)) openID_ = id;
}

// A linear search that returns the first match, or null. The pointer is into items_ and lasts
// until the next SetItems.
const Item* Panel::find(std::string_view id) const {
  for (const Item& it : items_)
    if (it.Comment.ID == id) return &it;
  return nullptr;
}

// Preview text gets its own settings and link handler. The handler just copies the target into
// previewLink_, and View follows it once the thread is built, so previewMD_ is not altered while
// blocks are still reading it. Other text is drawn with md_ and an empty handler.
fw::Node& Panel::markdown(fw::Ui& ui, fw::Key key, std::string_view text, bool preview) {
  fw::Style s;
  s.align_self = fw::Align::Stretch;
  if (!preview) return fw::MarkdownContent(ui, std::move(key), text, md_, s, {});
  return fw::MarkdownContent(ui, std::move(key), text, previewMD_, s,
                             [this](std::string_view target) { previewLink_ = std::string(target); });
}

fw::Node& Panel::View(fw::Ui& ui, Time now) {
  fw::Node* out = nullptr;
  out = &theme::Root(ui, "comments", [&] {
    fw::Node& root = ui.Parent();
    // The guard has to begin before any block asks it about a click in this frame.
    guard_.begin(ui);
    guard_.Watch(ui, root);
    handoff_.Begin(ui, root);
    const theme::Tokens& t = theme::For(ui);
    fw::MarkdownSettings fresh;
    md_ = theme::ProseMarkdown(t, fresh);
    // What people write here is read, and copied, a block at a time.
    md_.selectable = true;
    // The followed anchor is saved here because the next assignment overwrites all of previewMD_
    // with the fresh settings. The version goes with it, so the pair is restored as one.
    const std::string keepAnchor = previewMD_.anchor;
    const uint64_t keepVersion = previewMD_.anchor_version;
    previewMD_ = md_;
    // An anchor followed in one thread does not scroll another.
    if (anchorIn_ == openID_) {
      previewMD_.anchor = keepAnchor;
      previewMD_.anchor_version = keepVersion;
    }
    if (!openID_.empty() && actions_.Close) {
      root.on_key = [this](const fw::KeyEvent& e) {
        // Declines key releases and Escape with a modifier, and returns false so they count as not
        // handled here.
        if (!e.down || e.key != "Escape" || e.mods != 0) return false;
        if (actions_.Close) actions_.Close();
        return true;
      };
    }
    // Set again by threadView. Without the reset, a panel that has just become empty would still
    // try to hand focus to a thread that was not drawn.
    inThread_ = false;
    const Item* it = openID_.empty() ? nullptr : find(openID_);
    if (it) {
      threadView(ui, *it, now);
    } else {
      // An ID without an item is dropped here too, so it cannot come back to life if a later list
      // happens to contain it.
      openID_.clear();
      theme::Empty(ui, "No comment selected", "");
    }
    if (!previewLink_.empty()) {
      // anchorIn_ ties a followed anchor to this thread; the check near the top of View uses it to
      // decide whether the anchor is carried into the next build. The link is cleared whatever the
      // result, so one click is followed once.
      if (theme::FollowPreviewLink(previewMD_, previewLink_, toasts_)) anchorIn_ = openID_;
      previewLink_.clear();
    }
    toasts_.View(ui);
    // Runs after the blocks, as it needs the "thread" target that threadView has noted. Focus goes
    // to the thread when the handoff reports its control gone, or when an action asked for it
    // through refocus_. That flag is then dropped even if no thread was drawn, so it cannot move
    // focus at some later time.
    if (inThread_ && (handoff_.Gone(ui) || refocus_)) handoff_.Hand(ui, "thread");
    refocus_ = false;
  });
  return *out;
}

// The scroll view takes the height that the footer leaves, and the footer is built outside it so
// that it does not scroll away. The comment ID is part of the scroll view's key, so each thread is
// a node of its own and does not take over another's scroll position.
void Panel::threadView(fw::Ui& ui, const Item& it, Time now) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style s;
  s.grow = 1;
  s.basis = 0;
  s.align_self = fw::Align::Stretch;
  fw::Node& scroll = fw::ScrollView(ui, "thread-" + it.Comment.ID, nullptr, s, [&] {
    fw::Style col;
    col.Gap(12);
    col.padding = fw::Edges(12, 16, 16, 16);
    col.max_width = 692;
    ui.Column("body", col, [&] { threadBody(ui, it, now); });
  });
  scroll.label = "Comment thread";
  scroll.focusable = true;
  handoff_.Note("thread", scroll);
  inThread_ = true;
  (void)t;
  footer(ui, it);
}

// Builds the blocks in reading order and skips those with nothing to show, so the column gets no
// gap for an empty block.
void Panel::threadBody(fw::Ui& ui, const Item& it, Time now) {
  const theme::Tokens& t = theme::For(ui);
  const std::string& id = it.Comment.ID;
  if (!with_.empty()) {
    ui.Row("thread-with", rowOf(4, 20), [&] {
      ui.Text("words", "With " + theme::Clipped(with_, 60) + " ·", theme::TextOf(12, 400, t.TextMuted, true), shrinking());
      if (actions_.ShowSession) {
        fw::Node& b = theme::GhostButton(ui, "View Run", false);
        b.key = "thread-with-session";
        if (guard_.Clicked(ui, b)) actions_.ShowSession(id);
      }
    });
  }
  commentBlock(ui, it, now);
  if (!it.Earlier.empty()) earlierBlock(ui, it);
  if (!it.NotKept.empty()) {
    fw::Style s = shrinking();
    s.align_self = fw::Align::Stretch;
    // The text is cut to 300 in the panel, and the tooltip keeps the whole of it.
    fw::Node& n =
        ui.Text("thread-not-kept", theme::Clipped(it.NotKept, 300), theme::TextOf(12, 400, t.Tone(4).Text, true), s);
    n.tooltip = it.NotKept;
  }
  const bool closed = Closed(it.Comment.Status);
  if (closed) {
    const std::string words = closedWords(it, now);
    if (!words.empty()) ui.Text("thread-closed", words, theme::TextOf(12, 400, t.TextMuted, true), shrinking());
  }
  if (it.Task) taskBlock(ui, it);
  // With no anchors at all, stale ones still bring up the block, but just while the comment is
  // open. Once it is closed, the block needs at least one anchor to list.
  if (!it.Anchors.empty() || (it.StaleAnchors && !closed)) anchorsBlock(ui, it, now);
  if (!it.Comment.Thread.empty() || !it.Waiting.empty()) repliesBlock(ui, it, now);
}

namespace {

// The author's name shrinks and the time does not, so a long name gives up its width first. An
// empty name is shown as "Unknown", and an empty time adds no node.
void byline(fw::Ui& ui, std::string_view author, const std::string& when, bool agent) {
  const theme::Tokens& t = theme::For(ui);
  ui.Row({}, rowOf(6), [&] {
    ui.Text("author", author.empty() ? "Unknown" : author, theme::TextOf(12, 600, t.Text, true),
            shrinking());
    if (agent) theme::Tag(ui, "agent", "");
    if (!when.empty()) ui.Text("when", when, theme::TextOf(12, 400, t.TextMuted, true), fixed());
  });
}

}  // namespace

void Panel::commentBlock(fw::Ui& ui, const Item& it, Time now) {
  const theme::Tokens& t = theme::For(ui);
  const model::Comment& c = it.Comment;
  fw::Style col;
  col.Gap(6);
  ui.Column("comment", col, [&] {
    ui.Row("head", rowOf(6), [&] {
      byline(ui, c.Author, theme::AgoStamp(now, c.CreatedAt), false);
      if (!c.EditedAt.empty()) {
        fw::Node& e = ui.Text("thread-edited", "edited", theme::TextOf(12, 400, t.TextMuted, true), fixed());
        e.tooltip = theme::EditedHelp(c.EditedAt);
      }
      const std::string_view word = TypeLabel(c.Type);
      // Leaves the head row when there is neither a type to show nor a way to set one. With a type
      // but no SetType, the word below is plain text; with SetType it becomes a menu button.
      if (!actions_.SetType && word.empty()) return;
      spacer(ui);
      if (!actions_.SetType) {
        ui.Text("thread-type", word, theme::TextOf(12, 400, t.TextMuted, true), fixed());
        return;
      }
      const std::string label = word.empty() ? "Type" : std::string(word);
      fw::Style bs;
      bs.height = 18;
      bs.padding = fw::Edges(0, 6);
      bs.radius = 9;
      bs.shrink = 0;
      bs.justify = fw::Justify::Center;
      bs.align_items = fw::Align::Center;
      fw::Node& b = ui.Row("thread-type", bs, [&] {
        fw::Node& tx = ui.Text("face", label + " ▾", theme::TextOf(12, 400, t.TextMuted, true), fixed());
        // The button carries its own label, so the face is hidden from assistive technology;
        // otherwise the word would be read twice, with the arrow.
        tx.a11y_hidden = true;
      });
      b.role = fw::Role::Button;
      b.label = label;
      b.focusable = true;
      theme::QuietInk(ui, b);
      // The ID and type are captured by value because the menu's callbacks run after this build,
      // when the item behind c may have been replaced. SetType is tested again at that point for
      // the same reason.
      theme::MenuButton(ui, b, &typeOpen_, [this, id = c.ID, type = c.Type](fw::Menu& m) {
        for (std::string_view k : {model::kCommentTask, model::kCommentBug, model::kCommentFeature})
          theme::MenuItemCheck(m, TypeLabel(k), "", "", type == k).OnChoose([this, id, k] {
            if (actions_.SetType) actions_.SetType(id, std::string(k));
          });
        m.Separator();
        // Goes by the label and not by an empty string, so a stored type that has no label also
        // ticks "No Type".
        const bool none = TypeLabel(type).empty();
        theme::MenuItemCheck(m, "No Type", "", "", none).OnChoose([this, id] {
          if (actions_.SetType) actions_.SetType(id, "");
        });
      });
    });
    // Tests for blank rather than empty, so a comment of spaces and line breaks also reads "No
    // text" and does not draw as a bare gap.
    if (blank(c.Text)) {
      ui.Text("thread-text", "No text", theme::TextOf(13, 400, t.TextMuted, false));
    } else {
      markdown(ui, "thread-text", c.Text, it.ByOther);
    }
    if (!c.Photos.empty() && actions_.Thumbs) {
      fw::Style ps;
      ps.axis = fw::Axis::Row;
      ps.wrap = true;
      ps.Gap(6);
      ps.align_self = fw::Align::Stretch;
      ui.Row("thread-photos", ps, [&] {
        for (size_t i = 0; i < c.Photos.size(); ++i) {
          const model::Photo& ph = c.Photos[i];
          theme::Photo tile{ph.Blob, ph.Mime, static_cast<int>(ph.W), static_cast<int>(ph.H), ph.Name};
          // The index keeps two copies of one photo apart, and the blob makes a replaced photo at
          // the same index a new node.
          theme::PhotoThumb(ui, "thread-photo-" + std::to_string(i) + "-" + ph.Blob, *actions_.Thumbs, 64, tile);
        }
      });
    }
    const std::string where = caption(it);
    if (!where.empty()) ui.Text("thread-where", where, theme::TextOf(12, 400, t.TextMuted, true));
  });
}

// Needs it.Task to be set, which threadBody checks. An unfinished task shows its name, with a
// tooltip in case the row cuts it. A finished one says "Agent result", coloured while the comment
// is open and muted once it is closed.
void Panel::taskBlock(fw::Ui& ui, const Item& it) {
  const theme::Tokens& t = theme::For(ui);
  const Task& task = *it.Task;
  const std::string id = it.Comment.ID;
  fw::Style col;
  col.Gap(4);
  ui.Column("thread-task", col, [&] {
    ui.Row("row", rowOf(6, 24), [&] {
      fw::Color color = t.TextMuted;
      std::string words = "Agent result", tip;
      std::string_view icon = "checkmark.circle";
      if (!task.Done) {
        words = task.Name;
        tip = words;
        icon = "doc.text";
      } else if (!Closed(it.Comment.Status)) {
        color = t.Tone(2).Text;
      }
      theme::Icon(ui, icon, 12, color);
      fw::Node& n = ui.Text("thread-task-words", words, theme::TextOf(12, 400, color, true), shrinking());
      if (!tip.empty()) n.tooltip = tip;
      spacer(ui);
      if (actions_.RevealTask) {
        fw::Node& b = theme::GhostButton(ui, "Show in Folder", false);
        b.key = "thread-task-finder";
        if (guard_.Clicked(ui, b)) actions_.RevealTask(id);
      }
    });
    if (task.Done && !blank(task.Result)) clippedResult(ui, "thread-task", "result:" + id, resultTall_, id, task.Result);
  });
}

void Panel::earlierBlock(fw::Ui& ui, const Item& it) {
  const theme::Tokens& t = theme::For(ui);
  const std::string id = it.Comment.ID;
  const std::string title = it.Earlier.size() == 1 ? "Earlier result"
                                                    : "Earlier results · " + std::to_string(it.Earlier.size());
  // A key not seen before reads as false, so the list starts folded. While it is folded the rows
  // are not built, and so their results are neither drawn nor measured. clippedResult adds entries
  // to the same map while this reference is held.
  bool& open = opened["earlier:" + id];
  ui.Column("thread-earlier", {}, [&] {
    fw::Node& d = theme::Disclosure(ui, "thread-earlier-toggle", title, open);
    d.style.align_self = fw::Align::Start;
    d.style.margin.left = -3;
    if (!open) return;
    fw::Style col;
    col.Gap(10);
    col.margin.top = 2;
    ui.Column("results", col, [&] {
      for (const Earlier& e : it.Earlier) {
        fw::Style one;
        one.Gap(4);
        ui.Column("thread-earlier-" + e.Name, one, [&] {
          ui.Row("row", rowOf(6, 24), [&] {
            theme::Icon(ui, "clock.arrow.circlepath", 12, t.TextMuted);
            const std::string name = e.Name;
            fw::Node& n = ui.Text("thread-earlier-words", name, theme::TextOf(12, 400, t.TextMuted, true), shrinking());
            n.tooltip = name;
            spacer(ui);
            if (actions_.RevealEarlier) {
              fw::Node& b = theme::GhostButton(ui, "Show in Folder", false);
              b.key = "thread-earlier-finder";
              if (guard_.Clicked(ui, b)) actions_.RevealEarlier(id, e.Name);
            }
          });
          if (!blank(e.Result)) {
            // Comment ID and result name together, so equal names in two comments keep separate
            // folds and heights. Each result also needs its own height record: two results sharing
            // one would overwrite each other's ID in every frame, and clippedResult would ask for
            // a rebuild each time.
            const std::string which = id + "/" + e.Name;
            clippedResult(ui, "thread-earlier-" + e.Name, "earlier-result:" + which, earlierTall_[which], which,
                          e.Result);
          }
        });
      }
    });
  });
}

// Shows a long result cut to about six lines with a More toggle. It takes two builds: the first
// draws the text clipped and records its full height, and the rebuild it asks for uses that height
// to decide whether a toggle is needed.
void Panel::clippedResult(fw::Ui& ui, const std::string& key, const std::string& fold, tall& t,
                          const std::string& id, std::string_view text) {
  bool& open = opened[fold];
  const float line = previewMD_.font_size * previewMD_.line_height;
  // With a font size of 13 and a line height of 1.5, a line is 19.5 and the clip 1 + 6 × 19.5 =
  // 118. A line height of zero turns off both the clipping and the toggle.
  const float clip = line > 0 ? 1 + 6 * line : 0;
  const float drawn = t.of(id);
  // One extra line is allowed before anything is hidden. With a clip of 118 and a line of 19.5 the
  // limit is 137.5, so a text 130 high is shown whole and one 140 high gets the toggle.
  const bool long_ = clip > 0 && drawn > clip + line;
  fw::Style s;
  s.align_self = fw::Align::Stretch;
  // A drawn height of 0 counts as not yet measured. Clipping in that case keeps a long result from
  // filling the panel for one frame before it is cut.
  if (clip > 0 && ((long_ && !open) || drawn == 0)) {
    s.max_height = clip;
    s.clip = true;
  }
  ui.Column(key + "-result", s, [&] {
    fw::Style inner;
    // The content must not shrink to the clipped box, or the height measured below would be the
    // clip and not the full text, and long_ would come out false.
    inner.shrink = 0;
    inner.align_self = fw::Align::Stretch;
    fw::Node& content = ui.Column("content", inner, [&] { markdown(ui, "text", text, true); });
    // A rebuild is asked for just when the ID or the height has changed. Without that test each
    // build would ask for the next one.
    if (const auto b = ui.Bounds(content); b && (t.id != id || t.h != b->h)) {
      t.id = id;
      t.h = b->h;
      ui.RebuildAfter(0);
    }
  });
  if (long_) {
    fw::Node& d = theme::Disclosure(ui, key + "-more", open ? "Less" : "More", open);
    d.style.align_self = fw::Align::Start;
    d.style.margin.left = -3;
  }
}

void Panel::anchorsBlock(fw::Ui& ui, const Item& it, Time now) {
  const theme::Tokens& t = theme::For(ui);
  const std::string id = it.Comment.ID;
  const bool closed = Closed(it.Comment.Status);
  int look = 0;
  const std::vector<model::Anchor> links = sortedLinks(it.Anchors, &look);
  // Links that need a look hold the block open: on an open comment the rows are shown whatever the
  // fold flag says, and the heading is plain text with no toggle. On a closed comment the block
  // can be folded as usual.
  const bool attention = look > 0 || HasStaleAnchors(it);
  const bool held = attention && !closed;
  const bool concerns = !links_.Text.empty() &&
                        std::find(links_.Comments.begin(), links_.Comments.end(), id) != links_.Comments.end();
  // A finished check is noticed once: its changed rows light up for 3 s and
  // its note is said to assistive technology.
  if (!links_.Running && links_.Ended != Time{} && links_.Ended != linksSeen_) {
    // The end time is stored so that later frames do not repeat the notice. A check that ended 4 s
    // ago marks its rows until 3 s from now; one that ended 12 s ago marks nothing, but its words
    // are still announced.
    linksSeen_ = links_.Ended;
    if (!links_.Updated.empty() && now - links_.Ended < std::chrono::seconds(10))
      markUntil_ = now + std::chrono::seconds(3);
    if (!links_.Text.empty()) ui.Announce(links_.Text);
  }
  // A running check that names no comments covers all of them.
  const bool allRunning = links_.Running && links_.Comments.empty();
  // Left empty when a note about the check is about to be shown below the head, so that the two do
  // not stand together.
  std::string checked = concerns || allRunning ? "" : checkedWords(links);
  bool& open = opened["links:" + id];
  ui.Column("thread-links", {}, [&] {
    ui.Row("head", rowOf(6, 24), [&] {
      fw::Node& self = ui.Parent();
      const float room = ui.Value<theme::Measured>(self, "room").Follow(ui, self);
      const std::string heading = linksHeading(static_cast<int>(links.size()), look, held && look == 0);
      const bool refresh = actions_.CheckLinks && !closed;
      // The checked words give way first when the head is short of room.
      bool fits = true;
      if (room > 0 && !checked.empty()) {
        // Adds up the widths the head would need. With a heading of 110 on a held block, checked
        // words of 90 and a button text of 80, need is 110 + 6 + 90 + 6 + 80 + 16 = 308, so a room
        // of 300 drops the checked words and they move to the button's tooltip. A room of 0 means
        // no width is known yet, and the words stay.
        float need = held ? theme::TextWidth(heading, 12, 600) : theme::TextWidth(heading, 12) + 24;
        need += 6 + theme::TextWidth(checked, 12);
        if (refresh) need += 6 + theme::TextWidth("Refresh Links", 12) + 16;
        fits = room >= need;
      }
      if (held) {
        ui.Text("thread-links-heading", heading, theme::TextOf(12, 600, t.Tone(4).Text, true), shrinking());
      } else {
        fw::Node& d = theme::Disclosure(ui, "thread-links-toggle", heading, open);
        d.style.margin.left = -3;
        d.style.shrink = 1;
      }
      if (!checked.empty() && fits)
        ui.Text("thread-links-checked", checked, theme::TextOf(12, 400, t.TextMuted, true), fixed());
      spacer(ui);
      if (refresh) {
        fw::Node& b = theme::GhostButton(ui, "Refresh Links", links_.Running);
        b.key = "thread-check-links";
        b.tooltip = std::string(checked.empty() || fits ? "" : "Last " + checked + ". ") +
                    "Re-check open comment links at HEAD; uncommitted edits are ignored.";
        if (!links_.Running && guard_.Clicked(ui, b)) actions_.CheckLinks();
      }
    });
    // One line at most is shown here. An error comes first, if the comment is open and the check
    // was for this comment or for all; then the note that concerns this comment; then "Checking…"
    // for a check of all comments.
    if (!links_.Err.empty() && !closed &&
        (links_.Comments.empty() ||
         std::find(links_.Comments.begin(), links_.Comments.end(), id) != links_.Comments.end())) {
      ui.Text("thread-links-error", links_.Err, theme::TextOf(12, 400, t.Tone(5).Text, false));
    } else if (concerns) {
      ui.Text("thread-links-note", links_.Text, theme::TextOf(12, 400, t.TextMuted, false));
    } else if (allRunning && !closed) {
      ui.Text("thread-links-note", "Checking…", theme::TextOf(12, 400, t.TextMuted, false));
    }
    if (!held && !open) return;
    // Collected for all links before the first row is built, because each row's short label
    // depends on the other paths. An unchecked or orphaned link uses the place it was first made
    // at.
    std::vector<std::string> paths;
    for (const model::Anchor& a : links)
      paths.push_back(a.Current && a.Current->State != model::kAnchorOrphaned && !a.Current->Path.empty()
                          ? a.Current->Path
                          : a.Origin.Path);
    fw::Style rows;
    rows.margin.top = 2;
    ui.Column("rows", rows, [&] {
      for (size_t i = 0; i < links.size(); ++i) {
        const model::Anchor& a = links[i];
        // Must stay the same test as the one that fills paths. If they differed, a row could join
        // the current path to the original line number.
        const bool current = a.Current && a.Current->State != model::kAnchorOrphaned && !a.Current->Path.empty();
        const int64_t line = current ? a.Current->Range.Start : a.Origin.Range.Start;
        // This row's path goes first and then the whole list, so front() below is the label for
        // this row as it reads among all the others. With three links the list has four entries,
        // this path being in it twice.
        std::vector<std::string> order = {paths[i]};
        for (const std::string& p : paths) order.push_back(p);
        const std::string label = theme::CompactPathLabels(order).front();
        const std::string where = placeLabel(label, line);
        const std::string state = a.Current ? a.Current->State : "";
        fw::Style rs = rowOf(6, 24);
        rs.padding = fw::Edges(2, 8);
        rs.margin = fw::Edges(0, -8);
        rs.radius = 5;
        rs.align_self = fw::Align::Stretch;
        const bool marked = links_.Updated.count(a.ID) && links_.Updated.at(a.ID) && markUntil_ > now;
        // Asks for a build at the moment the mark runs out, as otherwise nothing might redraw the
        // panel then and the row would stay lit.
        if (marked) ui.RebuildAfter(std::chrono::duration<double, std::milli>(markUntil_ - now).count());
        fw::Node& row = ui.Row(a.ID, rs, [&] {
          if (a.Current && state != model::kAnchorAnchored && state != model::kAnchorMoved)
            theme::AnchorBadge(ui, state);
          fw::TextStyle mono = theme::TextOf(12, 400, t.Text, true);
          mono.family = fw::Family::Mono;
          ui.Text("place", where, mono, shrinking());
          std::string code;
          // The symbol path takes the spare width, or a spacer does when there is none, so the
          // "was" words end up at the right edge in both cases.
          if (a.Origin.Symbol && !a.Origin.Symbol->Path.empty()) code = a.Origin.Symbol->Path;
          if (!code.empty()) {
            fw::Style g = shrinking();
            g.grow = 1;
            g.basis = 0;
            ui.Text("code", code, theme::TextOf(12, 400, t.TextMuted, true), g);
          } else {
            spacer(ui);
          }
          const std::string was = wasWords(a);
          if (!was.empty()) ui.Text("was", was, theme::TextOf(12, 400, t.TextMuted, true), fixed());
        });
        // Comes after the row is built, since the mark's state hangs on the row node. A fully
        // clear mark leaves the row's own background alone.
        if (const fw::Color mark = markFill(ui, row, marked, t.Tone(1).Fill); mark.a > 0) row.style.background = mark;
        row.label = a.Current ? where + ", " + std::string(theme::AnchorLabel(state)) : where;
        std::string tip = roleWords(a.Role, !it.Comment.Areas.empty());
        if (!paths[i].empty()) tip += "\n" + placeLabel(paths[i], line);
        row.tooltip = tip;
        row.description = a.Current ? std::string(theme::AnchorHelp(state)) : "Not checked against the current code yet.";
        if (actions_.OpenAnchor) {
          row.role = fw::Role::Button;
          row.focusable = true;
          theme::QuietInk(ui, row);
          if (guard_.Clicked(ui, row)) actions_.OpenAnchor(a);
          if (!row.on_click) row.on_click = [] {};
        }
        // The quoted text is offered for the three states in which the link no longer matches what
        // it pointed at, and just if some exact text was stored.
        if ((state == model::kAnchorStale || state == model::kAnchorOrphaned || state == model::kAnchorChanged) &&
            !a.Origin.Quote.Exact.empty()) {
          bool& q = opened["quote:" + a.ID];
          fw::Node& d = theme::Disclosure(ui, "link-quote-" + a.ID, "Show what it pointed at", q);
          d.label = "Show what " + where + " pointed at";
          d.style.align_self = fw::Align::Start;
          d.style.margin.bottom = 2;
          if (q) {
            const std::vector<std::string> lines = quoteLines(a.Origin.Quote.Exact);
            fw::Style qs;
            qs.radius = 5;
            qs.Gap(1);
            qs.padding = fw::Edges(5, 7);
            qs.margin = fw::Edges(2, 0, 4, 0);
            qs.align_self = fw::Align::Stretch;
            fw::Node& block = ui.Column("quote-" + a.ID, qs, [&] {
              for (size_t k = 0; k < lines.size(); ++k) {
                fw::TextStyle cs = theme::TextOf(11, 400, t.TextMuted, true);
                cs.family = fw::Family::Mono;
                ui.Text(std::to_string(k), lines[k], cs);
              }
            });
            theme::GroupCard(ui, block);
            std::string all;
            // Joins the lines with a break between them and none in front: "a" and "b" give
            // "a\nb". The block can then be read out as one piece.
            for (size_t k = 0; k < lines.size(); ++k) all += (k ? "\n" : "") + lines[k];
            block.label = all;
          }
        }
      }
      // Inside the rows column, so this note is folded away together with the list.
      if (it.Unlinked > 0) {
        fw::Style cs = shrinking();
        cs.margin.top = 2;
        fw::Node& n = ui.Text("thread-links-cut", unlinkedWords(it.Unlinked), theme::TextOf(12, 400, t.TextMuted, true), cs);
        n.tooltip =
            "A comment links up to 24 code locations. Its task file lists these links; its screenshot shows the "
            "full marked areas.";
      }
    });
  });
}

// Decides by ruling people out: the entry is not marked as a person's or a collaborator's, is not
// the comment author's own, and does not carry the given person's name. With an empty person the
// name test is skipped, and whatever passed the first line counts as an agent's.
bool AgentWrote(const model::Comment& c, const model::ThreadEntry& e, std::string_view person) {
  if (e.ByPerson || e.ByCollaborator || c.AuthoredReply(e)) return false;
  return person.empty() || e.Author != person;
}

void Panel::repliesBlock(fw::Ui& ui, const Item& it, Time now) {
  const theme::Tokens& t = theme::For(ui);
  const model::Comment& c = it.Comment;
  fw::Style col;
  col.Gap(12);
  ui.Column("replies", col, [&] {
    // Replies still waiting are counted too: three in the thread and one waiting make four.
    ui.Text("count", replyCount(static_cast<int>(c.Thread.size() + it.Waiting.size())),
            theme::TextOf(11, 600, t.TextMuted, true));
    for (size_t i = 0; i < c.Thread.size(); ++i) {
      const model::ThreadEntry& e = c.Thread[i];
      const bool own = c.AuthoredReply(e);
      const bool agent = AgentWrote(c, e, person_);
      // Decides which drawing a reply gets. Replies that are not the comment author's own go
      // through the preview settings and link handler. On an item whose task is read-only, an own
      // reply without an author ID does so as well.
      const bool trusted = own && !(it.TaskReadOnly && e.AuthorID.empty());
      fw::Style one;
      one.Gap(5);
      ui.Column(std::to_string(i), one, [&] {
        byline(ui, e.Author, theme::AgoStamp(now, e.At), agent);
        markdown(ui, "text", e.Text, !trusted);
      });
    }
    // The person's own words, not yet in the project: drawn as written, with
    // where they stand in place of the time.
    for (size_t i = 0; i < it.Waiting.size(); ++i) {
      const model::ThreadEntry& e = it.Waiting[i];
      fw::Style one;
      one.Gap(5);
      ui.Column("waiting-" + std::to_string(i), one, [&] {
        byline(ui, e.Author, std::string(model::kWaitingToSend), false);
        markdown(ui, "text", e.Text, false);
      });
    }
  });
}

namespace {

// Tells whether the work looks finished and is left for a person to close: an open comment whose
// task is done, or one that needs review. Resolve is then drawn as the accented step.
bool completed(const Item& it) {
  return (it.Comment.Status == model::kCommentOpen && it.Task && it.Task->Done) ||
         it.Comment.Status == model::kCommentNeedsReview;
}

}  // namespace

// The order of the pushes is the order of the buttons. A step with a reason in its last field is
// shown disabled by the footer, with that reason as its explanation.
std::vector<Step> Panel::openSteps(const Item& it) const {
  std::vector<Step> out;
  const std::string& status = it.Comment.Status;
  // A comment with no task gets Write Task, one with an unfinished task gets Update Task, and one
  // with a finished task gets neither. The third branch below is reached with canWrite false
  // although the action and the status allow writing, which leaves TaskReadOnly as the cause;
  // TaskWhy then explains the disabled button.
  const bool canWrite = actions_.WriteTask && !it.TaskReadOnly && CanWriteTask(status);
  if (canWrite && !it.Task)
    out.push_back({"thread-write-task", "doc.badge.plus", "Write Task", true, ""});
  else if (canWrite && !it.Task->Done)
    out.push_back({"thread-update-task", "arrow.triangle.2.circlepath", "Update Task", false, ""});
  else if (!it.TaskWhy.empty() && actions_.WriteTask && CanWriteTask(status) && !it.Task)
    out.push_back({"thread-write-task", "doc.badge.plus", "Write Task", false, it.TaskWhy});
  // Giving is left out while with_ names a run, and also when there is neither an agent to choose
  // nor a way to add one.
  const bool giveShown = actions_.Give && (!agents_.empty() || actions_.AddAgent) && with_.empty();
  if (giveShown) {
    if (!it.Give) {
      if (!it.TaskWhy.empty()) out.push_back({"thread-give", "sparkles", "Give To", false, it.TaskWhy});
    } else if (!agents_.empty()) {
      out.push_back({"thread-give", "sparkles", "Give To", false, ""});
    } else {
      // The label is more than words: the footer opens the agent menu for "Give To" and runs a
      // plain click for any other label on this key. A changed label has to be changed there as
      // well.
      out.push_back({"thread-give", "sparkles", "Add Agent…", false, ""});
    }
  }
  if (actions_.Resolve) out.push_back({"thread-resolve", "checkmark.circle", "Resolve", completed(it), ""});
  return out;
}

void Panel::footer(fw::Ui& ui, const Item& it) {
  const bool closed = Closed(it.Comment.Status);
  const std::string id = it.Comment.ID;
  const bool anyMore = (actions_.Dismiss && !closed) || actions_.CopyLink || actions_.Delete;
  // A closed comment with nothing to reopen, copy or delete gets no footer at all, not even an
  // empty bar.
  if (closed && !actions_.Reopen && !anyMore) return;
  fw::Style bar;
  bar.Gap(8);
  bar.padding = fw::Edges(10, 16);
  fw::Node& foot = ui.Column("thread-footer", bar, [&] {
    fw::Node& row = ui.Row("steps", rowOf(6), [&] {
      fw::Node& self = ui.Parent();
      const float room = ui.Value<theme::Measured>(self, "room").Follow(ui, self);
      // A width of 0 means it has not been measured yet, and the words are used. After that a row
      // of 300 keeps its words and one of 299 shows icons, with the label moved to the tooltip.
      const bool words = room <= 0 || room >= kWordsWidth;
      auto step = [&](const Step& s, const std::string& focus, const std::function<void()>& click) {
        // A disabled step ends here: it is not noted as a focus target and its click is not looked
        // at.
        if (!s.why.empty()) {
          fw::Node& box = ui.Box(s.key + "-why", fixed(), [&] {
            fw::Node& b = words ? theme::FooterPill(ui, s.label, 0, true) : theme::IconButton(ui, s.icon, s.label, true);
            b.key = s.key;
            // Read out as a menu row's reason is.
            b.disabled_reason = s.why;
          });
          box.tooltip = words ? s.why : s.label + "\n" + s.why;
          return;
        }
        fw::Node* b = nullptr;
        if (words)
          b = &theme::FooterPill(ui, s.label, s.accent ? 1 : 0, false);
        else if (s.accent)
          b = &theme::AccentIconButton(ui, s.icon, s.label);
        else
          b = &theme::IconButton(ui, s.icon, s.label, false);
        b->key = s.key;
        handoff_.Note(focus, *b);
        if (!b->on_click) b->on_click = [] {};
        if (s.key == "thread-write-task")
          b->tooltip = words ? "Export as a Markdown task file for your coding agent."
                             : "Write Task\nExport as a Markdown task file for your coding agent.";
        else if (s.key == "thread-update-task")
          b->tooltip = words ? "Refresh the task file with the latest code links."
                             : "Update Task\nRefresh the task file with the latest code links.";
        else if (!words)
          b->tooltip = s.label;
        if (s.key == "thread-give" && s.label == "Give To") {
          theme::MenuButton(ui, *b, &giveOpen_, [this, id](fw::Menu& m) {
            // When there are runs to add to, they are listed first, and the agents below are
            // marked "New run" to tell the two choices apart.
            const bool runs = actions_.AddToSession && !sessions_.empty();
            if (runs) {
              for (const Session& se : sessions_)
                theme::MenuItemNote(m, se.Name + "'s Run", "sparkles", se.Holds).OnChoose([this, id, run = se.ID] {
                  // Set before the action runs. The choice can make the Give button disappear, as
                  // openSteps leaves it out once with_ is filled, and View then moves focus to the
                  // thread.
                  refocus_ = true;
                  if (actions_.AddToSession) actions_.AddToSession(id, run);
                });
              m.Separator();
            }
            for (const Agent& a : agents_)
              theme::MenuItemNote(m, a.Name, "sparkles", runs ? "New run" : "").OnChoose([this, id, agent = a.ID] {
                refocus_ = true;
                if (actions_.Give) actions_.Give(id, agent);
              });
            if (actions_.AddAgent) {
              m.Separator();
              theme::MenuItem(m, "Add Agent…", "plus").OnChoose([this] {
                if (actions_.AddAgent) actions_.AddAgent();
              });
            }
          });
          return;
        }
        // The click runs right here, during the build, which is why the callers can pass lambdas
        // that capture by reference. The menu callbacks above run later and copy what they need.
        if (guard_.Clicked(ui, *b)) click();
      };
      if (closed) {
        if (actions_.Reopen)
          step({"thread-reopen", "arrow.uturn.backward", "Reopen", false, ""}, "reopen",
               [&] { actions_.Reopen(id); });
      } else {
        for (const Step& s : openSteps(it)) {
          if (s.key == "thread-write-task")
            step(s, "write-task", [&] { actions_.WriteTask(id); });
          else if (s.key == "thread-update-task")
            step(s, "update-task", [&] {
              // View reads this at the end of the same build, so focus moves to the thread as soon
              // as the update has been asked for.
              refocus_ = true;
              actions_.WriteTask(id);
            });
          else if (s.key == "thread-give")
            step(s, "give", [&] {
              // Reached just for the "Add Agent…" label, since step returns early for "Give To".
              if (actions_.AddAgent) actions_.AddAgent();
            });
          else
            step(s, "resolve", [&] { actions_.Resolve(id); });
        }
      }
      spacer(ui);
      moreMenu(ui, it);
    });
    (void)row;
    // Replies are for open comments, and the box is left out while replyElsewhere_ names this one.
    if (!closed && actions_.Reply && replyElsewhere_ != id) replyBox(ui, it);
  });
  theme::PaneFoot(ui, foot);
}

// Collects the entries first, because their number decides the form: none draws nothing, a single
// one becomes a button of its own, and two or more go into a menu. The callbacks hold the ID by
// value, as a menu entry runs after this function has returned.
void Panel::moreMenu(fw::Ui& ui, const Item& it) {
  struct entry {
    std::string key, name, symbol, help;
    bool danger;
    std::function<void()> run;
  };
  const std::string id = it.Comment.ID;
  std::vector<entry> entries;
  if (actions_.Dismiss && !Closed(it.Comment.Status))
    entries.push_back({"thread-dismiss", "Dismiss", "xmark.circle", "Close without making a change.", false, [this, id] {
                         refocus_ = true;
                         if (actions_.Dismiss) actions_.Dismiss(id);
                       }});
  if (actions_.CopyLink)
    entries.push_back({"thread-copy-link", "Copy Link", "link", "", false, [this, id] {
                         if (actions_.CopyLink) actions_.CopyLink(id);
                       }});
  if (actions_.Delete)
    entries.push_back({"thread-delete", "Delete…", "trash", "Delete this comment, its replies, and its task files.",
                       true, [this, id] {
                         if (actions_.Delete) actions_.Delete(id);
                       }});
  if (entries.empty()) return;
  if (entries.size() == 1) {
    const entry& e = entries.front();
    fw::Node& b = theme::IconButton(ui, e.symbol, e.name, false);
    b.key = e.key;
    b.tooltip = e.help.empty() ? e.name : e.name + "\n" + e.help;
    if (!b.on_click) b.on_click = [] {};
    handoff_.Note(e.key, b);
    if (guard_.Clicked(ui, b)) e.run();
    return;
  }
  fw::Node& b = theme::IconButton(ui, "ellipsis", "More actions", false);
  b.key = "thread-more";
  b.tooltip = "More actions";
  handoff_.Note("more", b);
  // The list is copied into the lambda because the local vector is gone by the time the menu is
  // built.
  theme::MenuButton(ui, b, &moreOpen_, [entries](fw::Menu& m) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const entry& e = entries[i];
      // Sets the dangerous entry off from the others. The i > 0 test avoids a separator at the top
      // of the menu.
      if (e.danger && i > 0) m.Separator();
      fw::MenuItem& item = e.danger ? theme::MenuItemDanger(m, e.name, e.symbol)
                                    : theme::MenuItemKey(m, e.name, e.symbol, "");
      if (!e.help.empty()) item.Tooltip(e.help);
      item.OnChoose(e.run);
    }
  });
}

void Panel::replyBox(fw::Ui& ui, const Item& it) {
  const std::string id = it.Comment.ID;
  // The area edits the draft between frames, so it gets the map's own string
  // (map nodes stay put); a sent draft is emptied rather than erased for that reason.
  std::string& draft = drafts[id];
  // The shortcut arrives between frames; the frame after it sends.
  bool send = std::exchange(sendAsked_, false);
  prose::Options o;
  o.Size = 13;
  o.LineHeight = 1.5f;
  o.MinLines = 1;
  o.MaxLines = 6;
  o.Label = "Reply";
  o.Placeholder = "Reply…";
  o.Framed = true;
  o.Spelling = spelling_;
  // The area runs no key hook during a composition, so Ctrl+Enter there never sends.
  o.OnKey = [this](const fw::KeyEvent& e, fw::TextEdit&) {
    // The modifiers must be Ctrl alone, so Ctrl+Shift+Enter is left to the area. The hook just
    // raises a flag; sending here would clear the draft while the area is still handling the key.
    if (e.down && e.key == "Enter" && e.mods == fw::kCtrl) {
      sendAsked_ = true;
      return true;
    }
    return false;
  };
  fw::Node& area = prose::Area(ui, "thread-reply", &draft, o);
  area.style.align_self = fw::Align::Stretch;
  handoff_.Note("reply", area);
  // A trimmed copy is sent, and the draft keeps its outer spaces, so a space typed between two
  // words is not taken away while the person is still writing.
  const std::string ready = trim(draft);
  if (!ready.empty()) {
    ui.Row("send-row", rowOf(6), [&] {
      spacer(ui);
      fw::Node& b = theme::IconButton(ui, "arrow.up", "Reply", false);
      b.key = "thread-reply-send";
      b.tooltip = "Reply (Ctrl+Enter)";
      if (!b.on_click) b.on_click = [] {};
      handoff_.Note("reply-send", b);
      if (guard_.Clicked(ui, b)) {
        send = true;
        // Sending empties the draft, so the next build has no send button. Focus is given to the
        // reply area before the button goes.
        handoff_.Hand(ui, "reply");
      }
    });
  }
  // Takes both ways of sending, the button in this build and the shortcut from before it. A
  // shortcut on a blank draft does nothing, and since its flag has already been cleared it does
  // not send text typed later.
  if (send && !ready.empty()) {
    if (actions_.Reply) actions_.Reply(id, ready);
    draft.clear();
  }
}

}  // namespace tandrel::ui::comments
