// PNG and JPEG encoding of a picture in memory, for pictures the program
// composes and hands on as files (a scrolled screen, a pinned screenshot, a
// thumbnail).
#pragma once

#include <string>

#include "base/result.h"
#include "uiscene/image.h"

namespace tandrel::uiscene {

// The picture as an 8-bit RGBA PNG at libpng's default compression; a
// premultiplied picture is written with its colour divided back out.
base::Result<std::string> EncodePNG(const Image& img);

// Baseline JPEG with 4:2:0 chroma at quality 1 to 100, the picture drawn over
// white (JPEG keeps no transparency; opaque pixels are written as they are).
base::Result<std::string> EncodeJPEG(const Image& img, int quality);

}  // namespace tandrel::uiscene
