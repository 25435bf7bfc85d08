// The step's action record and screen key.
#include "recorder/action_record.h"

#include "recorder/page_text.h"
#include "text/unicode.h"
#include "wording/wording.h"

namespace tandrel::recorder {

namespace {

// For a private step only the flag is set and the typed text never reaches the record. Other text
// is clipped at 200 here, before it is stored.
model::ActionInput typedInput(const StepInput& in) {
  model::ActionInput input;
  if (in.Private) {
    input.TextRedacted = true;
  } else {
    input.Text = wording::Clip(in.Text, 200);
  }
  return input;
}

// A step without a selector has no target at all. Otherwise each filled field of the selector
// becomes its own entry, in the fixed order role, testId, text, label, css. For example, role
// "button" with name "Pay" and CSS "#pay" gives the label "Pay" and two entries, role "button:Pay"
// and css "#pay".
std::optional<model::ActionTarget> targetOf(const StepInput& in) {
  if (!in.Selector) return std::nullopt;
  const browser::Selector& sel = *in.Selector;
  model::ActionTarget t;
  t.Role = sel.Role;
  // The first non-empty text wins, so the step's own label serves only when the selector carries
  // no name, label or text.
  for (const std::string* label : {&sel.Name, &sel.Label, &sel.Text, &in.Label}) {
    if (!label->empty()) {
      t.Label = *label;
      break;
    }
  }
  t.ID = sel.TestID;
  auto add = [&](std::string strategy, std::string value) {
    model::Selector s;
    s.Strategy = std::move(strategy);
    s.Value = std::move(value);
    t.Selectors.push_back(std::move(s));
  };
  if (!sel.Role.empty()) add("role", sel.Role + ":" + sel.Name);
  if (!sel.TestID.empty()) add("testId", sel.TestID);
  if (!sel.Text.empty()) add("text", sel.Text);
  if (!sel.Label.empty()) add("label", sel.Label);
  if (!sel.CSS.empty()) add("css", sel.CSS);
  return t;
}

}  // namespace

model::Action buildTraceAction(std::string_view route, std::string_view source, const StepInput& in) {
  model::Action a;
  a.Actor = (source == "test" || source == "import") ? "script" : "agent";
  // Matching works on a trimmed, lower-case copy, so " Click " is recorded as a tap.
  std::string kind = LowerASCII(text::TrimSpace(in.Kind));
  if (kind == "key") {
    a.Kind = "key";
    a.Input.emplace();
    a.Input->Text = in.Key;
  } else if (kind == "tap" || kind == "click") {
    a.Kind = "tap";
  } else if (kind == "select") {
    // A choice in a list shares the kind "tap" with a click; the chosen value in Input tells the
    // two apart.
    a.Kind = "tap";
    a.Input = typedInput(in);
  } else if (kind == "type" || kind == "fill") {
    a.Kind = "type";
    a.Input = typedInput(in);
  } else if (kind == "wait" || kind == "idle") {
    a.Kind = "idle";
    a.Input.emplace();
    a.Input->DurationMs = in.WaitMs;
  } else if (kind == "open" || kind == "launch") {
    a.Kind = "launch";
    a.Semantic.TypedRoute = std::string(route);
    a.Semantic.Operation = "open " + std::string(route);
  } else if (kind == "back") {
    a.Kind = "back";
  } else if (kind == "scroll") {
    a.Kind = "swipe";
  } else if (kind == "upload" || kind == "reload" || kind == "set_cookie") {
    a.Kind = "system";
    a.Semantic.Operation = kind;
  } else {
    // An unknown or empty kind also ends here, so the record always has a kind.
    a.Kind = "assert";
  }
  a.Target = targetOf(in);
  a.Reasoning = wording::Clip(in.Label, 240);
  return a;
}

void redactAction(model::Action* a, const std::vector<std::string>& needles) {
  if (needles.empty()) return;
  auto redact = [&](std::string& s) { s = RedactText(s, needles); };
  redact(a->Reasoning);
  // Input and Target are optional: a plain tap has no input, and a step without a selector has no
  // target.
  if (a->Input) redact(a->Input->Text);
  if (a->Target) {
    redact(a->Target->Label);
    redact(a->Target->ID);
    for (model::Selector& sel : a->Target->Selectors) redact(sel.Value);
  }
}

std::string screenKey(std::string_view route, std::string_view surface, std::string_view screen) {
  std::string fallback = route.empty() ? "/" : std::string(route);
  if (surface.empty() || surface == "screen") return fallback;
  std::string_view name = text::TrimSpace(screen);
  // With surface "dialog", a screen " Cart " gives "dialog:Cart"; a blank screen on route "/pay"
  // gives "dialog:/pay".
  return std::string(surface) + ":" + (name.empty() ? fallback : std::string(name));
}

}  // namespace tandrel::recorder
