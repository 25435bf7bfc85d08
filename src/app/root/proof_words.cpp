// Proof badges, proof and frame sentences, input words and frame action kinds,
// written from their tables.
#include "app/root/proof_words.h"

#include <algorithm>
#include <array>

#include "app/root/runes.h"

namespace tandrel::app {
namespace {

// The views point at string literals, so a row owns no text and the table can be constexpr.
struct InputKind {
  std::string_view kind, long_words, short_words;
};
// Long words complete a "Taps: " line; short words start with a capital because the first one
// stands alone at the front of TapsShort's result.
constexpr std::array<InputKind, 3> kInputKinds{{
    {"native-tap", "real", "Real taps"},
    {"semantics-click", "by the test", "Taps by the test"},
    {"typed-dispatch", "none, sent to the app", "Sent to the app"},
}};

// A kind without a row here, such as launch, becomes "On device", which claims no touch.
std::string actionWord(std::string_view kind) {
  if (kind.empty()) return "Real input";
  if (kind == "tap") return "Real tap";
  if (kind == "key") return "Real key";
  if (kind == "type") return "Real typing";
  if (kind == "back") return "Device Back";
  if (kind == "swipe") return "Real swipe";
  if (kind == "longPress") return "Real long press";
  return "On device";
}

// Other values, the empty one included, fall back to the last word: "seeded" reads as "fixture".
std::string dataWord(std::string_view data) {
  if (data == "staging") return "staging";
  if (data == "local-core") return "local server";
  return "fixture";
}

// An unlisted kind stays visible in the sentence: pinch ends in "without a tap (pinch)."
std::string nativeMeaning(std::string_view kind) {
  if (kind.empty()) return "Actions run through real device input.";
  if (kind == "key") return "Key sent through device input.";
  if (kind == "tap") return "Triggered by a real tap on the device.";
  if (kind == "back") return "Triggered by the device Back action.";
  if (kind == "idle") return "App was left idle on the device.";
  if (kind == "type") return "Typed through device input.";
  if (kind == "swipe") return "Triggered by a real swipe on the device.";
  if (kind == "assert") return "Verified screen state on the device.";
  if (kind == "launch") return "App launched on the device.";
  if (kind == "deeplink") return "Opened via deep link on the device.";
  if (kind == "dispatch") return "Action dispatched directly to the app store, not via touch input.";
  if (kind == "longPress") return "Triggered by a real long press on the device.";
  return "Triggered on the device without a tap (" + std::string(kind) + ").";
}

std::string serverMeaning(std::string_view kind) {
  if (kind.empty()) return "Real device input, confirmed by server records.";
  if (kind == "key" || kind == "type") return "Device input confirmed by server records.";
  if (kind == "tap" || kind == "longPress") return "Real tap confirmed by server records.";
  if (kind == "launch") return "App launch confirmed by server records.";
  return "Confirmed by server records.";
}

// The fixture sentence of a step kind, or empty.
std::string_view fixtureStep(std::string_view kind) {
  // The empty result tells callers to append nothing, not even a separator.
  if (kind == "idle") return "Idle wait step.";
  if (kind == "type") return "Text input only.";
  if (kind == "launch") return "App launch only.";
  return "";
}

void addKinds(FrameActions& out, const std::vector<store::Walk>& walks) {
  for (const store::Walk& w : walks) {
    for (const store::StepView& s : w.Steps) {
      // Assignment overwrites, so the order of the walks decides which kind a frame keeps. A step
      // lacking a frame or an action is skipped and leaves an earlier entry as it was.
      if (s.After && s.Action) out[s.After->ID] = s.Action->Kind;
    }
  }
}

}  // namespace

std::string StepProofWords(std::string_view proof, std::string_view data, std::string_view renderer,
                           std::string_view kind) {
  // The proof level decides which other arguments count: data and kind only for native-tap,
  // renderer only for rendered-fixture.
  if (proof.empty()) return "Proof unknown";
  if (proof == "native-tap") return actionWord(kind) + " \u00b7 " + dataWord(data);
  if (proof == "typed-only") return "Logic only";
  if (proof == "server-asserted") return "Server confirmed";
  if (proof == "rendered-fixture") {
    // Checked before renderOf, which gives 0 for an empty renderer as well as for an unknown one;
    // only the empty one means no device.
    if (renderer.empty()) return "Fixture \u00b7 no device";
    static constexpr std::array<std::string_view, 5> kClass{"", "no device", "simulator", "emulator",
                                                            "browser"};
    // The class number is the index, so the array must keep renderOf's order and a new class needs
    // an entry. "my-renderer" is class 0, whose empty word leaves plain "Fixture".
    std::string_view word = kClass[static_cast<size_t>(renderOf(renderer))];
    return word.empty() ? "Fixture" : "Fixture \u00b7 " + std::string(word);
  }
  // An unknown level is shown as it was given, whereas ProofMeaning answers it with a fixed
  // sentence.
  return std::string(proof);
}

std::string ProofMeaning(std::string_view proof, std::string_view kind) {
  if (proof == "native-tap") return nativeMeaning(kind);
  if (proof == "server-asserted") return serverMeaning(kind);
  if (proof == "typed-only") return "App logic ran without rendering UI.";
  if (proof == "rendered-fixture") {
    std::string s = "Fixture data rendered by the app's UI code. No server.";
    if (std::string_view step = fixtureStep(kind); !step.empty()) s += " " + std::string(step);
    return s;
  }
  return "Proof level wasn't recorded.";
}

std::string FrameMeaning(std::string_view proof, std::string_view renderer, std::string_view input,
                         std::string_view kind) {
  // Renderer and input play no part for the other levels.
  if (proof != "rendered-fixture") return ProofMeaning(proof, kind);
  // "this computer" where the words name the machine: the system runs on Linux.
  std::string lines;
  switch (renderOf(renderer)) {
    case 1:
      lines = "Fixture data rendered by UI tests on this computer. No device or server.";
      break;
    case 2:
      lines = "Fixture data rendered by the iOS app on a simulator. No server.";
      break;
    case 3:
      lines = "Fixture data rendered by the app on an emulator. No server.";
      break;
    case 4:
      lines = "Fixture data rendered in a headless browser on this computer. No server.";
      break;
    default:
      // Class 0 again covers both cases: an empty renderer shares the sentence of class 1, an
      // unknown one gets neutral words.
      lines = renderer.empty() ? "Fixture data rendered by UI tests on this computer. No device or server."
                               : "Fixture data rendered by the app's UI code. No server.";
  }
  // Each addition brings its own leading newline, so a missing one leaves no blank line.
  if (std::string_view step = fixtureStep(kind); !step.empty()) lines += "\n" + std::string(step);
  if (std::string taps = TapsWords(input); !taps.empty()) lines += "\n" + taps;
  return lines;
}

std::vector<std::string> tapParts(std::string_view input, bool short_words) {
  std::vector<std::string> out;
  // For "native-tap+semantics-click" the first plus is at 10, the next start is 11, then find
  // fails and min gives the size, 26; start becomes 27 and the loop ends. With <= an empty input
  // or a trailing plus yields one empty part, dropped below.
  for (size_t start = 0; start <= input.size();) {
    size_t plus = std::min(input.find('+', start), input.size());
    std::string_view part = runes::Trim(input.substr(start, plus - start));
    start = plus + 1;
    std::string word;
    auto row = std::find_if(kInputKinds.begin(), kInputKinds.end(),
                            [&](const InputKind& k) { return k.kind == part; });
    if (row != kInputKinds.end()) {
      word = std::string(short_words ? row->short_words : row->long_words);
    } else if (!short_words) {
      // Long words keep an unknown kind as written; short words leave it out.
      word = std::string(part);
    }
    // Duplicates are found by their words, not their kinds, and the order of first appearance is
    // kept.
    if (!word.empty() && std::find(out.begin(), out.end(), word) == out.end()) out.push_back(std::move(word));
  }
  return out;
}

std::string TapsWords(std::string_view input) {
  std::vector<std::string> words = tapParts(input, false);
  if (words.empty()) return "";
  std::string out = "Taps: ";
  for (size_t i = 0; i < words.size(); ++i) out += (i ? "; " : "") + words[i];
  return out;
}

std::string TapsShort(std::string_view input) {
  std::vector<std::string> words = tapParts(input, true);
  std::string out;
  // Only the words after the first are lowered: "Real taps, taps by the test".
  for (size_t i = 0; i < words.size(); ++i) out += i ? ", " + LowerFirst(words[i]) : words[i];
  return out;
}

FrameActions frameActions(const store::ProjectView* view) {
  FrameActions out;
  if (view == nullptr) return out;
  for (const store::JourneyView& j : view->Journeys) addKinds(out, j.Walks);
  // Must come after the journeys, so that these walks win for a frame both contain.
  addKinds(out, view->Unassigned);
  return out;
}

}  // namespace tandrel::app
