// Sets a date-like input's value directly (body, after `const value = ...;`):
// such inputs are never typed into. False for any other element.
const e = this;
if (!e.matches("input[type=date],input[type=time],input[type=datetime-local],input[type=month],input[type=week]")) {
  return false;
}
e.value = value;
e.dispatchEvent(new Event("input", {bubbles: true}));
e.dispatchEvent(new Event("change", {bubbles: true}));
return true;
