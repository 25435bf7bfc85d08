// What the person trusts before a capture runs: grant requests sorted into
// core grants, this project's own command and other commands; the trust
// row's heading and lines; the grant sections of "What runs"; the same
// grants as plain rows; and the sentence a trust button's tooltip says.
// Everything is derived from the question on each rebuild.
#pragma once

#include <string>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/sheets/kit.h"
#include "ui/sheets/records.h"

namespace tandrel::ui::sheets {

struct GrantField {
  std::string Label, Value;
  bool Mono = false;
  bool Block = false;  // shown as a code block
};

struct Grant {
  std::string Key;  // "grant-core-N" or "grant-project-N"
  std::string Title;
  std::vector<GrantField> Fields;
  std::string Note;
};

struct grants {
  std::vector<Request> cores;
  bool own = false;  // this project's own capture command is asked for
  std::vector<Request> others;
};

grants sortGrants(const CaptureQuestion& q, const std::vector<Request>& requests);
grants grantsOf(const CaptureQuestion& q);
std::vector<Grant> GrantRows(const CaptureQuestion& q, const std::vector<Request>& requests);
std::string TrustHelp(const CaptureQuestion& q, const std::vector<Request>& requests);
std::string trustHelpOf(const grants& g);

// project: the sheet's Project name ("this project" when empty).
std::string heading(const CaptureQuestion& q, const grants& g, std::string_view project);
std::vector<std::string> lines(const CaptureQuestion& q, const grants& g);
std::vector<Grant> rows(const CaptureQuestion& q, const grants& g);
std::string coreName(const CaptureQuestion& q, const Request& r);
std::string otherName(const CaptureQuestion& q, const Request& r);

// The trust row of the facts card ("capture-trust").
void trustRow(fw::Ui& ui, card& c, std::string_view project, const CaptureQuestion& q, const grants& g);
// The grant groups of "What runs".
void grantSections(fw::Ui& ui, const CaptureQuestion& q, const CaptureWalk* walk, const grants& g);

}  // namespace tandrel::ui::sheets
