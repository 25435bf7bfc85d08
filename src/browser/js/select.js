// Chooses an option (body, after `const value = ...;`): waits for an enabled
// select that has an option of that value.
const e = this;
if (!e.isConnected || e.getClientRects().length === 0 || e.matches(":disabled")) return false;
if (e.tagName !== "SELECT") throw new Error("The element is not a select");
if (!Array.from(e.options).some((o) => o.value === value)) return false;
e.value = value;
e.dispatchEvent(new Event("input", {bubbles: true}));
e.dispatchEvent(new Event("change", {bubbles: true}));
return true;
