/*
 * Holds the one definition of the error the header declares extern.
 */
#include "anchors/outliner.h"

namespace tandrel::anchors {

const base::Error ErrNoOutline = base::Sentinel("anchors: no outline for this file");

}  // namespace tandrel::anchors
