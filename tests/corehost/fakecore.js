// A level-2 core for the session tests, on json-rpc-2.0, one message a line.
// Its misbehaviours are chosen by flags:
//   --rpc DIR            where json-rpc-2.0 lives (required)
//   --crash              exits with status 3 at once
//   --protocol N         answers initialize with protocol N (1)
//   --never-init         never answers initialize
//   --junk-mb N          writes N MiB of lines that are not JSON-RPC first
//   --noise N            writes N short lines that are not JSON-RPC first
//   --ignore-shutdown    answers neither "shutdown" nor "exit", nor ends with stdin
//   --close-stdout       closes its stdout once initialized and keeps running
//   --grandchild N       leaves a setsid grandchild (sleep N) behind
//   --scenario FILE      answers detect, discover, capture/plan and doctor from
//                        a JSON file (see tests/app/cores/README.md)
//   --log FILE           appends every call it receives, one JSON line each
"use strict";
const args = process.argv.slice(2);
const flag = (name) => args.includes(name);
const value = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : dflt;
};
const { JSONRPCServer, JSONRPCClient, JSONRPCServerAndClient } = require(value("--rpc"));
const fs = require("fs");

if (flag("--crash")) process.exit(3);

const scenario = value("--scenario") ? JSON.parse(fs.readFileSync(value("--scenario"), "utf8")) : null;
const callLog = value("--log");

function write(text) {
  fs.writeSync(1, text + "\n");
}

const noise = Number(value("--noise", "0"));
for (let i = 0; i < noise; i++) write("hello from the core " + i);
const junkMb = Number(value("--junk-mb", "0"));
if (junkMb > 0) {
  const line = "x".repeat(1023);
  const chunk = (line + "\n").repeat(1024);
  for (let i = 0; i < junkMb; i++) {
    try {
      fs.writeSync(1, chunk);
    } catch (e) {
      process.exit(9);
    }
  }
}

if (flag("--grandchild")) {
  const secs = value("--grandchild", "300");
  require("child_process").spawn("setsid", ["sleep", secs], { stdio: "ignore", detached: true }).unref();
}

const rpc = new JSONRPCServerAndClient(
  new JSONRPCServer(),
  new JSONRPCClient((request) => {
    write(JSON.stringify(request));
    return Promise.resolve();
  }),
);
const ignoreShutdown = flag("--ignore-shutdown");

rpc.addMethod("initialize", (params) => {
  if (flag("--never-init")) return new Promise(() => {});
  if (flag("--close-stdout")) setTimeout(() => fs.closeSync(1), 50);
  return {
    protocol: Number(value("--protocol", "1")),
    core: { id: process.env.TANDREL_CORE_ID, version: "1.0.0" },
    capabilities: (scenario && scenario.capabilities) || ["doctor", "echo", "askSecret", "env", "capture"],
  };
});
// With a secret name, the check says what asking for that secret gave.
rpc.addMethod("doctor", async (params) => {
  if (scenario && scenario.doctor && !(params && params.secret)) {
    const d = scenario.doctor;
    return d[(params && params.scope) || ""] || d["*"] || { checks: [] };
  }
  if (!params || !params.secret) return { checks: [{ name: "node", status: "ok" }] };
  try {
    const r = await rpc.request("app/secret", { name: params.secret });
    return { checks: [{ name: "secret", status: "ok", found: r.value }] };
  } catch (e) {
    return { checks: [{ name: "secret", status: "error", found: String(e.code), fix: e.message }] };
  }
});
rpc.addMethod("echo", (params) => params);
if (scenario) {
  rpc.addMethod("detect", () => scenario.detect || {});
  rpc.addMethod("discover", () => scenario.discover || {});
  rpc.addMethod("capture/plan", (params) => {
    const plans = scenario.plans || {};
    return plans[params.journey + "@" + params.target] || plans[params.journey] || plans["*"] || {};
  });
}
rpc.addMethod("env", (params) => ({ value: process.env[params.name] === undefined ? null : process.env[params.name] }));
// Asks for a secret `count` times at once; each answer or error comes back.
rpc.addMethod("askSecret", async (params) => {
  const asks = [];
  for (let i = 0; i < (params.count || 1); i++) {
    asks.push(
      rpc.request("app/secret", { name: params.name, prompt: "for the test" }).then(
        (r) => ({ value: r.value }),
        (e) => ({ code: e.code, message: e.message }),
      ),
    );
  }
  return { answers: await Promise.all(asks) };
});
// Jobs: options.id (the answered id; "none" answers none), options.early (a
// progress note sent before the answer), options.steps (capture/step notes,
// "anon" ones without a jobId), options.lateMs (the answer's delay),
// options.ignoreCancel, options.finish ("no" leaves the job running),
// options.stepsAfterMs (the wait after the answer before the notes, 20),
// options.logEvery (a "job/log" after every that many steps), options.exit
// (exits with that status right after the notes, finishing nothing).
let jobCount = 0;
const jobs = new Map();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
rpc.addMethod("capture", async (params) => {
  const o = params.options || {};
  const id = o.id === "none" ? "" : o.id || "job-" + ++jobCount;
  if (o.early) rpc.notify("job/progress", { jobId: id, message: "early" });
  if (o.lateMs) await sleep(Number(o.lateMs));
  jobs.set(id, o);
  if (!id) return { jobId: id };
  setTimeout(async () => {
    for (let i = 0; i < Number(o.steps || 0); i++) {
      const step = { type: "step", id: "s" + i, seq: i + 1 };
      if (!o.anon) step.jobId = id;
      rpc.notify("capture/step", step);
      if (o.logEvery && (i + 1) % Number(o.logEvery) === 0) {
        rpc.notify("job/log", { jobId: id, level: "info", text: "after s" + i });
      }
    }
    if (o.exit) process.exit(Number(o.exit));
    rpc.notify("job/log", { jobId: id, level: "info", text: "working" });
    if (o.finish !== "no") {
      rpc.notify("job/finished", { jobId: id, status: "passed" });
      rpc.notify("job/finished", { jobId: id, status: "failed" });
    }
  }, Number(o.stepsAfterMs || 20));
  return { jobId: id };
});
rpc.addMethod("job/cancel", (params) => {
  const o = jobs.get(params.jobId) || {};
  if (o.ignoreCancel) return new Promise(() => {});
  setTimeout(() => rpc.notify("job/finished", { jobId: params.jobId, status: "cancelled" }), 10);
  return {};
});
rpc.addMethod("shutdown", () => (ignoreShutdown ? new Promise(() => {}) : {}));
rpc.addMethod("exit", () => {
  if (!ignoreShutdown) process.exit(0);
});

let buffered = "";
process.stdin.on("data", (data) => {
  buffered += data.toString("utf8");
  let nl;
  while ((nl = buffered.indexOf("\n")) >= 0) {
    const line = buffered.slice(0, nl);
    buffered = buffered.slice(nl + 1);
    if (line.trim() === "") continue;
    let msg;
    try {
      msg = JSON.parse(line);
    } catch (e) {
      continue;
    }
    if (callLog && msg.method) {
      fs.appendFileSync(callLog, JSON.stringify({ method: msg.method, params: msg.params }) + "\n");
    }
    if (scenario && msg.method && (scenario.dieOn || []).includes(msg.method)) process.exit(7);
    if (scenario && msg.method && (scenario.hang || []).includes(msg.method)) continue;
    if (msg.method === "exit" && msg.id === undefined) {
      if (!ignoreShutdown) process.exit(0);
      continue;
    }
    rpc.receiveAndSend(msg);
  }
});
process.stdin.on("end", () => {
  if (!ignoreShutdown) process.exit(0);
});
if (ignoreShutdown) setInterval(() => {}, 1000);
