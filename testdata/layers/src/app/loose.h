// A header loose at the package root, reaching up to the top floor.
#pragma once
#include "app/open/open.h"
