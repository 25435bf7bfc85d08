// The live display link's two halves: input events with the checks each must
// pass before it is sent, and the reader of the "QZD1" picture frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "coreproto/stream.h"

namespace tandrel::coreproto {

// One input event, sent on the link as one JSON line.
struct DisplayInput {
  std::string Kind{};
  uint64_t Sequence = 0;
  double X = 0;
  double Y = 0;
  std::string Text{};
  std::string Key{};
  bool Safe = false;
  int64_t Button = 0;
  int64_t Buttons = 0;
  std::vector<std::string> Modifiers{};
  double DX = 0;
  double DY = 0;
  std::string Code{};
  bool Repeat = false;
  int64_t Caret = 0;

  // None when the event may be sent.
  base::Status Validate() const;
  // True when the event may carry text the person typed.
  bool Private() const;
  bool operator==(const DisplayInput&) const = default;
};
TANDREL_JSON_DECLARE(DisplayInput);

// An RGBA picture, 8 bits a channel, rows top to bottom, stride 4 × width.
struct DisplayImage {
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t Stride = 0;
  std::vector<uint8_t> Pix;
};

// One decoded frame: the picture, the input size from the header, the sequence.
struct DisplayFrame {
  DisplayImage Image;
  int64_t W = 0;
  int64_t H = 0;
  uint64_t Seq = 0;
};

inline constexpr size_t kDisplayHeaderSize = 32;

// Reads exactly one frame. `reuse`, when it has the frame's size, is filled in
// place (moved into the result) so a display of constant size never allocates.
base::Result<DisplayFrame> ReadDisplayFrame(Source& src, DisplayImage* reuse = nullptr);

}  // namespace tandrel::coreproto
