// The add-agent sheet's list and consent pages.
#include "ui/sheets/addagent.h"

#include <algorithm>
#include <cctype>

#include "ui/fw/controls/buttons.h"
#include "ui/fw/painter.h"
#include "ui/theme/filter.h"
#include "ui/theme/kit.h"
#include "ui/theme/sheet.h"
#include "ui/theme/tokens.h"
#include "ui/theme/words.h"
#include "wording/wording.h"

namespace tandrel::ui::sheets {
namespace {

// Draws one sheet with two pages: the filtered list of offers while Consent is empty, and the
// chosen plan once it is set. View is the way in on every rebuild; it picks the page, adds the
// error rows and builds the footer. Clicks leave through the choose, install and cancel callbacks,
// and the owner reports progress by changing fields such as Choosing, Consent, Installing and
// Done, which the next build reads. Helpers for filtering and wording keep no state of their own.
std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, hence the cast. It works byte by
  // byte, so multi-byte characters are not folded as characters.
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace

// Version and How are not searched. The fields are joined by single spaces, so a filter can match
// across a border: "coder writes" is found where an id "coder" is followed by a description
// starting "Writes".
bool matches(const AddOffer& o, std::string_view filter) {
  std::size_t a = 0, b = filter.size();
  while (a < b && std::isspace(static_cast<unsigned char>(filter[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(filter[b - 1]))) --b;
  // Nothing is left after trimming, so a blank filter lets each offer through.
  if (a == b) return true;
  const std::string q = lower(filter.substr(a, b - a));
  return lower(o.Name + " " + o.ID + " " + o.Description).find(q) != std::string::npos;
}

// Only 1 takes the singular. listView draws no row at 0, so that count does not reach here from
// it.
std::string leftOutWords(int n) {
  if (n == 1) return "1 configured agent was left out";
  return wording::Number(n) + " configured agents were left out";
}

std::string downloadWords(int64_t done, int64_t total) {
  done = std::max<int64_t>(done, 0);
  if (total <= 0) return "Downloading " + wording::Bytes(done);
  return "Downloading " + wording::Bytes(done) + " of " + wording::Bytes(total);
}

double downloadFraction(int64_t done, int64_t total) {
  if (total <= 0) return 0;
  // Both sides become double before dividing; in integers 500000 / 1000000 would be 0 instead of
  // 0.5.
  return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

// The first callback fills the descriptive side, the second the side with the reason or the
// button. Node keys are built from the offer's ID, so IDs must differ within the list.
void AddAgentSheet::offerRow(fw::Ui& ui, card& c, const AddOffer& o, const AddAgentFuncs& f) {
  const std::string k = "add-agent-" + o.ID;
  row(
      ui, c, k, "", 0,
      [&] {
        fw::Style ls;
        ls.axis = fw::Axis::Row;
        ls.Gap(8);
        ls.align_items = fw::Align::Center;
        ls.min_width = 0;
        ui.Row({}, ls, [&] {
          oneLine(theme::Strong(ui, o.Name), true).key = k + "-name";
          if (!o.Version.empty()) oneLine(theme::Muted(ui, o.Version), false).key = k + "-version";
        });
        if (!o.Description.empty()) {
          const std::string d = o.Description;
          fw::Node& line = oneLine(theme::Muted(ui, d), true);
          line.key = k + "-line";
          // The line is held to one row, so the tooltip carries the whole description.
          line.tooltip = d;
        }
      },
      [&] {
        // A reason takes the place of both How and the button, so an offer that can't be installed
        // can't be chosen either.
        if (!o.Reason.empty()) {
          fw::Node& r = oneLine(theme::ToneText(ui, 4, o.Reason), true);
          r.text_style.weight = 500;
          r.key = k + "-reason";
          return;
        }
        oneLine(theme::Muted(ui, o.How), true).key = k + "-how";
        // One pending choice disables the button of every offer, but only the chosen one reads
        // "Loading…".
        fw::Node& b = theme::PillButton(ui, Choosing == o.ID ? "Loading…" : "Select", 0, !Choosing.empty());
        b.key = k + "-choose";
        // The label names the agent, because the visible word is the same on each row.
        b.label = "Select " + o.Name;
        if (Choosing.empty())
          b.on_click = [fn = f.choose, id = o.ID] {
            if (fn) fn(id);
          };
      });
}

void AddAgentSheet::listView(fw::Ui& ui, const AddAgentFuncs& f) {
  head(ui, "Add Agent", "");
  theme::Filter filter;
  filter.Key = "add-agent-filter";
  filter.Label = "Filter agents";
  filter.Placeholder = "Filter agents";
  // Focus is asked for only on the first list build after opening; asking on each rebuild would
  // keep pulling it back to the filter.
  filter.Focus = !filterShown;
  theme::FilterCapsule(ui, &Filter, filter);
  filterShown = true;
  group(ui, "add-agent-list", "", [&](card& c) {
    // Records whether an offer passed the filter, which decides between the notes below. While
    // loading, neither "no agents" note is drawn, though offers already present are still listed.
    bool any = false;
    for (const AddOffer& o : Offers) {
      if (!matches(o, Filter)) continue;
      any = true;
      offerRow(ui, c, o, f);
    }
    if (Loading) {
      noteRow(ui, c, "add-agent-loading", [&] { theme::Busy(ui, "add-agent-loading-line", "Loading agents", "Loading agents…"); });
    } else if (!any) {
      // Offers exist but the filter hides them all; the other branch is for a list that is truly
      // empty.
      if (!Offers.empty())
        noteRow(ui, c, "add-agent-none", [&] { theme::Muted(ui, "No matching agents.").key = "add-agent-none-line"; });
      else
        noteRow(ui, c, "add-agent-empty", [&] { theme::Muted(ui, "No agents available.").key = "add-agent-empty-line"; });
    }
    // Each error of the listing on its own row, never run together.
    const std::vector<std::string> listErrors = errorLines(ListError);
    // The first error keeps the plain key and later ones are numbered from 2, so index 1 gets
    // "add-agent-list-error-2".
    for (size_t i = 0; i < listErrors.size(); ++i)
      stateRow(ui, c, i ? "add-agent-list-error-" + std::to_string(i + 1) : std::string("add-agent-list-error"), 2,
               listErrors[i], listErrors[i]);
    // An agent the settings name that can't be offered is said here too:
    // this is where a person looks for it.
    if (LeftOut > 0) {
      stateRow(ui, c, "add-agent-left-out", 2, leftOutWords(LeftOut), LeftOutHelp);
    }
  });
}

// Consent must be set, as it is dereferenced unchecked; View calls this only then. Most empty
// fields simply draw no row.
void AddAgentSheet::consentView(fw::Ui& ui) {
  const AddConsent& p = *Consent;
  head(ui, "Add " + p.Name, p.Version.empty() ? "" : "Version " + p.Version);
  group(ui, "add-agent-consent", "", [&](card& c) {
    if (!p.Authors.empty()) field(ui, c, "Made by", p.Authors, false);
    if (!p.Repository.empty()) field(ui, c, "Repository", p.Repository, true);
    if (!p.License.empty()) field(ui, c, "License", p.License, false);
    if (!p.Runs.empty()) field(ui, c, "Runs", p.Runs, true);
    // Checksum and Kept in belong to a download, so without one they are not drawn even if filled.
    if (!p.Downloads.empty()) {
      field(ui, c, "Downloads", p.Downloads, true);
      if (!p.Checksum.empty()) {
        field(ui, c, "Checksum", p.Checksum, true);
      } else {
        // A missing checksum is stated in a row of its own instead of being left out, so the
        // person sees it before installing.
        formRow(ui, c, "", "Checksum", [&] {
          fw::Node& n = theme::ToneText(ui, 4, "No checksum published");
          n.text_style.weight = 500;
          n.key = "add-agent-no-checksum";
          n.tooltip = "The registry has nothing to check the download against. Tandrel records the hash of what arrives.";
        });
      }
      field(ui, c, "Kept in", p.KeptIn, true);
    }
    if (!p.Note.empty())
      noteRow(ui, c, "add-agent-note", [&] { theme::Caption(ui, p.Note).key = "add-agent-note-line"; });
    // A plan without a download shows no progress here, even while it is installing.
    if (Installing && !p.Downloads.empty()) {
      noteRow(ui, c, "add-agent-progress", [&] {
        fw::Style rs;
        rs.axis = fw::Axis::Row;
        rs.Gap(8);
        rs.align_items = fw::Align::Center;
        const theme::Tokens& t = theme::For(ui);
        ui.Row({}, rs, [&] {
          // With an unknown size there is no fraction to draw, so a spinner stands in for the bar.
          // The text line follows in both cases.
          if (Total <= 0) {
            fw::Spinner(ui, "add-agent-spinner", 10).label = "Downloading";
          } else {
            fw::Style bs;
            bs.width = 160;
            bs.height = 4;
            bs.shrink = 0;
            progressBar(ui, "add-agent-bar", bs, downloadFraction(Done, Total), "Download");
          }
          fw::TextStyle ts;
          ts.size = 12;
          ts.color = t.TextBody;
          ts.max_lines = 1;
          ts.wrap = false;
          ui.Text("add-agent-progress-line", downloadWords(Done, Total), ts);
        });
      });
    }
  });
}

void AddAgentSheet::View(fw::Ui& ui, const AddAgentFuncs& f) {
  if (!Open) {
    // Forgetting this while closed lets the next opening focus the filter again.
    filterShown = false;
    return;
  }
  panel(
      ui, "add-agent-sheet", &Open,
      [&] {
        if (Consent)
          consentView(ui);
        else
          listView(ui, f);
        errorGroup(ui, "add-agent-error", Error);
      },
      [&] {
        fw::Node& cancel = theme::FooterPill(ui, "Cancel", 0, false);
        cancel.key = "add-agent-cancel";
        // Captures this, so the record must outlive the handler. The callback runs before Open is
        // cleared, and the button stays enabled during an install.
        cancel.on_click = [this, fn = f.cancel] {
          if (fn) fn();
          Open = false;
        };
        if (!Consent) return;
        fw::Node& install = theme::FooterPill(ui, "Install", 1, Installing);
        install.key = "add-agent-install";
        // The handler is left off as well as the button disabled, so a second click can't start
        // another install.
        if (!Installing)
          install.on_click = [fn = f.install] {
            if (fn) fn();
          };
      },
      580);
}

}  // namespace tandrel::ui::sheets
