// The shop's router: links marked data-link change the page without a
// reload, and each address renders one page from pages.js.
import * as cart from "./cart-store.js";
import * as pages from "./pages.js";

const page = document.getElementById("page");

function pageFor(path) {
  const parts = path.split("/").filter(Boolean);
  switch (parts[0] || "") {
    case "": return () => pages.home();
    case "category": return () => pages.category(parts[1] || "");
    case "product": return () => pages.product(parts[1] || "", go);
    case "cart": return () => pages.cartPage(go);
    case "checkout": return () => pages.checkout(go);
    case "thanks": return () => pages.thanks();
    case "signin": return () => pages.signIn(go);
    case "account": return parts[1] === "orders" ? () => pages.orders() : () => pages.account(go);
    case "reset": return () => pages.reset();
    default: return null;
  }
}

async function render() {
  const make = pageFor(location.pathname);
  let title, content;
  try {
    [title, content] = make ? await make() : ["Not found", [Object.assign(document.createElement("h1"), { textContent: "Not found" })]];
  } catch (e) {
    if (/Sign in first/.test(e.message)) return go("/signin");
    [title, content] = ["Something went wrong", [Object.assign(document.createElement("p"), { textContent: e.message })]];
  }
  document.title = title === "Fern & Flint" ? title : title + " · Fern & Flint";
  page.replaceChildren(...content);
  const n = cart.count();
  document.getElementById("cart-link").textContent = n ? "Cart (" + n + ")" : "Cart";
  const who = sessionStorage.getItem("fern-who");
  const link = document.getElementById("who");
  link.textContent = who ? who.split(" ")[0] : "Sign in";
  link.setAttribute("href", who ? "/account" : "/signin");
  window.scrollTo(0, 0);
}

function go(path) {
  history.pushState(null, "", path);
  return render();
}

document.addEventListener("click", (e) => {
  const a = e.target.closest("a[data-link]");
  if (!a || e.ctrlKey || e.metaKey) return;
  e.preventDefault();
  go(a.getAttribute("href"));
});
window.addEventListener("popstate", render);
render();
