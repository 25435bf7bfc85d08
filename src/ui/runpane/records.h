// The records of the agent run pane: what the window shell fills for every
// frame (Data), the pane's view state it keeps (State) and the callbacks
// through which the pane reports what the person did (Actions).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/fw/controls/list.h"
#include "ui/fw/markdown.h"
#include "ui/theme/helpers.h"

namespace tandrel::ui::prose {
struct SpellingEnv;
}

namespace tandrel::ui::runpane {

// A point in time; the zero value is "unset".
using Time = std::chrono::sys_time<std::chrono::nanoseconds>;
inline bool Set(Time t) { return t.time_since_epoch().count() != 0; }

enum Phase : int { Queued = 0, Running = 1, NeedsInput = 2, Completed = 3, Stopped = 4, Failed = 5 };
// The run has not ended: phases 0 to 2.
bool Live(int phase);

enum Kind : int { Sent = 0, Said = 1, ToolCall = 2, PassStart = 3, Note = 4 };
enum ToolStatus : int { Pending = 0, InProgress = 1, Done = 2, CallFailed = 3 };
enum OptionKind : int { AllowOnce = 0, AllowAlways = 1, RejectOnce = 2, RejectAlways = 3 };

struct Entry {
  std::string ID;
  int Kind = Note;
  Time At{};
  std::string Text;
  int Tool = 0;
  int Status = Pending;
};

struct Option {
  std::string ID, Name;
  int Kind = AllowOnce;
};

struct Ask {
  std::string Title;
  std::vector<Option> Options;
};

struct Action {
  std::string ID, Name;
};

struct End {
  std::string Why;
  int64_t Files = 0, Added = 0, Removed = 0;
  std::string Branch, Base, Folder;
  std::vector<Action> Actions;
};

struct Data {
  std::string Agent, Chip, Pass;
  int Phase = Queued;
  std::vector<Entry> Entries;
  std::optional<runpane::Ask> Ask;
  std::optional<runpane::End> End;
  std::string NoReply;
  Time Now{};
  // The program's spelling for the reply field; none: no marks.
  const prose::SpellingEnv* Spelling = nullptr;
  // Changed by the caller whenever an entry already in the feed changes;
  // appending entries changes the length alone. The rows are kept while
  // the length, this version, the phase and the end report stay the same.
  uint64_t Version = 0;
};

struct Actions {
  std::function<void(const std::string&)> OnAnswer, OnReply, OnEnd, OnLink;
  std::function<void()> OnStop;
};

// A run of consecutive tool calls.
struct run {
  int steps = 0, failed = 0;
  int64_t took = 0;  // nanoseconds
  bool open = false, last = false;
};

struct row {
  std::string key;
  Entry e;
  std::optional<runpane::run> run;
  bool end = false;
  std::optional<std::string> at;     // the entry's time as shown, made when first drawn
  std::optional<std::string> shown;  // a note's text as shown, made when first drawn
};

// Kept by the caller, one per pane; its zero value is ready to use.
struct State {
  fw::ListState list;
  fw::MarkdownSettings md;
  theme::Measured width;
  std::optional<std::map<std::string, bool>> open;
  std::string draft, link, send;
  int seen = 0;
  bool started = false;
  std::vector<row> rows;
  std::vector<fw::Key> keys;  // the rows' element keys, hashed once per build

  // Builds this frame's rows from the feed.
  void build(const Data& d);
  // Files a fold choice under id.
  void set(const std::string& id, bool open);
  // The fold choice filed under id, if any.
  std::optional<bool> choice(const std::string& id) const;

 private:
  // What the kept rows were built from.
  struct built {
    size_t len = 0;
    uint64_t version = 0, folds = 0;
    int phase = 0;
    bool end = false;
    bool operator==(const built&) const = default;
  };
  std::optional<built> built_;
  uint64_t folds_ = 0;  // changes with every fold choice
};

}  // namespace tandrel::ui::runpane
