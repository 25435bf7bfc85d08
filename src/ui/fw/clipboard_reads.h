// What a paste hook may read of the clipboard beyond text: the picture
// ("image/png") and the file list ("text/uri-list", file:// entries only),
// each bounded by the reader (the host's X11 reads stop at 64 MiB). A
// clipboard that offers them implements this beside Clipboard; the host's
// does, tests give their own. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "ui/fw/clipboard.h"

namespace tandrel::ui::fw {

class ClipboardReads {
 public:
  virtual ~ClipboardReads() = default;
  virtual base::Result<std::vector<uint8_t>> Png() = 0;
  virtual base::Result<std::vector<std::string>> Files() = 0;
};

// The clipboard's picture and file reads, or none when it offers text only.
inline ClipboardReads* ReadsOf(Clipboard* c) { return dynamic_cast<ClipboardReads*>(c); }

}  // namespace tandrel::ui::fw
