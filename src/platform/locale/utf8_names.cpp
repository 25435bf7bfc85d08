#include "platform/locale/utf8_names.h"

namespace tandrel::platform {

UTF8Names::UTF8Names() : mine_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
  if (mine_ != static_cast<locale_t>(0)) old_ = ::uselocale(mine_);
}

UTF8Names::~UTF8Names() {
  if (mine_ == static_cast<locale_t>(0)) return;
  ::uselocale(old_);
  ::freelocale(mine_);
}

}  // namespace tandrel::platform
