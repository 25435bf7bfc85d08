// The journey map over the code views: down, as it may.
#include "app/code/views.h"
