// The shop's building blocks. Each marks its element with its name and the
// line that made it, read from the call stack, so a recording can name them.
export function h(tag, attrs = {}, ...kids) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === "on") for (const [ev, fn] of Object.entries(v)) el.addEventListener(ev, fn);
    else if (v !== false && v != null) el.setAttribute(k, v === true ? "" : v);
  }
  for (const kid of kids.flat()) if (kid != null) el.append(kid);
  return el;
}

function made(el, name) {
  const frame = (new Error().stack || "").split("\n")[2] || "";
  const m = /\/(src\/[^:?]+)(?:\?[^:]*)?:(\d+):\d+\)?$/.exec(frame);
  el.setAttribute("data-tandrel-component", name);
  if (m) {
    el.setAttribute("data-tandrel-file", m[1]);
    el.setAttribute("data-tandrel-line", m[2]);
  }
  return el;
}

export const money = (pence) => "£" + (pence / 100).toFixed(2);

export function Picture(product, big) {
  const initials = product.name.split(" ").map((w) => w[0]).join("").slice(0, 2);
  return made(h("div", { class: "pic", style: "background:" + product.colour, role: "img",
                         "aria-label": product.name }, big ? product.name.split(" ").pop() : initials), "Picture");
}

export function ProductCard(product) {
  return made(h("a", { class: "card", href: "/product/" + product.id, "data-link": true },
    Picture(product), h("div", { class: "name" }, product.name), h("div", { class: "price" }, money(product.price))),
    "ProductCard");
}

export function Button(label, onClick, light) {
  return made(h("button", { type: "button", class: light ? "button light" : "button", on: { click: onClick } }, label),
    "Button");
}

export function Chip(label, href) {
  return made(h("a", { class: "chip", href, "data-link": true }, label), "Chip");
}

export function Field(label, input) {
  const id = "f-" + label.toLowerCase().replace(/[^a-z]+/g, "-");
  input.id = id;
  return made(h("div", {}, h("label", { for: id }, label), input), "Field");
}

export function Notice(text, kind) {
  return made(h("div", { class: kind, role: kind === "error" ? "alert" : "status" }, text), "Notice");
}

export function CartLine(line) {
  return made(h("div", { class: "line" }, Picture(line), h("div", { class: "name" }, line.name),
    h("div", { class: "muted" }, "× " + line.qty), h("div", { class: "price" }, money(line.qty * line.price))), "CartLine");
}

export function Sums(q) {
  return made(h("div", { class: "sums" },
    h("div", {}, h("span", {}, "Subtotal"), h("span", {}, money(q.subtotal))),
    h("div", {}, h("span", {}, "Delivery"), h("span", {}, q.delivery ? money(q.delivery) : "Free")),
    h("div", { class: "total" }, h("span", {}, "Total"), h("span", {}, money(q.total)))), "Sums");
}
