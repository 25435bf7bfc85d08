// Opening, on top of the map.
#include "app/map/map.h"
