// A captured screen for the tests of what reads screenshots: a picture of two
// buttons and the UI tree that names the code drawing them.
#pragma once

#include <cstdint>
#include <string>

#include "ingest/testing/png.h"

namespace tandrel::components::kept::testing {

inline const std::string kBlue("\x33\x66\xcc", 3);
inline const std::string kRed("\xcc\x33\x33", 3);

// A white 200 × 200 picture with two 100 × 40 buttons 16 pixels apart, the
// upper one blue.
inline std::string Screenshot(const std::string& lower) {
  std::string rows;
  for (uint32_t y = 0; y < 200; ++y) {
    rows += '\0';
    for (uint32_t x = 0; x < 200; ++x) {
      const bool across = x >= 20 && x < 120;
      if (across && y >= 20 && y < 60) {
        rows += kBlue;
      } else if (across && y >= 76 && y < 116) {
        rows += lower;
      } else {
        rows += std::string("\xff\xff\xff", 3);
      }
    }
  }
  return ingest::ingesttest::EncodePNG(200, 200, rows);
}

// The tree of that picture: the upper button drawn by name at file and
// line, the lower by lower_name at src/cancel<ESC>.kt:4.
inline std::string Tree(const std::string& name = "SaveButton", const std::string& file = "src/save.kt",
                        int line = 9, const std::string& lower_name = "CancelButton") {
  return R"({"schema":"tandrel.tree/1","w":200,"h":200,"root":{"name":"Home","file":"src/home.kt","line":1,"bounds":{"x":0,"y":0,"w":200,"h":200},"children":[)"
         R"({"name":")" +
         name + R"(","file":")" + file + R"(","line":)" + std::to_string(line) +
         R"(,"bounds":{"x":20,"y":20,"w":100,"h":40}},)"
         R"({"name":")" +
         lower_name + R"(","file":"src/cancel\u001b.kt","line":4,"bounds":{"x":20,"y":76,"w":100,"h":40}}]}})";
}

}  // namespace tandrel::components::kept::testing
