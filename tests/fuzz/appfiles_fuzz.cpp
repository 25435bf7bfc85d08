// Arbitrary bytes as the desktop's own settings files in a scratch data
// folder: window.json (read straight from disk) and a project's app.json
// (through the saver, decoded leniently). What app.json decodes to writes
// back to JSON that decodes to the same record.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "app/root/project_settings.h"
#include "app/root/window.h"
#include "base/json.h"
#include "fuzz_support.h"

using namespace tandrel;

namespace {

struct World {
  fuzz::Scratch scratch;
  World() { ::setenv("TANDREL_DATA_DIR", scratch.Root().c_str(), 1); }
};

void put(const std::string& path, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool usableWidth(float w) { return w == 0 || (std::isfinite(w) && w > 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  put(w.scratch.Root() + "/window.json", in);
  app::WindowSettings ws = app::LoadWindowSettings();
  if (!usableWidth(ws.SidebarWidth) || !usableWidth(ws.InspectorWidth) || !usableWidth(ws.TicketWidth)) __builtin_trap();

  app::Settings s;
  if (base::FromJson(in, s)) {
    auto text = base::ToJson(s);
    if (text) {
      app::Settings back;
      if (!base::FromJson(*text, back)) __builtin_trap();
      auto again = base::ToJson(back);
      if (!again || *again != *text) __builtin_trap();
    }
  }
  put(app::settingsFile("fuzz"), in);
  (void)app::loadSettings("fuzz");
  return 0;
}
