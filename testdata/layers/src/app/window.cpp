// A model file reaching for the window.
#include <SDL2/SDL.h>
#include <pango/pangocairo.h>
#include "ui/fw/element.h"
