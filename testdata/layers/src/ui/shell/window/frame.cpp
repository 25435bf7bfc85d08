// The window calls the plan mount straight, past its face: the symbols say so.
void frame() {}
