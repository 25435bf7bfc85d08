// The store.
#include "store/engine/db.h"
#include "model/model.h"
