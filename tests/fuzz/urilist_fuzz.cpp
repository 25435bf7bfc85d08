// Arbitrary bytes as the file list (text/uri-list) another program's
// clipboard selection hands over: read into paths, every one absolute and
// free of NUL, no more than the reader takes; written back as a list, they
// read as the same paths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/sdl/x11_clipboard.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view list(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> files = ui::fw::FilesOfUriList(list);
  if (files.size() > ui::fw::kMaxUriEntries) __builtin_trap();
  for (const std::string& f : files) {
    if (f.empty() || f.front() != '/' || f.find('\0') != std::string::npos) __builtin_trap();
  }
  if (ui::fw::FilesOfUriList(ui::fw::UriListOf(files)) != files) __builtin_trap();
  return 0;
}
