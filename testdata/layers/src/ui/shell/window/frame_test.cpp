// A test asks the face for a count no window source asks for.
int waiting(PlanFace& plan) { return plan.planWaiting(); }
