// The folder reading's rule tables and the walks over them.
#include "app/root/reading.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "app/root/words.h"
#include "base/format.h"
#include "base/json_codec.h"
#include "gitx/command.h"
#include "gitx/repo.h"
#include "paths/files.h"
#include "text/unicode.h"
#include "wording/wording.h"

namespace tandrel::app {

// The two members of package.json the stack is read from.
struct PackageJSON {
  // An absent member leaves its map empty, so the lookups in fromPackage need no separate check
  // for it.
  std::map<std::string, std::string> Dependencies;
  std::map<std::string, std::string> DevDependencies;
};
TANDREL_JSON_DECLARE(PackageJSON);
TANDREL_JSON_DEFINE(PackageJSON, (Dependencies, "dependencies"), (DevDependencies, "devDependencies"))

namespace {

constexpr std::string_view kDot = " \u00b7 ";

// For the framework and lock-file tables, a is the name looked up and b the label shown; for the
// test-data table, a is a path below the folder. Order matters in all three, since the first match
// ends the search: a Next.js project usually lists react too, so "next" has to stand before
// "react".
struct Row {
  std::string_view a, b;
};

// clang-format off
constexpr std::array<Row, 12> kFrameworks{{
    {"next", "Next.js"}, {"@sveltejs/kit", "SvelteKit"}, {"nuxt", "Nuxt"},
    {"@remix-run/react", "Remix"}, {"astro", "Astro"}, {"expo", "Expo"},
    {"react-native", "React Native"}, {"@angular/core", "Angular"}, {"svelte", "Svelte"},
    {"vue", "Vue"}, {"solid-js", "Solid"}, {"react", "React"},
}};
constexpr std::array<Row, 5> kLockFiles{{
    {"pnpm-lock.yaml", "pnpm"}, {"yarn.lock", "Yarn"}, {"bun.lock", "Bun"},
    {"bun.lockb", "Bun"}, {"package-lock.json", "npm"},
}};
// The text in must is searched for in the lower-cased file, so it has to be written in lower case
// itself. When it is empty, a readable file of that name is enough.
struct StackFile {
  std::string_view file, must, label;
};
// The desktop framework's project-file row of the first group matches nothing
// on Linux, so the group begins with Gemfile.
constexpr std::array<StackFile, 4> kFirstGroup{{
    {"Gemfile", "rails", "Rails"}, {"pubspec.yaml", "flutter", "Flutter"},
    {"settings.gradle.kts", "", "Gradle"}, {"settings.gradle", "", "Gradle"},
}};
// Tried only after fromIOS, so a go.mod beside an Xcode project does not hide the iOS answer.
constexpr std::array<StackFile, 4> kSecondGroup{{
    {"Package.swift", "", "Swift"}, {"manage.py", "", "Django"},
    {"Cargo.toml", "", "Rust"}, {"go.mod", "", "Go"},
}};
// The prefix is matched against the names at the top of the project, whatever the extension:
// "playwright.config" accepts playwright.config.ts and playwright.config.js alike. An empty prefix
// means the folder needs no config file.
struct FlowRow {
  std::string_view folder, prefix, label;
};
constexpr std::array<FlowRow, 6> kFlows{{
    {"e2e", "playwright.config", "Playwright"}, {"tests", "playwright.config", "Playwright"},
    {"src/e2e", "playwright.config", "Playwright"}, {"cypress/e2e", "cypress.config", "Cypress"},
    {".maestro", "", "Maestro"}, {"maestro", "", "Maestro"},
}};
constexpr std::array<Row, 7> kTestData{{
    {"src/mocks", "Mock fixtures"}, {"mocks", "Mock fixtures"}, {"fixtures", "Fixtures"},
    {"test/fixtures", "Fixtures"}, {"spec/fixtures", "Fixtures"},
    {"db/seeds.rb", "Local database seeds"}, {"prisma/seed.ts", "Local database seeds"},
}};
// clang-format on

constexpr int kWalkLimit = 5000;


// Lstat looks at the name itself, so a link counts as present even when its target is gone.
bool exists(const platform::Root& root, std::string_view name) { return root.Lstat(name).has_value(); }

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 0x7f can be where char is signed.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Answer {
  std::string stack, from;
};

// Gives no answer for a file that is missing, over the limit or undecodable, and also for one that
// names nothing known; readStack then goes on to the other project files.
std::optional<Answer> fromPackage(const platform::Root& root) {
  auto text = readPlain(root, "package.json", kReadingFileLimit);
  if (!text) return std::nullopt;
  PackageJSON pkg;
  if (!base::FromJson(*text, pkg)) return std::nullopt;
  auto used = [&](std::string_view name) {
    for (const auto* deps : {&pkg.Dependencies, &pkg.DevDependencies}) {
      auto it = deps->find(std::string(name));
      // An entry with an empty version does not count as used, but the search still goes on to the
      // second map.
      if (it != deps->end() && !it->second.empty()) return true;
    }
    return false;
  };
  std::vector<std::string_view> parts;
  for (const Row& r : kFrameworks) {
    if (used(r.a)) {
      parts.push_back(r.b);
      break;
    }
  }
  // Either sign is enough, so TypeScript shows even without a tsconfig.json when the package is
  // listed.
  if (exists(root, "tsconfig.json") || used("typescript")) parts.push_back("TypeScript");
  for (const Row& r : kLockFiles) {
    if (exists(root, r.a)) {
      parts.push_back(r.b);
      break;
    }
  }
  if (parts.empty()) return std::nullopt;
  // The first part stands alone and each later one brings its own separator: Next.js, TypeScript
  // and Yarn become "Next.js · TypeScript · Yarn", and a single part gets no dot.
  Answer a{std::string(parts[0]), "package.json"};
  for (size_t i = 1; i < parts.size(); ++i) a.stack += std::string(kDot) + std::string(parts[i]);
  return a;
}

// Rows are tried in order, and one whose file is unreadable or lacks its word is passed over, not
// taken as the end: a Gemfile without "rails" still lets pubspec.yaml answer.
template <size_t N>
std::optional<Answer> fromGroup(const platform::Root& root, const std::array<StackFile, N>& group) {
  for (const StackFile& f : group) {
    auto text = readPlain(root, f.file, kReadingFileLimit);
    if (!text) continue;
    if (!f.must.empty() && lower(*text).find(f.must) == std::string::npos) continue;
    return Answer{std::string(f.label), std::string(f.file)};
  }
  return std::nullopt;
}

std::optional<Answer> fromIOS(const platform::Root& root) {
  // Only whether the file can be read within the limit matters; its content is not looked at.
  if (readPlain(root, "quillon.json", kReadingFileLimit)) {
    return Answer{"iOS \u00b7 Swift \u00b7 Quillon", "quillon.json"};
  }
  auto list = root.ReadDir(".");
  if (!list) return std::nullopt;
  // The suffix loop is the outer one, so a workspace anywhere in the listing wins over a project
  // listed before it. Only folders count, as both are folders on disk.
  for (std::string_view suffix : {".xcworkspace", ".xcodeproj"}) {
    for (const platform::DirEntry& e : *list) {
      if (e.Dir && e.Name.ends_with(suffix)) return Answer{"iOS \u00b7 Swift", e.Name};
    }
  }
  return std::nullopt;
}

// The order of these calls is the precedence between stacks: the first answer is final, and an
// empty Answer means none was found.
Answer readStack(const platform::Root& root) {
  if (auto a = fromPackage(root)) return *a;
  if (auto a = fromGroup(root, kFirstGroup)) return *a;
  if (auto a = fromIOS(root)) return *a;
  if (auto a = fromGroup(root, kSecondGroup)) return *a;
  return {};
}

// Depth first below folder; false once the walk must stop.
bool walk(const base::Context& ctx, const platform::Root& root, const std::string& folder,
          int& visited, int& tests, bool maestro) {
  // Folders and files draw on the same count. A folder is counted here, on entry, and a file in
  // the loop below, so 5,000 entries in one flat folder means the folder plus 4,999 files.
  if (++visited > kWalkLimit || ctx.Ended()) return false;
  auto list = root.ReadDir(folder);
  // An unreadable folder ends the whole walk, not just this branch; what was added to tests before
  // stays.
  if (!list) return false;
  for (const platform::DirEntry& e : *list) {
    std::string name = folder + "/" + e.Name;
    if (e.Dir) {
      if (!walk(ctx, root, name, visited, tests, maestro)) return false;
      continue;
    }
    if (++visited > kWalkLimit || ctx.Ended()) return false;
    const std::string& n = e.Name;
    // The dots on both sides are part of the match: "a.spec.ts" counts, "spec.ts" does not. A name
    // matching several patterns still adds one.
    if (n.find(".spec.") != std::string::npos || n.find(".test.") != std::string::npos ||
        n.find(".cy.") != std::string::npos || (maestro && n.ends_with(".yaml"))) {
      ++tests;
    }
  }
  return true;
}

void readFlows(const base::Context& ctx, const platform::Root& root, Reading& r) {
  // If the top cannot be listed, the rows that need a config file drop out, while the Maestro rows
  // are still tried.
  std::vector<platform::DirEntry> top = root.ReadDir(".").value_or(std::vector<platform::DirEntry>{});
  for (const FlowRow& row : kFlows) {
    if (!row.prefix.empty() &&
        std::none_of(top.begin(), top.end(), [&](const platform::DirEntry& e) { return e.Name.starts_with(row.prefix); })) {
      continue;
    }
    // Both counts start afresh, so each row has its own walk limit.
    int visited = 0, tests = 0;
    // The result is dropped on purpose: a walk cut short still leaves a usable count of the tests
    // met so far.
    walk(ctx, root, std::string(row.folder), visited, tests, row.label == "Maestro");
    if (tests <= 0) continue;
    r.Flows = tests == 1 ? "1 " + std::string(row.label) + " test"
                         : wording::Number(tests) + " " + std::string(row.label) + " tests";
    r.FlowsFrom = std::string(row.folder) + "/";
    return;
  }
}

}  // namespace

std::string Reading::Where() const {
  std::string out = TildePath(Path);
  if (!Branch.empty()) out += std::string(kDot) + Branch;
  // The length check keeps a shorter commit out altogether instead of showing it uncut.
  if (Commit.size() >= 7) out += std::string(kDot) + Commit.substr(0, 7);
  return out;
}

Reading ReadFolder(const base::Context& ctx, std::string_view folder) {
  Reading r;
  r.Path = std::string(folder);
  if (auto head = gitx::Head(ctx, folder)) r.Commit = *head;
  if (auto out = gitx::Run(ctx, folder, {"rev-parse", "--abbrev-ref", "HEAD"})) {
    std::string_view b = text::TrimSpace(*out);
    // Git prints the word HEAD in place of a branch name when the head is detached.
    if (b != "HEAD") r.Branch = std::string(b);
  }
  auto root = platform::Root::Open(folder);
  // The path, commit and branch are already filled, so a folder that cannot be opened still
  // returns those.
  if (!root) return r;
  Answer stack = readStack(*root);
  r.Stack = stack.stack;
  r.StackFrom = stack.from;
  readFlows(ctx, *root, r);
  for (const Row& row : kTestData) {
    if (exists(*root, row.a)) {
      r.Data = std::string(row.b);
      r.DataFrom = std::string(row.a);
      break;
    }
  }
  (void)root->Close();
  return r;
}

base::Result<PlainRead> readPlainUpTo(const platform::Root& root, std::string_view name,
                                      int64_t limit) {
  // With follow_last off, a link as the last element is refused, not opened; the branch below then
  // works out which message fits.
  auto file = root.OpenRegular(name, /*follow_last=*/false);
  if (!file) {
    if (base::Is(file.error(), platform::ErrNotRegularFile)) {
      // A link is refused for being one, which the person can check.
      if (auto st = root.Lstat(name); st && S_ISLNK(st->st_mode)) {
        return base::Fail(base::Errorf("%s is a link, not a regular file", name));
      }
      return base::Fail(base::Errorf("%s is not a regular file", name));
    }
    return base::Fail(file.error());
  }
  PlainRead out;
  out.Size = file->info.st_size;
  out.ModTime = file->info.st_mtim;
  auto got = paths::ReadUpTo(file->fd.Get(), limit);
  // The descriptor is taken out of its owner so that it is closed here, once, and a failure of
  // close can be reported. The errno is read directly after the call, before anything else can
  // change it.
  int fd = file->fd.Release();
  base::Status closed = ::close(fd) == 0 ? base::Ok() : base::Fail(base::PathErrno("close", name, errno));
  if (!got) {
    // When both the read and the close fail, neither error hides the other.
    if (!closed) return base::Fail(base::Join({got.error(), closed.error()}));
    return base::Fail(got.error());
  }
  if (!closed) return base::Fail(closed.error());
  out.Bytes = std::move(got->bytes);
  out.Whole = got->complete;
  return out;
}

// Turns a partial read into an error: with a limit of 10, a file of 10 bytes is returned and one
// of 11 is refused.
base::Result<std::string> readPlain(const platform::Root& root, std::string_view name, int64_t limit) {
  PlainRead got = TRY(readPlainUpTo(root, name, limit));
  if (!got.Whole) return base::Fail(base::Errorf("%s is over %d bytes", name, limit));
  return std::move(got.Bytes);
}

}  // namespace tandrel::app
