// Opening a path below a folder's descriptor without ever leaving the folder
// lives in platform/confined/root.h, shared with every confined open of the
// system; these names keep the run folder's own tests of both ways reading.
#pragma once

#include "platform/confined/root.h"

namespace tandrel::trace::detail {

using platform::detail::OpenBeneath;
using platform::detail::WalkWithoutLinks;

}  // namespace tandrel::trace::detail
