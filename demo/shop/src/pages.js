// One function a page: each asks the server for what it shows and returns
// the page's title and its content.
import { ask } from "./api.js";
import * as cart from "./cart-store.js";
import { Button, CartLine, Chip, Field, Notice, Picture, ProductCard, Sums, h, money } from "./components.js";

export async function home() {
  const { categories, products } = await ask("GET", "/api/products");
  return ["Fern & Flint", [
    h("section", { class: "hero" }, h("h1", {}, "Homeware made by hand"),
      h("p", {}, "Lamps, mugs and throws from small workshops. Free delivery over £50.")),
    h("div", { class: "chips" }, categories.map((c) => Chip(c.name, "/category/" + c.id))),
    h("div", { class: "grid" }, products.map(ProductCard)),
  ]];
}

export async function category(id) {
  const { categories, products } = await ask("GET", "/api/products?category=" + encodeURIComponent(id));
  const name = (categories.find((c) => c.id === id) || { name: "Products" }).name;
  return [name, [
    h("h1", {}, name),
    h("p", { class: "muted" }, products.length + " things in " + name.toLowerCase()),
    h("div", { class: "grid" }, products.map(ProductCard)),
  ]];
}

export async function product(id, go) {
  const { product: p, related } = await ask("GET", "/api/products/" + encodeURIComponent(id));
  return [p.name, [
    h("div", { class: "detail" }, Picture(p, true), h("div", {},
      h("h1", {}, p.name), h("div", { class: "price" }, money(p.price)), h("p", {}, p.blurb),
      h("p", { class: "muted" }, "In stock · ships in 2 days"),
      Button("Add to cart", async () => {
        cart.add(p.id);
        await ask("POST", "/api/cart", { items: cart.items() });
        go("/cart");
      }))),
    h("h2", {}, "You may also like"),
    h("div", { class: "grid" }, related.map(ProductCard)),
  ]];
}

export async function cartPage(go) {
  const q = await ask("POST", "/api/cart", { items: cart.items() });
  if (!q.lines.length) {
    return ["Your cart", [h("h1", {}, "Your cart"), h("p", {}, "Your cart is empty."), Chip("Go shopping", "/")]];
  }
  return ["Your cart", [
    h("h1", {}, "Your cart"),
    h("div", { class: "lines" }, q.lines.map(CartLine)),
    Sums(q),
    h("div", { class: "row" }, Button("Checkout", () => go("/checkout")), Chip("Keep shopping", "/")),
  ]];
}

export async function checkout(go) {
  const q = await ask("POST", "/api/cart", { items: cart.items() });
  const draft = (field) => () => ask("POST", "/api/checkout/draft", { field }).catch(() => undefined);
  const name = h("input", { autocomplete: "name", on: { input: draft("name") } });
  const email = h("input", { type: "email", autocomplete: "email", on: { input: draft("email") } });
  const address = h("input", { autocomplete: "street-address", on: { input: draft("address") } });
  const delivery = h("select", { on: { change: draft("delivery") } },
    h("option", { value: "standard" }, "Standard, 2–3 days"), h("option", { value: "next" }, "Next day"));
  const problem = h("div", {});
  return ["Checkout", [
    h("h1", {}, "Checkout"),
    h("form", { class: "panel", on: { submit: (e) => e.preventDefault() } },
      Field("Full name", name), Field("E-mail", email), Field("Address", address), Field("Delivery", delivery),
      problem, Sums(q),
      Button("Place order", async () => {
        try {
          const order = await ask("POST", "/api/orders", { items: cart.items(), name: name.value, address: address.value });
          cart.clear();
          sessionStorage.setItem("fern-order", JSON.stringify(order));
          go("/thanks");
        } catch (e) {
          problem.replaceChildren(Notice(e.message, "error"));
        }
      })),
  ]];
}

export async function thanks() {
  const order = JSON.parse(sessionStorage.getItem("fern-order") || "{}");
  return ["Thank you", [
    h("h1", {}, "Thank you" + (order.name ? ", " + order.name.split(" ")[0] : "")),
    Notice("Order " + (order.number || "") + " is placed. We'll e-mail you when it ships.", "ok"),
    h("p", {}, "Most orders arrive in two to three days."),
    Chip("Back to the shop", "/"),
  ]];
}

export async function signIn(go) {
  const email = h("input", { type: "email", autocomplete: "username" });
  const password = h("input", { type: "password", autocomplete: "current-password" });
  const problem = h("div", {});
  return ["Sign in", [
    h("h1", {}, "Sign in"),
    h("form", { class: "panel", on: { submit: (e) => e.preventDefault() } },
      h("p", { class: "muted" }, "Sign in to see your orders."),
      Field("E-mail", email), Field("Password", password), problem,
      h("div", { class: "row" },
        Button("Sign in", async () => {
          try {
            const who = await ask("POST", "/api/session", { email: email.value, password: password.value });
            sessionStorage.setItem("fern-who", who.name);
            go("/account");
          } catch (e) {
            problem.replaceChildren(Notice(e.message, "error"));
            document.title = "Sign in failed · Fern & Flint";
          }
        }),
        h("a", { href: "/reset", "data-link": true }, "Forgot your password?"))),
  ]];
}

export async function account(go) {
  const me = await ask("GET", "/api/account");
  return ["Your account", [
    h("h1", {}, "Hello, " + me.name.split(" ")[0]),
    h("div", { class: "panel" }, h("p", {}, "Signed in as " + me.email),
      h("p", {}, me.orders.length + " orders so far"),
      h("div", { class: "row" }, Chip("Your orders", "/account/orders"),
        Button("Sign out", async () => {
          await ask("DELETE", "/api/session");
          sessionStorage.removeItem("fern-who");
          go("/");
        }, true))),
  ]];
}

export async function orders() {
  const me = await ask("GET", "/api/account");
  return ["Your orders", [
    h("h1", {}, "Your orders"),
    h("table", {}, h("tr", {}, h("th", {}, "Order"), h("th", {}, "Things"), h("th", {}, "Total"), h("th", {}, "Status")),
      me.orders.map((o) => h("tr", {}, h("td", {}, String(o.number)), h("td", {}, String(o.items)),
        h("td", {}, money(o.total)), h("td", {}, o.status)))),
    h("div", { class: "row" }, Chip("Back to your account", "/account")),
  ]];
}

export async function reset() {
  const email = h("input", { type: "email", autocomplete: "username" });
  const sent = h("div", {});
  return ["Reset your password", [
    h("h1", {}, "Reset your password"),
    h("form", { class: "panel", on: { submit: (e) => e.preventDefault() } },
      h("p", {}, "We'll e-mail you a link to choose a new one."),
      Field("E-mail", email), sent,
      Button("Send reset link", async () => {
        await ask("POST", "/api/password-reset", { email: email.value });
        sent.replaceChildren(Notice("If " + email.value + " has an account, a link is on its way.", "ok"));
      })),
  ]];
}
