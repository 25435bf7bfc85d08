// A lower layer that is not declared.
#include "model/capture.h"
#include "trace/reader.h"
#include "store/internal/raw.h"
