// The short questions asked inside the window rather than in a sheet: the
// pending give and write-tasks questions and the card every question draws.
// UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/agents/run_book.h"
#include "base/result.h"
#include "ui/fw/ui.h"

namespace tandrel::ui::shell {

// The pending give question: the project's root it was asked for and the
// model's prepared hand-off.
struct giveAsk {
  std::string project;
  std::shared_ptr<const app::GiveQuestion> q;
  bool focused = false;  // its keys came within it once
};

// The pending write-tasks question.
struct tasksAsk {
  std::string project;
  std::vector<std::string> ids;
  bool focused = false;  // its keys came within it once
};

// A question card's content.
struct question {
  std::string key, label, icon;
  int tone = 0;
  std::string title, body, code;
  // Draws the card over a host of width w; buttons fills its last row.
  fw::Node& view(fw::Ui& ui, const std::function<void()>& buttons, float w) const;
};

// A question's card holds the keys while it is up: Tab walks its buttons,
// its default button takes them until they came within it once (a menu
// closing as the question comes may hand them back later that frame), and
// Escape cancels it. focused is the question's own flag.
void takeKeys(fw::Ui& ui, fw::Node& card, fw::FocusHandle default_button, bool& focused,
              std::function<void()> cancel);

// The card's width in a host of width w.
float questionWidth(float w);
// The give question's title for the agent's name and the project's root.
std::string giveTitle(std::string_view agent, std::string_view root);
std::string giveBody(std::string_view work_in);
// The write-tasks question's title and button for the ids and root.
std::string tasksAskTitle(size_t ids, std::string_view root);
std::string tasksAskButton(size_t ids);
// The outcome sentences of a task write.
std::string wroteWords(size_t written, size_t skipped, const base::Status& st);

}  // namespace tandrel::ui::shell
