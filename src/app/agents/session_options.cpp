// Agent session options: the catalog's defaults set on the session, only
// those the session accepts and never one that turns the agent's own
// permission checks off; every option set, refused or left out is noted.
#include <algorithm>

#include "app/agents/run_book.h"
#include "app/review/task_format.h"
#include "base/format.h"
#include "text/unicode.h"

namespace tandrel::app {

namespace {

// Applies the agent's configured options to a fresh session in name order. applyOptions() first
// drops values whose id or label matches a word below, then sends those the session offers. Each
// successful set replaces the local option list, so later options are judged by what the session
// offers after the earlier ones. The words are lower case and without separators because
// turnsChecksOff() folds its text the same way before it searches.
constexpr std::string_view kChecksOff[] = {"bypass",     "danger",      "fullaccess", "yolo",        "skippermission",
                                           "autoapprove", "approveall", "nosandbox",  "nopermission"};

std::string plainValue(const agentcatalog::OptionValue& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  return std::get<std::string>(v);
}

}  // namespace

// Folds ASCII letters to lower case and drops spaces, dashes, underscores and dots, then looks for
// the words anywhere. "Auto-Approve All" becomes "autoapproveall" and matches; so does a longer
// word such as "dangerous".
bool turnsChecksOff(std::string_view text) {
  std::string t;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_' || c == '.') continue;
    t += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return std::ranges::any_of(kChecksOff, [&](std::string_view w) { return t.find(w) != std::string::npos; });
}

// The first option with this id decides. A boolean option never takes a text value, and one that
// lists no values accepts any text.
bool offers(const std::vector<acp::ConfigOption>& current, std::string_view id, std::string_view value) {
  for (const acp::ConfigOption& o : current) {
    if (o.id != id) continue;
    if (o.type == "boolean") return false;
    return o.options.empty() ||
           std::ranges::any_of(o.options, [&](const acp::ConfigValue& c) { return c.value == value; });
  }
  return false;
}

void runner::applyOptions(const base::Context& c, acp::Session& session) {
  std::vector<acp::ConfigOption> current = session.ConfigOptions;
  auto note = [&](std::string_view id, std::string_view value, const base::Error& err) {
    logNote(base::Sprintf("Couldn't set %s to %s: %s", lineOf(id, 40), lineOf(value, 40), lineOf(err.Message(), 200)));
  };
  auto set = [&](std::string_view id, const agentcatalog::OptionValue& value) {
    const std::string plain = plainValue(value);
    // The value travels as JSON: a boolean goes bare, as true, and text goes in quotes, as "high".
    const std::string json = std::holds_alternative<bool>(value) ? plain : quoteYAML(plain);
    auto got = session.SetConfigOption(c, id, json);
    if (!got) {
      note(id, plain, got.error());
      return;
    }
    logNote(base::Sprintf("Set %s to %s.", lineOf(id, 40), lineOf(plain, 40)));
    // One setting can change what others offer, so the session's reply becomes the new list. After
    // a refusal the old list stays.
    current = std::move(*got);
  };
  // A boolean switch is tested by the option's id and name, since its value says nothing.
  auto leaveOut = [&](const std::string& name, const agentcatalog::OptionValue& value) {
    std::vector<std::string> texts;
    // A text value is tested with its labels too: a mode with the id "m3" and the name "Bypass
    // permissions" is left out by its name.
    if (const auto* s = std::get_if<std::string>(&value)) {
      texts.push_back(*s);
      for (const acp::ConfigOption& o : current) {
        if (o.id != name) continue;
        for (const acp::ConfigValue& cv : o.options) {
          if (cv.value == *s) texts.push_back(cv.name);
        }
      }
      for (const acp::Mode& m : session.Modes.availableModes) {
        if (m.id == *s) texts.push_back(m.name);
      }
    } else if (std::get<bool>(value)) {
      texts.push_back(name);
      for (const acp::ConfigOption& o : current) {
        if (o.id == name) texts.push_back(o.name);
      }
    }
    // A switch set to false adds no texts, and none_of over an empty list is true, so it is never
    // left out.
    if (std::ranges::none_of(texts, [](const std::string& t) { return turnsChecksOff(t); })) return false;
    logNote(base::Sprintf("Left out %s = %s: it turns the agent's permission checks off.", lineOf(name, 40),
                          lineOf(plainValue(value), 40)));
    return true;
  };
  for (const auto& [name, value] : agent.Options) {  // a std::map: sorted names
    if (leaveOut(name, value)) continue;
    if (std::holds_alternative<bool>(value)) {
      if (std::ranges::any_of(current, [&](const acp::ConfigOption& o) { return o.id == name && o.type == "boolean"; })) {
        set(name, value);
      }
      continue;
    }
    // A "mode" the session doesn't offer as an option may still be among its modes, and is then
    // set through SetMode instead.
    const std::string& s = std::get<std::string>(value);
    if (offers(current, name, s)) {
      set(name, value);
    } else if (name == "mode" &&
               std::ranges::any_of(session.Modes.availableModes, [&](const acp::Mode& m) { return m.id == s; })) {
      if (auto st = session.SetMode(c, s); !st) note(name, s, st.error());
    }
  }
}

}  // namespace tandrel::app
