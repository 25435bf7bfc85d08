// The engine: its folder is its own, so the README above it does not count.
#include "base/util.h"
