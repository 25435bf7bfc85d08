// Arbitrary bytes as a source map, as the page under test serves it: parsed,
// its lines walked at every column a generated line may ask for, and a
// script's coverage mapped through it onto a scratch repository holding one
// file. Every source a segment resolves to is one the map names.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "recorder/coverage.h"

using namespace tandrel;

namespace {

struct World {
  fuzz::Scratch scratch;
  std::string script;
  World() {
    std::filesystem::create_directories(scratch.Root() + "/src/ui");
    std::ofstream(scratch.Root() + "/src/ui/cart.ts") << "export const cart = 1;\n";
    // A generated script of short lines, one of them not ASCII.
    for (int i = 0; i < 64; ++i) script += i == 3 ? "let \xc3\xa9 = \"\xf0\x9f\x99\x82\";\n" : "var a = b + c;\n";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto map = recorder::ParseSourceMap(in);
  if (map) {
    for (int64_t line = 0; line < static_cast<int64_t>(map->lines.size()) && line < 256; ++line) {
      map->visitLineRange(line, 0, 1 << 20, [&](int64_t idx, const std::string&, int64_t) {
        if (idx < 0 || idx >= static_cast<int64_t>(map->Sources.size())) __builtin_trap();
      });
      map->visitLineRange(line, 7, 3, [](int64_t, const std::string&, int64_t) {});
    }
  }
  const int64_t n = static_cast<int64_t>(w.script.size());
  recorder::ScriptCoverage sc;
  sc.URL = "http://127.0.0.1:8080/assets/bundle.js";
  sc.Source = w.script;
  sc.SourceMap = std::string(in);
  sc.SourceMapURL = size % 2 ? "" : "http://127.0.0.1:8080/assets/bundle.js.map";
  sc.Ranges = {{0, n, 1}, {5, 40, 0}, {n / 2, n + 10, 2}, {-3, 4, 1}};
  auto a = recorder::MapCoverage("st_1", {sc}, w.scratch.Root());
  for (const auto& rec : a) {
    if (rec.File.empty()) __builtin_trap();
  }
  return 0;
}
