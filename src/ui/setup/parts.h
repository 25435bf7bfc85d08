// The layout pieces every page of the set-up page shares, and the pages
// themselves. Internal to the package.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ui/fw/ui.h"
#include "ui/setup/setup.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::setup {

// What every drawing step of one frame gets.
struct frame {
  const theme::Tokens& k;
  State& s;
  Data d;
  Actions act;
};

using Draw = std::function<void()>;

// Calls the callback when it is given.
inline void fire(const std::function<void()>& f) {
  if (f) f();
}
// Makes an element of our own take clicks like the kit's buttons; the
// click is read within the frame through `clicked`.
fw::Node& pressable(fw::Node& n, std::string label);
// Builds a kit control (whose element the kit keys by position) inside a
// keyed box, so its identity, and the click read through it, survive
// siblings coming and going before it; the control gets the key.
fw::Node& steady(fw::Ui& ui, const std::string& key, const std::function<fw::Node&()>& build);
// The button was clicked in the last frame and is not disabled.
bool clicked(fw::Ui& ui, const fw::Node& n);
// Moves the set-up to its brief, whose Give To… then takes the keys.
void backToBrief(frame& f);
// Gives n the keys when its page is the one to take them (State::keysFor).
void takeKeys(fw::Ui& ui, frame& f, const fw::Node& n);


void page(fw::Ui& ui, frame& f, const std::string& key, const Draw& body);
void title(fw::Ui& ui, frame& f, std::string_view text, std::string_view line);
fw::Node& card(fw::Ui& ui, frame& f, const std::string& key, const Draw& body);
fw::Node& link(fw::Ui& ui, frame& f, const std::string& key, std::string_view text);
fw::Node& pill(fw::Ui& ui, const std::string& key, std::string_view label, int kind, bool disabled = false);

struct column {
  std::string key;
  float gap = 8;
  Draw head, body;
};
void columns(fw::Ui& ui, frame& f, const std::string& key, const column& first, const column& second);
void head(fw::Ui& ui, frame& f, const std::string& key, std::string_view title, std::string_view line,
          const Draw& trailing);

// Where a passed set-up waits before it is in the project, with Show in
// Folder for files left uncommitted; nothing when it is not waiting.
void elsewhere(fw::Ui& ui, frame& f);

void found(fw::Ui& ui, frame& f);
void brief(fw::Ui& ui, frame& f);
void working(fw::Ui& ui, frame& f);
void failed(fw::Ui& ui, frame& f);
void ready(fw::Ui& ui, frame& f);

}  // namespace tandrel::ui::setup
