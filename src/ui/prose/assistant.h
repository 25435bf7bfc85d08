// The prose area's spelling and prediction assistant: one per area, kept in
// the area's element storage ("prose-assistant"). It asks for a spelling check
// once the text has been still for 350 ms, on the program's one spelling
// worker and never twice at once for an area; keeps the findings for exactly
// the text checked; and asks for an inline completion when the caret rests at
// the end of a line. Every answer that no longer fits the text (by sequence
// number and exact text) is dropped.
// The operations run on the UI thread; answers arrive on the worker or the
// service's thread. One mutex guards every field.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ui/fw/controls/text_input.h"
#include "ui/fw/spelling.h"
#include "ui/fw/ui.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::prose {

// The program's one background worker for spelling checks: one owned thread
// running tasks in order. Destroying it runs the tasks queued so far and joins.
class SpellWorker {
 public:
  SpellWorker();
  ~SpellWorker();
  SpellWorker(const SpellWorker&) = delete;
  SpellWorker& operator=(const SpellWorker&) = delete;

  void Post(std::function<void()> task);
  // Blocks until every task posted so far has run.
  void WaitIdle();

 private:
  void Run(std::stop_token stop);
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  std::jthread thread_;
};

// What the areas of a program share. The service and the worker outlive every
// area; destroy the worker before the service. `redraw` may be called from any
// thread (the loop's Invalidate).
struct SpellingEnv {
  fw::SpellingService* service = nullptr;
  SpellWorker* worker = nullptr;
  std::function<void()> redraw;
};

// How long the text must be still before a check, and the caret before a
// completion request.
inline constexpr double kSpellQuietMs = 350;
inline constexpr double kPredictionWaitMs = 220;

class assistant : public std::enable_shared_from_this<assistant> {
 public:
  // Brings checks and prediction up to date for this frame; `ui` gives the
  // frame time and takes the request for a later frame.
  void sync(fw::Ui& ui, const SpellingEnv& env, std::string_view text, int caret, int selection_end, bool focused,
            bool composing, bool spelling_wanted);
  // Wavy underlines of the findings of exactly this text, outside code.
  std::vector<fw::TextAttribute> spellRanges(std::string_view text, const theme::Tokens& tokens);
  // The first finding (bytes) covering the character index, ends inclusive.
  std::optional<fw::SpellFinding> issueAt(std::string_view text, int index);
  // The completion for exactly this text and caret, or "".
  std::string activePrediction(std::string_view text, int caret);
  void clearPrediction();
  // Forgets the findings so the text is checked again.
  void invalidateSpell();

 private:
  std::vector<fw::SpellFinding> FindingsFor(std::string_view text);

  std::mutex mu;
  std::string lastText;
  double changedAt = 0;
  std::string checkedText;
  uint64_t spellSeq = 0;
  std::vector<fw::SpellFinding> issues;
  bool spellPending = false;
  std::string predText;
  int predCaret = 0;
  uint64_t predSeq = 0;
  std::string prediction;
  double predAt = 0;
  bool predQueued = false;
};

// The area's assistant, made on the element's first frame.
std::shared_ptr<assistant> AssistantOf(fw::Ui& ui, const fw::Node& area);

// Caret in 1..size, at a line break or the end, after a letter or U+0020.
bool atLineEndForPrediction(std::string_view text, int caret);
// Character index to byte offset: 0 at or below 0, the byte length at or past the end.
int runeToByteOffset(std::string_view text, int index);
// Characters before a byte offset.
int byteToRuneIndex(std::string_view text, int offset);
// Whether [start, end) overlaps any span.
bool overlapsAny(const std::vector<std::pair<size_t, size_t>>& spans, int start, int end);

}  // namespace tandrel::ui::prose
