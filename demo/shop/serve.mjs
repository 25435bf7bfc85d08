// The demo shop's server, on 127.0.0.1 (a free port, printed first): the
// shop's files, index.html for any other path (history routing), and its API.
// Everything it knows is fixed below, so every recording sees the same shop.
// With TANDREL_ATTRIBUTION_URL and TANDREL_RECORDER_TOKEN set, a server probe
// reports each request carrying X-Request-Id as run by the handler that
// answers it, before the request is answered.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const self = fileURLToPath(import.meta.url);
const root = path.dirname(self);
const source = fs.readFileSync(self, "utf8").split("\n");
// The line of a handler's "function NAME(" in this file, for the probe.
const lineOf = (name) => source.findIndex((l) => l.startsWith("function " + name + "(")) + 1;

const products = [
  { id: "lamp", name: "Brass desk lamp", category: "lighting", price: 6400, colour: "#c9a227",
    blurb: "A warm, dimmable light with a weighted brass base." },
  { id: "pendant", name: "Paper pendant", category: "lighting", price: 3900, colour: "#e8d8b0",
    blurb: "Folded rice paper over a soft bulb." },
  { id: "mug", name: "Stoneware mug", category: "kitchen", price: 1800, colour: "#4f7cac",
    blurb: "Glazed by hand; holds 350 ml." },
  { id: "board", name: "Oak chopping board", category: "kitchen", price: 3200, colour: "#a0703c",
    blurb: "One piece of oiled oak, 40 × 25 cm." },
  { id: "throw", name: "Wool throw", category: "living", price: 7900, colour: "#8a3b4a",
    blurb: "Woven in Wales from undyed wool." },
  { id: "vase", name: "Glass vase", category: "living", price: 2600, colour: "#5fa89a",
    blurb: "Mouth-blown, in sea green." },
];
const categories = [
  { id: "lighting", name: "Lighting" },
  { id: "kitchen", name: "Kitchen" },
  { id: "living", name: "Living" },
];
const accounts = { "ann@example.com": { name: "Ann Lee", password: "correct horse" } };
const pastOrders = [
  { number: 1017, items: 2, total: 8200, status: "Delivered" },
  { number: 1009, items: 1, total: 1800, status: "Delivered" },
];

function send(res, status, value, headers = {}) {
  const body = JSON.stringify(value);
  res.writeHead(status, { "content-type": "application/json", "content-length": Buffer.byteLength(body), ...headers });
  res.end(body);
}

async function readJSON(req) {
  let text = "";
  for await (const chunk of req) text += chunk;
  try {
    return JSON.parse(text || "{}");
  } catch {
    return {};
  }
}

function shopper(req) {
  const m = /(?:^|;\s*)shopper=([^;]+)/.exec(req.headers.cookie || "");
  return m ? decodeURIComponent(m[1]) : "";
}

function listProducts(req, res, url) {
  const category = url.searchParams.get("category");
  send(res, 200, { categories, products: products.filter((p) => !category || p.category === category) });
}

function showProduct(req, res, url) {
  const p = products.find((x) => x.id === url.pathname.split("/").pop());
  if (!p) return send(res, 404, { error: "No such product" });
  send(res, 200, { product: p, related: products.filter((x) => x.category === p.category && x.id !== p.id) });
}

async function priceCart(req, res) {
  const { items = [] } = await readJSON(req);
  const lines = items
    .map((it) => ({ product: products.find((p) => p.id === it.id), qty: Math.max(1, Number(it.qty) || 1) }))
    .filter((l) => l.product)
    .map((l) => ({ id: l.product.id, name: l.product.name, colour: l.product.colour, qty: l.qty, price: l.product.price }));
  const subtotal = lines.reduce((n, l) => n + l.qty * l.price, 0);
  const delivery = subtotal >= 5000 || subtotal === 0 ? 0 : 450;
  send(res, 200, { lines, subtotal, delivery, total: subtotal + delivery });
}

async function saveDraft(req, res) {
  const { field = "" } = await readJSON(req);
  send(res, 200, { saved: field });
}

async function placeOrder(req, res) {
  const { items = [], name = "", address = "" } = await readJSON(req);
  if (!items.length) return send(res, 400, { error: "Your cart is empty" });
  if (!name.trim() || !address.trim()) return send(res, 400, { error: "Please fill in your name and address" });
  // The number follows from the order, so a recording is the same every time.
  const number = 1020 + items.reduce((n, it) => n + (Number(it.qty) || 1), 0);
  send(res, 201, { number, name });
}

async function signIn(req, res) {
  const { email = "", password = "" } = await readJSON(req);
  const account = accounts[email.trim().toLowerCase()];
  if (!account || account.password !== password) {
    return send(res, 401, { error: "That e-mail and password don't match. Check them and try again." });
  }
  send(res, 200, { name: account.name }, { "set-cookie": "shopper=" + encodeURIComponent(email) + "; Path=/; HttpOnly; SameSite=Lax" });
}

function signOut(req, res) {
  send(res, 200, { ok: true }, { "set-cookie": "shopper=; Path=/; Max-Age=0" });
}

function showAccount(req, res) {
  const account = accounts[shopper(req)];
  if (!account) return send(res, 401, { error: "Sign in first" });
  send(res, 200, { name: account.name, email: shopper(req), orders: pastOrders });
}

function askReset(req, res) {
  send(res, 200, { sent: true });
}

const routes = [
  ["GET", /^\/api\/products$/, listProducts],
  ["GET", /^\/api\/products\/[a-z]+$/, showProduct],
  ["POST", /^\/api\/cart$/, priceCart],
  ["POST", /^\/api\/checkout\/draft$/, saveDraft],
  ["POST", /^\/api\/orders$/, placeOrder],
  ["POST", /^\/api\/session$/, signIn],
  ["DELETE", /^\/api\/session$/, signOut],
  ["GET", /^\/api\/account$/, showAccount],
  ["POST", /^\/api\/password-reset$/, askReset],
];

async function probe(req, pathname, handler) {
  const id = req.headers["x-request-id"];
  const url = process.env.TANDREL_ATTRIBUTION_URL;
  const token = process.env.TANDREL_RECORDER_TOKEN;
  if (!id || !url || !token) return;
  try {
    await fetch(url, {
      method: "POST",
      headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
      body: JSON.stringify({ requestId: id, file: self, line: lineOf(handler.name), symbol: handler.name,
                             serverAsserted: true, method: req.method, path: pathname }),
    });
  } catch {
    // The recorder may be gone; the shop answers all the same.
  }
}

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

function serveFile(req, res, url) {
  let file = path.join(root, path.normalize(decodeURIComponent(url.pathname)));
  if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory() ||
      path.basename(file) === "serve.mjs") {
    file = path.join(root, "index.html");
  }
  // Whole files with their length: the recording proxy forwards no chunked bodies.
  const body = fs.readFileSync(file);
  res.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream",
                       "content-length": body.length, "cache-control": "no-store" });
  res.end(body);
}

const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
  const route = routes.find(([method, re]) => method === req.method && re.test(url.pathname));
  if (route) {
    await probe(req, url.pathname, route[2]);
    return route[2](req, res, url);
  }
  if (url.pathname.startsWith("/api/")) return send(res, 404, { error: "No such address" });
  serveFile(req, res, url);
});
server.listen(0, "127.0.0.1", () => {
  process.stdout.write(server.address().port + "\n");
});
