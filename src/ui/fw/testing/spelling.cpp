/*
 * Answers spelling queries from a map of wrong words. Check and Suggestions answer at once, while
 * the request methods hand their callback to Post, to run later. A queued check holds this, so the
 * fake must outlive it.
 */
#include "ui/fw/testing/spelling.h"

namespace tandrel::ui::fw::testing {

FakeSpelling::FakeSpelling(std::map<std::string, std::vector<std::string>> wrong, PostFn post)
    : wrong_(std::move(wrong)), post_(std::move(post)) {}

std::vector<SpellFinding> FakeSpelling::Check(std::string_view text) {
  std::vector<SpellFinding> out;
  if (!present) return out;
  for (const WordRange& w : SpellWords(text))
    if (wrong_.contains(std::string(text.substr(w.start, w.end - w.start)))) out.push_back({w.start, w.end, false, {}});
  return out;
}

void FakeSpelling::RequestCheck(std::string text, std::function<void(std::vector<SpellFinding>)> answer) {
  // The text is checked when the answer runs, not when it is asked for, so a word learnt in
  // between is no longer reported.
  Post([this, text = std::move(text), answer = std::move(answer)] { answer(Check(text)); });
}

std::vector<std::string> FakeSpelling::Suggestions(std::string_view text, int start, int end) {
  if (!present || start < 0 || end <= start || end > static_cast<int>(text.size())) return {};
  // Cache keys are byte ranges, which mean nothing in another text.
  if (cached_text_ != text) {
    cached_text_ = std::string(text);
    cache_.clear();
  }
  if (auto it = cache_.find({start, end}); it != cache_.end()) return it->second;
  ++suggestion_calls;
  auto it = wrong_.find(std::string(text.substr(start, end - start)));
  // A word not in the map caches an empty list, so asking again leaves suggestion_calls alone.
  std::vector<std::string> got = it == wrong_.end() ? std::vector<std::string>{} : it->second;
  return cache_.emplace(std::make_pair(start, end), std::move(got)).first->second;
}

base::Status FakeSpelling::Learn(std::string_view word) {
  wrong_.erase(std::string(word));
  learnt.emplace_back(word);
  cache_.clear();
  cached_text_.clear();
  return {};
}

void FakeSpelling::RequestCompletion(std::string, int, std::function<void(std::string)> answer) {
  Post([answer = std::move(answer)] { answer(""); });
}

void FakeSpelling::Post(std::function<void()> f) {
  if (post_) post_(std::move(f));
  else queue_.push_back(std::move(f));
}

size_t FakeSpelling::RunPosted() {
  size_t n = 0;
  while (!queue_.empty()) {
    auto f = std::move(queue_.front());
    // Popped before the call, so an answer may post another, which this same loop runs and counts.
    queue_.pop_front();
    f();
    ++n;
  }
  return n;
}

}  // namespace tandrel::ui::fw::testing
