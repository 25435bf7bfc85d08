// A header loose at the package root, on no floor of the shell.
#pragma once
#include "ui/shell/plan/board.h"
