// map_tool: lays journeys out and makes thumbnails from the command line, for
// tests and developers; built with the tests, never installed.
//   map_tool layout [--columns] [--aspect A] [--width W] FILE
//   map_tool thumbs --cache DIR PICTURE...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/json_codec.h"
#include "base/sha256.h"
#include "layout/layout.h"
#include "layout/testing/invariants.h"
#include "lod/thumbs.h"
#include "paths/files.h"

namespace tandrel::maptool {

// The ThumbSet as the tool prints it.
struct Shown {
  std::string Hash, Source;
  std::vector<std::string> Files;
};
// Each pair ties a member to the key it is printed under; thumbsCommand's ToJson call relies on
// this.
TANDREL_JSON_DECLARE(Shown);
TANDREL_JSON_DEFINE(Shown, (Hash, "Hash"), (Source, "Source"), (Files, "Files"))

int usage() {
  std::fputs(
      "usage: map_tool layout [--columns] [--aspect A] [--width W] FILE\n"
      "       map_tool thumbs --cache DIR PICTURE...\n",
      stderr);
  // Callers return this as the exit status, so 2 means a bad command line and 1 a run that failed.
  return 2;
}

// Takes the text only if strtod reads all of it: "1.6" passes, "1.6x" stops at the x and "" moves
// nowhere, so both fail. out is overwritten even then.
bool number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0';
}

int layoutCommand(const std::vector<std::string>& args) {
  bool columns = false;
  double aspect = 1.6, width = 720;
  std::string file;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "--columns") {
      columns = true;
    } else if ((a == "--aspect" || a == "--width") && i + 1 < args.size()) {
      // The conditional picks which variable number writes to, and ++i steps past the value. A
      // flag that comes last has no value, misses this branch and ends in usage.
      if (!number(args[++i].c_str(), a == "--aspect" ? aspect : width)) return usage();
    } else if (file.empty() && !a.starts_with("--")) {
      file = a;
    } else {
      return usage();
    }
  }
  if (file.empty()) return usage();
  auto text = paths::ReadRegularFile(file, int64_t{1} << 30);
  if (!text) {
    std::fprintf(stderr, "map_tool: %s\n", text.error().Message().c_str());
    return 1;
  }
  std::vector<layout::JourneyText> texts;
  if (auto st = base::FromJson(*text, texts); !st) {
    std::fprintf(stderr, "map_tool: %s: %s\n", file.c_str(), st.error().Message().c_str());
    return 1;
  }
  const layout::HeldJourneys held = layout::Viewing(texts);
  // A reference into held, which must therefore outlive both Compute and the invariant check.
  const std::vector<layout::Journey>& journeys = held.Journeys;
  layout::Placement p = layout::Compute(journeys, !columns, aspect, width);
  std::string out = base::ToJsonIndent(p, "", " ").value();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  // Checked after printing, so a layout that breaks a rule can still be looked at; the complaints
  // go to stderr and leave stdout pure JSON.
  std::vector<std::string> bad = layout::testing::Invariants(journeys, p);
  for (const std::string& b : bad) std::fprintf(stderr, "invariant: %s\n", b.c_str());
  return bad.empty() ? 0 : 1;
}

int thumbsCommand(const std::vector<std::string>& args) {
  // Three is the least that works: the flag, its folder and one picture.
  if (args.size() < 3 || args[0] != "--cache") return usage();
  ::setenv("TANDREL_CACHE_DIR", args[1].c_str(), 1);
  int failed = 0;
  for (size_t i = 2; i < args.size(); i++) {
    auto bytes = paths::ReadRegularFile(args[i], lod::kMaxThumbSourceBytes);
    if (!bytes) {
      std::printf("%s: %s\n", args[i].c_str(), bytes.error().Message().c_str());
      // A picture that fails gets its message in place of its JSON line, and the rest still run;
      // one failure is enough for exit status 1.
      failed++;
      continue;
    }
    // Fresh for each picture, so the digest covers that file's bytes alone.
    base::Sha256 sum;
    sum.Update(*bytes);
    auto set = lod::Generate(sum.HexSum(), args[i]);
    if (!set) {
      std::printf("%s: %s\n", args[i].c_str(), set.error().Message().c_str());
      failed++;
      continue;
    }
    Shown shown{set->Hash, set->Source, {set->Files.begin(), set->Files.end()}};
    std::printf("%s\n", base::ToJson(shown).value().c_str());
  }
  return failed ? 1 : 0;
}

}  // namespace tandrel::maptool

int main(int argc, char** argv) {
  using namespace tandrel::maptool;
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  // With no arguments after the command this is empty, which both commands answer with usage.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "layout") return layoutCommand(args);
  if (cmd == "thumbs") return thumbsCommand(args);
  return usage();
}
