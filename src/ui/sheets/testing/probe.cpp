/*
 * Finds an element by key in the harness's tree and returns its first child's text.
 */
#include "ui/sheets/testing/probe.h"

namespace tandrel::ui::sheets::testing {

std::string PillText(fw::testing::Harness& h, std::string_view key) {
  const fw::Node* n = h.tree().Find(key);
  return n && !n->children.empty() ? n->children[0]->text : "";
}

}  // namespace tandrel::ui::sheets::testing
