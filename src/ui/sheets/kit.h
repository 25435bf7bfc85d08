// The kit every modal sheet and settings page is built from: the sheet frame
// and its head, groups and cards of rows with their separators, the row
// kinds, status lines, path values, inline code, disclosures, pills, the
// pop-up choice menu and two text functions. Immediate-mode builders: each
// adds its elements as the next children of the element being filled and
// colours them from the theme's set; keys are given exactly as the caller
// passes them, with the documented suffixes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/theme/heads.h"

namespace tandrel::ui::sheets {

using Body = std::function<void()>;
// Receives the full value to put on the clipboard.
using CopyFn = std::function<void(const std::string&)>;

// The row counter of one card while its rows are built; made fresh by
// cardBox or pageCard for one call of the body.
struct card {
  int rows = 0;
  float padX = 0;   // horizontal padding of rows, right inset of separators
  float padY = 0;   // vertical padding of rows
  float least = 0;  // least height of a row
  // Before each row: a hairline (from inset to padX from the right) unless
  // this is the card's first row; then the row is counted.
  void next(fw::Ui& ui, float inset);
};
using CardBody = std::function<void(card&)>;

// Where an open sheet sits; kept in the dialog's storage under "top".
struct sheetTop {
  float at = 0;
  bool set = false;
};
// The top of a sheet h high in a window whose content is H high.
float openingAt(float H, float h);
// The greatest height of a sheet whose top is at.
float sheetMaxHeight(float H, float at);

// --- The frame --------------------------------------------------------------

// The modal sheet bound to *open, width wide, keyed key (the sheet's own
// key). Draws nothing when *open is false; a backdrop click or the dismiss
// key clears it. Its body scrolls ("sheet-scroll"); foot goes in the
// footer row ("sheet-footer").
void panel(fw::Ui& ui, fw::Key key, bool* open, const Body& body, const Body& foot, float width);
// "sheet-head": the title ("sheet-title") and a muted subtitle ("sheet-subtitle").
void head(fw::Ui& ui, std::string_view title, std::string_view subtitle);

// --- Groups and cards ------------------------------------------------------

void group(fw::Ui& ui, std::string_view key, std::string_view heading, const CardBody& body);
fw::Node& groupHeading(fw::Ui& ui, std::string_view text);
void cardBox(fw::Ui& ui, std::string_view key, const CardBody& body);
void pageGroup(fw::Ui& ui, std::string_view key, std::string_view heading, const CardBody& body);
fw::Node& pageHeading(fw::Ui& ui, std::string_view text);
void pageCard(fw::Ui& ui, std::string_view key, const CardBody& body);
void groupNoted(fw::Ui& ui, std::string_view key, std::string_view heading, std::string_view note_key,
                std::string_view note, std::string_view note_help, const CardBody& body);
// Nothing when text is empty; else a group key+"-group" with a row for each
// error it holds (key, then key+"-2" …).
void errorGroup(fw::Ui& ui, std::string_view key, std::string_view text);
// The errors a text holds, one a line (a joined error's), each with its first
// letter upper-cased.
std::vector<std::string> errorLines(std::string_view text);
void codeSection(fw::Ui& ui, std::string_view key, std::string_view heading, std::string_view code_key,
                 std::string_view code);

// --- Rows (each calls next of its card first) ------------------------------

fw::Node& row(fw::Ui& ui, card& c, std::string_view key, std::string_view icon, int tone, const Body& body,
              const Body& trailing = {});
// Returns the label element.
fw::Node& formRow(fw::Ui& ui, card& c, std::string_view key, std::string_view label, const Body& body);
void noteRow(fw::Ui& ui, card& c, std::string_view key, const Body& body);
void field(fw::Ui& ui, card& c, std::string_view label, std::string_view value, bool mono);
void pathField(fw::Ui& ui, card& c, std::string_view key, std::string_view label, std::string_view value,
               const CopyFn& copy);
// Returns the text field (key+"-field") of the row key+"-row".
fw::Node& textRow(fw::Ui& ui, card& c, std::string_view key, std::string_view label, std::string* text,
                  std::function<void()> on_submit, std::string_view placeholder = {}, bool focus = false);
// Kinds: 1 information, 2 warning, 3 error, any other good.
fw::Node& stateRow(fw::Ui& ui, card& c, std::string_view key, int kind, std::string_view text,
                   std::string_view help, const Body& trailing = {});

// --- Free-standing lines ---------------------------------------------------

fw::Node& statusLine(fw::Ui& ui, std::string_view key, int kind, std::string_view text, std::string_view help,
                     const Body& trailing = {});
void pathValue(fw::Ui& ui, std::string_view key, std::string_view value, const CopyFn& copy);
void codeIn(fw::Ui& ui, std::string_view key, std::string_view code);
void disclosed(fw::Ui& ui, std::string_view key, std::string_view label, bool& open, const Body& body);

// --- Pills, choice menus, text ---------------------------------------------

fw::Node& rowPill(fw::Ui& ui, std::string_view key, std::string_view label);
// A style that grows by grow and may narrow below its content.
fw::Style shrinks(float grow = 0);
// n on one line, cut with "…" at the width it is given; a shrinking one gives
// way to its neighbours in a row. Returns n.
fw::Node& oneLine(fw::Node& n, bool shrinks);
// A bar keyed key in style, rounded, in the theme's track colour, filled
// from the left to frac of its width (never narrower than its height once
// frac is above 0) in the accent; labelled label, with the whole percent as
// its value.
fw::Node& progressBar(fw::Ui& ui, fw::Key key, const fw::Style& style, double frac, std::string_view label);
// A page head's error: one amber line of weight 500 that gives way in its
// row, with the whole text as its tooltip.
fw::Node& headError(fw::Ui& ui, std::string_view key, std::string_view text);
// A row of gap-spaced children centred across, free to narrow below its content.
fw::Style centredRow(float gap);
// Reads "Copied" for 2 s after the time in *copied_at (none: never copied);
// a click stores the frame time. The caller copies on the same click.
using CopiedAt = std::optional<double>;
inline constexpr double kCopiedMs = 2000;
fw::Node& copyPill(fw::Ui& ui, std::string_view key, std::string_view label, int kind, CopiedAt* copied_at);
// The pop-up list under select (a pop-over anchored to it, open while
// *open, list_width wide, on the pop-up surface); items add its rows, which
// scroll when they outgrow the window. keys sees the keys inside it first
// (true consumes).
void popUpList(fw::Ui& ui, fw::Node& select, fw::Key key, bool* open, float list_width, const Body& items,
               std::function<bool(const fw::KeyEvent&)> keys = {});
// A pop-up choice over terms; *index must be a valid position.
fw::Node& choiceMenu(fw::Ui& ui, std::string_view key, std::string_view label, const std::vector<theme::Term>& terms,
                     int* index, float list_width, float label_width);

// A folder path for one line: "~/…/app/web", "…/bin/x". The home folder is
// $HOME unless given.
std::string shortPath(std::string_view path);
std::string shortPath(std::string_view path, std::string_view home);
// The non-empty parts joined with " · ".
std::string dotted(const std::vector<std::string>& parts);

}  // namespace tandrel::ui::sheets
