// An in-memory spelling service for view tests: the words it refuses and
// their suggestions are given, Learn accepts a word from then on, and every
// answer goes through the post function it is given (or its own queue).
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/fw/spelling.h"

namespace tandrel::ui::fw::testing {

class FakeSpelling final : public SpellingService {
 public:
  // Words not in `wrong` are right; `wrong` maps each wrong word to its suggestions.
  explicit FakeSpelling(std::map<std::string, std::vector<std::string>> wrong, PostFn post = {});

  bool Present() const override { return present; }
  std::vector<SpellFinding> Check(std::string_view text) override;
  void RequestCheck(std::string text, std::function<void(std::vector<SpellFinding>)> answer) override;
  std::vector<std::string> Suggestions(std::string_view text, int start, int end) override;
  base::Status Learn(std::string_view word) override;
  bool OffersCompletion() const override { return false; }
  void RequestCompletion(std::string text, int byte_offset, std::function<void(std::string)> answer) override;

  // Runs the answers posted to the fake's own queue (when no post was given).
  size_t RunPosted();

  bool present = true;
  std::vector<std::string> learnt;
  int suggestion_calls = 0;  // asked of the word list, not the cache

 private:
  void Post(std::function<void()> f);
  std::map<std::string, std::vector<std::string>> wrong_;
  PostFn post_;
  std::deque<std::function<void()>> queue_;
  std::string cached_text_;
  std::map<std::pair<int, int>, std::vector<std::string>> cache_;
};

}  // namespace tandrel::ui::fw::testing
