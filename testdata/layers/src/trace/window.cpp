// A package outside the desktop framework that reaches for SDL.
#include <SDL2/SDL.h>
