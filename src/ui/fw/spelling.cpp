// The spelling service over hunspell: our own word tokeniser, suggestions
// kept per (text, range), the personal dictionary in hunspell's own form, and
// one owned worker thread for requested checks, whose answers are posted.
#include "ui/fw/spelling.h"

#include <fcntl.h>
#include <hunspell.hxx>
#include <sys/stat.h>
#include <unistd.h>
#include <utf8proc.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "ui/fw/painter.h"

namespace tandrel::ui::fw {
namespace {

// Combining marks count as letters, so a decomposed é (e followed by U+0301) stays inside its word
// instead of splitting it.
bool IsLetter(utf8proc_int32_t cp) {
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
      return true;
    default:
      return false;
  }
}
bool IsDigit(utf8proc_int32_t cp) { return utf8proc_category(cp) == UTF8PROC_CATEGORY_ND; }
bool IsApostrophe(utf8proc_int32_t cp) { return cp == '\'' || cp == 0x2019; }
// Tab and line breaks are control characters, not category Zs, hence the explicit tests; Zs adds
// the no-break space and the other Unicode spaces.
bool IsBlank(utf8proc_int32_t cp) {
  return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || utf8proc_category(cp) == UTF8PROC_CATEGORY_ZS;
}

struct Cp {
  utf8proc_int32_t cp;
  int at, len;
};

// Splits text into code points that keep their byte offsets. A malformed byte becomes U+FFFD with
// length 1, its length in the source and not that of an encoded U+FFFD, so the entries cover the
// text without gaps and offsets stay true.
std::vector<Cp> Decode(std::string_view text) {
  std::vector<Cp> out;
  int at = 0;
  while (at < static_cast<int>(text.size())) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()) + at,
                              static_cast<utf8proc_ssize_t>(text.size()) - at, &cp);
    if (n <= 0) {
      cp = 0xFFFD;
      n = 1;
    }
    out.push_back({cp, at, static_cast<int>(n)});
    at += static_cast<int>(n);
  }
  return out;
}

// True when a capital directly follows a lowercase letter within [a, b): "fooBar" matches at "oB",
// while "Foobar" and "HTTP" do not and are still checked.
bool CamelCase(const std::vector<Cp>& cps, size_t a, size_t b) {
  for (size_t i = a + 1; i < b; ++i)
    if (utf8proc_category(cps[i].cp) == UTF8PROC_CATEGORY_LU && utf8proc_category(cps[i - 1].cp) == UTF8PROC_CATEGORY_LL)
      return true;
  return false;
}

}  // namespace

std::vector<WordRange> SpellWords(std::string_view text) {
  const std::vector<Cp> cps = Decode(text);
  std::vector<WordRange> out;
  size_t i = 0;
  while (i < cps.size()) {
    // One run of non-space text at a time: a URL, address or path is skipped whole.
    size_t run_end = i;
    while (run_end < cps.size() && !IsBlank(cps[run_end].cp)) ++run_end;
    if (run_end == i) {
      ++i;
      continue;
    }
    // The tests below look at the raw bytes of the whole run, so "and/or" is dropped as a path and
    // neither of its words is checked.
    const std::string_view run = text.substr(cps[i].at, cps[run_end - 1].at + cps[run_end - 1].len - cps[i].at);
    if (run.find("://") != std::string_view::npos || run.find('@') != std::string_view::npos ||
        run.find('/') != std::string_view::npos) {
      i = run_end;
      continue;
    }
    while (i < run_end) {
      // A digit or "_" also starts a token, though it can never be reported: otherwise "2nd" would
      // lose its "2" here and leave "nd" to be checked as a word.
      if (!IsLetter(cps[i].cp) && !IsDigit(cps[i].cp) && cps[i].cp != '_') {
        ++i;
        continue;
      }
      size_t j = i;
      bool skip = false;
      // Skipped tokens are still consumed to their end, so no tail of "abc123def" is taken for a
      // word. An apostrophe continues the token only when a letter follows: "don't" is one word,
      // while 'quoted' loses its closing quote.
      while (j < run_end) {
        const auto cp = cps[j].cp;
        if (IsLetter(cp)) ++j;
        else if (IsDigit(cp) || cp == '_') skip = true, ++j;
        else if (IsApostrophe(cp) && j + 1 < run_end && IsLetter(cps[j + 1].cp) && j > i) ++j;
        else break;
      }
      if (!skip && !CamelCase(cps, i, j)) out.push_back({cps[i].at, cps[j - 1].at + cps[j - 1].len});
      // The token's first character was a letter, a digit or "_", so j has moved past i and the
      // loop advances.
      i = j;
    }
  }
  return out;
}

namespace {

// The worker's queue of requested checks: one owned thread, stopped and
// joined by the service's destructor.
class HunspellService final : public SpellingService {
 public:
  explicit HunspellService(HunspellOptions o) : options_(std::move(o)) {
    if (options_.personal.empty()) {
      const char* home = std::getenv("HOME");
      // Without a HOME the path stays empty: LoadPersonal then reads nothing and Learn keeps words
      // only in memory.
      if (home && *home) options_.personal = std::string(home) + "/.hunspell_en_US";
    }
    std::error_code ec;
    // Returning here leaves hunspell_ null and the worker unstarted. The public methods test
    // hunspell_ for this, and the destructor tests whether the worker is joinable.
    if (!std::filesystem::is_regular_file(options_.aff, ec) || !std::filesystem::is_regular_file(options_.dic, ec)) {
      base::Log("spelling", "no dictionary at %s: spelling is off", options_.dic);
      return;
    }
    hunspell_ = std::make_unique<Hunspell>(options_.aff.c_str(), options_.dic.c_str());
    LoadPersonal();
    for (const std::string& w : options_.known) hunspell_->add(w);
    // Started last: the words above are added without mu_, which holds only while no other thread
    // can reach hunspell_.
    worker_ = std::jthread([this](std::stop_token st) { Work(st); });
  }

  ~HunspellService() override {
    if (worker_.joinable()) {
      worker_.request_stop();
      {
        // Taking the lock, even for nothing, waits until the worker is either blocked in its wait
        // or yet to test the stop flag. Without it the notify could fall between that test and the
        // wait, and join would hang.
        std::lock_guard lock(queue_mu_);
      }
      queue_cv_.notify_all();
      worker_.join();
    }
  }

  bool Present() const override { return hunspell_ != nullptr; }

  std::vector<SpellFinding> Check(std::string_view text) override {
    std::vector<SpellFinding> out;
    if (!hunspell_) return out;
    // Words are letters only, so valid UTF-8 even in a text that is not;
    // the offsets stay those of the text as given.
    const std::vector<WordRange> words = SpellWords(text);
    // Held for the whole text, so Suggestions and Learn wait while a long text is checked; the
    // tokeniser needs no hunspell and has run before the lock.
    std::lock_guard lock(mu_);
    for (const WordRange& w : words) {
      if (!hunspell_->spell(std::string(text.substr(w.start, w.end - w.start)))) out.push_back({w.start, w.end, false, {}});
    }
    return out;
  }

  void RequestCheck(std::string text, std::function<void(std::vector<SpellFinding>)> answer) override {
    if (!hunspell_) {
      // The caller still gets an answer, an empty one, and gets it by post like any other, never
      // inside this call.
      Post([answer = std::move(answer)] { answer({}); });
      return;
    }
    {
      std::lock_guard lock(queue_mu_);
      queue_.push_back({std::move(text), std::move(answer)});
    }
    queue_cv_.notify_one();
  }

  std::vector<std::string> Suggestions(std::string_view text, int start, int end) override {
    if (!hunspell_ || start < 0 || end <= start || end > static_cast<int>(text.size())) return {};
    std::lock_guard lock(mu_);
    // The cache serves one text at a time: its keys are bare byte ranges, which mean nothing in
    // another text.
    if (cached_text_ != text) {
      cached_text_ = std::string(text);
      cache_.clear();
    }
    auto it = cache_.find({start, end});
    if (it != cache_.end()) return it->second;
    // The range is the caller's and may cut through a code point, so the bytes are cleaned first.
    // An empty result is cached too and not computed again.
    std::vector<std::string> got = hunspell_->suggest(CleanUtf8(text.substr(start, end - start)));
    return cache_.emplace(std::make_pair(start, end), std::move(got)).first->second;
  }

  base::Status Learn(std::string_view word) override {
    if (!hunspell_) return std::unexpected(base::Errorf("spelling: no dictionary to learn %q into", word));
    // A line break or a leading "*" or a "/" would read back as another entry.
    if (word.empty() || word.size() > 200 || word.front() == '*' || CleanUtf8(word) != word ||
        word.find_first_of(" \t\r\n/") != std::string_view::npos) {
      return std::unexpected(base::Errorf("spelling: %q is not one word to learn", word));
    }
    std::lock_guard lock(mu_);
    // The word is accepted in memory before the file is touched, so an error from the open or
    // write below means it was not fully kept, not that it is still flagged.
    hunspell_->add(std::string(word));
    cache_.clear();
    cached_text_.clear();
    if (options_.personal.empty()) return {};
    // O_APPEND puts the entry after those already there, including any hunspell's own tools wrote;
    // the mode applies only when the file is created.
    const int fd = ::open(options_.personal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(base::Errorf("spelling: learn %q: open %s: %s", word, options_.personal, std::strerror(errno)));
    std::string line = std::string(word) + "\n";
    const ssize_t n = ::write(fd, line.data(), line.size());
    // Saved at once, since close may overwrite errno before the message is built.
    const int err = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(line.size()))
      return std::unexpected(base::Errorf("spelling: learn %q: write %s: %s", word, options_.personal, std::strerror(err)));
    return {};
  }

  bool OffersCompletion() const override { return false; }

  void RequestCompletion(std::string, int, std::function<void(std::string)> answer) override {
    Post([answer = std::move(answer)] { answer(""); });
  }

 private:
  struct Request {
    std::string text;
    std::function<void(std::vector<SpellFinding>)> answer;
  };

  // With no post function the closure is destroyed without running, so its answer never comes.
  void Post(std::function<void()> f) {
    if (options_.post) options_.post(std::move(f));
  }

  void LoadPersonal() {
    if (options_.personal.empty()) return;
    std::ifstream in(options_.personal);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (line.front() == '*') {
        hunspell_->remove(line.substr(1));
      } else if (size_t slash = line.find('/'); slash != std::string::npos && slash > 0) {
        // "zorbly/work" adds "zorbly" with the affixes of "work".
        hunspell_->add_with_affix(line.substr(0, slash), line.substr(slash + 1));
      } else {
        hunspell_->add(line);
      }
    }
  }

  void Work(std::stop_token st) {
    while (true) {
      Request r;
      {
        std::unique_lock lock(queue_mu_);
        queue_cv_.wait(lock, [&] { return st.stop_requested() || !queue_.empty(); });
        // Stop wins over a filled queue: requests still waiting at destruction are dropped
        // unanswered, while a check already running finishes and is posted.
        if (st.stop_requested()) return;
        r = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs with queue_mu_ released, so RequestCheck does not wait behind a long check; Check
      // takes mu_ itself.
      auto found = Check(r.text);
      Post([answer = std::move(r.answer), found = std::move(found)]() mutable { answer(std::move(found)); });
    }
  }

  HunspellOptions options_;
  std::mutex mu_;  // hunspell itself is not thread-safe; guards it and the cache
  std::unique_ptr<Hunspell> hunspell_;
  // The text that the ranges in cache_ refer to; both change together under mu_.
  std::string cached_text_;
  std::map<std::pair<int, int>, std::vector<std::string>> cache_;

  std::mutex queue_mu_;
  std::condition_variable queue_cv_;
  std::deque<Request> queue_;
  std::jthread worker_;
};

}  // namespace

HunspellOptions HunspellFor(std::string_view locale, const std::string& folder, const std::string& home) {
  // "ll_TT.codeset@modifier": the language and the territory are what name a dictionary.
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  if (name == "C" || name == "POSIX") name = {};
  const std::string_view language = name.substr(0, name.find('_'));
  std::vector<std::string> installed;
  std::error_code ec;
  // With the error code, a missing folder gives an empty list instead of an exception, and the
  // English fallback below applies.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::filesystem::path p = e.path();
    if (p.extension() != ".dic") continue;
    std::filesystem::path aff = p;
    aff.replace_extension(".aff");
    if (std::filesystem::is_regular_file(aff, ec)) installed.push_back(p.stem().string());
  }
  // Directory order is unspecified; sorting makes firstOf pick the same dictionary each time,
  // de_AT before de_DE.
  std::sort(installed.begin(), installed.end());
  auto has = [&](std::string_view n) { return std::find(installed.begin(), installed.end(), n) != installed.end(); };
  // The "_" in the prefix keeps a short language from matching a longer one: "fi" does not pick
  // "fil_PH".
  auto firstOf = [&](std::string_view lang) -> std::string {
    for (const std::string& n : installed)
      if (n == lang || n.starts_with(std::string(lang) + "_")) return n;
    return "";
  };
  std::string chosen;
  if (!name.empty() && has(name)) chosen = name;
  if (chosen.empty() && !language.empty()) chosen = firstOf(language);
  if (chosen.empty()) chosen = has("en_US") ? "en_US" : firstOf("en");
  if (chosen.empty()) chosen = "en_US";
  HunspellOptions o;
  o.aff = folder + "/" + chosen + ".aff";
  o.dic = folder + "/" + chosen + ".dic";
  if (!home.empty()) o.personal = home + "/.hunspell_" + chosen;
  return o;
}

std::unique_ptr<SpellingService> NewHunspellService(HunspellOptions options) {
  return std::make_unique<HunspellService>(std::move(options));
}

Node& SpellMarkedText(Ui& ui, Key key, std::string_view text, const TextStyle& style,
                      const std::vector<SpellFinding>& findings, Color color, const Style& box) {
  Node& n = ui.Text(std::move(key), text, style, box);
  if (findings.empty()) return n;
  // Byte ranges of the text as code-point ranges of its layout.
  std::vector<std::pair<int, int>> ranges;
  const std::vector<Cp> cps = Decode(text);
  // Finds the first code point at or after a byte offset. In "é x" the code points start at bytes
  // 0, 2 and 3, so byte 3 gives index 2, and the end of the text, byte 4, gives 3.
  auto index_of = [&](int byte) {
    return static_cast<int>(std::lower_bound(cps.begin(), cps.end(), byte, [](const Cp& c, int b) { return c.at < b; }) -
                            cps.begin());
  };
  for (const SpellFinding& f : findings) {
    // A finding that does not fit this text, such as one from a longer earlier text, is left out
    // rather than turned into carets beyond the layout.
    if (f.start < 0 || f.end <= f.start || f.end > static_cast<int>(text.size())) continue;
    ranges.push_back({index_of(f.start), index_of(f.end)});
  }
  const Node* self = &n;
  // The layout and bounds are read through the node when it is painted, since they are not settled
  // while the tree is being built; the ranges are owned by the closure and outlive findings.
  n.paint = [self, ranges = std::move(ranges), color](Painter& p, const Rect&) {
    if (!self->layout) return;
    const TextLayout& l = *self->layout;
    const float ox = self->bounds.x + self->style.padding.left, oy = self->bounds.y + self->style.padding.top;
    for (const auto& [a, b] : ranges) {
      // One wave per line the range covers.
      int i = a;
      while (i < b) {
        const Rect first = l.CaretAt(i);
        int j = i + 1;
        while (j < b && l.CaretAt(j).y == first.y) ++j;
        const Rect last = l.CaretAt(j);
        // When the caret after the last character already sits on the next line, its x is of no
        // use here, so the wave ends 4 units past the caret before that character.
        const float x1 = last.y == first.y ? last.x : l.CaretAt(j - 1).x + 4;
        const float y = oy + first.y + first.h - 2;
        Path wave;
        wave.MoveTo({ox + first.x, y});
        // A zigzag with a corner every 2 units, the last one cut at x1. From 10 to 15 it starts at
        // y and goes to 12 (y+1), 14 (y-1) and 15 (y+1).
        for (float x = first.x; x < x1; x += 2) wave.LineTo({ox + std::min(x + 2, x1), y + ((static_cast<int>((x - first.x) / 2) % 2) ? -1.0f : 1.0f)});
        StrokeStyle st;
        st.width = 1;
        st.join = Join::Round;
        p.StrokePath(wave, color, st);
        i = j;
      }
    }
  };
  return n;
}

}  // namespace tandrel::ui::fw
