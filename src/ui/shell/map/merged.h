// The server-calls map on the shell's side: map cards as canvas cards, the
// inspector's facts of a card (cached per card, version and step code), the
// call rows, the server card of the sidebar, the title bar's numbers, and
// opening the server's own repository as a project with a way back. UI
// thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/code/step_code.h"
#include "app/map/merged_map.h"
#include "app/root/project.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/types.h"
#include "ui/fw/ui.h"
#include "ui/inspector/records.h"
#include "ui/sidebar/data.h"
#include "ui/theme/tokens.h"

namespace tandrel::ui::shell {

class workspace;

// A map card of any kind as a canvas card.
canvas::Card cardOf(const app::MapCard& c, const theme::Tokens& tk);
// The theme tone of a card's tone: 1 blue, 3 green, 4 amber, else 0.
int cardTone(std::string_view tone);

// The "Server" row: the server, its commit and the folder its code is read
// from, with the folder already looked up (the repository's name when none
// was chosen).
inspector::CallRow serverRowAt(std::string folder, const std::string& server, const std::string& repo,
                               const std::string& commit);
// Which of the server's own steps also called the endpoint; empty when none.
std::string alsoCalled(const app::MapCard& card, const std::vector<app::CoreReach>& reaches);
// The server-calls map's numbers, short or full.
std::string barNumbers(const app::MergedMap& m, bool short_form);
// The sidebar's server card, or none.
std::optional<sidebar::Core> coreSide(const app::Project& p);

// The cached facts of a card.
struct cardFacts {
  bool made = false;
  std::string frame;
  int64_t version = 0;
  const void* step = nullptr;  // the step code the facts were made with
  inspector::CallFacts facts;
};

// The folders chosen for a project's repositories, read once per project
// version: the file is only written by choosing a folder, which drops this.
struct repoFolders {
  const void* project = nullptr;
  std::string key;  // the project's root commit
  int64_t version = -1;
  std::map<std::string, std::string, std::less<>> folders;
  // The folder of repo for p, else repo's name itself.
  std::string of(const app::Project& p, std::string_view repo);
  void drop() { project = nullptr; }
};

// The room a card's request ids and tables are gathered in, kept between
// builds so that a build allocates none. The list only grows: a build uses
// as many of its first places as it finds texts. A card of fewer than
// 32,768 texts uses the narrow slots, half the room to clear and to probe.
struct seenTexts {
  std::vector<uint64_t> slots;
  std::vector<uint32_t> narrow;
  std::vector<std::string_view> list;
};

// The server-calls map as the window draws it: the facts of a card (made
// once per card and version), its call rows and code, the title bar, the
// switch, and the server's own project with the way back.
class ServerCalls {
 public:
  explicit ServerCalls(workspace& ws) : ws(ws) {}
  workspace& ws;

  const inspector::CallFacts& cardFactsOf(app::Project& p, const app::MapFrame& f);
  inspector::CallFacts callFacts(app::Project& p, const app::MapFrame& f);
  void stepCallRows(app::Project& p, inspector::CallFacts& facts, const app::MapFrame& f);
  void openCardCode(int i, const app::MapFrame& f);
  void coreTitle(fw::Ui& ui, app::Project& p, const std::string& id);
  void showCore(app::Project& p, bool on);
  void openServer(const std::string& path);
  void goBack();
  bool stillOpening();
  void returnPending(app::Project& p);
  void revealPending(app::Project& p);
  void openFailed();
  void goToMapFrame(const std::string& id);
  const sidebar::Core* coreList(app::Project& p);
  int64_t cardBuilds = 0;                 // facts made, for tests
  canvas::Camera mapCam{0, 0, 0};         // the lead camera before the server calls; Zoom 0: none
  float coreSlotW = 0;                    // the numbers' slot, last paint
  std::optional<sidebar::Core> coreCard;  // the sidebar's server card, this frame
  // Where a call's code opens: the outside editors unless a test sets it.
  std::function<void(const std::string& repo, const std::string& file, int64_t line)> openCodeAt;
  cardFacts card;
  repoFolders folders;            // the Server row's folders
  seenTexts seenIDs, seenTables;  // a card's request ids and tables while its facts are made
};

}  // namespace tandrel::ui::shell
