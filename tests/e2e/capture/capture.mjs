// A project's capture script as Tandrel runs it: only the global fetch, the
// recorder's address and token from the environment, and a run folder of
// its own written into TANDREL_TRACES_DIR.
//   node capture.mjs BASE_URL
//   node capture.mjs APP_FOLDER   (starts APP_FOLDER/serve.mjs with this environment, so its probe reports)
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const recorder = process.env.TANDREL_RECORDER_URL;
const token = process.env.TANDREL_RECORDER_TOKEN;
let base = process.argv[2];
let app = null;
if (base && fs.existsSync(base) && fs.statSync(base).isDirectory()) {
  app = spawn(process.execPath, [path.join(base, "serve.mjs"), base], { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    app.stdout.on("data", (b) => {
      out += b;
      if (out.includes("\n")) resolve(out.trim());
    });
    app.on("exit", () => reject(new Error("the app server ended before printing its port")));
  });
  base = "http://127.0.0.1:" + port;
}
if (!recorder || !token || !base) {
  console.error("capture: TANDREL_RECORDER_URL, TANDREL_RECORDER_TOKEN and a base URL are needed");
  process.exit(2);
}

async function call(route, body) {
  const res = await fetch(recorder + route, {
    method: "POST",
    headers: { Authorization: "Bearer " + token, "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  const answer = await res.json();
  if (!res.ok) throw new Error(route + ": " + answer.error);
  return answer;
}

const session = await call("/v1/sessions", { baseUrl: base });
const act = (step) => call("/v1/sessions/" + session.sessionId + "/step", step);
await call("/v1/sessions/" + session.sessionId + "/journey", { name: "Sign in" });
await act({ kind: "open", url: base + "/" });
await act({ kind: "fill", selector: { label: "E-mail" }, text: "ann@example.com" });
await act({ kind: "fill", selector: { label: "Password" }, text: "hunter22", private: true });
await act({ kind: "tap", selector: { role: "button", name: "Sign in" } });
await act({ kind: "assert", label: "signed in" });
const finished = await call("/v1/sessions/" + session.sessionId + "/finish", { status: "passed" });
console.log("recorded " + finished.steps + " steps in " + finished.runId);
if (app) app.kill();

// A run of the script's own: one step, ended, so it lands while the script
// runs. Its id is new each time: a run id already in the store is not landed again.
const runId = "own-" + Date.now().toString(36) + "-" + process.pid;
const own = path.join(process.env.TANDREL_TRACES_DIR, runId);
fs.mkdirSync(own, { recursive: true });
const records = [
  { type: "meta", schema: "tandrel.trace/1", run: runId, commit: process.env.TANDREL_COMMIT || "unknown",
    source: "agent", dataSource: "fixture", proofLevel: "native-tap", facets: { platform: "web" } },
  { type: "journey", id: "health", name: "Health check" },
  { type: "step", id: "h1", seq: 1, journey: "health", t: 0, dur: 1, status: "passed", action: { kind: "assert" } },
  { type: "end", status: "passed" },
];
fs.writeFileSync(path.join(own, "trace.ndjson"), records.map((r) => JSON.stringify(r)).join("\n") + "\n");
