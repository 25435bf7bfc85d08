// Capture targets: the ways a core can run and drive the app (a headless
// browser, an emulator, a mirrored device), each in the words the capture
// sheet shows, with what a capture there proves and whether this machine has
// the tools for it.
#pragma once

#include <string>
#include <string_view>

#include "app/capture/doctor.h"
#include "coreproc/manifest.h"

namespace tandrel::app {

struct CaptureTarget {
  std::string ID;
  std::string Name;
  std::string Platform;
  std::string Kind;  // "mirror": driven by hand
  std::string Words;
  std::string Proof;  // "rendered-fixture", "native-tap" or empty
  std::string Badge;
  std::string ProofWords;
  std::string Input;
  bool Mirror = false;
  bool Ready = false;
  std::string Missing;
  ProjectDoctor Tools;
};

// A protocol target's words and proof, from its manifest target when there is
// one; no readiness or tools yet.
CaptureTarget describeTarget(std::string_view id, std::string_view name, std::string_view platform,
                             std::string_view kind, const coreproc::Target* manifest);

}  // namespace tandrel::app
