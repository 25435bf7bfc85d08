// Display input checks and the frame reader.
#include "coreproto/display.h"

#include <array>
#include <cmath>
#include <cstring>

#include "base/format.h"
#include "base/json_codec.h"
#include "text/utf8.h"

namespace tandrel::coreproto {

TANDREL_JSON_DEFINE(DisplayInput, (Kind, "kind"), (Sequence, "sequence", kOmitEmpty),
                    (X, "x", kOmitEmpty), (Y, "y", kOmitEmpty), (Text, "text", kOmitEmpty),
                    (Key, "key", kOmitEmpty), (Safe, "safe", kOmitEmpty),
                    (Button, "button", kOmitEmpty), (Buttons, "buttons", kOmitEmpty),
                    (Modifiers, "modifiers", kOmitEmpty), (DX, "dx", kOmitEmpty),
                    (DY, "dy", kOmitEmpty), (Code, "code", kOmitEmpty),
                    (Repeat, "repeat", kOmitEmpty), (Caret, "caret", kOmitEmpty))

namespace {

constexpr size_t kMaxText = 16384;

bool oneOf(const std::string& v, std::initializer_list<std::string_view> set) {
  for (std::string_view s : set) {
    if (v == s) return true;
  }
  return false;
}


base::Status checkModifiers(const std::vector<std::string>& mods) {
  if (mods.size() > 4) return base::Fail(base::Errorf("too many display modifiers"));
  for (size_t i = 0; i < mods.size(); ++i) {
    if (!oneOf(mods[i], {"Alt", "Meta", "Shift", "Control"})) {
      return base::Fail(base::Errorf("unknown display modifier %q", mods[i]));
    }
    for (size_t j = 0; j < i; ++j) {
      if (mods[j] == mods[i]) return base::Fail(base::Errorf("duplicate display modifier %q", mods[i]));
    }
  }
  return base::Ok();
}

base::Status checkPointer(const DisplayInput& in) {
  if (!std::isfinite(in.X) || !std::isfinite(in.Y)) {
    return base::Fail(base::Errorf("display point is not finite"));
  }
  if (in.Button < 0 || in.Button > 4 || in.Buttons < 0 || in.Buttons > 31) {
    return base::Fail(base::Errorf("invalid display button"));
  }
  if (!std::isfinite(in.DX) || !std::isfinite(in.DY) || std::fabs(in.DX) > 1e6 ||
      std::fabs(in.DY) > 1e6) {
    return base::Fail(base::Errorf("invalid display scroll"));
  }
  return base::Ok();
}

}  // namespace

base::Status DisplayInput::Validate() const {
  if (oneOf(Kind, {"down", "move", "up", "wheel", "cancel"})) {
    TRY_STATUS(checkPointer(*this));
  } else if (Kind == "key") {
    if (!oneOf(Key, {"up", "down", "left", "right", "home", "tab", "enter", "back", "delete",
                     "escape"})) {
      return base::Fail(base::Errorf("unknown display key %q", Key));
    }
  } else if (Kind == "text") {
    if (Text.empty() || Text.size() > kMaxText) {
      return base::Fail(base::Errorf("display text must contain between 1 and 16384 bytes"));
    }
  } else if (Kind == "keyDown" || Kind == "keyUp") {
    if (Key.size() > 64 || Code.size() > 64 || (Key.empty() && Code.empty())) {
      return base::Fail(base::Errorf("invalid display key"));
    }
  } else if (Kind == "command") {
    if (!oneOf(Key, {"undo", "redo", "delete", "selectAll"})) {
      return base::Fail(base::Errorf("unknown display command %q", Key));
    }
  } else if (Kind == "compose") {
    if (Text.size() > kMaxText || Caret < 0 || Caret > static_cast<int64_t>(text::RuneCount(Text))) {
      return base::Fail(base::Errorf("invalid display composition"));
    }
  } else {
    return base::Fail(base::Errorf("unknown display input %q", Kind));
  }
  return checkModifiers(Modifiers);
}

bool DisplayInput::Private() const {
  if (Safe) return false;
  if (Kind == "text" || Kind == "compose") return true;
  if (Kind == "keyDown") {
    return Key == "Space" || (!Key.empty() && text::DecodeRune(Key).size == Key.size());
  }
  return false;
}

namespace {

uint32_t le32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // x86-64 and arm64 are little-endian
}

uint64_t le64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

base::Result<DisplayFrame> ReadDisplayFrame(Source& src, DisplayImage* reuse) {
  std::array<char, kDisplayHeaderSize> h;
  TRY_STATUS(ReadFull(src, h));
  const uint64_t count = le32(&h[4]);
  const uint64_t w = le32(&h[8]);
  const uint64_t ht = le32(&h[12]);
  const uint64_t iw = le32(&h[16]);
  const uint64_t ih = le32(&h[20]);
  if (std::memcmp(h.data(), "QZD1", 4) != 0 || w < 1 || w > 4096 || ht < 1 || ht > 4096 ||
      w * ht > 4096 * 1024 || iw < 1 || iw > 16384 || ih < 1 || ih > 16384 ||
      count != w * ht * 4) {
    return base::Fail(base::Errorf("invalid display frame header"));
  }
  DisplayFrame f;
  const auto width = static_cast<int64_t>(w);
  const auto height = static_cast<int64_t>(ht);
  if (reuse && reuse->Width == width && reuse->Height == height && reuse->Stride == 4 * width &&
      reuse->Pix.size() == count) {
    f.Image = std::move(*reuse);
  } else {
    f.Image = DisplayImage{width, height, 4 * width, std::vector<uint8_t>(count)};
  }
  base::Status read = ReadFull(
      src, std::span<char>(reinterpret_cast<char*>(f.Image.Pix.data()), f.Image.Pix.size()));
  if (!read) {
    if (reuse && reuse->Pix.empty()) *reuse = std::move(f.Image);  // hand the buffer back
    return base::Fail(base::Is(read.error(), ErrEOF) ? ErrUnexpectedEOF : read.error());
  }
  f.W = static_cast<int64_t>(iw);
  f.H = static_cast<int64_t>(ih);
  f.Seq = le64(&h[24]);
  return f;
}

}  // namespace tandrel::coreproto
