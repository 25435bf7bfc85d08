// The "inspector" gallery page: the fact column, the element facts and the
// element tree over fixture records, for the gallery program and the
// reference pictures.
#pragma once

#include <string>
#include <vector>

#include "ui/fw/ui.h"
#include "ui/inspector/records.h"

namespace tandrel::ui::inspector::testing {

// A failed step on a paired web screen with conditions, requests and repeats.
Facts FailedStep();
// A passed native step that ran counted code, with two editors.
Facts CountedStep();
// A server-calls card with two code places, written tables and Details rows.
CallFacts ServerCalls();
// A tapped button with five handlers and a path.
ElementFacts TappedButton();

// A tree of n elements: element i has parent (i - 1) / fanout (the first is
// the one root); names "Node i", every third labelled.
struct FixtureTree {
  FixtureTree() = default;
  FixtureTree(int n, int per, int chosen_element) : len(n), fanout(per), chosen(chosen_element) {}
  int len = 0, fanout = 3;
  int chosen = -1;
  std::vector<int> picks;
  int closes = 0;
  TreeFacts Facts(const std::string& frame);
};

struct InspectorPageState {
  State state;
  TreeState tree_state;
  FixtureTree tree{40, 3, 17};
  Facts facts = FailedStep();
  CallFacts calls = ServerCalls();
  bool show_calls = false;
  ElementFacts element = TappedButton();
};
void InspectorPage(fw::Ui& ui, InspectorPageState& state);

void RegisterInspectorPages();

}  // namespace tandrel::ui::inspector::testing
