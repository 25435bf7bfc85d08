// The window calls the plan mount straight, past its face: the symbols say so.
void frame() {}
// And it draws the plan's button through the face.
void buttons(PlanFace& plan) { plan.planButton(); }
