// PNG encoding of a picture in memory, for pictures the program composes and
// hands on as files (a scrolled screen, a pinned screenshot).
#pragma once

#include <string>

#include "base/result.h"
#include "uiscene/image.h"

namespace tandrel::uiscene {

// The picture as an 8-bit RGBA PNG at libpng's default compression; a
// premultiplied picture is written with its colour divided back out.
base::Result<std::string> EncodePNG(const Image& img);

}  // namespace tandrel::uiscene
