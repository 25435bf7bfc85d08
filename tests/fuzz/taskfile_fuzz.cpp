// Arbitrary bytes as a task file an agent wrote back into the tasks folder:
// parsed as the watch parses it, and read from a scratch folder through the
// size-limited reader and the folder scan.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>

#include "app/review/task_read.h"
#include "fuzz_support.h"
#include "platform/confined/root.h"

using namespace tandrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Scratch scratch;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)app::parseTask(in);
  std::ofstream(scratch.Root() + "/c_1.md", std::ios::binary | std::ios::trunc)
      .write(in.data(), static_cast<std::streamsize>(in.size()));
  auto root = platform::Root::Open(scratch.Root());
  if (!root) __builtin_trap();
  auto read = app::readTaskFileUpTo(*root, "c_1.md", 1024);
  if (read && read->found && static_cast<int64_t>(read->text.size()) > 1024) __builtin_trap();
  (void)app::readTask(*root, "c_1.md");
  app::taskCache cache;
  (void)app::scanFolder(*root, &cache, true);
  (void)root->Close();
  return 0;
}
