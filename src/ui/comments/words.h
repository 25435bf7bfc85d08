// The words and orders of the thread panel, apart from drawing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/collab.h"
#include "ui/comments/panel.h"

namespace tandrel::ui::comments {

// Rank of a link in the linked-code list: the ones needing an eye first.
int rowOrder(const model::Anchor& a);
// The anchors sorted stably by rank; *needsLook counts those not in place.
std::vector<model::Anchor> sortedLinks(const std::vector<model::Anchor>& anchors, int* needsLook);
bool HasStaleAnchors(const Item& it);
// "Linked code · …"; flagOnly: held open by the store's flag alone.
std::string linksHeading(int count, int needsLook, bool flagOnly);
// A commit of more than 7 hex digits as its first 7; anything else whole.
std::string Short(std::string_view commit);
// "checked at <commit>" of the latest checked link, or empty.
std::string checkedWords(const std::vector<model::Anchor>& anchors);
// The quoted code as shown: dedented, at most 3 lines and then "…".
std::vector<std::string> quoteLines(std::string_view quote);
void dedent(std::vector<std::string>& lines);
// "moved from …" / "was …" for a link that left its origin; else empty.
std::string wasWords(const model::Anchor& a);
std::string placeLabel(std::string_view path, int64_t line);
std::string roleWords(std::string_view role, bool hasAreas);
std::string StatusLabel(std::string_view status);
std::string_view TypeLabel(std::string_view type);
// The status, its mover and the time; empty when nothing but the status.
std::string closedWords(const Item& it, Time now);
// Areas, element and place, joined with " · ".
std::string caption(const Item& it);
std::string replyCount(int n);
std::string unlinkedWords(int n);

}  // namespace tandrel::ui::comments
