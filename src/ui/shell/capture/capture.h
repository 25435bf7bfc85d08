// Capturing from the window: the state the capture mount keeps for the capture
// question (the sheet's record, the latest ask's token, the walk, platform
// and look wanted of the next answer, the quick flag and the popovers'
// flags), and the pure pieces of it: the model's question and settings in
// the sheet's form, and the words of walk folders and kept flows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/capture/capture_question.h"
#include "app/capture/discovery.h"
#include "app/root/clock.h"
#include "app/root/project_settings.h"
#include "ui/sheets/capture.h"
#include "ui/sheets/flows.h"
#include "ui/sheets/records.h"
#include "ui/shell/window/capture_words.h"

namespace tandrel::ui::shell {

// The token of the latest capture question: each ask makes a fresh one, and
// an answer counts only while no newer ask was made.
class captureToken {
 public:
  std::function<bool()> ask() {
    int64_t mine = ++*latest_;
    return [mine, latest = latest_] { return *latest == mine; };
  }

 private:
  std::shared_ptr<int64_t> latest_ = std::make_shared<int64_t>(0);
};

struct captureSide {
  sheets::CaptureSheet captureSheet;
  // The model's question behind the sheet's copy; approving hands it over
  // with the walk and target the sheet chose.
  std::shared_ptr<const app::CaptureQuestion> question;
  captureToken captureAsked;
  std::string wantWalk;
  std::string wantPlatform;
  std::shared_ptr<const app::LookCapture> wantLook;
  bool quick = false;
  bool captureOpen = false;
  bool problemOpen = false;
  app::WallTime captureSaid{};
  // Answers for another project than the one asked for are dropped.
  const void* askedFor = nullptr;
  // The Keep Flows sheet, and the count of crawl results it last followed.
  sheets::FlowsSheet flowsSheet;
  int64_t foundSeen = -1;
  // The capture line's commit tag, kept while the map and its commit stay.
  commitMemo lineMemo;
};

// The model's question as the sheet reads it.
std::shared_ptr<sheets::CaptureQuestion> sheetQuestion(const app::CaptureQuestion& q);
// The model's settings as the sheet edits them, and back over the held ones
// (fields the sheet doesn't show are kept).
sheets::CaptureSettings sheetSettings(const app::CaptureSettings& s);
app::CaptureSettings modelSettings(const sheets::CaptureSettings& s, app::CaptureSettings base);
// The name of a lacking platform: "ios" → "iOS app", "android" → "Android".
std::string platformName(std::string_view id);
// A folder need's display name: "the seed" for "harnessRepo", else the need
// without a "Repo", "Folder" or "Dir" ending.
std::string walkFolderName(std::string_view need);
// A crawl's result as the Keep Flows sheet reads it.
std::shared_ptr<sheets::FoundFlows> foundFlowsOf(const app::Discovery& d);
// "Kept 1234 flows for future captures."
std::string keptWords(int64_t n);

}  // namespace tandrel::ui::shell
