// The screen inspector's views, drawn once per frame on the UI thread from
// the records of records.h: the fact column with its Details grid, the
// chosen element's facts and the foldable element tree. Each changes only
// the view state it is handed and reports the rest through the records'
// callbacks, within the frame of the click.
#pragma once

#include "ui/fw/ui.h"
#include "ui/inspector/records.h"

namespace tandrel::ui::inspector {

// The fact column: step line with proof marks, what ran, the editors to
// open the code in, problems and the Details section.
fw::Node& View(fw::Ui& ui, State& state, const Facts& facts);
// The body of the Details section.
fw::Node& DetailsGrid(fw::Ui& ui, const Facts& facts);
// A server-calls card's facts, in place of the fact column; shares its
// Details flag.
fw::Node& CallView(fw::Ui& ui, State& state, const CallFacts& facts);
// The chosen element: name, code that draws it, component, what a tap did.
fw::Node& ElementView(fw::Ui& ui, const ElementFacts& facts);
// The element tree over the framework outline.
fw::Node& TreeView(fw::Ui& ui, TreeState* state, const TreeFacts& facts);

}  // namespace tandrel::ui::inspector
