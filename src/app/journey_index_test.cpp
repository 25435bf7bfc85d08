#include "app/journey_index.h"
