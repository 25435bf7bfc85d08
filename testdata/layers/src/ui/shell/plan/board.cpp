// The plan mount, over the window.
void board() {}
// Its own pane asks its title and tools through the face, and clears itself
// through it.
void title(PlanFace* plan) { plan->planTitle(); plan->planToolsVersion({}); }
void tidy(PlanFace& plan) { plan.clear(); }
