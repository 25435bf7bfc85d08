// Serves a built fixture app on 127.0.0.1 (a free port, printed first):
// its files, index.html for any other path (history routing), and a small
// API: GET /api/items and an event stream at /api/events that never ends.
// With TANDREL_ATTRIBUTION_URL and TANDREL_RECORDER_TOKEN set, a server probe
// reports each request carrying X-Request-Id as run by this file's handler,
// before the request is answered.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const self = fileURLToPath(import.meta.url);
const handlerLine = fs.readFileSync(self, "utf8").split("\n").findIndex((l) => l.startsWith("const server = http.createServer")) + 1;

async function probe(req, pathname) {
  const id = req.headers["x-request-id"];
  const url = process.env.TANDREL_ATTRIBUTION_URL;
  const token = process.env.TANDREL_RECORDER_TOKEN;
  if (!id || !url || !token) return;
  try {
    await fetch(url, {
      method: "POST",
      headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
      body: JSON.stringify({ requestId: id, file: self, line: handlerLine, serverAsserted: true, method: req.method, path: pathname }),
    });
  } catch {
    // The recorder may be gone; the app answers all the same.
  }
}

const root = path.resolve(process.argv[2] || "dist");
const types = { ".html": "text/html", ".js": "text/javascript", ".map": "application/json", ".css": "text/css" };

const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
  await probe(req, url.pathname);
  if (url.pathname === "/api/items") {
    const body = JSON.stringify([{ id: 1, name: "item 1" }]);
    res.writeHead(200, { "content-type": "application/json", "content-length": Buffer.byteLength(body) });
    res.end(body);
    return;
  }
  if (url.pathname === "/api/events") {
    res.writeHead(200, { "content-type": "text/event-stream" });
    const timer = setInterval(() => res.write(": ping\n\n"), 100);
    req.on("close", () => clearInterval(timer));
    return;
  }
  let file = path.join(root, path.normalize(decodeURIComponent(url.pathname)));
  if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    file = path.join(root, "index.html");
  }
  // Whole files with their length: the recording proxy forwards no chunked bodies.
  const body = fs.readFileSync(file);
  res.writeHead(200, { "content-type": types[path.extname(file)] || "application/octet-stream", "content-length": body.length });
  res.end(body);
});
server.listen(0, "127.0.0.1", () => {
  process.stdout.write(server.address().port + "\n");
});
