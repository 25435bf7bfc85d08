// The window calls the plan mount straight, past its face: the symbols say so.
void frame() {}
// And it reaches the plan through the face, handed it or given out by the
// workspace.
struct workspace {
  PlanFace& plan() const;
};
void buttons(PlanFace& plan) { plan.planButton(); }
void open(workspace& ws) { ws.plan().openPlan(); }
// A list of its own is cleared, not the face.
void forget(std::vector<std::string>& names) { names.clear(); }
