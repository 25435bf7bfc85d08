// The pure pieces of lenses, hovers and comment marks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lspserver/linemap.h"
#include "lspserver/source.h"
#include "lspserver/wire.h"
#include "model/capture.h"
#include "store/capture/impact.h"

namespace tandrel::lspserver {

// One open comment's code anchor, at the commit its lines are valid at.
struct commentMark {
  std::string id;
  std::string text;
  std::string kind;
  std::string file;
  std::string commit;
  int64_t from = 0;  // lines from 1
  int64_t to = 0;
  std::string state;
  bool operator==(const commentMark&) const = default;
};

// Where a lens group sits and the captured lines it covers.
struct lensFunction {
  int64_t at = 0;
  int64_t from = 0;
  int64_t to = 0;
  std::vector<std::string> names;
  bool operator==(const lensFunction&) const = default;
};

// Whether the line declares the name: a whole word followed by nothing or
// by one of "({:=<".
bool declares(std::string_view line, std::string_view name);
// The nearest line at or up to 12 above that declares the name; else line.
int64_t declarationAbove(const std::vector<std::string_view>& lines, int64_t line,
                         std::string_view name);
std::vector<lensFunction> lensFunctions(const std::vector<function>& functions, const lineMap& m,
                                        const std::vector<std::string_view>& lines);
// "Ran on 1 screen on 2 journeys".
std::string screensSaid(const store::Impact& impact);
// Up to `names` screen names, then "%d more".
std::string screenNames(size_t names, const store::Impact& impact);
std::string stepWords(const stepCode& step, const model::LineStatus& how);
// A lens per component named like a function of the group, on its line.
std::vector<codeLens> componentLenses(const calls* c, std::string_view root, int64_t at,
                                      const std::vector<std::string>& names);
// "type: text", cut, and " (the code has changed since)" for a stale or changed anchor.
std::string commentWords(const commentMark& mark);

}  // namespace tandrel::lspserver
