// The system spelling service as the framework offers it: whether it is
// present, a check of a text (spelling only, as byte ranges of our own word
// tokeniser), suggestions for a range, learning a word; completion is not
// offered. Every asynchronous answer is posted, so it arrives after the
// request call has returned, even when the answer is known at once: a caller
// may request under the lock its answer takes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::fw {

// A finding: [start, end) in bytes of the checked UTF-8 text.
struct SpellFinding {
  int start = 0, end = 0;
  bool grammar = false;
  std::string description;
  friend bool operator==(const SpellFinding&, const SpellFinding&) = default;
};

struct WordRange {
  int start = 0, end = 0;  // bytes
  friend bool operator==(const WordRange&, const WordRange&) = default;
};

// The words a check looks at: runs of letters (and marks), with apostrophes
// (' and ’) inside them. Skipped: runs holding digits or "_", words written
// in camel case (identifiers), and every word of a URL, an e-mail address or
// a path (a run of non-space text holding "://", "@" or "/").
std::vector<WordRange> SpellWords(std::string_view text);

// Runs a closure later on the thread that owns the answers (Loop::Post).
using PostFn = std::function<void(std::function<void()>)>;

class SpellingService {
 public:
  virtual ~SpellingService() = default;
  virtual bool Present() const = 0;
  // Blocking; meant for a background task. Spelling findings in text order.
  virtual std::vector<SpellFinding> Check(std::string_view text) = 0;
  // The same check on the service's own thread; the answer is posted.
  virtual void RequestCheck(std::string text, std::function<void(std::vector<SpellFinding>)> answer) = 0;
  // Suggestions for the word at [start, end) of text, best first; kept per
  // (text, range) until another text is asked about or a word is learnt.
  virtual std::vector<std::string> Suggestions(std::string_view text, int start, int end) = 0;
  // Accepts the word from now on and keeps it in the personal dictionary.
  virtual base::Status Learn(std::string_view word) = 0;
  virtual bool OffersCompletion() const = 0;
  // Posts the completion ("" for none); never answers inside the call.
  virtual void RequestCompletion(std::string text, int byte_offset, std::function<void(std::string)> answer) = 0;
};

struct HunspellOptions {
  std::string aff = "/usr/share/hunspell/en_US.aff";
  std::string dic = "/usr/share/hunspell/en_US.dic";
  // hunspell's own tools keep the personal dictionary in ~/.hunspell_en_US:
  // one word a line, "word/model" for a word taking another's affixes,
  // "*word" for a word refused. Empty: that file under $HOME.
  std::string personal;
  // Where answers go (Loop::Post); without one, requested answers are dropped.
  PostFn post;
  // Words right from the start and never written to the personal dictionary:
  // the program's own names, in the texts it writes itself.
  std::vector<std::string> known;
};

// The options for the dictionary of a locale ("de_AT.UTF-8", "pt_BR", "fr")
// among those installed in folder: the one of its language and territory,
// else the first of its language by name, else English ("en_US", then any
// "en_"); the personal dictionary hunspell's own file of that dictionary
// under home. With none installed, the English paths, which make no
// service.
HunspellOptions HunspellFor(std::string_view locale, const std::string& folder, const std::string& home);

// The service over hunspell. Without its dictionary it is not Present() and
// finds nothing.
std::unique_ptr<SpellingService> NewHunspellService(HunspellOptions options);

// A text element with a wavy underline under each finding, in color.
Node& SpellMarkedText(Ui& ui, Key key, std::string_view text, const TextStyle& style,
                      const std::vector<SpellFinding>& findings, Color color, const Style& box = {});

}  // namespace tandrel::ui::fw
