// A map test reaching for the model's test support its program does not declare.
#include "app/testing/fixture.h"
