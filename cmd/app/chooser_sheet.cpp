/*
 * Turns a blocking question from a worker thread into a sheet drawn and answered on the UI thread.
 * Ask stores the request under mu_, posts a closure that resets the sheet's state, and sleeps on
 * cv_. View then draws the sheet, and its field and buttons lead to answer, which stores the
 * result and wakes Ask. The request, the result and the waiting flags are shared under mu_, while
 * the sheet's own flags and text stay on the UI thread and take no lock.
 */
#include "cmd/app/chooser_sheet.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "ui/fw/controls/text_input.h"
#include "ui/sheets/kit.h"
#include "ui/theme/kit.h"

namespace tandrel::cmd_app {
namespace {

namespace fw = ui::fw;
namespace sheets = ui::sheets;
namespace theme = ui::theme;

namespace fs = std::filesystem;
namespace desktop = platform::desktop;
constexpr size_t kMostCompletions = 50;

bool isFolderPath(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> Completions(std::string_view typed, bool folders_only) {
  const size_t slash = typed.rfind('/');
  // Without a slash there is no folder to list, so "shop" completes to nothing, while "/a/sh"
  // splits into "/a/" and "sh".
  if (slash == std::string_view::npos) return {};
  const std::string folder(typed.substr(0, slash + 1));
  const std::string_view part = typed.substr(slash + 1);
  std::vector<std::string> out;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing, since half-typed paths
  // are normal here; the loop just ends.
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(part) || (name.starts_with(".") && !part.starts_with("."))) continue;
    const bool dir = isFolderPath(it->path().string());  // a link to a folder counts as one
    if (!dir && folders_only) continue;
    out.push_back(folder + name + (dir ? "/" : ""));
  }
  // Sorted before the cut, so the entries kept are the first in byte order, not whichever the
  // directory yielded first.
  std::sort(out.begin(), out.end());
  if (out.size() > kMostCompletions) out.resize(kMostCompletions);
  return out;
}

std::string CommonStart(std::string_view typed, const std::vector<std::string>& completions) {
  if (completions.empty()) return std::string(typed);
  std::string common = completions.front();
  for (const std::string& c : completions) {
    size_t n = 0;
    while (n < common.size() && n < c.size() && common[n] == c[n]) ++n;
    // The common text only ever shrinks: "/a/shop/" against "/a/shortcut/" leaves "/a/sho".
    common.resize(n);
  }
  return common.size() > typed.size() ? common : std::string(typed);
}

ChooserSheet::ChooserSheet(std::function<void(std::function<void()>)> post, std::string home)
    : post_(std::move(post)), home_(std::move(home)) {
  // The final slash makes the first listing show what is inside the home folder; without it the
  // last part would be matched against the home folder's siblings.
  if (!home_.empty() && home_.back() != '/') home_ += '/';
}

base::Result<desktop::Chosen> ChooserSheet::Ask(const desktop::ChooserRequest& request) {
  std::unique_lock lock(mu_);
  if (closed_) return desktop::Chosen{};
  // One question at a time: a second waits for the first.
  cv_.wait(lock, [&] { return !waiting_ || closed_; });
  if (closed_) return desktop::Chosen{};
  waiting_ = true;
  answered_ = false;
  request_ = request;
  result_.clear();
  // post_ runs without mu_ held, and its closure needs no lock because it touches only UI thread
  // fields.
  lock.unlock();
  post_([this] {
    asking_ = open_ = true;
    fresh_ = true;
    typed_ = home_;
    problem_.clear();
  });
  lock.lock();
  // The condition also covers an answer given before this wait starts. If CancelAll ends it
  // unanswered, result_ is still the one cleared above, so the caller gets an empty answer.
  cv_.wait(lock, [&] { return answered_ || closed_; });
  waiting_ = false;
  desktop::Chosen got = std::move(result_);
  // A second Ask sleeps on the same cv_ until waiting_ is false, so it has to be woken here.
  cv_.notify_all();
  return got;
}

void ChooserSheet::CancelAll() {
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

bool ChooserSheet::Showing() const { return asking_; }

void ChooserSheet::answer(std::optional<desktop::Chosen> chosen) {
  asking_ = open_ = false;
  std::lock_guard lock(mu_);
  result_ = chosen.value_or(desktop::Chosen{});
  answered_ = true;
  cv_.notify_all();
}

void ChooserSheet::submit(bool folder) {
  // Tab leaves a slash after a folder, so "/a/shop/" is answered as "/a/shop"; a lone "/" is kept.
  std::string path = typed_;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (folder && !isFolderPath(path)) {
    problem_ = "Choose a folder that exists.";
    return;
  }
  auto checked = desktop::CheckedAnswer({path});
  if (!checked) {
    problem_ = "Choose a file that exists.";
    return;
  }
  answer(*checked);
}

void ChooserSheet::View(ui::fw::Ui& ui) {
  if (!asking_) return;
  if (!open_) {
    // Closed by its backdrop or the dismiss key between frames.
    answer(std::nullopt);
    return;
  }
  desktop::ChooserRequest r;
  {
    // The request is copied so that mu_ is free while the sheet is built; answer locks the same
    // non-recursive mutex.
    std::lock_guard lock(mu_);
    r = request_;
  }
  // Keys and clicks arrive between frames: the handlers hold only this.
  auto choose = [this, folder = r.folder] { submit(folder); };
  sheets::panel(
      ui, "chooser", &open_,
      [&] {
        sheets::head(ui, r.title, r.message);
        fw::TextInputOptions o;
        o.placeholder = "/path/to/folder";
        o.on_submit = choose;
        o.on_key = [this, folders = r.folder](const fw::KeyEvent& e, fw::TextEdit& edit) {
          if (e.down && e.key == "Escape") {
            answer(std::nullopt);
            return true;
          }
          if (!e.down || e.key != "Tab") return false;
          // Tab completes as far as the folder's entries agree.
          const std::string done = CommonStart(edit.text(), Completions(edit.text(), folders));
          edit.Replace(0, edit.size(), done);
          edit.Select(edit.size(), edit.size());
          return true;
        };
        fw::TextInputHandle input = fw::TextInput(ui, "chooser-path", &typed_, o);
        if (fresh_) {
          // The field opens at the home folder with the caret after it.
          int points = 0;
          // Select is given characters, not bytes: UTF-8 continuation bytes are skipped, so a
          // two-byte "é" counts once.
          for (unsigned char c : typed_) points += (c & 0xC0) != 0x80;
          input.Focus();
          input.Select(points, points);
          fresh_ = false;
        }
        if (!problem_.empty()) theme::ToneText(ui, 4, problem_);
        for (const std::string& c : Completions(typed_, r.folder)) {
          fw::Node& n = theme::Muted(ui, c);
          // A click only fills the field, and a folder's final slash makes the next frame list its
          // contents. The text is captured by value because this list is gone by the time the
          // click arrives.
          n.As(fw::Role::Button).Label(c).OnClick([this, c] { typed_ = c; });
        }
      },
      [&] {
        theme::GhostButton(ui, "Cancel", false).OnClick([this] { answer(std::nullopt); });
        const std::string button = r.button.empty() ? "Choose" : r.button;
        theme::ControlButton(ui, button, button, false, 13).OnClick(choose);
      },
      520);
}

}  // namespace tandrel::cmd_app
