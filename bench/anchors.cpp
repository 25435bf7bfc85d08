// Code anchoring's figures, each beside a reference measured in the same run:
// the repository index of one commit against raw one-at-a-time
// `git cat-file --batch` reads of the same blobs ("ratio", goal at least 0.7);
// the first line map of a snapshot against the same `git diff` alone
// ("ratio", goal at most 1.1); a warm re-check of 1,000 sampled anchors at one
// target (goal at least 1,000 anchors/s, p99 under 50 ms); the fallback
// outliner over Python's standard library against a bare line split of the
// same bytes ("ratio", goal at least 0.25); and the worst single similarity,
// two unrelated 16,000-rune blocks (time and peak bytes allocated).
// The history is a scripted one over the corpus's rxjs sources
// (tests/anchors/make_history.py); the 10,000-blob repository is generated.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "anchors/engine.h"
#include "anchors/fallback_outliner.h"
#include "anchors/testing/memory_blobs.h"
#include "anchors/testing/probe.h"
#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "gitx/repo.h"

// Handed to posix_spawnp so that the git child gets this process's environment.
extern char** environ;

// Bytes allocated now and at most, for the similarity's peak.
static std::atomic<size_t> g_live{0}, g_peak{0};

// Puts the size in front of each block: with an 8-byte size_t, new(100) allocates 108 bytes,
// stores 100 and returns the address 8 bytes in. The counters leave out that header. It replaces
// the global operator, so all ordinary new calls in the program are counted, not just those of the
// similarity benchmark.
void* operator new(size_t n) {
  size_t live = g_live.fetch_add(n) + n;
  size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends either when this thread has stored its value
  // or when another has recorded one at least as high.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  auto* p = static_cast<size_t*>(std::malloc(n + sizeof(size_t)));
  if (p == nullptr) throw std::bad_alloc();
  *p = n;
  return p + 1;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // Steps back to the stored size, which is also the address malloc returned. Only pointers from
  // the operator new above may come here.
  auto* s = static_cast<size_t*>(p) - 1;
  g_live.fetch_sub(*s);
  std::free(s);
}
// The size passed in is ignored, as the header already holds it.
void operator delete(void* p, size_t) noexcept { operator delete(p); }

using namespace tandrel;

namespace {

using base::testing::TempDir;

// Returns standard output only and drops the exit status. The && keeps cmd from running in the
// wrong place when cd fails.
std::string sh(const std::string& dir, const std::string& cmd) {
  return base::testing::Run("cd " + base::testing::ShellQuote(dir) + " && " + cmd).Stdout;
}

// A final newline adds no empty element: "a\nb\n" gives two lines, and an empty string gives none.
std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The scripted history over the corpus, made once.
struct History {
  TempDir tmp;
  // A non-empty error means the history could not be made; the benchmarks test it before they
  // touch repo or commits.
  std::string repo, error;
  std::vector<std::string> commits;
  History() {
    const char* env = std::getenv("TANDREL_CORPUS_DIR");
    const char* home = std::getenv("HOME");
    const std::string corpus = env ? env : std::string(home ? home : "") + "/.cache/tandrel-corpus";
    const std::string src = corpus + "/rxjs@7.8.2/package/src";
    if (!std::filesystem::exists(src)) {
      error = "no corpus at " + src + " (scripts/corpus)";
      return;
    }
    repo = tmp / "repo";
    const std::string script = std::string(TANDREL_SOURCE_DIR) + "/tests/anchors/make_history.py";
    // The fixed seed and commit count are part of the workload; changing either makes figures
    // incomparable with earlier runs.
    if (base::testing::Run("python3 " + script + " " + src + " " + repo + " --seed 21 --commits 30").Status != 0) {
      error = "make_history.py failed";
      return;
    }
    // Oldest first, along first parents, so front() is the start of the history and back() is
    // HEAD. The benchmarks rely on that order.
    commits = splitLines(sh(repo, "git rev-list --first-parent --reverse HEAD"));
  }
};

// Built on first use and shared by the benchmarks that need it, so the script runs once and the
// temporary repository lasts until the process exits.
History& history() {
  static History h;
  return h;
}

// A repository of 10,000 source-like files, made by git fast-import.
struct Blobs10k {
  TempDir dir;
  std::string error;
  Blobs10k() {
    std::string stream;
    for (int i = 1; i <= 10000; ++i) {
      std::string body;
      // Spreads the target sizes over 64 to 4,096 bytes without a random generator. For i = 1,
      // 7919 % 4033 is 3886, so the target is 3,950; whole lines are then added until it is
      // reached.
      const size_t size = 64 + static_cast<size_t>(i * 7919 % 4033);
      for (int l = 0; body.size() < size; ++l) {
        // Having i in every line keeps the blobs distinct; git would store equal contents as one
        // object.
        body += "  const value" + std::to_string(l) + " = compute(" + std::to_string(i) + ", input);\n";
      }
      // fast-import reads exactly as many bytes as "data" announces, so the count must be the
      // body's length. The mark names the blob for the commit below.
      stream += "blob\nmark :" + std::to_string(i) + "\ndata " + std::to_string(body.size()) + "\n" + body + "\n";
    }
    stream += "commit refs/heads/main\ncommitter Bench <bench@example.com> 1700000000 +0000\ndata 4\ngen\n";
    for (int i = 1; i <= 10000; ++i) {
      // Puts 100 files in each of 100 folders: file 10000 goes to src/d0/f10000.ts.
      stream += "M 100644 :" + std::to_string(i) + " src/d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".ts\n";
    }
    FILE* f = ::popen(("cd '" + dir.Path() + "' && git init -q . && git fast-import --quiet").c_str(), "w");
    // pclose waits for git and returns its status, so the repository is complete before the
    // constructor ends.
    if (f == nullptr || fwrite(stream.data(), 1, stream.size(), f) != stream.size() || ::pclose(f) != 0) {
      error = "git fast-import failed";
    }
  }
};

Blobs10k& blobs10k() {
  static Blobs10k b;
  return b;
}

// Returns null when the engine cannot be made. Each call builds a separate engine with its own
// MemoryBlobs, so benchmarks do not share that store.
std::unique_ptr<anchors::Engine> engineFor(const std::string& dir) {
  auto e = anchors::Engine::New(dir, std::make_shared<anchors::testing::MemoryBlobs>(),
                                anchors::FallbackOutliner, {});
  return e ? std::move(*e) : nullptr;
}

// A bare `git cat-file --batch` child read one object at a time.
class RawBatch {
 public:
  explicit RawBatch(const std::string& dir) {
    int to[2], from[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends; dup2 clears the flag
    // on the two it needs. If the child held the write end of its own input, it would never see
    // end of file and the destructor's waitpid would hang.
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    // Changes the folder in the child only; this process stays where it is.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    char* argv[] = {const_cast<char*>("git"), const_cast<char*>("cat-file"), const_cast<char*>("--batch"), nullptr};
    if (::posix_spawnp(&pid_, "git", &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(to[0]);
    ::close(from[1]);
    // The parent now holds just its own two ends, so a read reports end of file once git has gone.
    in_ = to[1];
    out_ = from[0];
  }
  ~RawBatch() {
    ::close(in_);
    ::close(out_);
    // The closes above must come first: end of input is what makes git exit. pid_ stays -1 when
    // nothing was spawned, and then there is nothing to wait for.
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // The object's bytes; empty on any failure.
  std::string read(const std::string& name) {
    // Sends one name and takes the whole answer before returning, so there is never more than one
    // request in flight.
    const std::string req = name + "\n";
    if (::write(in_, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return {};
    std::string head;
    for (char c; (c = next()) != '\n';) {
      if (c == '\0') return {};
      head.push_back(c);
    }
    // The size is the header's last field: "<id> blob 120" gives 120.
    const size_t sp = head.rfind(' ');
    const size_t size = std::stoul(head.substr(sp + 1));
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = next();
    // Git adds a newline after the contents. Left unread, it would be taken as the start of the
    // next header.
    next();
    return data;
  }

 private:
  // Refills the buffer only when it is used up, so bytes read beyond one answer stay for the next.
  // '\0' stands for end of file or a failed read; that is unambiguous in a header, while in the
  // contents it may be a real byte.
  char next() {
    if (r_ == w_) {
      ssize_t n = ::read(out_, buf_, sizeof buf_);
      if (n <= 0) return '\0';
      r_ = 0;
      w_ = static_cast<size_t>(n);
    }
    return buf_[r_++];
  }
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  char buf_[65536];
  // The unread bytes are buf_[r_] up to but not including buf_[w_]; equal values mean an empty
  // buffer.
  size_t r_ = 0, w_ = 0;
};

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The index of one commit, built afresh each time, and the raw reads of the
// same blobs it reads, alternated in the same run.
void indexAgainstRaw(benchmark::State& state, const std::string& dir, const std::string& commit) {
  auto engine = engineFor(dir);
  auto tree = gitx::LsTree(base::Background(), dir, commit);
  if (!engine || !tree) return state.SkipWithError("no engine or tree");
  std::vector<std::string> ids;
  for (const auto& t : *tree) {
    // Leaves out submodule entries, which are not blobs, and symbolic links, whose mode is 120000.
    if (t.Type == "blob" && t.Mode != "120000") ids.push_back(t.ID);
  }
  RawBatch raw(dir);
  double ours = 0, theirs = 0;
  size_t postings = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto ix = anchors::testing::BuildIndex(*engine, commit);
    if (!ix) return state.SkipWithError(ix.error().Message().c_str());
    postings = ix->postings;
    ours += seconds(t0);
    // Keeps the raw reads out of the library's reported time. The ratio does not use that time; it
    // comes from the separate sums in ours and theirs.
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    size_t bytes = 0;
    for (const auto& id : ids) bytes += raw.read(id).size();
    benchmark::DoNotOptimize(bytes);
    theirs += seconds(t0);
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(ids.size());
  state.counters["postings"] = static_cast<double>(postings);
  // Raw time over index time: 70 ms against 100 ms gives 0.7, and higher is better.
  state.counters["ratio"] = theirs / ours;
}

void BM_IndexCorpus(benchmark::State& state) {
  History& h = history();
  if (!h.error.empty()) return state.SkipWithError(h.error.c_str());
  indexAgainstRaw(state, h.repo, h.commits.back());
}

void BM_Index10k(benchmark::State& state) {
  Blobs10k& b = blobs10k();
  if (!b.error.empty()) return state.SkipWithError(b.error.c_str());
  // The branch name fast-import was told to create in Blobs10k.
  indexAgainstRaw(state, b.dir.Path(), "main");
}

// The first line map of a fresh snapshot against the same diff run by hand.
void BM_FirstLineMap(benchmark::State& state) {
  History& h = history();
  if (!h.error.empty()) return state.SkipWithError(h.error.c_str());
  auto engine = engineFor(h.repo);
  const std::string& base = h.commits.front();
  const std::string& target = h.commits.back();
  const std::string raw_cmd =
      "git -c diff.renameLimit=7000 diff --no-color --no-ext-diff --no-textconv -M -U0 --inter-hunk-context=0 "
      "--diff-algorithm=myers --indent-heuristic --no-relative --submodule=short --src-prefix=a/ --dst-prefix=b/ " +
      base + " " + target + " > /dev/null";
  double ours = 0, theirs = 0;
  size_t files = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // Takes the target before the base, while the git command above names the base first. Both
    // must compare the same pair of commits.
    auto lm = anchors::testing::FirstLineMap(*engine, target, base);
    if (!lm) return state.SkipWithError(lm.error().Message().c_str());
    files = *lm;
    ours += seconds(t0);
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    sh(h.repo, raw_cmd);
    theirs += seconds(t0);
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(files);
  // The other way up from the index ratio: 110 ms for the line map against 100 ms for git gives
  // 1.1, and lower is better.
  state.counters["ratio"] = ours / theirs;
}

// 1,000 anchors made at random commits, checked at the last one: one pass to
// warm the snapshot, then timed passes.
void BM_WarmReanchor(benchmark::State& state) {
  History& h = history();
  if (!h.error.empty()) return state.SkipWithError(h.error.c_str());
  auto engine = engineFor(h.repo);
  const base::Context ctx = base::Background();
  std::mt19937_64 rng(21);
  std::vector<model::Anchor> anchors;
  std::map<std::string, std::vector<gitx::TreeEntry>> trees;
  // Runs until 1,000 anchors exist. A request that Create refuses is dropped and another is drawn,
  // so there may be more than 1,000 tries.
  while (anchors.size() < 1000) {
    // The modulus leaves out the last commit, which is the target, so no anchor is made at the
    // commit it is checked against. This needs a history of at least two commits.
    const std::string& c = h.commits[rng() % (h.commits.size() - 1)];
    auto& tree = trees[c];
    // An empty list means this commit has not been listed yet; afterwards its filtered entries are
    // reused, so git is not run for every anchor.
    if (tree.empty()) {
      auto listed = gitx::LsTree(ctx, h.repo, c);
      if (!listed) return state.SkipWithError(listed.error().Message().c_str());
      for (auto& t : *listed) {
        if (t.Path.ends_with(".ts") && t.Size > 200) tree.push_back(t);
      }
    }
    const auto& t = tree[rng() % tree.size()];
    anchors::Request req;
    req.Commit = c;
    req.Path = t.Path;
    req.Range.Start = 1 + static_cast<int64_t>(rng() % 10);
    req.Range.End = req.Range.Start + static_cast<int64_t>(rng() % 20);
    auto a = engine->Create(ctx, req);
    if (a) anchors.push_back(*a);
  }
  const std::string& target = h.commits.back();
  // Results and errors are both ignored here; the timed passes repeat the same calls and stop on a
  // failure.
  for (const auto& a : anchors) (void)engine->Reanchor(ctx, a, target);
  std::vector<double> ms;
  size_t done = 0;
  for (auto _ : state) {
    for (const auto& a : anchors) {
      auto t0 = std::chrono::steady_clock::now();
      auto got = engine->Reanchor(ctx, a, target);
      ms.push_back(seconds(t0) * 1000);
      if (!got) return state.SkipWithError(got.error().Message().c_str());
      ++done;
    }
  }
  std::sort(ms.begin(), ms.end());
  // kIsRate makes the library divide the count by the measured time.
  state.counters["anchors/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
  state.counters["p50_ms"] = ms[ms.size() / 2];
  // Indexes the sorted list: three passes give 3,000 samples, so p99 is element 2970 and p50 is
  // element 1500.
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// Python's standard library, read once.
std::vector<std::pair<std::string, std::string>>& stdlib() {
  static std::vector<std::pair<std::string, std::string>> files = [] {
    std::vector<std::pair<std::string, std::string>> out;
    std::error_code ec;
    // Only the first of these folders that exists is read, because of the break; with both 3.11
    // and 3.12 present, only 3.11 counts.
    for (const char* root : {"/usr/lib/python3.11", "/usr/lib/python3.12", "/usr/lib/python3.13"}) {
      if (!std::filesystem::exists(root)) continue;
      // The error_code forms report a folder that cannot be opened through ec and do not throw.
      for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
           it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".py") {
          std::ifstream in(it->path(), std::ios::binary);
          std::stringstream s;
          s << in.rdbuf();
          out.emplace_back(it->path().string(), s.str());
        }
      }
      break;
    }
    return out;
  }();
  return files;
}

void BM_FallbackOutliner(benchmark::State& state) {
  auto& files = stdlib();
  if (files.empty()) return state.SkipWithError("no Python standard library");
  double ours = 0, theirs = 0;
  size_t bytes = 0, symbols = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& [path, text] : files) {
      auto got = anchors::FallbackOutliner(path, text);
      // Overwritten for each file, so it ends as the last file's count, not a total. It is there
      // to keep the result in use.
      symbols = got ? got->size() : 0;
      bytes += text.size();
    }
    ours += seconds(t0);
    state.PauseTiming();
    t0 = std::chrono::steady_clock::now();
    for (const auto& [path, text] : files) {
      std::vector<std::string_view> split;
      for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        // Views into the text, so the reference copies no line contents. A last line without a
        // newline is still kept: "a\nb" gives two pieces.
        split.emplace_back(text.data() + start, nl - start);
        start = nl + 1;
      }
      benchmark::DoNotOptimize(split.data());
    }
    theirs += seconds(t0);
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(symbols);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["ratio"] = theirs / ours;
}

void BM_WholeSimilarityWorst(benchmark::State& state) {
  std::mt19937 rng(7);
  std::string a, b;
  for (int i = 0; i < 16000; ++i) {
    // a draws from 'a' to 'm' and b from 'n' to 'z', so the two texts have no character in common
    // but the newline.
    a.push_back(static_cast<char>('a' + rng() % 13));
    b.push_back(static_cast<char>('n' + rng() % 13));
    // Ends a line after every 80 letters, which makes 200 lines in each text.
    if (i % 80 == 79) {
      a.push_back('\n');
      b.push_back('\n');
    }
  }
  size_t peak = 0;
  double s = 0;
  for (auto _ : state) {
    const size_t before = g_live.load();
    // Resets the high mark to what is live now, so the difference below covers this call alone: 5
    // MB live before and a peak of 9 MB give 4 MB.
    g_peak.store(before);
    s = anchors::testing::WholeSimilarityOf(a, b);
    peak = std::max(peak, g_peak.load() - before);
  }
  state.counters["similarity"] = s;
  state.counters["peak_bytes"] = static_cast<double>(peak);
}

}  // namespace

// With a fixed iteration count the library does not call the function repeatedly to find one,
// which would repeat the costly setup ahead of each loop.
BENCHMARK(BM_IndexCorpus)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Index10k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstLineMap)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WarmReanchor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FallbackOutliner)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WholeSimilarityWorst)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
