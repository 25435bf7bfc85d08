// The tool problems of the start page: the doctor's failing rows grouped by
// fix and by what they turn off, the problem box with its copyable fixes,
// the tool status at the page's foot and the table of every tool. A fix is
// never run from here: its command is only copied.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/root/doctor_report.h"
#include "text/unicode.h"
#include "ui/fw/controls/selectable.h"
#include "ui/fw/overlay/popover.h"
#include "ui/fw/text.h"
#include "ui/fw/ui.h"
#include "ui/sheets/tools.h"
#include "ui/shell/window/app.h"
#include "ui/shell/window/welcome.h"
#include "ui/theme/heads.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/surfaces.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::shell {

namespace {

// Back quotes mark the command inside a fix's prose; they are dropped where the fix is shown as
// plain text, while command() reads them from the untouched row.
std::string withoutBackQuotes(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '`') out += c;
  return out;
}

// The project's name tells apart a tool that fails both on the machine and in the open project; an
// empty project means the row came from the machine's own check.
std::string nameWithProject(const toolProblem& p) {
  return p.project.empty() ? p.name : p.name + " (" + p.project + ")";
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Tools left out of both the problems and the table, whatever their status. The match is on the
// exact row ID.
bool hiddenTool(std::string_view id) {
  for (std::string_view h : {"tree-sitter", "clang", "claude", "codex", "rex"})
    if (id == h) return true;
  return false;
}

// Tells a tool that is absent from one that is there but fails. Found is trimmed first, so blank
// text counts as absent too; the wording of the lines, the title and the grouping all rest on this
// answer.
bool toolProblem::missing() const {
  auto f = text::TrimSpace(row.Found);
  return f.empty() || f.starts_with("not found");
}

std::string toolProblem::words() const {
  return nameWithProject(*this) + (missing() ? " not found" : " needs a fix");
}

// Picks the text to copy, from the surest source down: a Fix that is itself a command, then a
// separate FixCommand, then the first back-quoted span of the prose. "Run `brew install git`
// first" gives "brew install git". With no closing quote, or only blanks between the quotes, the
// result is empty and showFix draws no copy row.
std::string toolProblem::command() const {
  if (row.Command) return row.Fix;
  if (!row.FixCommand.empty()) return row.FixCommand;
  size_t a = row.Fix.find('`');
  if (a == std::string::npos) return "";
  size_t b = row.Fix.find('`', a + 1);
  if (b == std::string::npos) return "";
  std::string inner = row.Fix.substr(a + 1, b - a - 1);
  return text::TrimSpace(inner).empty() ? "" : inner;
}

// Gathers the rows that are neither ok nor switched off. A check that has not run adds nothing, so
// rows are only read once their results are there.
std::vector<toolProblem> toolProblems(const app::Doctor& doctor, const std::optional<app::ProjectTools>& project) {
  std::vector<toolProblem> out;
  auto add = [&](const std::vector<app::DoctorRow>& rows, const std::string& proj) {
    for (const auto& r : rows)
      if (r.Status != "ok" && r.Status != app::kStatusOff && !hiddenTool(r.ID))
        out.push_back({r, sheets::ToolName(r.ID), proj});
  };
  if (doctor.Ran) add(doctor.Rows, "");
  if (project && project->Ran) add(project->Rows, project->Name);
  // Blocking problems come first, which matters because problemBox shows only the first few lines.
  // The sort is stable, so within each half the machine's rows stay ahead of the project's, in the
  // doctor's order.
  std::stable_sort(out.begin(), out.end(),
                   [](const toolProblem& a, const toolProblem& b) { return a.row.Blocking && !b.row.Blocking; });
  return out;
}

// Merges problems that share the fix, what they turn off and whether they are missing, so one line
// can speak for all of them. Lines keep the order of their first problem, and each line has at
// least one.
std::vector<problemLine> problemLines(const std::vector<toolProblem>& problems) {
  std::vector<problemLine> lines;
  std::unordered_map<std::string, size_t> byKey;
  for (const auto& p : problems) {
    std::string key = p.row.Fix;
    // The zero byte keeps the parts apart, so that a fix ending in some words and a Disables
    // starting with them can't give the same key.
    key += '\0';
    key += p.row.Disables;
    key += '\0';
    key += p.missing() ? "true" : "false";
    auto it = byKey.find(key);
    // Problems without a fix are never merged: equal empty texts don't mean that one step would
    // mend both.
    if (it != byKey.end() && !p.row.Fix.empty()) {
      lines[it->second].push_back(p);
      continue;
    }
    lines.push_back({p});
    byKey[key] = lines.size() - 1;
  }
  return lines;
}

// Joins the names as "A, B and C" with one ending for all. The first problem can decide that
// ending because problemLines puts only problems with the same missing() into a line.
std::string lineWords(const problemLine& line) {
  if (line.empty()) return "";
  if (line.size() == 1) return line[0].words();
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (i) out += i + 1 == line.size() ? " and " : ", ";
    out += nameWithProject(line[i]);
  }
  return out + (line[0].missing() ? " not found" : " need a fix");
}

// The tooltip for one problem: what was found, then the fix. A fix that is purely a command is
// left out here, as showFix offers it for copying.
std::string problemHelp(const toolProblem& p) {
  std::vector<std::string> lines;
  auto found = text::TrimSpace(p.row.Found);
  if (!found.empty()) lines.push_back("Found: " + std::string(found));
  if (!p.row.Fix.empty() && !p.row.Command) lines.push_back(withoutBackQuotes(p.row.Fix));
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Joins the help of a line's problems and keeps each text line once, in order of first appearance.
// Grouped problems share their fix, so without this it would be repeated for every tool; the
// differing "Found:" lines all stay.
std::string linesHelp(const problemLine& line) {
  std::unordered_set<std::string> seen;
  std::string out;
  for (const auto& p : line) {
    std::string help = problemHelp(p);
    size_t at = 0;
    // Cuts at line breaks, taking the end of the text as the last one. Moving one past it makes at
    // larger than the size, which ends the loop; empty help yields one empty piece, which is
    // skipped.
    while (at <= help.size()) {
      size_t nl = help.find('\n', at);
      if (nl == std::string::npos) nl = help.size();
      std::string l = help.substr(at, nl - at);
      at = nl + 1;
      if (l.empty() || !seen.insert(l).second) continue;
      if (!out.empty()) out += '\n';
      out += l;
    }
  }
  return out;
}

// The title counts tools, not grouped lines. It says "not found" only if every tool is missing; a
// single one that is present but failing turns the whole title to "a fix".
std::string problemTitle(const std::vector<toolProblem>& problems) {
  auto n = static_cast<int64_t>(problems.size());
  std::string out = wording::Count(n, "tool");
  bool allMissing = std::all_of(problems.begin(), problems.end(), [](const toolProblem& p) { return p.missing(); });
  if (allMissing) return out + " not found";
  return out + (n == 1 ? " needs" : " need") + " a fix";
}

// Turns a row's Disables into the phrase after the dash, as "Capture of frames" to "needed for
// capture of frames". Only the listed first words lose their capital, so that a name at the start
// keeps its own.
std::string offWords(std::string_view disables) {
  if (disables.empty()) return "";
  size_t sp = disables.find(' ');
  std::string first(disables.substr(0, sp));
  std::string rest(sp == std::string_view::npos ? std::string_view() : disables.substr(sp + 1));
  if (first == "Capture" || first == "Running" || first == "Building" || first == "Regenerating")
    std::transform(first.begin(), first.end(), first.begin(), [](char c) { return char(std::tolower(c)); });
  std::string words(text::TrimSpace(first + " " + rest));
  const std::string from = "the comments' links", to = "code links";
  // The search goes on behind the replacement, so text just put in is never searched again.
  for (size_t at = words.find(from); at != std::string::npos; at = words.find(from, at + to.size()))
    words.replace(at, from.size(), to);
  return "needed for " + words;
}

// The table's rows: the machine's tools, then those of the project that add something. Unlike
// toolProblems it keeps tools that are ok or off.
std::vector<toolEntry> toolEntries(const app::Doctor& doctor, const std::optional<app::ProjectTools>& project) {
  std::vector<toolEntry> out;
  std::unordered_map<std::string, std::string> found;
  for (const auto& r : doctor.Rows) {
    if (hiddenTool(r.ID)) continue;
    found[r.ID] = r.Found;
    out.push_back({"doctor-" + r.ID, sheets::ToolName(r.ID), r});
  }
  if (project && project->Ran) {
    for (const auto& r : project->Rows) {
      auto it = found.find(r.ID);
      // A project row that is ok and found the very same thing as the machine's would only repeat
      // it. One with another Found, or a status other than ok, gets a row of its own.
      if (it != found.end() && it->second == r.Found && r.Status == "ok") continue;
      if (hiddenTool(r.ID)) continue;
      // The longer prefix keeps this key distinct from the machine's row for the same tool in the
      // same column.
      out.push_back({"doctor-project-" + r.ID, sheets::ToolName(r.ID) + " (" + project->Name + ")", r});
    }
  }
  return out;
}

// Reads a dotted version out of Found, or gives an empty string when there is none, for which
// toolTable writes "Found" instead.
std::string versionOf(const app::DoctorRow& row) {
  if (row.ID == "login-env") return "";
  std::string_view f = row.Found;
  std::string_view text;
  // Narrows the search so that digits in a path aren't taken for a version. "/opt/x1.2/git (git
  // version 2.39.1)" is read from the bracket on, "2.39.1 at /opt/x1.2" up to the path, and a bare
  // path not at all.
  if (size_t p = f.find(" ("); p != std::string_view::npos) text = f.substr(p);
  else if (size_t q = f.find(" at /"); q != std::string_view::npos) text = f.substr(0, q);
  else if (f.starts_with("/")) return "";
  else text = f;
  // The first run of digits followed by at least one dot and digits.
  for (size_t i = 0; i < text.size();) {
    if (!isDigit(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && isDigit(text[j])) ++j;
    size_t end = j;
    // A dot counts only with a digit after it, so "1.20.3." ends at "1.20.3".
    while (end + 1 < text.size() && text[end] == '.' && isDigit(text[end + 1])) {
      end += 1;
      while (end < text.size() && isDigit(text[end])) ++end;
    }
    // Digits without a dotted part are passed over: "build 8, 1.20" gives "1.20", not "8".
    if (end > j) return std::string(text.substr(i, end - i));
    i = j;
  }
  return "";
}

// The drawing.

void startPage::showFix(fw::Ui& ui, const toolProblem& p) {
  const theme::Tokens& t = theme::For(ui);
  auto& st = state_;
  // The project is part of the key, as the same tool can fail in both checks and each needs its
  // own button.
  std::string k = "show-fix-" + p.row.ID + "-" + p.project;
  fw::Node* button = nullptr;
  ui.Box(k, fw::Style{}, [&] {
    button = &theme::PillButton(ui, "Show Fix", 0, false);
    button->OnClick([this, k] {
      auto& s = state_;
      s.fixOpen = s.fixOpen == k ? "" : k;
    });
  });
  bool open = st.fixOpen == k;
  fw::PopoverOptions po;
  // The popover gets a local flag, since the lasting state is a key and not a bool. If the flag
  // comes back false while fixOpen still names this key, the key is cleared at the end.
  po.open = &open;
  po.anchor = ui.Handle(*button);
  po.offset = {0, 6};
  std::string cmd = p.command();
  fw::Popover(ui, k + "-popover", po, [&] {
    fw::Style panel;
    panel.padding = fw::Edges(12, 14);
    panel.width = 380;
    panel.Gap(8);
    fw::Node& col = ui.Column(k + "-panel", panel, [&] {
      // When Fix is itself the command, it appears only below, in the copyable text.
      if (!p.row.Command) {
        fw::TextStyle ts;
        ts.size = 12;
        ts.color = t.TextBody;
        ui.Text("fix", withoutBackQuotes(p.row.Fix), ts);
      }
      if (!cmd.empty()) {
        fw::TextStyle ms;
        ms.size = 12;
        ms.family = fw::Family::Mono;
        ms.color = t.Text;
        fw::Selectable(ui, ui.Text(k + "-command", cmd, ms));
        fw::Style at;
        at.align_self = fw::Align::Start;
        ui.Box(k + "-copy", at, [&] {
          // The label compares the command, not the key, so it reads "Copied" until another
          // command is copied.
          theme::PillButton(ui, st.copiedFix == cmd ? "Copied" : "Copy", 0, false).OnClick([this, cmd] {
            a.writeClipboard(cmd);
            state_.copiedFix = cmd;
          });
        });
      }
    });
    theme::MenuSurface(ui, col);
  });
  if (!open && st.fixOpen == k) st.fixOpen.clear();
}

void startPage::problemBox(fw::Ui& ui, const std::vector<toolProblem>& problems) {
  const theme::Tokens& t = theme::For(ui);
  const auto& warn = t.Tone(4);
  auto lines = problemLines(problems);
  ui.Box("tool-problems", fw::Style{}, [&] {
    fw::Node& box = theme::Notice(ui, 4, [&] {
      fw::Style row;
      row.axis = fw::Axis::Row;
      row.Gap(8);
      row.align_items = fw::Align::Center;
      ui.Row("title-row", row, [&] {
        theme::Icon(ui, "exclamationmark.triangle.fill", 13, warn.Mark);
        fw::TextStyle ts;
        ts.size = 13;
        ts.weight = 600;
        ts.color = warn.Text;
        ui.Text("tool-problems-title", problemTitle(problems), ts);
      });
      // At most four lines are drawn; the rest are counted below and reached through the table of
      // all tools.
      for (size_t i = 0; i < lines.size() && i < 4; ++i) {
        const auto& line = lines[i];
        const auto& first = line[0];
        ui.Row("tool-problem-" + first.row.ID + "-" + first.project, row, [&] {
          fw::Style words;
          words.axis = fw::Axis::Row;
          words.Gap(6);
          words.align_items = fw::Align::Baseline;
          words.grow = 1;
          words.min_width = 0;
          ui.Row("words", words, [&] {
            fw::TextStyle ts;
            ts.size = 13;
            ts.color = t.Text;
            fw::Style fixed;
            // The problem's own words keep their width; the muted reason beside them may shrink to
            // nothing, so a narrow window cuts that first.
            fixed.shrink = 0;
            ui.Text("line", lineWords(line), ts, fixed);
            // The first problem's Disables and Fix stand for the whole line, as both are part of
            // the grouping key.
            std::string off = offWords(first.row.Disables);
            if (!off.empty()) {
              fw::TextStyle os;
              os.size = 12;
              os.color = t.TextMutedOnFill;
              os.wrap = false;
              fw::Style shrinking;
              shrinking.min_width = 0;
              ui.Text("off", "— " + off, os, shrinking);
            }
          });
          if (!first.row.Fix.empty()) showFix(ui, first);
        }).Tooltip(linesHelp(line));
      }
      if (lines.size() > 4) {
        // Counts the tools in the lines left out, not the lines: two hidden lines with three tools
        // and one make "+4 more".
        size_t hidden = 0;
        for (size_t i = 4; i < lines.size(); ++i) hidden += lines[i].size();
        fw::Style at;
        at.align_self = fw::Align::Start;
        at.margin.left = -8;
        ui.Box("tool-problems-more", at, [&] {
          theme::GhostButton(ui, "+" + std::to_string(hidden) + " more", false)
              .Tooltip("View all tools")
              .OnClick([this] { state_.toolsOpen = true; });
        });
      }
    });
    box.style.Gap(8);
  });
}

void startPage::toolTable(fw::Ui& ui, const app::Doctor& doctor, const std::optional<app::ProjectTools>& project) {
  const theme::Tokens& t = theme::For(ui);
  fw::Style col;
  col.Gap(4);
  ui.Column("doctor-table", col, [&] {
    for (const auto& e : toolEntries(doctor, project)) {
      std::string found(text::TrimSpace(e.row.Found));
      std::string tip = found;
      if (!e.row.Source.empty()) tip += "\n" + theme::Capitalized(e.row.Source);
      fw::Style row;
      row.axis = fw::Axis::Row;
      row.Gap(10);
      row.align_items = fw::Align::Baseline;
      fw::Node& r = ui.Row(e.key, row, [&] {
        fw::TextStyle ns;
        ns.size = 12;
        ns.color = t.Text;
        ns.wrap = false;
        fw::Style name;
        name.width = 150;
        name.shrink = 0;
        ui.Text("name", e.name, ns, name);
        fw::TextStyle ss;
        ss.size = 12;
        ss.wrap = false;
        std::string state;
        // Off is tested first, because it is not ok either and would otherwise be shown as a
        // fault.
        if (e.row.Status == app::kStatusOff) {
          // Said once, with nothing to fix: it can't run on this machine.
          state = found;
          ss.color = t.TextMuted;
        } else if (e.row.Status != "ok" && !found.empty() && !std::string_view(e.row.Found).starts_with("not found")) {
          state = "Needs a fix";
          ss.color = t.Tone(4).Text;
        } else if (e.row.Status == "ok") {
          state = versionOf(e.row);
          if (state.empty()) state = "Found";
          ss.color = t.TextMuted;
        } else {
          state = "Not found";
          ss.color = t.Tone(4).Text;
        }
        fw::Style shrinking;
        shrinking.min_width = 0;
        ui.Text("state", state, ss, shrinking);
      });
      r.label = e.name;
      r.tooltip = tip;
    }
    if (project && project->Running)
      theme::Busy(ui, "", "Checking tools for " + project->Name, "Checking tools for " + project->Name + "…");
  });
}

void startPage::toolStatus(fw::Ui& ui, const app::Doctor& doctor, const std::optional<app::ProjectTools>& project,
                     const std::vector<toolProblem>& problems) {
  // Nothing is drawn until the first check has at least started; from then on a busy line stands
  // in until there is a result.
  if (!doctor.Running && !doctor.Ran) return;
  auto& st = state_;
  fw::Style row;
  row.axis = fw::Axis::Row;
  row.Gap(6);
  row.align_items = fw::Align::Center;
  ui.Row("doctor", row, [&] {
    if (!doctor.Ran) {
      theme::Busy(ui, "doctor-summary", "Checking tools", "Checking tools…");
      return;
    }
    fw::Node* button = nullptr;
    ui.Box("doctor-details", fw::Style{}, [&] {
      button = &theme::DisclosureButton(ui, problems.empty() ? "Tools" : "All tools", false);
      button->checked = st.toolsOpen;
      button->OnClick([this] { state_.toolsOpen = !state_.toolsOpen; });
    });
    fw::PopoverOptions po;
    // The same flag is set by the "+N more" button of problemBox, so either one opens this
    // popover. It grows upwards, its bottom left held to the button's top left, as the status sits
    // at the page's foot.
    po.open = &st.toolsOpen;
    po.anchor = ui.Handle(*button);
    po.anchor_point = fw::Attach::TopLeft;
    po.popover_point = fw::Attach::BottomLeft;
    po.offset = {0, -6};
    fw::Popover(ui, "doctor-popover", po, [&] {
      fw::Style panel;
      panel.padding = fw::Edges(12, 14);
      fw::Node& p = ui.Column("doctor-panel", panel, [&] { toolTable(ui, doctor, project); });
      theme::MenuSurface(ui, p);
    });
  });
}

}  // namespace tandrel::ui::shell
