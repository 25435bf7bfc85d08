// The session pane's side of the shell: the run a pane follows, its title,
// and the run's view turned into the run pane's data once per change of the
// run book. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/agents/run_book.h"
#include "app/root/project.h"
#include "editors/editors.h"
#include "ui/runpane/records.h"

namespace tandrel::ui::shell {

// The run-pane data last built for a pane, and what it was built from.
struct sessionMemo {
  const app::Run* run = nullptr;
  int64_t seen = -1;
  runpane::Data data;
  int64_t builds = 0;  // rebuilds so far, for tests
};

// What a session pane keeps besides its entry in the tiling.
struct sessionPane {
  runpane::State state;
  sessionMemo memo;
};

// The run of the book whose id is id, first match; none when gone.
std::shared_ptr<app::Run> runByID(const std::vector<std::shared_ptr<app::Run>>& book, std::string_view id);
// The run's log as feed entries, each with an id of its own.
std::vector<runpane::Entry> sessionEntries(const std::vector<app::RunEntry>& log);
// A short text naming the one comment of a card run, else empty.
std::string cardWords(const app::Snapshot& snap, const app::Run& run);
// Whether the run is a card run (not set-up, capture agent, epic or blueprint).
bool cardRun(const app::Run& run);
// The question a waiting card run asks: its blocked comment's question.
std::string waitingQuestion(const app::Snapshot& snap, const app::Run& run);
std::string blockedComment(const app::Snapshot& snap, const app::Run& run);
// The end card of an ended run, with its editor and folder actions.
runpane::End sessionEnd(const app::Run& run, const std::vector<editors::Editor>& editors);
// The run-pane data, always rebuilt; chip is the agent's model word.
runpane::Data sessionOf(const app::Snapshot& snap, const app::Run& run, const std::string& chip,
                        const std::vector<editors::Editor>& editors);
// The model word of an agent of the catalog, else empty.
std::string agentChip(const agentcatalog::Catalog& c, std::string_view agent_id);
// The editor's name in the end card's words.
std::string editorName(int kind);

struct sessionTitled {
  std::string title, subtitle, icon;
};
sessionTitled sessionTitle(const app::Snapshot& snap, const app::Run* run);

}  // namespace tandrel::ui::shell
