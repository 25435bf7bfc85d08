// Serves a built fixture app on 127.0.0.1 (a free port, printed first):
// its files, index.html for any other path (history routing), and a small
// API: GET /api/items and an event stream at /api/events that never ends.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";

const root = path.resolve(process.argv[2] || "dist");
const types = { ".html": "text/html", ".js": "text/javascript", ".map": "application/json", ".css": "text/css" };

const server = http.createServer((req, res) => {
  const url = new URL(req.url, "http://127.0.0.1");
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
