// The plan mount, over the window.
void board() {}
