#include "app/journey_names.h"
