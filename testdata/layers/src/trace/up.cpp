// A lower layer reaching up.
#include "model/capture.h"
#include "store/store.h"
