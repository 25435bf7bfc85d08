// One file from its listing to what the graph stores, and the tasks that
// run files at once.
#include "symbols/indexer/file_indexer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <shared_mutex>

#include "base/duration.h"
#include "base/format.h"
#include "symbols/indexer/outline.h"
#include "text/utf8.h"

namespace tandrel::symbols::indexer {

namespace {

using namespace std::chrono_literals;

// Decides for each path whether the stored row still holds, and otherwise reads, parses and turns
// the file into a new row or a skip record. A feeder thread deals out batches of paths, the tasks
// send their results into one channel, and a closer thread ends that channel once the tasks are
// done. With a worker pool each job is two threads, one that reads files and one that keeps
// requests queued on a worker. Parses at once are bounded by memoryGate, which a request holds
// from its sending until its answer is in.
constexpr int64_t kDefaultMaxSize = 4 * 1024 * 1024;
// With the default budget of 1 GiB, the floor of 128 MiB covers files up to 349525 bytes, and the
// estimate reaches the whole budget at about 2.8 million bytes.
constexpr int64_t kBytesOfMemoryPerByte = 384;
constexpr int64_t kLeastMemory = 128 * 1024 * 1024;

// In these states the same content is parsed again in later runs, up to kMaxAttempts. Others, such
// as "parse-error", stand until the content or the parser string changes.
bool retried(std::string_view state) {
  return state == "crashed" || state == "timed-out" || state == "over-memory";
}

int defaultJobs() {
  // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into one
  // job.
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(n), 1, kMaxDefaultJobs);
}

// Every parse is given at least the least need, so no more parses than fit
// the budget that way share it, however many jobs run.
int sharedSlots(int64_t max_memory, int jobs) {
  if (max_memory < 0) return jobs;
  // With 4 jobs, a budget of 1 GiB has room for 8 least shares and gives 4 slots, while 256 MiB
  // gives 2. A budget below 128 MiB counts as one whole share, so there is still one slot.
  const int64_t least = std::max<int64_t>(1, std::min(max_memory, kLeastMemory));
  return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(jobs, max_memory / least)));
}

// The parse time-out the library takes for a file of this size.
std::chrono::nanoseconds sizeTimeout(int64_t size) {
  // A file of 1 MiB gets about 6.1 s, and the cap of 10 s is reached near 1.84 million bytes. Here
  // the value is used to word the time-out reason in failure.
  return std::min<std::chrono::nanoseconds>(1s + std::chrono::nanoseconds(4882 * size), 10s);
}

base::Result<std::string> readAll(int fd, int64_t size_hint) {
  std::string out;
  // The size is just a hint for the allocation. The loop reads to the end of input, so a file that
  // grew or shrank since it was measured is still taken as it is now.
  out.reserve(static_cast<size_t>(std::max<int64_t>(size_hint, 0)));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return out;
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrnoError(errno));
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

const FileState& storedFor(const std::map<std::string, FileState>& known,
                            const std::string& path) {
  // The function returns a reference, so the empty state for an unknown path has to outlive the
  // call.
  static const FileState none;
  // The map's keys went through storedPath, so a raw path with invalid UTF-8 would not be found
  // under its own bytes.
  auto it = known.find(storedPath(path));
  return it == known.end() ? none : it->second;
}

// Hands results on: row-less ones gathered, each of the others alone.
class resultSender {
 public:
  explicit resultSender(base::Chan<std::vector<result>> results) : results_(std::move(results)) {}
  // Sends the last partial batch when the task ends. This comes before the channel closes, since
  // the closer joins the tasks first.
  ~resultSender() { flush(); }
  resultSender(const resultSender&) = delete;
  resultSender& operator=(const resultSender&) = delete;

  void operator()(result r) {
    if (r.unchanged || r.gone) {
      quiet_.push_back(std::move(r));
      if (quiet_.size() >= kUnchangedBatch) flush();
      return;
    }
    // Sending the gathered results first keeps this task's results in the order in which they were
    // handed over.
    flush();
    std::vector<result> one;
    one.push_back(std::move(r));
    results_.Send(std::move(one));
  }

 private:
  void flush() {
    if (!quiet_.empty()) results_.Send(std::exchange(quiet_, {}));
  }

  base::Chan<std::vector<result>> results_;
  std::vector<result> quiet_;
};

}  // namespace

void memoryGate::lock_shared() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !alone_ && shared_ < slots_; });
  ++shared_;
}

void memoryGate::unlock_shared() {
  {
    std::lock_guard lock(mu_);
    --shared_;
  }
  // Shared and lone waiters sleep on the same condition variable. Waking a single one could pick a
  // waiter that still can't go on, while one that could sleeps on.
  cv_.notify_all();
}

void memoryGate::lock() {
  std::unique_lock lock(mu_);
  // A lone holder needs every share returned first, so a thread that still holds a share must not
  // call this.
  cv_.wait(lock, [&] { return !alone_ && shared_ == 0; });
  alone_ = true;
}

void memoryGate::unlock() {
  {
    std::lock_guard lock(mu_);
    alone_ = false;
  }
  cv_.notify_all();
}

std::string storedPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  while (!path.empty()) {
    const text::Decoded d = text::DecodeRune(path);
    text::AppendRune(out, d.rune);
    path.remove_prefix(d.size);
  }
  return out;
}

// heap_ is computed from maxMemory_ and jobs_, which works because the class declares both before
// it. A negative maxMemory is kept as it is and means no limits further on.
fileIndexer::fileIndexer(const treesitter::Library& lib, platform::Root root, std::string parser,
                         fileIndexerOptions o, std::unique_ptr<workerPool> pool)
    : lib_(lib),
      root_(std::move(root)),
      parser_(std::move(parser)),
      maxSize_(o.maxSize > 0 ? o.maxSize : kDefaultMaxSize),
      maxMemory_(o.maxMemory == 0 ? kDefaultMaxMemory : o.maxMemory),
      jobs_(o.jobs > 0 ? o.jobs : defaultJobs()),
      timeout_(o.timeout),
      pool_(std::move(pool)),
      heap_(sharedSlots(maxMemory_, jobs_)) {}

fileIndexer::~fileIndexer() {
  // The closer joins the parsing tasks, so after this line none of them can use the pool, which is
  // closed last. The consumer must go on taking results until then, because a task waiting in Send
  // does not watch ctx.
  if (closer_.joinable()) closer_.join();
  if (feeder_.joinable()) feeder_.join();
  if (pool_) pool_->close();
}

base::Chan<std::vector<result>> fileIndexer::indexAll(
    const base::Context& ctx, std::vector<std::string> paths,
    const std::map<std::string, FileState>& known) {
  base::Chan<std::vector<std::string>> feed(0);
  base::Chan<std::vector<result>> results(static_cast<size_t>(jobs_) * kResultsPerJob);
  for (int i = 0; i < jobs_; ++i) {
    if (pool_) {
      runPipelined(ctx, feed, results, known);
      continue;
    }
    // known is captured by reference here and in runPipelined, so the caller's map must outlive
    // the tasks. The context and the channels are captured by value.
    tasks_.emplace_back([this, ctx, feed, results, &known] {
      resultSender hand(results);
      while (auto batch = feed.Recv()) {
        for (const std::string& path : *batch) hand(index(ctx, path, storedFor(known, path)));
      }
    });
  }
  feeder_ = std::jthread([ctx, feed, paths = std::move(paths)] {
    for (size_t i = 0; i < paths.size(); i += kFeedBatch) {
      // The last batch may be short: 40 paths go out as 16, 16 and 8.
      const auto end =
          paths.begin() + static_cast<ptrdiff_t>(std::min(paths.size(), i + kFeedBatch));
      std::vector<std::string> batch(paths.begin() + static_cast<ptrdiff_t>(i), end);
      // If ctx ends first, the feeder stops, and closing the feed still lets the tasks leave their
      // receive loops.
      if (base::Select({feed.SendCase(std::move(batch)), ctx.Case()}) != 0) break;
    }
    feed.Close();
  });
  // Started after the loop above has filled tasks_, which nothing changes from then on. Results
  // close only after the last task has handed on its work, so no send can meet a closed channel.
  closer_ = std::jthread([this, results] {
    for (std::jthread& t : tasks_) t.join();
    results.Close();
  });
  return results;
}

void fileIndexer::runPipelined(const base::Context& ctx,
                               base::Chan<std::vector<std::string>> feed,
                               base::Chan<std::vector<result>> results,
                               const std::map<std::string, FileState>& known) {
  // Files read and due a parse: a few wait while the worker parses others, so
  // a run of small files finds the next one read.
  base::Chan<toParse> ready(kReadAhead);
  // The reading half answers files that need no parse itself and passes the others on, so results
  // may arrive in another order than the paths.
  tasks_.emplace_back([this, ctx, feed, results, &known, ready] {
    resultSender hand(results);
    while (auto batch = feed.Recv()) {
      for (const std::string& path : *batch) {
        auto next = prepare(ctx, path, storedFor(known, path));
        if (result* done = std::get_if<result>(&next)) {
          hand(std::move(*done));
        } else {
          ready.Send(std::move(std::get<toParse>(next)));
        }
      }
    }
    // Lets the parsing half drain what is still queued and then end.
    ready.Close();
  });
  // The task that holds the worker keeps a window of requests written to it:
  // the one it parses and, while the pipe has room, those behind, which it
  // finds without waiting for this task. The task takes each answer, tops
  // the window up, and builds that answer's outline while the worker parses
  // on, so a run of small files does not leave the worker waiting for it.
  tasks_.emplace_back([this, ctx, results, ready] {
    resultSender hand(results);
    // Requests stand in the order they were written to the worker, so the front is the one whose
    // answer comes next.
    std::deque<std::shared_ptr<inFlight>> window;
    // Files read but not sent: one that did not fit behind, and those whose
    // worker was lost before it took them.
    std::deque<toParse> held;
    auto next = [&]() -> std::optional<toParse> {
      if (!held.empty()) {
        toParse f = std::move(held.front());
        held.pop_front();
        return f;
      }
      // This must not block, because an answer may be due from the worker while no further file is
      // ready.
      return ready.TryRecv();
    };
    auto topUp = [&] {
      while (!window.empty() && window.size() < kWindow) {
        auto file = next();
        if (!file) return;
        // A request can only go behind one in flight, which is why topUp does nothing on an empty
        // window. On refusal the file is still intact and returns to the front of held, so later
        // files don't overtake it.
        auto behind = sendBehind(*window.front(), *file);
        if (!behind) {
          held.push_front(std::move(*file));
          return;
        }
        window.push_back(std::move(behind));
      }
    };
    for (;;) {
      if (window.empty()) {
        std::optional<toParse> first = next();
        // Waiting is fine here, since nothing is in flight. An empty answer means that the channel
        // is closed and drained, and the task ends.
        if (!first) first = ready.Recv();
        if (!first) break;
        // The window is empty and this task holds no share of the memory lock, so send may wait
        // for one without waiting on itself.
        window.push_back(send(std::move(*first)));
      }
      topUp();
      std::shared_ptr<inFlight> current = std::move(window.front());
      window.pop_front();
      std::chrono::nanoseconds took{0};
      auto words = receive(*current, took, window.empty() ? nullptr : window.front().get());
      if (!window.empty() && !window.front()->sent->worker) {
        // The worker was lost before it took the requests behind: they go
        // again, in order, to a new one.
        for (auto it = window.rbegin(); it != window.rend(); ++it) {
          // Walking backwards while pushing to the front keeps the order: a window of A, B, C
          // leaves held starting with A, B, C, ahead of a file that did not fit earlier.
          held.push_front(std::move((*it)->file));
        }
        // The front request took over the memory lock in receive. Clearing the window releases it
        // before send asks for a new share; with a single slot, the task would otherwise wait for
        // itself.
        window.clear();
        window.push_back(send(std::move(*next())));
      }
      // The worker is parsing the next request, so more can go behind it
      // before this answer's outline is built.
      topUp();
      toParse& file = current->file;
      // The decoder needs the source text beside the words, so the file's content is kept until
      // its answer has come.
      hand(parsedResult(ctx, file, decodeWords(file.lang, file.content, std::move(words)), took));
    }
  });
}

result fileIndexer::skippedResult(const std::string& path, std::string state, std::string reason,
                                  std::string blob, int64_t bytes, int64_t attempts) const {
  result r;
  r.path = path;
  FileOutline& o = r.file.Outline;
  o.Path = path;
  if (auto lang = treesitter::LanguageForPath(path)) o.Language = treesitter::String(*lang);
  o.Blob = std::move(blob);
  // State and reason are copied here because the SkippedFile below takes them by move.
  o.Quality.State = state;
  o.Quality.Reason = reason;
  o.Quality.Bytes = bytes;
  // The parser string is stored with skip records too, so that a later run with another parser
  // does not take them as unchanged.
  r.file.Parser = parser_;
  r.file.Attempts = attempts;
  r.skipped = SkippedFile{path, std::move(state), std::move(reason)};
  return r;
}

result fileIndexer::unreadable(const std::string& path, const FileState& stored,
                               std::string reason, int64_t size) const {
  // There is no hash to compare for such a file, so the same state under the same parser is enough
  // to leave the stored row alone.
  if (stored.State == "unreadable" && stored.Parser == parser_) {
    result r;
    r.path = path;
    r.unchanged = true;
    return r;
  }
  return skippedResult(path, "unreadable", std::move(reason), "", size, 0);
}

result fileIndexer::index(const base::Context& ctx, const std::string& path,
                          const FileState& stored) {
  auto next = prepare(ctx, path, stored);
  if (result* done = std::get_if<result>(&next)) return std::move(*done);
  toParse& f = std::get<toParse>(next);
  std::chrono::nanoseconds took{0};
  // Without a pipeline the parse runs to its end on this thread, and overran is written to the
  // file so that parsedResult can report the limit.
  auto parsed = parse(ctx, f.path, f.lang, f.content, took, &f.overran);
  return parsedResult(ctx, f, std::move(parsed), took);
}

std::variant<result, fileIndexer::toParse> fileIndexer::prepare(const base::Context& ctx,
                                                                const std::string& path,
                                                                const FileState& stored) {
  result r;
  r.path = path;
  // An ended context is reported as fatal and not as a state of the file, so nothing is stored
  // against the path. The checks that follow go from cheap to costly: name, file information,
  // size, then reading and hashing.
  if (auto st = ctx.Err(); !st) {
    r.fatal = st.error();
    return r;
  }
  const auto lang = treesitter::LanguageForPath(path);
  if (!lang) {
    r.gone = true;  // never listed; nothing to keep
    return r;
  }
  auto info = root_.Lstat(path);
  if (!info) {
    if (base::Is(info.error(), base::ErrNotExist) ||
        base::Is(info.error(), platform::ErrPathEscapes)) {
      r.gone = true;
      return r;
    }
    return unreadable(path, stored, info.error().Message(), 0);
  }
  if (S_ISLNK(info->st_mode)) {
    r.gone = true;
    return r;
  }
  if (!S_ISREG(info->st_mode)) return unreadable(path, stored, "not a regular file", 0);
  const int64_t size = info->st_size;
  if (size > maxSize_) {
    // The content is not read, so the size takes the place of the hash. A file of 5 MiB is stored
    // as "size-5242880" and is skipped again only when its size or the parser string differs.
    const std::string blob = base::Sprintf("size-%d", size);
    if (stored.Blob == blob && stored.Parser == parser_) {
      r.unchanged = true;
      return r;
    }
    return skippedResult(path, "too-large",
                         base::Sprintf("%d bytes is over the %d limit", size, maxSize_), blob,
                         size, 0);
  }
  auto file = root_.OpenRegular(path, false);
  // The file can vanish or be replaced after Lstat, so the open repeats the same split between
  // gone and unreadable.
  if (!file) {
    if (base::Is(file.error(), base::ErrNotExist) ||
        base::Is(file.error(), platform::ErrPathEscapes)) {
      r.gone = true;
      return r;
    }
    return unreadable(path, stored, file.error().Message(), size);
  }
  auto content = readAll(file->fd.Get(), file->info.st_size);
  if (!content) return unreadable(path, stored, content.error().Message(), size);
  const std::string blob = BlobHash(*content);
  const bool same = stored.Blob == blob && stored.Parser == parser_;
  // For unchanged content stored as "crashed" with 1 attempt, this is attempt 2. With 3 stored
  // attempts the next line returns unchanged, and new content or another parser starts again at 1.
  const int64_t attempt = same && retried(stored.State) ? stored.Attempts + 1 : 1;
  if (same && !(retried(stored.State) && stored.Attempts < kMaxAttempts)) {
    r.unchanged = true;
    return r;
  }
  const auto bytes = static_cast<int64_t>(content->size());
  if (looksBinary(*content)) {
    return skippedResult(path, "binary", "it holds a NUL byte", blob, bytes, 0);
  }
  return toParse{path, *lang, std::move(*content), blob, attempt};
}

result fileIndexer::parsedResult(const base::Context& ctx, toParse& f,
                                 base::Result<parsed> parsed, std::chrono::nanoseconds took) {
  const std::string& path = f.path;
  const std::string& blob = f.blob;
  const int64_t attempt = f.attempt;
  const auto bytes = static_cast<int64_t>(f.content.size());
  result r;
  r.path = path;
  if (!parsed) {
    // Cancelling can itself make a parse fail, so the context is asked first; otherwise the file
    // would be recorded with a failure that isn't its own.
    if (auto st = ctx.Err(); !st) {
      r.fatal = st.error();
      return r;
    }
    // A worker that could not start says nothing about this file, so the error is handed on as
    // fatal and no attempt is counted.
    if (base::As<workerStartError>(parsed.error()) != nullptr) {
      r.fatal = parsed.error();
      return r;
    }
    auto [state, reason] = failure(parsed.error(), bytes);
    const bool again = retried(state);
    if (again && attempt >= kMaxAttempts) {
      reason += base::Sprintf(
          "; it did this %d times, so it won't be tried again until it changes or --rebuild",
          attempt);
    }
    // The attempt is stored only for states that are retried, as prepare reads it back to decide
    // on the next run.
    result out = skippedResult(path, state, reason, blob, bytes, again ? attempt : 0);
    out.parseTime = took;
    out.hitLimit = f.overran || state == "timed-out" || state == "over-memory";
    return out;
  }
  if (std::string reason = tooManyRecords(parsed->file); !reason.empty()) {
    result out = skippedResult(path, "too-large", reason, blob, bytes, 0);
    out.parseTime = took;
    out.hitLimit = f.overran;
    return out;
  }
  r.hitLimit = f.overran;
  Built built = build(path, f.content, std::move(parsed->file));
  r.file.Outline = std::move(built.Outline);
  // Set after the move, which replaces the whole outline.
  r.file.Outline.Blob = blob;
  r.file.Refs = std::move(built.Refs);
  r.file.Parser = parser_;
  r.parseTime = took;
  return r;
}

std::pair<int64_t, bool> fileIndexer::memoryNeed(int64_t size) const {
  if (maxMemory_ < 0) return {-1, false};
  // The lower bound is itself cut to the budget, because std::clamp needs its bounds in order when
  // the budget is under 128 MiB.
  const int64_t need = std::clamp(kBytesOfMemoryPerByte * size,
                                  std::min(maxMemory_, kLeastMemory), maxMemory_);
  // With 1 GiB and 4 slots a share is 256 MiB. A file of 500000 bytes needs 192 million bytes and
  // shares the lock, while one of 1000000 bytes needs 384 million and runs alone.
  return {need, need > maxMemory_ / heap_.slots()};
}

int64_t fileIndexer::holdMemory(int64_t size, heldMemory& held) {
  // May block until the lock is free. The caller's held must be empty, and the lock lasts as long
  // as held does.
  const auto [limit, alone] = memoryNeed(size);
  // The standard locks release the gate on every way out.
  if (alone) {
    held.alone = std::unique_lock<memoryGate>(heap_);
  } else {
    held.shared = std::shared_lock<memoryGate>(heap_);
  }
  return limit;
}

base::Result<fileIndexer::parsed> fileIndexer::decodeWords(
    treesitter::Language lang, std::string_view content,
    base::Result<std::vector<uint32_t>> words) const {
  if (!words) return base::Fail(words.error());
  return fromDecoded(lib_.Decode(lang, content, *words));
}

base::Result<fileIndexer::parsed> fileIndexer::fromDecoded(
    base::Result<treesitter::Decoded> decoded) {
  if (!decoded) return base::Fail(decoded.error());
  // A buffer can decode and still report a limit. That counts as a failed parse, and the file
  // decoded with it is dropped.
  if (decoded->Limit) return base::Fail(*decoded->Limit);
  return parsed{std::move(decoded->File)};
}

base::Result<fileIndexer::parsed> fileIndexer::parse(const base::Context& ctx,
                                                     const std::string& path,
                                                     treesitter::Language lang,
                                                     std::string_view content,
                                                     std::chrono::nanoseconds& time,
                                                     bool* overran) {
  heldMemory held;
  const int64_t limit = holdMemory(static_cast<int64_t>(content.size()), held);
  // The clock starts after the lock is held, so waiting for memory does not count as parse time.
  const auto begin = std::chrono::steady_clock::now();
  if (pool_) {
    auto words = pool_->parse(ctx, path, lang, content, timeout_, limit, overran);
    time = std::chrono::steady_clock::now() - begin;
    return decodeWords(lang, content, std::move(words));
  }
  auto decoded = lib_.Parse(lang, content, timeout_, limit, 0);
  time = std::chrono::steady_clock::now() - begin;
  return fromDecoded(std::move(decoded));
}

std::shared_ptr<fileIndexer::inFlight> fileIndexer::send(toParse f) {
  auto out = std::make_shared<inFlight>();
  out->file = std::move(f);
  // Reads the content from its new place, as f has been moved from.
  const int64_t limit = holdMemory(static_cast<int64_t>(out->file.content.size()), out->held);
  out->begin = std::chrono::steady_clock::now();
  out->sent = pool_->send(out->file.path, out->file.lang, out->file.content, timeout_, limit);
  return out;
}

std::shared_ptr<fileIndexer::inFlight> fileIndexer::sendBehind(const inFlight& first,
                                                               toParse& f) {
  // The request behind parses after the first, never beside it, so it takes
  // over the first's share of the memory lock; one that must parse alone, or
  // follows one that must, waits for the lock as usual.
  if (!first.sent || memoryNeed(static_cast<int64_t>(first.file.content.size())).second) {
    return nullptr;
  }
  // Any request that needs no lone lock fits within one share, so the share passed along the
  // window covers whichever of them is being parsed.
  const auto [limit, alone] = memoryNeed(static_cast<int64_t>(f.content.size()));
  if (alone) return nullptr;
  const auto begin = std::chrono::steady_clock::now();
  auto sent = pool_->sendBehind(*first.sent, f.path, f.lang, f.content, timeout_, limit);
  // f is moved from only after this check, which the caller relies on to keep a refused file.
  if (!sent) return nullptr;
  auto out = std::make_shared<inFlight>();
  out->file = std::move(f);
  out->begin = begin;
  out->sent = std::move(*sent);
  return out;
}

base::Result<std::vector<uint32_t>> fileIndexer::receive(inFlight& f,
                                                         std::chrono::nanoseconds& time,
                                                         inFlight* behind) {
  base::Result<std::vector<uint32_t>> words = base::Fail(base::Error("not sent"));
  if (f.sent && behind != nullptr) {
    words = pool_->receive(std::move(*f.sent), *behind->sent, &f.file.overran);
  } else if (f.sent) {
    words = pool_->receive(std::move(*f.sent), &f.file.overran);
  } else {
    // The send's own error goes on as the parse's, so parsedResult can tell a failed start from a
    // failed file.
    words = base::Fail(f.sent.error());
  }
  time = std::chrono::steady_clock::now() - f.begin;
  // The words are decoded here, outside the lock, which bounds the parsers'
  // memory, not this process's; a request behind holds it on.
  // The worker starts on a request behind once it has answered this one, so
  // its parse time counts from here.
  if (behind != nullptr) {
    // The lock is moved and not released, so no other task can take the share between two requests
    // on the same worker. The reset below then finds f.held empty; without a request behind, that
    // reset frees the lock.
    behind->held = std::move(f.held);
    behind->begin = std::chrono::steady_clock::now();
  }
  f.held = heldMemory{};
  return words;
}

std::pair<std::string, std::string> fileIndexer::failure(const base::Error& err,
                                                         int64_t size) const {
  // The limits are tested before HelperError, because that error wraps a cause: a helper that
  // ended over a limit would otherwise be reported as crashed.
  if (base::Is(err, treesitter::ErrParseTimeout)) {
    const auto t = timeout_ != 0ns ? timeout_ : sizeTimeout(size);
    return {"timed-out",
            base::Sprintf("the parser used up its %s of CPU time", base::FormatDuration(t))};
  }
  if (base::Is(err, treesitter::ErrMemoryLimit)) {
    int64_t need = memoryNeed(size).first;
    // Without a budget memoryNeed returns -1, so the message uses the plain estimate. For 1000000
    // bytes that is 384000000, shown as 366 MB.
    if (need < 0) need = kBytesOfMemoryPerByte * size;
    return {"over-memory", base::Sprintf("the parser passed its limit of %d MB for a file this size",
                                         need / 1048576)};
  }
  if (const HelperError* h = base::As<HelperError>(err)) {
    return {"crashed", "the parser crashed on this file: " + h->Summary()};
  }
  return {"parse-error", err.Message()};
}

}  // namespace tandrel::symbols::indexer
