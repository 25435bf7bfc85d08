/*
 * Each frame, sync compares the area's text and caret with what was last seen and decides whether
 * to post a spelling check, ask for a completion or book a later frame. Answers land in the
 * assistant under its mutex, and the redraw callback then brings a frame that reads them back
 * through spellRanges, issueAt and activePrediction. Those readers compare the text they are given
 * with the text the answer belongs to, so a late answer can't show on other text. Services speak
 * in byte offsets and the area in character indexes, so the helpers here convert at that border.
 */
#include "ui/prose/assistant.h"

#include <algorithm>

#include "text/unicode.h"
#include "ui/fw/controls/text_buffer.h"
#include "ui/prose/ranges.h"

namespace tandrel::ui::prose {
namespace {

// The byte length of the character at i, counted as the text input counts:
// a bad byte is one character.
int CharLen(std::string_view s, size_t i) { return static_cast<int>(fw::CharBytes(s, i)); }

}  // namespace

// thread_ is declared last, so the mutex, conditions and queue exist before Run starts, and the
// thread is joined before they are destroyed.
SpellWorker::SpellWorker() : thread_([this](std::stop_token st) { Run(st); }) {}

SpellWorker::~SpellWorker() {
  WaitIdle();
  thread_.request_stop();
}

void SpellWorker::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

// Must not be called from a task: running_ stays true until that task returns, so the wait would
// never end.
void SpellWorker::WaitIdle() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return queue_.empty() && !running_; });
}

void SpellWorker::Run(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (true) {
    // Gives false only when a stop is requested and the queue is empty, so tasks still queued at a
    // stop are run first.
    if (!cv_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    // sync calls Post while holding the assistant's mutex, and a check task locks that same mutex.
    // Running the task with mu_ held would take the two locks in the opposite order and could
    // deadlock.
    lock.unlock();
    task();
    lock.lock();
    running_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

int runeToByteOffset(std::string_view text, int index) {
  if (index <= 0) return 0;
  size_t b = 0;
  for (int i = 0; i < index && b < text.size(); ++i) b += CharLen(text, b);
  return static_cast<int>(std::min(b, text.size()));
}

// An offset inside a character counts that character too: in "aé", offset 2 gives 2, the same as
// offset 3.
int byteToRuneIndex(std::string_view text, int offset) {
  int n = 0;
  for (size_t b = 0; b < text.size() && b < static_cast<size_t>(std::max(offset, 0)); b += CharLen(text, b)) ++n;
  return n;
}

bool overlapsAny(const std::vector<std::pair<size_t, size_t>>& spans, int start, int end) {
  return std::any_of(spans.begin(), spans.end(), [&](const auto& s) {
    // Spans that only touch don't overlap: {2, 5} meets [4, 9) but not [5, 9). The signed casts
    // keep a negative start from turning into a huge unsigned number.
    return static_cast<int64_t>(s.second) > start && static_cast<int64_t>(s.first) < end;
  });
}

bool atLineEndForPrediction(std::string_view text, int caret) {
  std::u32string t = fw::DecodeUtf8(text);
  int n = static_cast<int>(t.size());
  if (caret < 1 || caret > n) return false;
  if (caret < n && t[caret] != U'\n') return false;
  char32_t before = t[caret - 1];
  return text::IsLetter(before) || before == U' ';
}

std::shared_ptr<assistant> AssistantOf(fw::Ui& ui, const fw::Node& area) {
  auto& slot = ui.Value<std::shared_ptr<assistant>>(area, "prose-assistant");
  if (!slot) slot = std::make_shared<assistant>();
  return slot;
}

void assistant::sync(fw::Ui& ui, const SpellingEnv& env, std::string_view text, int caret, int selection_end,
                     bool focused, bool composing, bool spelling_wanted) {
  double now = ui.FrameTime();
  std::optional<double> again;
  auto later = [&](double ms) { again = again ? std::min(*again, ms) : ms; };
  {
    std::lock_guard lock(mu);
    if (text != lastText) {
      lastText = text;
      changedAt = now;
      prediction.clear();
      predQueued = false;
      if (text.empty()) {
        checkedText.clear();
        issues.clear();
        spellPending = false;
      }
    }

    fw::SpellingService* service = env.service;
    bool present = service != nullptr && service->Present();
    // Comparing with checkedText gives one check per text. If the text changes during a check, the
    // old answer is stored for the old text and the next frame finds the new one due.
    bool due = spelling_wanted && !text.empty() && present && env.worker != nullptr && text != checkedText;
    if (due && !spellPending) {
      if (now - changedAt >= kSpellQuietMs) {
        spellPending = true;
        uint64_t seq = ++spellSeq;
        env.worker->Post([self = shared_from_this(), seq, checked = std::string(text), service,
                          redraw = env.redraw] {
          std::vector<fw::SpellFinding> found = service->Check(checked);
          {
            std::lock_guard lock(self->mu);
            // Emptying the text or invalidateSpell clears spellPending, so a newer check can be
            // queued behind an older one; only the newest may store its findings.
            if (seq == self->spellSeq) {
              self->checkedText = checked;
              self->issues = std::move(found);
              self->spellPending = false;
            }
          }
          if (redraw) redraw();
        });
      } else {
        // For a change at 1000 ms and a frame at 1100 ms, this books a frame in 250 ms. Without
        // it, nothing here would bring a frame when the pause ends.
        later(kSpellQuietMs - (now - changedAt));
      }
    }

    bool wanted = focused && !composing && caret == selection_end && !text.empty() && present &&
                  service->OffersCompletion() && atLineEndForPrediction(text, caret);
    if (!wanted) {
      prediction.clear();
      predQueued = false;
    } else if (text != predText || caret != predCaret) {
      prediction.clear();
      // predAt is set once per wait, so further frames don't push the request back; a text change
      // clears predQueued and starts the wait anew.
      if (!predQueued) {
        predAt = now;
        predQueued = true;
      }
      if (now - predAt < kPredictionWaitMs) {
        later(kPredictionWaitMs - (now - predAt));
      } else {
        predText = text;
        predCaret = caret;
        predQueued = false;
        uint64_t seq = ++predSeq;
        // Called with mu held, and the answer locks mu itself, so the service must not answer from
        // inside this call on the same thread.
        service->RequestCompletion(predText, runeToByteOffset(text, caret),
                                   [self = shared_from_this(), seq, asked = predText, redraw = env.redraw](
                                       std::string completion) {
                                     {
                                       std::lock_guard lock(self->mu);
                                       // The number alone isn't enough: after "hel" becomes
                                       // "hell", predSeq stays the same until the next request,
                                       // and only the text shows the answer is old. A moved caret
                                       // is caught in activePrediction.
                                       if (seq == self->predSeq && self->lastText == asked) {
                                         self->prediction = std::move(completion);
                                       }
                                     }
                                     if (redraw) redraw();
                                   });
      }
    }
  }
  if (again) ui.RebuildAfter(*again);
}

std::vector<fw::SpellFinding> assistant::FindingsFor(std::string_view text) {
  std::lock_guard lock(mu);
  if (text != checkedText) return {};
  return issues;
}

namespace {

bool Valid(const fw::SpellFinding& f, std::string_view text, const std::vector<std::pair<size_t, size_t>>& code) {
  return f.start >= 0 && f.start < f.end && static_cast<size_t>(f.end) <= text.size() &&
         !overlapsAny(code, f.start, f.end);
}

}  // namespace

std::vector<fw::TextAttribute> assistant::spellRanges(std::string_view text, const theme::Tokens& tokens) {
  std::vector<fw::TextAttribute> out;
  std::vector<fw::SpellFinding> found = FindingsFor(text);
  if (found.empty()) return out;
  auto code = CodeSpans(text);
  // Byte offsets to characters in one walk over the offsets in order.
  std::vector<int> offsets;
  for (const auto& f : found) {
    if (Valid(f, text, code)) offsets.insert(offsets.end(), {f.start, f.end});
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  std::vector<int> chars(offsets.size());
  size_t b = 0;
  int n = 0;
  // b and n carry on from one offset to the next, so the text is walked once however many findings
  // there are. In "é ü wrnog" the offsets 6 and 11 become characters 4 and 9.
  for (size_t i = 0; i < offsets.size(); ++i) {
    while (b < text.size() && b < static_cast<size_t>(offsets[i])) b += CharLen(text, b), ++n;
    chars[i] = n;
  }
  // Only for offsets collected above; both loops filter with the same Valid test, so the search
  // hits an exact match.
  auto at = [&](int offset) { return chars[std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin()]; };
  for (const auto& f : found) {
    if (!Valid(f, text, code)) continue;
    fw::TextAttribute a;
    a.start = at(f.start);
    a.end = at(f.end);
    a.wavy_underline = tokens.Tone(f.grammar ? 1 : 5).Mark;
    out.push_back(std::move(a));
  }
  return out;
}

std::optional<fw::SpellFinding> assistant::issueAt(std::string_view text, int index) {
  std::vector<fw::SpellFinding> found = FindingsFor(text);
  if (found.empty()) return std::nullopt;
  auto code = CodeSpans(text);
  int offset = runeToByteOffset(text, index);
  for (const auto& f : found) {
    if (Valid(f, text, code) && f.start <= offset && f.end >= offset) return f;
  }
  return std::nullopt;
}

std::string assistant::activePrediction(std::string_view text, int caret) {
  std::lock_guard lock(mu);
  if (!prediction.empty() && text == predText && caret == predCaret) return prediction;
  return "";
}

// predText and predCaret stay, so sync sees this text and caret as already asked and doesn't
// request the dismissed completion again.
void assistant::clearPrediction() {
  std::lock_guard lock(mu);
  prediction.clear();
}

// changedAt is left alone, so text that has already been still long enough is checked on the next
// sync without another pause.
void assistant::invalidateSpell() {
  std::lock_guard lock(mu);
  checkedText.clear();
  issues.clear();
  spellPending = false;
}

}  // namespace tandrel::ui::prose
