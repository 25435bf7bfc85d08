// What the two comment reading tools share: the rectangle record of their
// replies and the word lists a stored comment's fields are held against.
#pragma once

#include <string>
#include <string_view>

#include "mcpserver/schema_decl.h"
#include "model/collab.h"

namespace tandrel::mcpserver {

struct RectOut {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};
TANDREL_MCP_DECLARE(RectOut);

// The stored type when it is "task", "bug" or "feature"; else empty.
std::string commentType(const model::Comment& c);
// The stored severity when it is a short word; else empty.
std::string commentSeverity(const model::Comment& c);
// Whether an anchor in this state still follows its code to a current place.
bool followsCode(std::string_view state);

// The fields a list row and a full comment share, set alike: the ids through
// app, the stored words as they are, type and severity only when known.
template <class Out, class App>
void commentWords(Out& r, App& app, const model::Comment& c) {
  r.screenId = app.id("screenId", c.ScreenID);
  r.frameId = app.id("frameId", c.FrameID);
  r.journeyId = app.id("journeyId", c.JourneyID);
  r.status = c.Status;
  r.intent = c.Intent;
  r.author = c.Author;
  r.createdAt = c.CreatedAt;
  r.type = commentType(c);
  r.severity = commentSeverity(c);
}

}  // namespace tandrel::mcpserver
