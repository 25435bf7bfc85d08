// Finding and opening the library, its information items and the parse call,
// against fake libraries that each misbehave in one way.
#include "treesitter/library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/testing/programs.h"
#include "base/testing/temp_dir.h"
#include "paths/testing/env_var.h"

namespace tandrel::treesitter {
namespace {

using paths::testing::EnvVar;

namespace fs = std::filesystem;
using base::testing::TempDir;

// Builds only the path string, as in fake("echo") giving ".../echo.so" under TANDREL_TS_FAKES_DIR;
// whether the file exists is left to the caller that opens it.
std::string fake(std::string_view name) { return std::string(TANDREL_TS_FAKES_DIR) + "/" + std::string(name) + ".so"; }

const std::string kAdvice(kLibraryAdvice);

// RTLD_NOLOAD makes dlopen answer only for a library already resident in this process, so asking
// never loads it. A successful call still adds a reference, which the dlclose gives back; without
// it the check itself would keep the library loaded.
bool loaded(const std::string& path) {
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  ::dlclose(h);
  return true;
}

// Reads the fake's own count of results not yet freed. A library that is not loaded, or has no
// such counter, gives all ones instead of 0, so a comparison with 0 fails rather than passing for
// the wrong reason. The call has to come before dlclose, while the code behind fn is still held.
uint64_t liveHandles(const std::string& path) {
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return ~0ULL;
  auto fn = reinterpret_cast<uint64_t (*)()>(::dlsym(h, "fake_live_handles"));
  const uint64_t n = fn ? fn() : ~0ULL;
  ::dlclose(h);
  return n;
}

// Throws because gtest's ASSERT macros need a function returning void; the exception fails the
// running test and carries the library's message.
Library openFake(std::string_view name) {
  auto lib = Open(fake(name));
  if (!lib) throw std::runtime_error(lib.error().Message());
  return *lib;
}

// The probe program copied into `dir`, so that Find looks around it.
std::string probeIn(const std::string& dir) {
  fs::create_directories(dir);
  const std::string to = dir + "/probe";
  fs::copy_file(TANDREL_TS_PROBE, to, fs::copy_options::overwrite_existing);
  return to;
}

TEST(Find, LooksOneFolderUpFirstThenBesideTheProgram) {
  TempDir tmp;
  // The probe is a child process and inherits this environment. A variable set in the developer's
  // shell would win over the folder search that is tested here.
  EnvVar unset("TANDREL_TS_LIBRARY", std::nullopt);
  const std::string probe = probeIn(tmp / "bin");
  const std::string up = tmp / "libtandrel-ts.so", beside = tmp / "bin/libtandrel-ts.so";
  // Standard error is joined in so that the failure text can be compared too. The first use adds
  // "exit 0", since the probe ends with a nonzero status when it finds nothing and only the text
  // is of interest there.
  const std::string cmd = base::testing::ShellQuote(probe) + " find 2>&1";

  // Neither: both paths named, one above first.
  EXPECT_EQ(base::testing::Output(cmd + "; exit 0"),
            "tree-sitter library not found: looked in " + up + ", " + beside + "; " + kAdvice + "\n");
  // The steps build on each other: first only the file beside the program exists, so it is the
  // answer; then the one above appears and must take over, which proves the order of the search.
  fs::copy_file(fake("echo"), beside);
  EXPECT_EQ(base::testing::Output(cmd), beside + "\n");
  fs::copy_file(fake("echo"), up);
  EXPECT_EQ(base::testing::Output(cmd), up + "\n");
  // A folder by that name above is not a library.
  fs::remove(up);
  // The file has to be removed first, as a directory cannot be created over it. The search must
  // then pass over the directory and fall back to the file in bin.
  fs::create_directory(up);
  EXPECT_EQ(base::testing::Output(cmd), beside + "\n");
}

TEST(Find, VariableWinsAndFailsWithoutLookingFurther) {
  TempDir tmp;
  const std::string probe = probeIn(tmp / "bin");
  // This valid copy lies beside the probe as a lure. The folder, none.so and /dev/null cases must
  // fail although the ordinary search would have found it.
  fs::copy_file(fake("echo"), tmp / "bin/libtandrel-ts.so");
  fs::create_directory(tmp / "folder");
  struct Case {
    std::string value;
    std::string want;  // the output of "probe find"
    int status;
  };
  const Case cases[] = {
      {fake("status1"), fake("status1") + "\n", 0},
      {tmp / "folder", "tree-sitter library not found (TANDREL_TS_LIBRARY is set) at " + (tmp / "folder") +
                           "; " + kAdvice + "\n", 3},
      {tmp / "none.so", "tree-sitter library not found (TANDREL_TS_LIBRARY is set) at " + (tmp / "none.so") +
                            "; " + kAdvice + "\n", 3},
      {"/dev/null", "tree-sitter library not found (TANDREL_TS_LIBRARY is set) at /dev/null; " + kAdvice + "\n", 3},
      // Relative values are made absolute against the working folder.
      {"bin/libtandrel-ts.so", tmp / "bin/libtandrel-ts.so\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The cd gives the relative case its base, so "bin/libtandrel-ts.so" must come back as the
    // full path under tmp. The trailing echo puts the probe's exit status into the text, so that
    // one comparison covers both: a failing case reads as its message, then "status 3".
    const std::string cmd = "cd " + base::testing::ShellQuote(tmp.Path()) + " && TANDREL_TS_LIBRARY=" +
                            base::testing::ShellQuote(c.value) + " " + base::testing::ShellQuote(probe) +
                            " find 2>&1; echo \"status $?\"";
    EXPECT_EQ(base::testing::Output(cmd), c.want + "status " + std::to_string(c.status) + "\n");
  }
}

TEST(Find, ErrorsAreLoadErrorsWrappingNotFound) {
  TempDir tmp;
  // Find runs in this process here, not in the probe, so the error can be examined as an object
  // and not only as text.
  EnvVar set("TANDREL_TS_LIBRARY", (tmp / "none.so").c_str());
  auto got = Find();
  ASSERT_FALSE(got);
  EXPECT_TRUE(base::Is(got.error(), ErrLibraryNotFound));
  const LoadError* le = base::As<LoadError>(got.error());
  ASSERT_NE(le, nullptr);
  EXPECT_EQ(le->Path, tmp / "none.so");
  // With the variable set there is one place to look, and it is in Path; Searched stays empty.
  EXPECT_TRUE(le->Searched.empty());
}

TEST(Open, RefusesWhatIsNotAnInterfaceSixLibrary) {
  TempDir tmp;
  // More than the 64 bytes of an ELF header, so the loader judges the contents and reports an
  // invalid header, not a file that is too short.
  const std::string text = tmp.Write("libtandrel-ts.so", std::string(200, 't') + " is text, not a library\n");
  // Another project's ELF library under our name.
  fs::create_directories(tmp / "foreign");
  const std::string foreign = tmp / "foreign/libtandrel-ts.so";
  const std::string zlib = "/lib/x86_64-linux-gnu/libz.so.1";
  // The path is that of one distribution layout and processor. Elsewhere the copy isn't made and
  // only the foreign case is passed over in the loop; GTEST_SKIP would drop the other cases too.
  const bool have_zlib = fs::exists(zlib);
  if (have_zlib) fs::copy_file(zlib, foreign);
  struct Case {
    std::string path;
    std::string want_prefix;  // the whole message is this, then the advice
    bool not_found;
  };
  const Case cases[] = {
      {fake("abi5"), "load " + fake("abi5") + ": its format is version 5, this build reads 6; ", false},
      {fake("noinfo"), "load " + fake("noinfo") + ": not a libtandrel-ts library: resolve tandrel_ts_info: " +
                           fake("noinfo") + ": undefined symbol: tandrel_ts_info; ", false},
      {text, "load " + text + ": " + text + ": invalid ELF header; ", false},
      {tmp / "none.so", "tree-sitter library not found at " + (tmp / "none.so") + "; ", true},
      {foreign, "load " + foreign + ": not a libtandrel-ts library: resolve tandrel_ts_abi: " + foreign +
                    ": undefined symbol: tandrel_ts_abi; ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path == foreign && !have_zlib) continue;
    auto got = Open(c.path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want_prefix + kAdvice);
    // Only the absent file counts as not found. The others exist and were refused, and callers can
    // tell the two apart by this.
    EXPECT_EQ(base::Is(got.error(), ErrLibraryNotFound), c.not_found);
    const LoadError* le = base::As<LoadError>(got.error());
    ASSERT_NE(le, nullptr);
    EXPECT_EQ(le->Path, c.path);
    // Some of these files load well enough for their symbols to be looked up before they are
    // refused, so Open must release its handle on that path as well.
    EXPECT_FALSE(loaded(c.path)) << "left loaded";
  }
}

TEST(Open, RefusesALibraryCutShortBeforeLoadingIt) {
  TempDir tmp;
  const std::string whole = TANDREL_TS_REAL_LIBRARY;
  const auto size = fs::file_size(whole);
  struct Case {
    std::string name;
    std::uintmax_t keep;  // bytes of the real library kept
  };
  // A 64-bit ELF header takes 64 bytes, so 40 ends inside it and 100 ends after it. The last case
  // demands that the check be exact to the byte.
  const Case cases[] = {
      {"in the file header", 40},
      {"in the program headers", 100},
      {"in the loaded code", 4096},
      {"half", size / 2},
      {"one byte short", size - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = tmp / (c.name + ".so");
    fs::copy_file(whole, cut, fs::copy_options::overwrite_existing);
    fs::resize_file(cut, c.keep);
    // In a child: loading such a file faults instead of failing.
    EnvVar lib("TANDREL_TS_LIBRARY", cut);
    base::testing::Ran ran = base::testing::Run(base::testing::ShellQuote(TANDREL_TS_PROBE) + " default 2>&1");
    // A child killed by a signal has no exit status, so this has to hold before WEXITSTATUS means
    // anything. It is also where a fault during loading would show up.
    ASSERT_TRUE(WIFEXITED(ran.Status)) << ran.Stdout;
    EXPECT_EQ(WEXITSTATUS(ran.Status), 3) << ran.Stdout;
    // The comparison stops before the byte number, which depends on how the library was built; the
    // end of the message is checked separately below.
    EXPECT_TRUE(ran.Stdout.starts_with("load " + cut + ": the file is cut short: it is " + std::to_string(c.keep) +
                                       " bytes, its contents reach byte "))
        << ran.Stdout;
    EXPECT_TRUE(ran.Stdout.ends_with(kAdvice + "\n")) << ran.Stdout;
  }
}

TEST(Open, ReadsTheInformationItems) {
  const Library lib = openFake("echo");
  EXPECT_EQ(lib.Path(), fake("echo"));
  EXPECT_EQ(lib.Version(), "fake 6.0");
  // The empty third entry must be kept: dropping it would move "method" from index 3 to 2.
  EXPECT_EQ(lib.Names().Kinds, (std::vector<std::string>{"class", "function", "", "method"}));
  EXPECT_EQ(lib.Names().NodeTypes, (std::vector<std::string>{"class_declaration", "function_declaration"}));
  EXPECT_EQ(lib.Names().RefKinds, (std::vector<std::string>{"call", "import"}));
  EXPECT_EQ(lib.MissingRules(), "");
  EXPECT_EQ(openFake("missing").MissingRules(), "kotlin: companion_object\n");
  // 65536 bytes is the longest item accepted. One byte more gives an empty text, not one cut to
  // fit.
  EXPECT_EQ(openFake("info65536").Version(), std::string(65536, 'v'));
  EXPECT_EQ(openFake("info65537").Version(), "");
}

TEST(ParseWords, SendsTheLimitsReckonedFromTheSourceSize) {
  const Library lib = openFake("echo");
  struct Case {
    std::size_t bytes;
    std::chrono::nanoseconds timeout;
    int64_t memory;
    uint64_t want_ms;
    uint64_t want_memory;
  };
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  // Zero asks for limits reckoned from the size. The expected times fit 1000 ms plus 4882 ns a
  // byte, rounded up and capped at 10000: 100'000 bytes add 488.2 ms, giving 1489. Memory fits 384
  // bytes per source byte, held between 128 MiB and 1 GiB. Limits given explicitly are not capped,
  // 1 ns rounds up to 1 ms, and negative values are sent as 0.
  const Case cases[] = {
      {0, nanoseconds(0), 0, 1000, 134217728},
      {100'000, nanoseconds(0), 0, 1489, 134217728},
      {1'000'000, nanoseconds(0), 0, 5882, 384'000'000},
      {3'000'000, nanoseconds(0), 0, 10000, 1073741824},
      {10, milliseconds(50), 1 << 20, 50, 1 << 20},
      {10, nanoseconds(1), 5, 1, 5},
      {10, nanoseconds(-1), -1, 0, 0},
      {10, nanoseconds(5'000'000'000'000LL), 6'000'000'000LL, 5'000'000, 6'000'000'000ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string src(c.bytes, 'x');
    auto got = lib.Parse(Language::kSwift, src, c.timeout, c.memory, 1);
    ASSERT_TRUE(got) << got.error().Message();
    const Stats& s = got->File.Stats;
    EXPECT_EQ(s.SrcBytes, static_cast<int64_t>(c.bytes));
    // The echo fake hands its arguments back in the statistics fields, so Nodes holds the
    // milliseconds it was sent.
    EXPECT_EQ(s.Nodes, static_cast<int64_t>(c.want_ms));
    // The 64-bit memory limit comes back in two halves, low half first: 6'000'000'000 arrives as
    // ErrorNodes 1705032704 and MissingNodes 1.
    EXPECT_EQ(static_cast<uint64_t>(s.ErrorNodes) | static_cast<uint64_t>(s.MissingNodes) << 32, c.want_memory);
    EXPECT_EQ(s.ErrorBytes, 1);  // the language number
    EXPECT_EQ(s.MaxDepth, 1);    // the flag
    EXPECT_EQ(s.DeclsInError, 1) << "one live handle during the call";
    EXPECT_EQ(s.InjectedBytes, 1) << "never a null source address";
    EXPECT_FALSE(got->Limit);
  }
  EXPECT_EQ(liveHandles(fake("echo")), 0u);
}

TEST(ParseWords, RefusesBadArgumentsAndBadSizes) {
  const Library echo = openFake("echo");
  auto bad_lang = echo.ParseWords(static_cast<Language>(6), "x", {}, 0, 0);
  ASSERT_FALSE(bad_lang);
  EXPECT_EQ(bad_lang.error().Message(), "treesitter: unknown language 6");
  // Never read: the length is refused first.
  const char one = 'x';
  // The view claims 2^32 - 1 bytes over a single character, which tests the bound without
  // allocating 4 GiB.
  auto too_long = echo.ParseWords(Language::kRuby, std::string_view(&one, 4294967295ULL), {}, 0, 0);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().Message(), "treesitter: 4294967295 bytes is more than a parser can address");

  // 106 bytes is not a whole number of 4-byte words. 100 bytes is 25 whole words, a count that
  // Decode also refuses as too short.
  for (const char* name : {"size100", "size106"}) {
    SCOPED_TRACE(name);
    const Library lib = openFake(name);
    auto got = lib.ParseWords(Language::kKotlin, "fun f() {}", {}, 0, 0);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(),
              std::string("treesitter: result of ") + (name[4] == '1' && name[6] == '0' ? "100" : "106") +
                  " bytes is not a valid buffer");
    // The library's result must be released on the error path too, and lib is still in scope here,
    // so the counter can be read.
    EXPECT_EQ(liveHandles(fake(name)), 0u) << "the result was not freed";
  }
}

TEST(Parse, StatusesOfTheLibrary) {
  struct Case {
    const char* fake;
    // Set exactly for the cases whose error is empty, which is what allows the loop to dereference
    // it after the error branch has continued.
    std::optional<base::Error> limit;
    std::string error;
  };
  const Case cases[] = {
      {"status1", ErrParseTimeout, ""},
      {"status2", std::nullopt, "treesitter: the library rejected erb: its grammar doesn't fit the runtime"},
      {"status3", std::nullopt, "treesitter: out of memory parsing 3 bytes of erb"},
      {"status4", ErrMemoryLimit, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fake);
    const Library lib = openFake(c.fake);
    auto got = lib.Parse(Language::kErb, "<%=", {}, 0, 0);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Message();
    // Passing a limit is not an error: the result is present, with Limit saying which one stopped
    // it.
    ASSERT_TRUE(got->Limit);
    EXPECT_TRUE(base::Is(*got->Limit, *c.limit));
    EXPECT_EQ(got->File.Stats.SrcBytes, 3) << "statistics arrive with the limit";
    EXPECT_TRUE(got->File.Decls.empty());
  }
  EXPECT_EQ(ErrParseTimeout.Message(), "tree-sitter parse timed out");
  EXPECT_EQ(ErrMemoryLimit.Message(), "tree-sitter parse passed its memory limit");
}

TEST(Decode, ShortWordListsAreRefusedBeforeTheMagic) {
  const Library lib = openFake("echo");
  // The message must name the word count, which shows that the length is judged before any word is
  // looked at.
  const std::vector<uint32_t> words(25, 0);
  auto got = lib.Decode(Language::kKotlin, "", words);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "treesitter: bad buffer: 25 words");
}

}  // namespace
}  // namespace tandrel::treesitter
