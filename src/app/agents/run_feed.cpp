// The run feed: the runner changes its own copy under its mutex, and whole
// copies reach the UI thread at most every 250 ms for the agent's stream, at
// once for anything else; each copy carries a rising sequence number.
#include <algorithm>
#include <chrono>

#include "app/agents/agent_runs.h"
#include "app/agents/run_book.h"
#include "app/root/app.h"
#include "app/root/project.h"
#include "app/root/words.h"

namespace tandrel::app {

using namespace std::chrono_literals;

namespace {

// Turns what the agent sends into a RunView and carries that view to the UI thread. apply sorts an
// update by its type, and the plan, tool and speak paths edit v through change, which marks it
// dirty and starts a timer if none is pending. flush takes the copy and hands it over; post goes
// there directly, without waiting for the timer. mu guards v, dirty, timer and lastPost, while
// spoken, apart and tooled are written outside it, so updates must be applied one at a time.
constexpr Duration kFlushEvery = 250ms;

std::string trimRight(std::string s, std::string_view chars) {
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.pop_back();
  return s;
}

}  // namespace

RunView& RunView::add(std::string_view kind, std::string_view text, std::string_view tool_kind,
                      std::string_view status, WallTime at, std::string_view tool_id, WallTime now) {
  // A default time means not given: the caller's now is used first, and the system clock if that
  // is unset as well.
  if (at == WallTime{}) at = now == WallTime{} ? std::chrono::system_clock::now() : now;
  const size_t max = kind == "said" || kind == "sent" ? 4000 : 400;
  Log.push_back(RunEntry{std::string(kind), cutUTF8(text, max), std::string(tool_kind), std::string(status), at,
                         std::string(tool_id)});
  // Drops from the front, so the oldest entries go: with a limit of 300, the 301st entry pushes
  // out the first.
  if (Log.size() > kRunLog) Log.erase(Log.begin(), Log.begin() + static_cast<ptrdiff_t>(Log.size() - kRunLog));
  return *this;
}

void RunView::said(std::string_view words, WallTime now) {
  if (!Log.empty() && Log.back().Kind == "said") {
    std::string& t = Log.back().Text;
    // Further words of a full entry are dropped rather than starting a new one, so one long speech
    // cannot push the other entries out of the log.
    if (t.size() >= 4000) return;  // full already
    t.append(words);
    t.resize(cutLength(t, 4000));
    return;
  }
  add("said", words, "", "", {}, "", now);
}

void RunView::tool(bool update, const acp::ToolCall& call, WallTime now) {
  const std::string title = lineOf(call.title, 400);
  // Searches from the newest entry back, so if an ID occurs twice the later call is the one
  // updated.
  auto it = std::find_if(Log.rbegin(), Log.rend(),
                         [&](const RunEntry& e) { return e.Kind == "tool" && e.tool == call.toolCallId; });
  if (it != Log.rend()) {
    if (!title.empty()) it->Text = title;
    if (!call.kind.empty()) it->ToolKind = call.kind;
    if (!call.status.empty()) it->Status = call.status;
  } else if (!(update && title.empty())) {
    add("tool", title, call.kind, call.status, {}, call.toolCallId, now);
  }
  if (!title.empty()) Line = title;
}

// Replaces the earlier plan. The counts cover all entries while the steps stop at forty: 50
// entries give a Total of 50 and 40 steps.
void RunView::plan(const std::vector<acp::PlanEntry>& entries) {
  Total = static_cast<int>(entries.size());
  Done = static_cast<int>(std::ranges::count_if(entries, [](const acp::PlanEntry& e) { return e.status == "completed"; }));
  std::vector<RunStep> steps;
  for (size_t i = 0; i < entries.size() && i < 40; ++i) {
    steps.push_back(RunStep{lineOf(entries[i].content, 400), entries[i].status});
  }
  Plan = std::move(steps);
}

Clock& runner::clock() const { return app->clock(); }

// Project and run are held weakly, so a queued call neither keeps them alive nor touches them once
// they are gone; f is then skipped.
void runner::toUI(std::function<void(Project&, Run&)> f) {
  app->postUI([wp = p, wr = r, f = std::move(f)] {
    auto proj = wp.lock();
    auto run = wr.lock();
    if (proj && run) f(*proj, *run);
  });
}

void runner::reload() {
  toUI([](Project& proj, Run&) { proj.reload(); });
}

// f runs with mu held, so it must not call change, post, flush or lastWords.
void runner::change(const std::function<void(RunView&)>& f) {
  std::lock_guard lock(mu);
  f(v);
  dirty = true;
  // The pending timer will send this change too, because flush copies the view as it stands when
  // it fires.
  if (timer) return;
  Duration since = clock().Now() - lastPost;
  // If the last copy left 100 ms ago, this waits 150 ms; after 250 ms or more the wait is zero.
  Duration wait = since >= kFlushEvery ? Duration(0) : kFlushEvery - since;
  // The timer's thread may fire after the run has gone, so it holds the runner weakly.
  timer = clock().AfterFunc(wait, [self = weak_from_this()] {
    if (auto rn = self.lock()) rn->flush();
  });
}

void runner::post(const std::function<void(RunView&)>& f) {
  {
    std::lock_guard lock(mu);
    f(v);
    dirty = true;
  }
  // Called outside the block above because flush takes mu itself.
  flush();
}

void runner::flush() {
  RunView copy;
  {
    std::lock_guard lock(mu);
    // Clearing the timer lets the next change start a new one; left set, it would make change
    // return early and no later stream update would be scheduled.
    if (timer) {
      timer->Stop();
      timer.reset();
    }
    // A timer that had already fired when post flushed ends up here with nothing to send.
    if (!dirty) return;
    dirty = false;
    lastPost = clock().Now();
    ++v.seq;
    copy = v;
  }
  toUI([copy = std::move(copy)](Project& proj, Run& run) mutable {
    // Copies are handed over after mu is released, so two threads may do so in the wrong order. If
    // copy 5 arrives before copy 4, the late 4 is dropped instead of turning the view back.
    if (run.RunView.seq >= copy.seq) return;
    run.RunView = std::move(copy);
    ++proj.agents().book().seen;
  });
}

void runner::speak(const acp::Content& item) {
  if (item.type != "text" || item.text.empty()) return;
  // After a plan or a tool call the next words begin a new paragraph: "Reading.\n" followed by
  // "Done" becomes "Reading.\n\nDone".
  if (apart && !spoken.empty()) {
    spoken = trimRight(spoken, " \t\n") + "\n\n";
  }
  apart = false;
  // Keeps the beginning of what was said; words past 8000 bytes still reach the log through said.
  if (spoken.size() < 8000) {
    spoken.append(item.text);
    spoken.resize(cutLength(spoken, 8000));
  }
  const WallTime now = clock().Now();
  change([&](RunView& view) {
    view.said(item.text, now);
    // The line shows the agent's words just until the first tool call; from then on the tool
    // titles own it.
    if (!tooled) view.Line = firstWords(spoken, 80);
  });
}

void runner::apply(const acp::Update& u) {
  const WallTime now = clock().Now();
  if (const auto* plan = std::get_if<acp::Plan>(&u)) {
    apart = true;
    change([&](RunView& view) { view.plan(plan->entries); });
  } else if (const auto* mode = std::get_if<acp::ModeUpdate>(&u)) {
    // A mode note ends the current entry in the log but leaves apart alone, so the spoken text
    // runs on without a paragraph break.
    logNote("Mode is now " + lineOf(mode->currentModeId, 40));
  } else if (const auto* call = std::get_if<acp::ToolCall>(&u)) {
    tooled = apart = true;
    change([&](RunView& view) { view.tool(false, *call, now); });
  } else if (const auto* upd = std::get_if<acp::ToolCallUpdate>(&u)) {
    tooled = apart = true;
    change([&](RunView& view) { view.tool(true, *upd, now); });
  } else if (const auto* msg = std::get_if<acp::AgentMessage>(&u)) {
    speak(msg->content);
  }
}

void runner::logNote(std::string_view text) {
  const WallTime now = clock().Now();
  change([&](RunView& view) { view.add("note", text, "", "", {}, "", now); });
}

std::string runner::lastWords() {
  std::lock_guard lock(mu);
  return v.LastWords;
}

}  // namespace tandrel::app
