// JPEG encoding for the test room server's previews and the tests' fixture
// pictures: libjpeg-turbo, baseline, into memory.
#pragma once

#include <string>

#include "base/result.h"
#include "uiscene/image.h"

namespace tandrel::roomtest {

// The picture drawn over white (JPEG keeps no transparency), at quality 1 to 100.
base::Result<std::string> EncodeJPEG(const uiscene::Image& img, int quality);

}  // namespace tandrel::roomtest
