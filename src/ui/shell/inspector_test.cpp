#include "ui/shell/inspector.h"
