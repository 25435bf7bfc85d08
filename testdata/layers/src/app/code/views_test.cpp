// A code view's test on the model's own test support, which its program declares.
#include "app/testing/fixture.h"
