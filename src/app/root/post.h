// The one road from a worker back to the model: a function that hands a
// closure to the UI thread. The shell runs posted closures there one at a
// time, in posting order, between frames, and draws a frame after them; it
// never blocks the poster and drops closures once it has shut down.
#pragma once

#include <functional>

namespace tandrel::app {

using Closure = std::move_only_function<void()>;
using PostFunc = std::function<void(Closure)>;

}  // namespace tandrel::app
