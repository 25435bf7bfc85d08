// The found flows sheet: the flows a crawl found, ticked to keep, each with
// the picture of the screen it ends on, loaded by at most two background
// workers at a time across the process.
#pragma once

#include <cstdint>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "ui/fw/ui.h"
#include "ui/sheets/kit.h"
#include "uiscene/image.h"

namespace tandrel::ui::sheets {

// What the sheet reads of one found flow.
struct FoundFlow {
  std::string ID, Name, Intent;
  int64_t Depth = 0;
  std::string Ends;
  std::string Picture;  // the end-screen picture's key; empty: none
  std::string Who;      // the account it ran as; may be empty
};

// A crawl's discovery as the sheet shows it; told apart by identity.
struct FoundFlows {
  std::vector<FoundFlow> Flows;
  std::string Commit;
  int64_t Denied = 0, Left = 0, Unreached = 0;
  std::string Words;  // the summary line
};

// Stores the chosen flow IDs for the project.
using KeepFlowsFn = std::function<base::Status(const std::vector<std::string>& ids)>;
// The bytes of an end-screen picture by its key (called on a worker).
using FlowPictureFn = std::function<base::Result<std::string>(const std::string& key)>;

// Pictures at most this wide or high are decoded.
inline constexpr int64_t kFlowPictureMaxSide = 8192;
// Loads running at once across the process.
inline constexpr int kFlowLoadsAtOnce = 2;

// The picture loads in flight across the process.
int FlowLoadsInFlight();

// "Keep None", "Keep 1 Flow", "Keep N Flows".
std::string keepLabel(int64_t count);
// "Not tapped: …." of the discovery's skipped, left and unreachable counts.
std::string notTapped(const FoundFlows& d);
// "Ends on … · N taps[ · as …]".
std::string flowLine(const FoundFlow& f);
// The image scaled down with Catmull-Rom so it covers min_w × min_h; never enlarged.
uiscene::Image coverScaled(const uiscene::Image& img, int64_t min_w, int64_t min_h);

struct readResult {
  std::shared_ptr<const fw::Bitmap> bm;
  bool again = false;  // the failure may pass on retry
};
// Reads, checks the size before decoding, decodes and scales one picture.
readResult readPicture(const FlowPictureFn& reader, const std::string& key);

struct FlowsSheet {
  bool Open = false;
  std::shared_ptr<const FoundFlows> Found;
  std::string Project;
  std::string Err;
  // Asks the window for a frame; called from the picture workers.
  std::function<void()> Wake;

  FlowsSheet() = default;
  FlowsSheet(const FlowsSheet&) = delete;
  FlowsSheet& operator=(const FlowsSheet&) = delete;
  ~FlowsSheet();

  void Show(std::shared_ptr<const FoundFlows> d, std::string project, const std::set<std::string>& kept);
  void View(fw::Ui& ui, const KeepFlowsFn& keep, const FlowPictureFn& reader);
  // The ticked IDs in the discovery's order.
  std::vector<std::string> Ticked() const;
  bool IsTicked(const std::string& id) const;

 private:
  struct flowPic {
    std::shared_ptr<const fw::Bitmap> bm;
    bool loading = false;
    double retryAt = 0;  // frame ms before which no load starts
    int tries = 0;
    bool gaveUp = false;
  };
  struct landedPic {
    std::string sha;
    std::shared_ptr<const fw::Bitmap> bm;
    bool again = false;
  };
  struct picInbox {
    std::mutex mu;
    std::vector<landedPic> landed;
  };

  std::map<std::string, bool> ticked;
  std::map<std::string, flowPic> pics;
  std::shared_ptr<const FoundFlows> for_;
  std::shared_ptr<picInbox> inbox;
  struct worker {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::vector<worker> workers;

  void takeLanded(double now);
  std::shared_ptr<const fw::Bitmap> ask(fw::Ui& ui, const std::string& key, const FlowPictureFn& reader);
  void flowRow(fw::Ui& ui, card& c, const FoundFlow& f, const FlowPictureFn& reader);
  void picture(fw::Ui& ui, const FoundFlow& f, const FlowPictureFn& reader);
};

}  // namespace tandrel::ui::sheets
