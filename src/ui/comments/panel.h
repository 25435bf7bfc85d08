// The comment thread panel: one review comment with its text, photos,
// place, task file and agent result, linked code, replies, and a footer of
// the actions that fit its status. The shell owns one Panel per thread pane,
// feeds it plain records every frame and calls View on the UI thread; every
// change to the project goes out through the Actions table, synchronously.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/collab.h"
#include "ui/fw/markdown.h"
#include "ui/fw/overlay/tooltip.h"
#include "ui/fw/ui.h"
#include "ui/theme/thumbs.h"
#include "ui/theme/helpers.h"

namespace tandrel::ui::prose {
struct SpellingEnv;
}

namespace tandrel::ui::comments {

using Time = std::chrono::system_clock::time_point;

struct Agent {
  std::string ID, Name;
};
struct Session {
  std::string ID, Name, Holds;
};

struct Task {
  std::string Name;
  bool Done = false;
  std::string Result;
};
struct Earlier {
  std::string Name, Result;
};
struct Move {
  std::string By, At;  // who; when, as RFC 3339 text
};

// What the shell knows of the last re-check of code links.
struct LinkNote {
  bool Running = false;
  std::string Text, Err;
  std::vector<std::string> Comments;  // empty: all open comments
  std::map<std::string, bool> Updated;  // anchor id: its state changed
  Time Ended{};  // zero while none has ended
};

struct Item {
  model::Comment Comment;
  std::vector<model::Anchor> Anchors;
  int Unlinked = 0;
  std::string Screen, Journey;
  bool StaleAnchors = false;
  std::optional<comments::Task> Task;
  std::vector<comments::Earlier> Earlier;
  std::string NotKept;
  bool ByOther = false;
  bool Give = false;
  bool TaskReadOnly = false;
  std::string TaskWhy;
  Move LastMove;
  // Replies the person sent that the room has not answered yet, drawn after
  // the thread as waiting to be sent.
  std::vector<model::ThreadEntry> Waiting;
};

// Every entry may be absent; an absent entry removes its control.
struct Actions {
  std::function<void(const std::string& id, const std::string& text)> Reply;
  std::function<void(const std::string& id)> WriteTask;
  std::function<void(const std::string& id, const std::string& agent)> Give;
  std::function<void(const std::string& id, const std::string& run)> AddToSession;
  std::function<void(const std::string& id)> ShowSession;
  std::function<void()> AddAgent;
  std::function<void(const std::string& id)> RevealTask;
  std::function<void(const std::string& id, const std::string& name)> RevealEarlier;
  std::function<void(const std::string& id)> Dismiss;
  std::function<void(const std::string& id)> CopyLink;
  std::function<void(const std::string& id)> Resolve;
  std::function<void(const std::string& id)> Reopen;
  std::function<void(const std::string& id)> Delete;
  std::function<void(const std::string& id, const std::string& type)> SetType;
  std::function<void(const model::Anchor&)> OpenAnchor;
  std::function<void()> CheckLinks;
  std::function<void()> Close;
  // The shared picture cache for photo thumbnails; none: no photos row.
  theme::Thumbs* Thumbs = nullptr;
};

// A measured drawn height tied to the identity of the text drawn.
struct tall {
  std::string id;
  float h = 0;
  float of(std::string_view want) const { return id == want ? h : 0; }
};

// One control of the footer row, as the footer decides it.
struct Step {
  std::string key, icon, label;
  bool accent = false;
  std::string why;  // not empty: shown off, with this reason
};

// Whether a reply was written by an agent: neither a collaborator's, nor the
// comment author's own, nor one the person at this computer wrote (under
// the name replies are written with; empty when unknown).
bool AgentWrote(const model::Comment& c, const model::ThreadEntry& e, std::string_view person);

// True exactly for the status "open".
bool CanWriteTask(std::string_view status);
// Dismissed or resolved.
bool Closed(std::string_view status);

class Panel {
 public:
  explicit Panel(Actions actions);

  void SetItems(std::vector<Item> items);
  void SetAgents(std::vector<Agent> agents) { agents_ = std::move(agents); }
  void SetSessions(std::vector<Session> sessions) { sessions_ = std::move(sessions); }
  void SetWith(std::string name) { with_ = std::move(name); }
  // The name this computer's person writes replies under.
  void SetPerson(std::string name) { person_ = std::move(name); }
  void SetLinkNote(LinkNote note) { links_ = std::move(note); }
  // The program's spelling for the reply field; none: no marks.
  void SetSpelling(const prose::SpellingEnv* spelling) { spelling_ = spelling; }
  void Open(const std::string& id);
  const std::string& OpenID() const { return openID_; }
  void ReplyElsewhere(std::string id) { replyElsewhere_ = std::move(id); }
  // The panel for this frame; now is the wall clock for time words.
  fw::Node& View(fw::Ui& ui, Time now = std::chrono::system_clock::now());

  const Item* find(std::string_view id) const;
  // The task step, Give control and Resolve of an open comment's footer row.
  std::vector<Step> openSteps(const Item& it) const;

  std::map<std::string, std::string> drafts;
  std::map<std::string, bool> opened;

 private:
  void threadView(fw::Ui& ui, const Item& it, Time now);
  void threadBody(fw::Ui& ui, const Item& it, Time now);
  void commentBlock(fw::Ui& ui, const Item& it, Time now);
  void taskBlock(fw::Ui& ui, const Item& it);
  void earlierBlock(fw::Ui& ui, const Item& it);
  void clippedResult(fw::Ui& ui, const std::string& key, const std::string& fold, tall& t, const std::string& id,
                     std::string_view text);
  void anchorsBlock(fw::Ui& ui, const Item& it, Time now);
  void repliesBlock(fw::Ui& ui, const Item& it, Time now);
  void footer(fw::Ui& ui, const Item& it);
  void moreMenu(fw::Ui& ui, const Item& it);
  void replyBox(fw::Ui& ui, const Item& it);
  fw::Node& markdown(fw::Ui& ui, fw::Key key, std::string_view text, bool preview);

  Actions actions_;
  std::vector<Item> items_;
  std::vector<Agent> agents_;
  std::vector<Session> sessions_;
  std::string with_, openID_, replyElsewhere_, person_;
  fw::MarkdownSettings md_, previewMD_;
  std::string previewLink_, anchorIn_;
  theme::ClickGuard guard_;
  theme::FocusHandoff handoff_;
  bool inThread_ = false, refocus_ = false, sendAsked_ = false, giveOpen_ = false, moreOpen_ = false, typeOpen_ = false;
  LinkNote links_;
  const prose::SpellingEnv* spelling_ = nullptr;
  Time linksSeen_{}, markUntil_{};
  tall resultTall_;
  std::map<std::string, tall> earlierTall_;
  fw::Toasts toasts_;
};

}  // namespace tandrel::ui::comments
