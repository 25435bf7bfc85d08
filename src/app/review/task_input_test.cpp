/*
 * Checks the wording of a task at two levels: single actions, routes and steps by exact string,
 * then whole bundles passed through taskInputOf. The small builders fill in just the fields that
 * the code under test reads, and leave optional parts unset when given an empty string. The walk
 * tests share one builder for bundles and vary the renderer, the steps and the comment's own step
 * to move where the walk starts and ends. No files or shared state are involved, so the tests can
 * run in any order.
 */
#include "app/review/task_input.h"

#include <gtest/gtest.h>

namespace tandrel::app {
namespace {

model::Action inputAction(std::string kind, std::string label = "", std::string typed = "") {
  model::Action a;
  a.Kind = std::move(kind);
  // The target is created just for a non-empty label, so an action built without one also covers
  // the path where Target is unset.
  if (!label.empty()) a.Target.emplace().Label = std::move(label);
  a.Semantic.TypedAction = std::move(typed);
  return a;
}

agents::JourneyStep step(std::string id, std::optional<model::Action> a, std::string before = "",
                         std::string after = "") {
  agents::JourneyStep s;
  s.Step.ID = std::move(id);
  s.Step.NavBefore = std::move(before);
  s.Step.NavAfter = std::move(after);
  s.Action = std::move(a);
  return s;
}

// The table covers each kind that has its own wording, plus the fallbacks for other kinds. "
// Save\n" checks trimming, "back" and "deeplink" with label "x" check that a label is ignored
// there, and the last two rows check that Markdown characters from the input come out escaped.
TEST(TaskInput, ActionWords) {
  struct Case {
    std::string_view name;
    model::Action action;
    std::string seed;
    std::string want;
  };
  const Case cases[] = {
      {"tap", inputAction("tap", " Save\n"), "", "Tap “Save”"},
      {"tap bare", inputAction("tap"), "", "Tap"},
      {"back", inputAction("back", "x"), "", "Go back"},
      {"idle", inputAction("idle"), "", "Wait, doing nothing"},
      {"type names the field", inputAction("type", "Email"), "", "Type in “Email”"},
      {"swipe", inputAction("swipe", "List"), "", "Swipe “List”"},
      {"hold", inputAction("longPress"), "", "Hold"},
      {"launch seed", inputAction("launch", "ignored"), " 7 ", "Launch the app (seed 7)"},
      {"launch", inputAction("launch"), "  ", "Launch the app"},
      {"deeplink", inputAction("deeplink", "x"), "", "Open link"},
      {"dispatch label", inputAction("dispatch", "Add"), "", "“Add”: an action sent to the app's store, not a tap"},
      {"dispatch typed", inputAction("dispatch", "", "CartAdd"), "",
       "“CartAdd”: an action sent to the app's store, not a tap"},
      {"dispatch bare", inputAction("dispatch"), "", "An action sent to the app's store, not a tap"},
      {"other label", inputAction("pinch", "Map"), "", "“Map”"},
      {"other typed", inputAction("pinch", "", "Zoom"), "", "“Zoom”"},
      {"other kind", inputAction("pinch*"), "", "pinch\\*"},
      {"label escaped", inputAction("tap", "[x](http://e)"), "", "Tap “\\[x\\](http://e)”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(actionWords(c.action, c.seed), c.want);
  }
}

TEST(TaskInput, RouteWords) {
  struct Case {
    std::string route;
    std::string cls;
    std::string words;
  };
  // The rows sit on the edges of the two rules. "(x)" has its "(" at 0 and "  (x)" has only spaces
  // before it, so both keep the whole route; the quoted form then loses the spaces. "Home Screen"
  // is cut properly but its space forces quotes, and 41 letters are one over the plain limit of
  // 40.
  const Case cases[] = {
      {"CheckoutActivity(id=3)", "CheckoutActivity", "CheckoutActivity"},
      {"app.Main", "app.Main", "app.Main"},
      {"/cart/items", "/cart/items", "“/cart/items”"},
      {"(x)", "(x)", "“(x)”"},
      {"  (x)", "  (x)", "“(x)”"},
      {"Home Screen(a)", "Home Screen", "“Home Screen”"},
      {std::string(41, 'a'), std::string(41, 'a'), "“" + std::string(41, 'a') + "”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    EXPECT_EQ(RouteClass(c.route), c.cls);
    EXPECT_EQ(routeWords(c.route), c.words);
  }
}

TEST(TaskInput, StepWords) {
  EXPECT_EQ(stepWords("", step("s", std::nullopt)), "No action");
  // An unchanged route adds no arrow; the next case changes it, and "B(1)" is cut to "B".
  EXPECT_EQ(stepWords("", step("s", inputAction("tap"), "A", "A")), "Tap");
  EXPECT_EQ(stepWords("", step("s", inputAction("tap"), "A", "B(1)")), "Tap → B");
}

// An empty own leaves Step unset, which makes the walk count all its steps. Any other value
// becomes the step's ID, whether or not the walk has such a step.
agents::CommentBundle walkedBundle(std::string renderer, std::vector<agents::JourneyStep> steps, std::string own) {
  agents::CommentBundle b;
  b.Comment.ID = "c1";
  b.Frame.ScreenID = "scr_1";
  b.Run.emplace();
  b.Run->Commit = "abcd1234";
  b.Run->Facets.Renderer = std::move(renderer);
  b.Run->Facets.Seed = "7";
  b.Run->ProofLevel = "native-tap";
  b.Run->DataSource = "fixture";
  b.Journey.emplace();
  b.Journey->Journey.Name = "Buy";
  b.Journey->Steps = std::move(steps);
  if (!own.empty()) b.Step.emplace().ID = own;
  return b;
}

TEST(TaskInput, WalkUpToTheCommentsStep) {
  std::vector<agents::JourneyStep> five = {
      step("1", inputAction("system", "Allow")), step("2", inputAction("launch")), step("3", inputAction("tap", "Buy")),
      step("4", inputAction("tap", "Pay")), step("5", inputAction("back"))};
  // The third step's walk starts at the launch and keeps the system step before it.
  taskInput in = taskInputOf(4, "images/4-x.png", walkedBundle("emulator", five, "3"));
  // Step "3" is at index 2, so three steps count and "Pay" and "Go back" are cut off. The launch
  // at index 1 is the start, and "Allow" before it stays because it is a system step.
  EXPECT_EQ(in.Steps, (std::vector<std::string>{"“Allow”", "Launch the app (seed 7)", "Tap “Buy”"}));
  std::vector<agents::JourneyStep> lead = {step("0", inputAction("tap", "Menu")), five[0], step("2", inputAction("launch")),
                                           step("3", inputAction("tap", "Buy"))};
  in = taskInputOf(4, "", walkedBundle("emulator", lead, "3"));
  // Here the "Menu" tap also comes before the launch, but it is not a system step, so it is
  // dropped and the same three lines remain.
  EXPECT_EQ(in.Steps, (std::vector<std::string>{"“Allow”", "Launch the app (seed 7)", "Tap “Buy”"}));
  EXPECT_EQ(in.Action, "tap");
  EXPECT_EQ(in.Screen, "scr_1");
  EXPECT_EQ(in.Journey, "Buy");
  EXPECT_EQ(in.Commit, "abcd1234");
  EXPECT_EQ(in.Proof, "native-tap");
  EXPECT_EQ(in.Data, "fixture");

  // A deep link starts the walk only in a browser capture.
  std::vector<agents::JourneyStep> web = {step("1", inputAction("tap", "A")), step("2", inputAction("deeplink")),
                                          step("3", inputAction("tap", "B"))};
  // With "chromium" the start moves to the deep link at index 1, leaving 2 steps. With "emulator"
  // no step qualifies as a start, so it stays at 0 and all 3 remain.
  EXPECT_EQ(taskInputOf(1, "", walkedBundle("chromium", web, "")).Steps.size(), 2u);
  EXPECT_EQ(taskInputOf(1, "", walkedBundle("emulator", web, "")).Steps.size(), 3u);
  // A step that is not in the walk counts them all, with no action kind.
  in = taskInputOf(1, "", walkedBundle("emulator", web, "nope"));
  EXPECT_EQ(in.Steps.size(), 3u);
  EXPECT_EQ(in.Action, "");
}

TEST(TaskInput, ScrolledAndLost) {
  agents::CommentBundle b = walkedBundle("emulator", {}, "");
  // Without a journey taskInputOf returns early, so this also checks that the screen, picture and
  // scroll facts are set before that return.
  b.Journey.reset();
  b.Screen.Name = "Cart";
  b.Comment.Scroll["list"] = {0, 300};
  taskInput in = taskInputOf(2, "images/2-x.png", b);
  EXPECT_TRUE(in.Scrolled);
  EXPECT_EQ(in.Lost, "");
  EXPECT_EQ(in.Screen, "Cart");
  EXPECT_EQ(in.Journey, "");
  EXPECT_EQ(in.Picture, "images/2-x.png");
  b.SceneNote = "The list could not be drawn.";
  in = taskInputOf(2, "", b);
  // The scroll offsets are still in the bundle; adding the note alone turns Scrolled off.
  EXPECT_FALSE(in.Scrolled);
  EXPECT_EQ(in.Lost, "The list could not be drawn.");
}

}  // namespace
}  // namespace tandrel::app
