/*
 * Pins the exact wording of proofs, frames and input facets, along with the renderer classes and
 * ids that the wording depends on. Most tests walk a table of cases, calling the functions with
 * each row and comparing whole strings, so a changed word or separator fails here. The rows mix
 * listed values with empty and unknown ones, because the fallbacks differ from function to
 * function. The last test builds a small project view by hand and checks which step's action a
 * frame keeps.
 */
#include "app/root/proof_words.h"

#include <gtest/gtest.h>

namespace tandrel::app {
namespace {

// Columns a level ignores are sometimes filled on purpose: "typed-only" has data and a kind, yet
// its badge is just "Logic only".
TEST(ProofWords, Badges) {
  struct Case {
    std::string_view proof, data, renderer, kind, want;
  };
  // "seeded" shows the fallback for unknown data, launch the one for unlisted kinds, and
  // "screenshot-only" an unknown level passed through unchanged. An empty renderer and
  // "my-renderer" must differ, though both are class 0.
  const Case cases[] = {
      {"native-tap", "", "", "", "Real input \u00b7 fixture"},
      {"native-tap", "local-core", "", "tap", "Real tap \u00b7 local server"},
      {"native-tap", "staging", "", "key", "Real key \u00b7 staging"},
      {"native-tap", "seeded", "", "type", "Real typing \u00b7 fixture"},
      {"native-tap", "", "", "back", "Device Back \u00b7 fixture"},
      {"native-tap", "", "", "swipe", "Real swipe \u00b7 fixture"},
      {"native-tap", "", "", "longPress", "Real long press \u00b7 fixture"},
      {"native-tap", "", "", "launch", "On device \u00b7 fixture"},
      {"typed-only", "staging", "", "tap", "Logic only"},
      {"server-asserted", "", "", "", "Server confirmed"},
      {"rendered-fixture", "", "", "", "Fixture \u00b7 no device"},
      {"rendered-fixture", "", "Android Emulator 34", "", "Fixture \u00b7 emulator"},
      {"rendered-fixture", "", "robolectric", "", "Fixture \u00b7 no device"},
      {"rendered-fixture", "", "iPhone 15 Simulator", "", "Fixture \u00b7 simulator"},
      {"rendered-fixture", "", "Chromium 120", "", "Fixture \u00b7 browser"},
      {"rendered-fixture", "", "my-renderer", "", "Fixture"},
      {"", "staging", "", "tap", "Proof unknown"},
      {"screenshot-only", "", "", "", "screenshot-only"},
  };
  for (const Case& c : cases) {
    // Names the failing row by its proof, renderer and kind, since the loop would otherwise report
    // the same line for each case.
    SCOPED_TRACE(std::string(c.proof) + "/" + std::string(c.renderer) + "/" + std::string(c.kind));
    EXPECT_EQ(StepProofWords(c.proof, c.data, c.renderer, c.kind), c.want);
  }
}

// The class numbers matter beyond this test: StepProofWords uses them as array indexes and
// FrameMeaning as switch cases.
TEST(ProofWords, RendererClassesAndIds) {
  struct Case {
    std::string_view renderer;
    int cls;
    std::string_view id;
  };
  // Names that match several classes fix the precedence: "HOST-JVM emulator" is 1 rather than 3,
  // and "simulator on emulator" is 2 rather than 3. Letter case doesn't matter for the class. The
  // id is trimmed, and a system image is cut down to its Android version, while other names keep
  // their spelling.
  const Case cases[] = {
      {"", 0, ""},
      {"HOST-JVM emulator", 1, "HOST-JVM emulator"},
      {"Skiko", 1, "Skiko"},
      {"test-binary", 1, "test-binary"},
      {"iOS Simulator", 2, "iOS Simulator"},
      {"simulator on emulator", 2, "simulator on emulator"},
      {"  system-images;android-34;google_apis;x86_64 emulator", 3, "Android 34"},
      {"system-images;android-34.0,x", 0, "Android 34"},
      {"system-images;android-", 0, "Android "},
      {"system-images;android-3.0", 0, "Android 3.0"},  // one character would remain
      {"WebKit", 4, "WebKit"},
      {"firefox", 4, "firefox"},
      {"  pixel  ", 0, "pixel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renderer);
    EXPECT_EQ(renderOf(c.renderer), c.cls);
    EXPECT_EQ(RendererID(c.renderer), c.id);
  }
}

// ProofMeaning gets no renderer, so its fixture sentence is general and a step sentence follows
// after a space, where FrameMeaning starts a new line.
TEST(ProofWords, ProofSentences) {
  struct Case {
    std::string_view proof, kind, want;
  };
  // The same kind reads differently by level: swipe has its own sentence under native-tap but the
  // general one under server-asserted, and tap adds nothing to a fixture. An unknown level and an
  // empty one give the same answer.
  const Case cases[] = {
      {"native-tap", "", "Actions run through real device input."},
      {"native-tap", "key", "Key sent through device input."},
      {"native-tap", "tap", "Triggered by a real tap on the device."},
      {"native-tap", "back", "Triggered by the device Back action."},
      {"native-tap", "idle", "App was left idle on the device."},
      {"native-tap", "type", "Typed through device input."},
      {"native-tap", "swipe", "Triggered by a real swipe on the device."},
      {"native-tap", "assert", "Verified screen state on the device."},
      {"native-tap", "launch", "App launched on the device."},
      {"native-tap", "deeplink", "Opened via deep link on the device."},
      {"native-tap", "dispatch", "Action dispatched directly to the app store, not via touch input."},
      {"native-tap", "longPress", "Triggered by a real long press on the device."},
      {"native-tap", "pinch", "Triggered on the device without a tap (pinch)."},
      {"server-asserted", "", "Real device input, confirmed by server records."},
      {"server-asserted", "key", "Device input confirmed by server records."},
      {"server-asserted", "type", "Device input confirmed by server records."},
      {"server-asserted", "tap", "Real tap confirmed by server records."},
      {"server-asserted", "longPress", "Real tap confirmed by server records."},
      {"server-asserted", "launch", "App launch confirmed by server records."},
      {"server-asserted", "swipe", "Confirmed by server records."},
      {"typed-only", "tap", "App logic ran without rendering UI."},
      {"rendered-fixture", "idle", "Fixture data rendered by the app's UI code. No server. Idle wait step."},
      {"rendered-fixture", "type", "Fixture data rendered by the app's UI code. No server. Text input only."},
      {"rendered-fixture", "launch", "Fixture data rendered by the app's UI code. No server. App launch only."},
      {"rendered-fixture", "tap", "Fixture data rendered by the app's UI code. No server."},
      {"screenshot-only", "tap", "Proof level wasn't recorded."},
      {"", "", "Proof level wasn't recorded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.proof) + "/" + std::string(c.kind));
    EXPECT_EQ(ProofMeaning(c.proof, c.kind), c.want);
  }
}

// Covers the order of the lines, renderer first, then step, then taps, and that an absent part
// leaves no empty line.
TEST(ProofWords, FrameSentences) {
  struct Case {
    std::string_view name, proof, renderer, input, kind, want;
  };
  // The first row has all three lines. "semantics-click+x" shows that an unknown input kind
  // reaches the taps line as written. In the last row the level is native-tap, so the renderer and
  // the input must leave no trace.
  const Case cases[] = {
      {"emulator launch with real taps", "rendered-fixture", "Pixel emulator", "native-tap", "launch",
       "Fixture data rendered by the app on an emulator. No server.\nApp launch only.\nTaps: real"},
      {"no renderer", "rendered-fixture", "", "", "tap",
       "Fixture data rendered by UI tests on this computer. No device or server."},
      {"drawn without a device", "rendered-fixture", "robolectric", "", "idle",
       "Fixture data rendered by UI tests on this computer. No device or server.\nIdle wait step."},
      {"simulator", "rendered-fixture", "iPhone Simulator", "", "", 
       "Fixture data rendered by the iOS app on a simulator. No server."},
      {"browser", "rendered-fixture", "chromium", "semantics-click+x", "type",
       "Fixture data rendered in a headless browser on this computer. No server.\nText input only.\n"
       "Taps: by the test; x"},
      {"unknown renderer", "rendered-fixture", "gpu", "", "",
       "Fixture data rendered by the app's UI code. No server."},
      {"other levels explain the proof", "native-tap", "robolectric", "native-tap", "tap",
       "Triggered by a real tap on the device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FrameMeaning(c.proof, c.renderer, c.input, c.kind), c.want);
  }
}

// Runs one facet through both forms of tapParts, the two sentences built on them, and InputWords,
// which follows rules of its own.
TEST(ProofWords, InputWords) {
  struct Case {
    std::string_view input;
    std::vector<std::string> longs, shorts;
    std::string_view taps, taps_short, words;
  };
  // A repeated kind is merged by tapParts but repeated by InputWords, which also keeps the spaces
  // around the unknown x-ray. A lone "x-ray" has long words but no short ones, so TapsShort is
  // empty while TapsWords isn't. "+ +" holds only blank parts and gives nothing anywhere.
  const Case cases[] = {
      {"", {}, {}, "", "", ""},
      {"native-tap+semantics-click", {"real", "by the test"}, {"Real taps", "Taps by the test"},
       "Taps: real; by the test", "Real taps, taps by the test", "Real device input and clicks by the test"},
      {" native-tap + native-tap ", {"real"}, {"Real taps"}, "Taps: real", "Real taps",
       "Real device input and real device input"},
      {"typed-dispatch+ x-ray +", {"none, sent to the app", "x-ray"}, {"Sent to the app"},
       "Taps: none, sent to the app; x-ray", "Sent to the app", "Actions sent to the app's store and  x-ray "},
      {"x-ray", {"x-ray"}, {}, "Taps: x-ray", "", "X-ray"},
      {"+ +", {}, {}, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(tapParts(c.input, false), c.longs);
    EXPECT_EQ(tapParts(c.input, true), c.shorts);
    EXPECT_EQ(TapsWords(c.input), c.taps);
    EXPECT_EQ(TapsShort(c.input), c.taps_short);
    EXPECT_EQ(InputWords(c.input), c.words);
  }
}

// An empty frame leaves After unset and nullopt leaves Action unset, the two gaps that addKinds
// must skip.
store::StepView stepTo(std::string frame, std::optional<std::string> kind) {
  store::StepView s;
  if (!frame.empty()) {
    s.After = std::make_shared<store::FrameView>();
    s.After->ID = std::move(frame);
  }
  if (kind) {
    s.Action.emplace();
    s.Action->Kind = *kind;
  }
  return s;
}

TEST(ProofWords, FrameActionKindsLastStepWins) {
  EXPECT_TRUE(frameActions(nullptr).empty());
  // Frame f1 goes from tap to back to launch, and f2 from type to key in the second journey.
  store::ProjectView v;
  v.Journeys.resize(2);
  v.Journeys[0].Walks.resize(2);
  // The swipe step has no frame, so it has no key to be stored under.
  v.Journeys[0].Walks[0].Steps = {stepTo("f1", "tap"), stepTo("f2", "type"), stepTo("", "swipe")};
  // f3 has a frame but no action and must be missing from the result, not present with an empty
  // kind.
  v.Journeys[0].Walks[1].Steps = {stepTo("f1", "back"), stepTo("f3", std::nullopt)};
  v.Journeys[1].Walks.resize(1);
  v.Journeys[1].Walks[0].Steps = {stepTo("f2", "key")};
  v.Unassigned.resize(1);
  // Unassigned walks are read after the journeys, so launch replaces back.
  v.Unassigned[0].Steps = {stepTo("f1", "launch")};
  FrameActions want{{"f1", "launch"}, {"f2", "key"}};
  EXPECT_EQ(frameActions(&v), want);
}

}  // namespace
}  // namespace tandrel::app
