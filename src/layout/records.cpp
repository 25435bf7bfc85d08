// The JSON form of the layout's records, keyed by their member names, and the
// journeys viewing a file's texts.
#include <algorithm>

#include "base/json_codec.h"
#include "layout/layout.h"

namespace tandrel::layout {

// Maps the layout's records to and from JSON, and turns parsed journeys into ones whose steps view
// a single text buffer. Viewing walks the input twice, first to size the buffer and then to fill
// it, so the buffer never has to grow and no view is left dangling.
TANDREL_JSON_DEFINE(Rect, (X, "X"), (Y, "Y"), (W, "W"), (H, "H"))
TANDREL_JSON_DEFINE(StepText, (Frame, "Frame"), (Screen, "Screen"), (Action, "Action"),
                    (Width, "Width"), (Height, "Height"), (Below, "Below"))
TANDREL_JSON_DEFINE(JourneyText, (ID, "ID"), (Title, "Title"), (Section, "Section"),
                    (Steps, "Steps"))
TANDREL_JSON_DEFINE(Frame, (ID, "ID"), (Source, "Source"), (Screen, "Screen"), (Rect, "Rect"),
                    (Reference, "Reference"), (RefOf, "RefOf"), (Section, "Section"))
TANDREL_JSON_DEFINE(Edge, (From, "From"), (To, "To"), (Label, "Label"), (Action, "Action"))
TANDREL_JSON_DEFINE(Section, (Title, "Title"), (Rect, "Rect"), (Room, "Room"))
TANDREL_JSON_DEFINE(Walk, (ID, "ID"), (Title, "Title"), (Frames, "Frames"))
TANDREL_JSON_DEFINE(Placement, (Frames, "Frames"), (Sections, "Sections"), (Edges, "Edges"),
                    (Walks, "Walks"), (Merged, "Merged"), (Bounds, "Bounds"))

HeldJourneys Viewing(const std::vector<JourneyText>& texts) {
  size_t size = 0;
  for (const JourneyText& t : texts)
    for (const StepText& s : t.Steps) size += s.Frame.size() + s.Screen.size() + s.Action.size();
  HeldJourneys out;
  // The extra byte keeps the allocation non-empty when there are no texts.
  out.Texts = std::make_unique<char[]>(size + 1);
  char* next = out.Texts.get();
  // Does no bounds check: the texts kept below must be the same ones counted above. Frame "f1",
  // Screen "home" and an empty Action count 6 bytes and give views at offsets 0, 2 and 6.
  auto keep = [&](const std::string& s) {
    std::string_view v(next, s.size());
    next = std::copy(s.begin(), s.end(), next);
    return v;
  };
  out.Journeys.reserve(texts.size());
  for (const JourneyText& t : texts) {
    Journey& j = out.Journeys.emplace_back();
    j.ID = t.ID;
    j.Title = t.Title;
    j.Section = t.Section;
    j.Steps.reserve(t.Steps.size());
    for (const StepText& s : t.Steps) {
      Step& st = j.Steps.emplace_back();
      st.Frame = keep(s.Frame);
      st.Screen = keep(s.Screen);
      st.Action = keep(s.Action);
      st.Width = s.Width;
      st.Height = s.Height;
      st.Below = s.Below;
    }
  }
  // Moving the result hands over the buffer's pointer, not its bytes, so the views stay valid
  // while Texts lives.
  return out;
}

}  // namespace tandrel::layout
