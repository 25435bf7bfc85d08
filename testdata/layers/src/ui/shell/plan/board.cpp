// The plan mount, over the window.
void board() {}
// Its own pane asks its title and tools through the face.
void title(PlanFace* plan) { plan->planTitle(); plan->planToolsVersion({}); }
