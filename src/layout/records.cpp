// The JSON form of the layout's records, keyed by their member names.
#include "base/json_codec.h"
#include "layout/layout.h"

namespace tandrel::layout {

TANDREL_JSON_DEFINE(Rect, (X, "X"), (Y, "Y"), (W, "W"), (H, "H"))
TANDREL_JSON_DEFINE(Step, (Frame, "Frame"), (Screen, "Screen"), (Action, "Action"),
                    (Width, "Width"), (Height, "Height"), (Below, "Below"))
TANDREL_JSON_DEFINE(Journey, (ID, "ID"), (Title, "Title"), (Section, "Section"),
                    (Steps, "Steps"))
TANDREL_JSON_DEFINE(Frame, (ID, "ID"), (Source, "Source"), (Screen, "Screen"), (Rect, "Rect"),
                    (Reference, "Reference"), (RefOf, "RefOf"), (Section, "Section"))
TANDREL_JSON_DEFINE(Edge, (From, "From"), (To, "To"), (Label, "Label"), (Action, "Action"))
TANDREL_JSON_DEFINE(Section, (Title, "Title"), (Rect, "Rect"), (Room, "Room"))
TANDREL_JSON_DEFINE(Walk, (ID, "ID"), (Title, "Title"), (Frames, "Frames"))
TANDREL_JSON_DEFINE(Placement, (Frames, "Frames"), (Sections, "Sections"), (Edges, "Edges"),
                    (Walks, "Walks"), (Merged, "Merged"), (Bounds, "Bounds"))

}  // namespace tandrel::layout
