// Gathers a task input from a loaded comment and words the walk's steps.
#include "app/review/task_input.h"

#include "app/root/words.h"
#include "text/unicode.h"

namespace tandrel::app {
namespace {

std::string quoted(std::string_view s, size_t max) { return "“" + cleanLine(s, max) + "”"; }

// Accepts 1 to 40 bytes of ASCII letters, digits, "_" and ".". "app.Main" passes, while
// "/cart/items" fails on its first "/" and is then shown in quotes by routeWords.
bool plainRoute(std::string_view r) {
  if (r.empty() || r.size() > 40) return false;
  for (char c : r) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// A step without an action gives an empty view, which matches none of the kinds tested in
// taskInputOf. The view points into the step, so the step must outlive it.
std::string_view kindOf(const agents::JourneyStep& s) {
  return s.Action ? std::string_view(s.Action->Kind) : std::string_view();
}

}  // namespace

// The whole route comes back untrimmed: for "  (x)" the "(" is at 2, the part before it trims to
// nothing, and "  (x)" is returned with its spaces.
std::string RouteClass(std::string_view route) {
  size_t open = route.find('(');
  if (open == std::string_view::npos || open == 0) return std::string(route);
  std::string_view before = text::TrimSpace(route.substr(0, open));
  return before.empty() ? std::string(route) : std::string(before);
}

std::string routeWords(std::string_view route) {
  std::string cls = RouteClass(route);
  if (plainRoute(cls)) return cls;
  return quoted(cls, 240);
}

// The kind picks the sentence, and the trimmed label is added where it names what was acted on.
// The seed is used for a launch alone. A kind not listed falls back to its label, then its typed
// action, then the kind itself.
std::string actionWords(const model::Action& a, std::string_view seed) {
  std::string label = a.Target ? std::string(text::TrimSpace(a.Target->Label)) : "";
  std::string typed(text::TrimSpace(a.Semantic.TypedAction));
  const std::string& k = a.Kind;
  auto with = [&](std::string_view verb) { return label.empty() ? std::string(verb) : std::string(verb) + " " + quoted(label, 60); };
  if (k == "tap") return with("Tap");
  if (k == "back") return "Go back";
  if (k == "idle") return "Wait, doing nothing";
  if (k == "type") return with("Type in");
  if (k == "swipe") return with("Swipe");
  if (k == "longPress") return with("Hold");
  if (k == "launch") {
    std::string s(text::TrimSpace(seed));
    return s.empty() ? "Launch the app" : "Launch the app (seed " + cleanLine(s, 40) + ")";
  }
  if (k == "deeplink") return "Open link";
  if (k == "dispatch") {
    std::string named = !label.empty() ? label : typed;
    if (named.empty()) return "An action sent to the app's store, not a tap";
    return quoted(named, 60) + ": an action sent to the app's store, not a tap";
  }
  if (!label.empty()) return quoted(label, 60);
  if (!a.Semantic.TypedAction.empty()) return quoted(a.Semantic.TypedAction, 60);
  return cleanLine(k, 24);
}

std::string stepWords(std::string_view seed, const agents::JourneyStep& step) {
  std::string words = step.Action ? actionWords(*step.Action, seed) : "No action";
  const model::Step& s = step.Step;
  // Full routes are compared but the short form is shown, so going from "A(1)" to "A(2)" still
  // adds " → A".
  if (!s.NavAfter.empty() && s.NavAfter != s.NavBefore) words += " → " + routeWords(s.NavAfter);
  return words;
}

taskInput taskInputOf(int64_t number, std::string_view picture, const agents::CommentBundle& loaded) {
  taskInput in;
  in.Number = number;
  in.Comment = loaded.Comment;
  in.Picture = std::string(picture);
  in.Anchors = loaded.Anchors;
  in.Lost = loaded.SceneNote;
  // A scene note takes precedence: a comment with both scroll offsets and a note is reported as
  // lost, not scrolled.
  in.Scrolled = !loaded.Comment.Scroll.empty() && in.Lost.empty();
  in.Screen = loaded.Screen.Name.empty() ? loaded.Frame.ScreenID : loaded.Screen.Name;
  if (loaded.Run) {
    in.Commit = loaded.Run->Commit;
    in.Facets = loaded.Run->Facets;
    in.Proof = loaded.Run->ProofLevel;
    in.Data = loaded.Run->DataSource;
  }
  if (!loaded.Journey) return in;
  const agents::JourneyData& j = *loaded.Journey;
  in.Journey = j.Journey.Name;
  // Only the steps up to the comment's own count.
  size_t counted = j.Steps.size();
  if (loaded.Step) {
    for (size_t p = 0; p < j.Steps.size(); ++p) {
      if (j.Steps[p].Step.ID != loaded.Step->ID) continue;
      // Makes the count include the comment's own step: a match at index 2 counts 3 steps. Without
      // a match the count stays at the whole walk and Action stays empty.
      counted = p + 1;
      if (j.Steps[p].Action) in.Action = j.Steps[p].Action->Kind;
      break;
    }
  }
  bool browser = renderOf(in.Facets.Renderer) == 4;
  size_t start = 0;
  for (size_t p = 0; p < counted; ++p) {
    std::string_view kind = kindOf(j.Steps[p]);
    // There is no break, so the last launch before the count wins and an earlier run of the app is
    // left out of the walk.
    if (kind == "launch" || (browser && kind == "deeplink")) start = p;
  }
  // Steps before the start are dropped except the system ones, which go first in their old order.
  // For tap, system, launch, tap the start is 2, and the result is system, launch, tap.
  for (size_t p = 0; p < start; ++p) {
    if (kindOf(j.Steps[p]) == "system") in.Steps.push_back(stepWords(in.Facets.Seed, j.Steps[p]));
  }
  for (size_t p = start; p < counted; ++p) in.Steps.push_back(stepWords(in.Facets.Seed, j.Steps[p]));
  return in;
}

}  // namespace tandrel::app
