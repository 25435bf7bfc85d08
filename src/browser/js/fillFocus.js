// Text field readiness (body): an enabled, writable, focused field whose
// whole text is selected, so that typing replaces it.
const e = this;
if (!e.isConnected || e.getClientRects().length === 0 || getComputedStyle(e).visibility === "hidden" ||
    e.matches(":disabled") || e.closest("[inert],[aria-disabled=true]") || e.readOnly) {
  return false;
}
e.focus();
const active = e.getRootNode().activeElement;
if (!(active === e || (e.isContentEditable && active && active.contains(e)))) return false;
if (e.isContentEditable) {
  const range = document.createRange();
  range.selectNodeContents(e);
  const selection = getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  return true;
}
if (!e.matches("input,textarea")) throw new Error("The element is not editable");
if (e.matches("input[type=date],input[type=time],input[type=datetime-local],input[type=month],input[type=week]")) {
  return true;
}
e.select();
return true;
