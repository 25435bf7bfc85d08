#include <gtest/gtest.h>
#include "trace/reader.h"
