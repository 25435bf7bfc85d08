// Writing comments as task files: the first write of a project asks once,
// later ones go ahead; the outcome is one notice line with "Show in Folder".
// The same reveal serves every place that shows a file in the file browser.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/review/task_ops.h"
#include "app/review/task_read.h"
#include "app/review/task_write.h"
#include "app/root/problem.h"
#include "app/root/project.h"
#include "base/result.h"
#include "ui/fw/ui.h"
#include "ui/shell/plan/plan_panes.h"
#include "ui/shell/settings/asks.h"
#include "ui/shell/settings/settings_sheets.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/options.h"
#include "ui/shell/window/settings_face.h"
#include "ui/shell/window/workspace.h"
#include "ui/theme/sheet.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

constexpr std::string_view kTasksFolder = "agents/tasks";
// The desktop's file browser is named by what it shows.
constexpr std::string_view kShowInFolder = "Show in Folder";

}  // namespace

std::string tasksAskTitle(size_t ids, std::string_view root) {
  std::string what = ids == 1 ? "a task" : std::to_string(ids) + " tasks";
  std::string folder = std::filesystem::path(std::string(root)).filename().string();
  return "Write " + what + " into " + folder + "/" + std::string(kTasksFolder) + "?";
}

std::string tasksAskButton(size_t ids) { return ids == 1 ? "Write Task" : "Write Tasks"; }

std::string wroteWords(size_t written, size_t skipped, const base::Status& st) {
  std::vector<std::string> parts;
  if (written > 0)
    parts.push_back("Wrote " + (written == 1 ? std::string("1 task") : wording::Number(int64_t(written)) + " tasks") +
                    " to " + std::string(kTasksFolder));
  if (skipped > 0)
    parts.push_back(wording::Number(int64_t(skipped)) + " " + (skipped == 1 ? "task is" : "tasks are") +
                    " already done and left unchanged");
  if (!st) parts.push_back("Couldn't write all tasks: " + app::PlainError(st));
  return sentences(parts);
}

void PlanPanes::writeTasks(app::Project& p, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  if (p.tasks().TasksAgreed()) {
    ws.settingsSheets().ask.reset();
    p.tasks().WriteTasks(ids, [this](app::TasksWritten w, base::Status st) { wrote(w, st); });
    return;
  }
  ws.settings().dropAsks();
  ws.settingsSheets().ask = tasksAsk{p.Root, ids};
}

void PlanPanes::wrote(const app::TasksWritten& w, const base::Status& st) {
  std::string words = wroteWords(w.Paths.size(), w.Skipped.size(), st);
  if (words.empty()) return;
  if (w.Paths.empty()) {
    ws.say("%s", words);
    return;
  }
  std::string shown = w.Paths.size() == 1 ? w.Paths.front() : w.Dir;
  ws.sayWith(std::string(kShowInFolder), [this, shown] { reveal(shown); }, "%s", words);
}

void PlanPanes::reveal(const std::string& path) {
  if (ws.a.opts().RevealFolder) {
    ws.a.opts().RevealFolder(path);
    return;
  }
  // This host never supplies a command hook; a host that does gets the file
  // browser's own command, the folder of a file opened.
  if (ws.a.opts().Run) {
    std::error_code ec;
    std::string shown = std::filesystem::is_directory(path, ec) ? path : std::filesystem::path(path).parent_path().string();
    if (auto st = ws.a.opts().Run({"xdg-open", shown}); !st)
      ws.say("Couldn't show in Folder: %v", st.error());
  }
}

void PlanPanes::revealEarlier(app::Project& p, const std::string& id, const std::string& name) {
  for (const auto& h : p.tasks().HistoryFor(id)) {
    if (h.Name == name) {
      reveal(h.Path);
      return;
    }
  }
}

void PlanPanes::askView(fw::Ui& ui, app::Project& p, float w) {
  if (!ws.settingsSheets().ask) return;
  if (ws.settingsSheets().ask->project != p.Root) {
    ws.settingsSheets().ask.reset();
    return;
  }
  const size_t n = ws.settingsSheets().ask->ids.size();
  question card;
  card.key = "tasks-ask";
  card.label = "Write tasks into the project?";
  card.icon = "doc.text.fill";
  card.tone = 1;
  card.title = tasksAskTitle(n, p.Root);
  fw::FocusHandle writeButton;
  fw::Node& shown = card.view(ui, [&] {
    ui.Box("tasks-ask-cancel", fw::Style{}, [&] {
      theme::FooterPill(ui, "Cancel", 0, false).OnClick([this] { ws.settingsSheets().ask.reset(); });
    });
    ui.Box("tasks-ask-write", fw::Style{}, [&] {
      fw::Node& write = theme::FooterPill(ui, tasksAskButton(n), 1, false);
      writeButton = ui.Handle(write);
      write.OnClick([this] {
        ws.withProject([&](app::Project& p) {
          // A shared session's copy asks again next time; the model refuses
          // its write with its own words.
          if (!p.guest) p.tasks().AgreeTasks();
          auto ids = ws.settingsSheets().ask ? ws.settingsSheets().ask->ids : std::vector<std::string>{};
          ws.settingsSheets().ask.reset();
          p.tasks().WriteTasks(ids, [this](app::TasksWritten w, base::Status st) { wrote(w, st); });
        });
      });
    });
  }, w);
  takeKeys(ui, shown, writeButton, ws.settingsSheets().ask->focused, [this] { ws.settingsSheets().ask.reset(); });
}

}  // namespace tandrel::ui::shell
