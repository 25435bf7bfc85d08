// A code view reaching up for the journey map.
#include "app/map/map.h"
