// A UTF-8 character set for the calling thread while an archive is read.
// libarchive converts entry names to the thread's locale; under the "C"
// locale a program starts in, a non-ASCII name (a pax or zip UTF-8 name) has
// no spelling there and reads as none at all.
#pragma once

#include <locale.h>

namespace tandrel::platform {

class UTF8Names {
 public:
  UTF8Names();
  ~UTF8Names();
  UTF8Names(const UTF8Names&) = delete;
  UTF8Names& operator=(const UTF8Names&) = delete;

 private:
  locale_t mine_;
  locale_t old_ = static_cast<locale_t>(0);
};

}  // namespace tandrel::platform
