// Grüße: non-ASCII text ahead of the handlers.
function neverCalled() {
  return 42;
}
document.getElementById("signin-btn").addEventListener("click", () => {
  const pw = document.getElementById("password").value;
  const half = pw.slice(0, Math.floor(pw.length / 2));
  history.pushState({}, "", "/welcome/" + half);
  document.title = "Welcome " + half;
});
document.getElementById("add").addEventListener("click", () => {
  const li = document.createElement("li");
  li.textContent = "item " + (document.getElementById("items").children.length + 1);
  document.getElementById("items").append(li);
});
document.getElementById("delete").addEventListener("click", () => {
  window.confirmed = confirm("Delete the items?");
  document.title = "Deleted " + window.confirmed;
});
console.error("boot error", 7);
setTimeout(() => {
  throw new Error("late failure");
}, 0);
fetch("http://outside.example/track").catch(() => {});
new EventSource("/events");
