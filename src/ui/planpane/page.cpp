// An epic's page: the head with its chips, the planned screens with the
// pickers, the evidence, the task cards and the side column.
#include "ui/planpane/frame.h"

namespace tandrel::ui::planpane {

void frame::page(const Page&) {}

}  // namespace tandrel::ui::planpane
