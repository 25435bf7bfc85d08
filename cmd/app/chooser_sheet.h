// The program's own folder and file chooser, drawn as a sheet over the main
// window when the desktop has neither a file chooser portal nor zenity: a
// path field that completes folder names, and the request's button.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/desktop/chooser.h"
#include "ui/fw/ui.h"

namespace tandrel::cmd_app {

// The entries of the typed path's folder whose names start with its last
// part, folders marked with a final "/", sorted, at most 50; hidden ones only
// when the part starts with ".". Files are left out when folders_only.
std::vector<std::string> Completions(std::string_view typed, bool folders_only);
// The longest text every completion starts with, never shorter than typed.
std::string CommonStart(std::string_view typed, const std::vector<std::string>& completions);

class ChooserSheet {
 public:
  // post runs a closure on the UI thread; home is where the field starts.
  ChooserSheet(std::function<void(std::function<void()>)> post, std::string home);

  // Any thread but the UI thread: shows the sheet and waits for the person.
  // An empty answer when they cancel or the sheet is closed.
  base::Result<platform::desktop::Chosen> Ask(const platform::desktop::ChooserRequest& request);
  // Ends a waiting Ask with no answer (the program is quitting).
  void CancelAll();

  // UI thread, each frame: the sheet while a request waits.
  void View(ui::fw::Ui& ui);
  bool Showing() const;

 private:
  void answer(std::optional<platform::desktop::Chosen> chosen);
  // The typed path as the answer, when it names what the request asks for.
  void submit(bool folder);

  std::function<void(std::function<void()>)> post_;
  std::string home_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool waiting_ = false, answered_ = false, closed_ = false;
  platform::desktop::ChooserRequest request_;
  platform::desktop::Chosen result_;
  // UI thread only.
  bool asking_ = false;  // a question is shown
  bool open_ = false;    // the sheet's own flag, cleared by its dismissal
  bool fresh_ = false;   // the field still needs its caret placed
  std::string typed_, problem_;
};

}  // namespace tandrel::cmd_app
