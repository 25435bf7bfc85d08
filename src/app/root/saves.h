// The write-behind saver of the model's small JSON settings files: the
// calling thread only encodes and hands bytes over; one writer thread per
// path puts the newest content on disk, so a burst of saves of one file costs
// at most two writes, and readers in the process see the newest content
// before it reached the disk.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/context.h"
#include "base/json.h"
#include "base/log.h"
#include "base/result.h"
#include "base/sync.h"

namespace tandrel::app {

// Settings files larger than this read as no content: they are a few KiB.
inline constexpr int64_t kSettingsReadLimit = 8 << 20;

// The registry of savers, one per path. The process has one (Saves::Process);
// tests make their own with a write function that they control.
class Saves {
 public:
  using WriteFunc = std::function<base::Status(const std::string& path, std::string_view data)>;
  // Writes with paths::WriteFileAtomic, mode 0600.
  Saves();
  explicit Saves(WriteFunc write);
  // Joins every writer; what they hold still reaches the disk first.
  ~Saves();
  Saves(const Saves&) = delete;
  Saves& operator=(const Saves&) = delete;

  static Saves& Process();

  void SaveFile(std::string_view path, std::string_view what, std::string data);
  // Two-space indentation, no final newline; an encoding failure is logged
  // "app: WHAT: ERR" and nothing is saved.
  template <class T>
  void SaveJSON(std::string_view path, std::string_view what, const T& value) {
    auto text = base::ToJsonIndent(value, "", "  ");
    if (!text) {
      base::Log("app", "%s: %v", what, text.error());
      return;
    }
    SaveFile(path, what, std::move(*text));
  }
  // The content last handed in, else the file on disk, else none.
  std::optional<std::string> SavedFile(std::string_view path, std::string_view what);
  // Read-modify-write under the path's lock; an edit giving none saves nothing.
  // edit must not call back into the saver for the same path.
  void EditFile(std::string_view path, std::string_view what,
                const std::function<std::optional<std::string>(std::optional<std::string>)>& edit);
  // Waits for the writers running now, until ctx ends.
  void WaitSaves(const base::Context& ctx);

 private:
  struct saver {
    std::string path;
    std::string what;
    std::mutex mu;
    std::string next;
    bool pending = false;
    std::optional<std::string> last;
    std::optional<base::Signal> done;
    std::jthread writer;
  };
  saver& saverOf(std::string_view path, std::string_view what);
  // With s.mu held.
  void save(saver& s, std::string data);
  std::optional<std::string> current(saver& s);
  void write(saver& s);

  WriteFunc write_;
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<saver>, std::less<>> savers_;
};

// The process's saver, as every settings file uses it.
inline void saveFile(std::string_view path, std::string_view what, std::string data) {
  Saves::Process().SaveFile(path, what, std::move(data));
}
template <class T>
void saveJSON(std::string_view path, std::string_view what, const T& value) {
  Saves::Process().SaveJSON(path, what, value);
}
inline std::optional<std::string> savedFile(std::string_view path, std::string_view what) {
  return Saves::Process().SavedFile(path, what);
}
inline void editFile(std::string_view path, std::string_view what,
                     const std::function<std::optional<std::string>(std::optional<std::string>)>& edit) {
  Saves::Process().EditFile(path, what, edit);
}
inline void waitSaves(const base::Context& ctx) { Saves::Process().WaitSaves(ctx); }

// A settings file read straight from disk: a regular file, a final link not
// followed, at most kSettingsReadLimit bytes; none for anything else. A FIFO
// is never opened for reading, so this never blocks.
std::optional<std::string> readSettingsFile(const std::string& path);

}  // namespace tandrel::app
